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

namespace {

int g_termPipe[2] = {-1, -1};
bool g_terminating = false;
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void SetEndSignals(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
}

void OnTerm(int) {
  // Only async-signal-safe calls here. A second request while this one waits for the window
  // thread ends the process.
  const int saved = errno;
  SetEndSignals(SIG_DFL);
  const char byte = 1;
  ssize_t written = ::write(g_termPipe[1], &byte, 1);
  (void)written;
  errno = saved;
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

// Serves a waiting termination request once no modal window of the runtime is open (the last
// one's return brings it back here). A round that stops at a form busy with its own unload (its
// QueryUnload asks a question) keeps the request: it is served again when that unload ends.
void ServeEndRequest() {
  g_serveQueued = false;
  if (!g_waiting || Ended() || OpenModalCount() > 0) return;
  g_waiting = false;
  Form* stayed = nullptr;
  g_terminating = true;
  Guard([&] { stayed = CloseFormsInOrder(vbAppTaskManager); });
  g_terminating = !stayed;
  if (stayed && stayed->IsLoaded() && IsUnloading(*stayed)) {
    g_waiting = true;
    return;
  }
  // Every window has closed in order. The message loop then ends by itself; before it runs
  // (a window's load or a modal start window) the program ends here.
  if (!stayed && !MessageLoopRuns()) End();
}

}  // namespace

bool AskFormsToClose(int16_t unloadMode) { return CloseFormsInOrder(unloadMode) == nullptr; }

bool TerminationRequested() { return g_terminating; }

bool forms_detail::EndRequestWaits() { return g_waiting; }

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
  if (::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
    char buf[16];
    while (::read(g_termPipe[0], buf, sizeof buf) > 0) {
    }
    // The request is taken: every modal window open closes as its Cancel does, and the forms are
    // asked once the last of them has returned (at once when none is open).
    g_waiting = true;
    CloseModalsForEndRequest();
    ServeEndRequest();
    SetEndSignals(OnTerm);
  });
  SetEndSignals(OnTerm);
}
