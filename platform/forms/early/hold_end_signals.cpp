// Linked into every program that takes its end requests through the forms runtime. The end
// signals are held from the first code of the program that runs, before the libraries' own
// start-up code, until the forms runtime takes them (and lets them through): a request that comes
// while the program starts is met by the program instead of ending it by the signal.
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
