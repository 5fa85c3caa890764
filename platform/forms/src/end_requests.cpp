// Ending requests from the desktop: the session manager's quit request and SIGTERM, SIGINT, SIGHUP.
#include "forms/end_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <vector>

#include "forms/app.h"
#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms_internal.h"

using namespace forms_detail;

// Defined by the object every program of the suite links (early/hold_end_signals.cpp); absent
// (a null address) in any other program.
extern "C" __attribute__((weak)) const bool suite_program_holds_end_signals;

namespace {

int g_termPipe[2] = {-1, -1};
pid_t g_signalPid = 0;  // the process that takes the signals (a forked child does not)
bool g_terminating = false;
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void SetEndSignals(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
}

void OnTerm(int sig) {
  // Only async-signal-safe calls here. A second request while this one waits for the window
  // thread ends the process.
  const int saved = errno;
  SetEndSignals(SIG_DFL);
  if (::getpid() != g_signalPid) {
    // A child forked without a new program ends by the signal, as it would have without us (and
    // its request must not reach its parent through the shared pipe).
    ::kill(::getpid(), sig);
  } else {
    const char byte = 1;
    ssize_t written = ::write(g_termPipe[1], &byte, 1);
    (void)written;
  }
  errno = saved;
}

// Takes the end signals: from here on a request is written to the pipe and served on the window
// thread (or at the next point of the start where the program can end). Signals the program was
// started with blocked are taken as well: one sent before the program ran is met at once.
void TakeEndSignals() {
  if (g_termPipe[0] >= 0 || ::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_signalPid = ::getpid();
  SetEndSignals(OnTerm);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Runs as the program starts, before main: before its libraries of controls and servers load and
// before the application object is made. Only in a program of the suite, which says so with the
// object that holds its end signals from its first code (forms_hold_end_signals); a program of
// another kind that loads this library later (regsvr, with a COM library) keeps its signals.
__attribute__((constructor)) void TakeEndSignalsAtStart() {
  if (&suite_program_holds_end_signals != nullptr) TakeEndSignals();
}

// Reads what the pipe holds; whether a request was in it.
bool TakeRequestFromPipe() {
  if (g_termPipe[0] < 0) return false;
  bool any = false;
  char buf[16];
  while (::read(g_termPipe[0], buf, sizeof buf) > 0) any = true;
  return any;
}

// The loaded forms asked in order; answers the first that stays loaded, nullptr when all closed.
Form* CloseFormsInOrder(int16_t unloadMode) {
  for (Form* f : std::vector<Form*>(LoadedForms())) {
    if (!f->IsLoaded()) continue;  // gone with an earlier one
    if (!UnloadForm(*f, unloadMode)) return f;
  }
  return nullptr;
}

// A termination request not served yet, and whether its serving is queued.
bool g_waiting = false;
bool g_serveQueued = false;

// Serves a waiting termination request once no modal window is open (each one's return brings it
// back here): a form shown modally with nothing open over it is closed as its Cancel does first,
// innermost first, so that the code that showed it goes on as after the user's Cancel. A form
// whose Cancel keeps it (a job under way refuses the close box) lets the forms be asked at once,
// for mode 3, as every form is; if it still shows after them, its show ends (hidden), so that
// the code under it goes on. A round that stops at a form busy with its own unload (its
// QueryUnload asks a question) keeps the request: it is served again when that unload ends.
void ServeEndRequest() {
  g_serveQueued = false;
  if (!g_waiting || Ended() || ModalsHoldEndRequest()) return;
  g_waiting = false;
  Form* stayed = nullptr;
  g_terminating = true;
  Guard([&] { stayed = CloseFormsInOrder(vbAppTaskManager); });
  g_terminating = !stayed;
  if (stayed && stayed->IsLoaded() && IsUnloading(*stayed)) {
    g_waiting = true;
    return;
  }
  if (stayed) EndKeptModalShow();
  // Every window has closed in order. The message loop then ends by itself; before it runs
  // (a window's load or a modal start window) the program ends here.
  if (!stayed && !MessageLoopRuns()) End();
}

// Serves a request taken from the pipe: every modal window open closes as its Cancel does (the
// runtime's own at once, the forms shown modally one by one from the innermost), and the forms
// are asked once the last of them has returned (at once when none is open).
void ServeTakenRequest() {
  g_waiting = true;
  CloseModalsForEndRequest();
  ServeEndRequest();
  SetEndSignals(OnTerm);
}

bool g_startOver = false;  // a window has shown or the message loop has run

}  // namespace

void forms_detail::EndIfRequestedDuringStart() {
  if (g_startOver || !TakeRequestFromPipe()) return;
  ServeTakenRequest();
}

void forms_detail::StartIsOver() { g_startOver = true; }

bool AskFormsToClose(int16_t unloadMode) { return CloseFormsInOrder(unloadMode) == nullptr; }

bool TerminationRequested() { return g_terminating; }

bool forms_detail::EndRequestWaits() { return g_waiting; }

void forms_detail::ServeEndRequestBeforeLoop() {
  if (!MessageLoopRuns()) ServeEndRequest();
}

void forms_detail::ServeEndRequestSoon() {
  if (!g_waiting || g_serveQueued || !QCoreApplication::instance()) return;
  g_serveQueued = true;
  QMetaObject::invokeMethod(qApp, [] { ServeEndRequest(); }, Qt::QueuedConnection);
}

void InstallEndRequests() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QApplication* app = EnsureApplication();
  QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
    bool closed = true;
    Guard([&] { closed = AskFormsToClose(vbAppWindows); });
    if (!closed && manager.allowsInteraction()) manager.cancel();
  });
  TakeEndSignals();
  if (g_termPipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
    if (TakeRequestFromPipe()) ServeTakenRequest();
  });
}
