// Linked into every program of the suite (suite_program). The end signals are held from the first
// code of the program that runs, before the libraries' own start-up code, until the forms runtime
// takes them (and lets them through): a request that comes while the program starts is met by the
// program instead of ending it by the signal. Only a request that comes earlier, while the loader
// maps the program's libraries, still ends it by the signal (nothing is made by then).
#include <csignal>

namespace {

void HoldEndSignals(int, char**, char**) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace

// Run by the loader before the constructors of any library the program needs.
__attribute__((section(".preinit_array"), used)) void (*const g_holdEndSignals)(int, char**, char**) =
    HoldEndSignals;

// The forms runtime (end_requests.cpp) looks this up to learn that the program is one of the
// suite's, whose end signals it takes before main.
extern "C" __attribute__((visibility("default"))) const bool suite_program_holds_end_signals = true;
