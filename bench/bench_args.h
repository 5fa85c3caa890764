#pragma once
// A benchmark's whole-number argument (a count of rounds, frames or tiles).
#include <cstdio>
#include <cstdlib>

namespace bench {

// argv[index] as a whole number from lo to hi (lo at least 1), `fallback` when it is not given;
// 0, with "usage: <usage>" on standard error, when it is out of that range.
inline int CountArgument(int argc, char** argv, int index, int fallback, int lo, int hi, const char* usage) {
  const int n = argc > index ? std::atoi(argv[index]) : fallback;
  if (n >= lo && n <= hi) return n;
  std::fprintf(stderr, "usage: %s\n", usage);
  return 0;
}

}  // namespace bench
