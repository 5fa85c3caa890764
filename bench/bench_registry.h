#pragma once
// The registry and program folder of a benchmark that hosts the suite's controls or runs its
// windows: both made under the run's work folder, the environment pointing the platform at them,
// and the control libraries registered there with the regsvr program.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "bench_scratch.h"

namespace bench {

// False (with a message) when a library could not be registered.
inline bool RegisterIntoOwnRegistry(const std::filesystem::path& work, const char* regsvr,
                                    std::initializer_list<const char*> libraries) {
  std::filesystem::create_directories(work / "registry");
  std::filesystem::create_directories(work / "program");
  setenv("SUITE_REGISTRY_DIR", (work / "registry").c_str(), 1);
  setenv("SUITE_PROGRAM_FOLDER", (work / "program").c_str(), 1);
  for (const char* lib : libraries) {
    const std::string reg = std::string("'") + regsvr + "' /s '" + lib + "'";
    if (std::system(reg.c_str()) != 0) {
      std::fprintf(stderr, "regsvr could not register %s\n", lib);
      return false;
    }
  }
  return true;
}

// The work folder of a benchmark that runs the suite's windows offscreen with hosted controls: its
// own registry and program folder with `libraries` registered, and an "out" folder for what it
// writes; empty when a library could not be registered.
inline std::filesystem::path WindowRun(const char* name, const char* regsvr,
                                       std::initializer_list<const char*> libraries) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::filesystem::path work = WorkFolder(name);
  std::filesystem::create_directories(work / "out");
  return RegisterIntoOwnRegistry(work, regsvr, libraries) ? work : std::filesystem::path();
}

}  // namespace bench
