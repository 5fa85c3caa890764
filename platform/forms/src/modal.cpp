// The modal windows: one list of those open (the runtime's own and the forms shown modally), so
// that an end request closes them before it asks the forms, a window that goes never takes an
// open dialog of the runtime with it, and a dialog whose window another client destroyed returns.
#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <vector>

#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms/qt/hwnd_qt.h"
#include "forms/qt/modal_qt.h"
#include "forms_internal.h"
#include "xcb_calls.h"

namespace {

// One modal window open: a window of the runtime's own (a dialog, a pop-up menu) or a form's window
// shown modally.
struct OpenModal {
  QPointer<QWidget> window;
  bool form = false;
  bool cancelled = false;  // a form's: closed for an end request already
};

// The modal windows open, innermost last. Never destroyed: a dialog may still close while the
// program's statics end.
std::vector<OpenModal>& OpenModals() {
  static auto* open = new std::vector<OpenModal>;
  return *open;
}

// Closes a modal window as its Cancel does (a dialog whose own Cancel keeps it open is ended
// with Rejected all the same).
void CloseAsCancel(QWidget* w) {
  if (auto* dialog = qobject_cast<QDialog*>(w)) {
    dialog->reject();
    if (dialog->isVisible()) dialog->done(QDialog::Rejected);
  } else {
    w->close();
  }
}

#ifdef FORMS_HAVE_XCB
// A modal window whose X window another client destroyed (XDestroyWindow: `xdotool windowclose`,
// a task killer) takes no input any more: its exec would never return and the program's other
// windows would stay blocked. Qt keeps the widget with a dead window and reports nothing, so the
// destroy notification is watched (the window is the dialog's only while the widget still names
// it). The dialog closes as its Cancel does, from the event loop, with every modal window opened
// over it: their loops run inside its own. A form shown modally has a watch of its own (form.cpp)
// and is left to it.
void CloseTakenModal(xcb_window_t gone) {
  const auto& open = OpenModals();
  for (auto it = open.begin(); it != open.end(); ++it) {
    QWidget* w = it->window;
    if (it->form || !w || !w->isWindow() || w->internalWinId() != gone) continue;
    std::vector<QPointer<QWidget>> over;
    for (auto o = it; o != open.end(); ++o)
      if (!o->form) over.push_back(o->window);
    QMetaObject::invokeMethod(
        qApp,
        [over] {
          for (auto i = over.rbegin(); i != over.rend(); ++i)
            if (*i) CloseAsCancel(*i);
        },
        Qt::QueuedConnection);
    return;
  }
}
#endif

// The destroy watch of the modal windows, installed with the first of them: once per process,
// whatever kinds of modal window run, so that each window taken away is closed once.
void WatchTakenModals() {
#ifdef FORMS_HAVE_XCB
  static const bool watching = (forms_detail::xcb::WatchDestroyedWindows(&CloseTakenModal), true);
  (void)watching;
#endif
}

// Runs `exec` with `w` in the list (`form`: a form's window shown modally); when a modal window
// is gone, a waiting end request is served from the event loop (it goes on with the next one).
template <class Exec>
auto RunListed(QWidget& w, Exec exec, bool form = false) {
  WatchTakenModals();
  auto& open = OpenModals();
  open.push_back({&w, form});
  struct Unlist {
    QWidget* w;
    ~Unlist() {
      std::erase_if(OpenModals(), [this](const OpenModal& m) { return m.window.isNull() || m.window.data() == w; });
      forms_detail::ServeEndRequestSoon();
    }
  } unlist{&w};
  return exec();
}

// Whether `window` is `w` or one of its owners (parents across window boundaries).
bool OwnedBy(QWidget* w, QWidget* window) {
  for (QWidget* p = w; p; p = p->parentWidget())
    if (p == window) return true;
  return false;
}

}  // namespace

namespace forms_detail {

int ExecModal(QDialog& dialog) {
  EnsureApplication();
  EndIfRequestedDuringStart();
  if (Ended() || EndRequestWaits()) return QDialog::Rejected;
  StartIsOver();
  QPointer<QDialog> alive(&dialog);
  const int result = RunListed(dialog, [&] { return dialog.exec(); });
  return alive ? result : QDialog::Rejected;
}

bool RunModalDialog(QDialog& dialog, QWidget* owner) {
  if (owner) dialog.setParent(owner, Qt::Dialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  return ExecModal(dialog) == QDialog::Accepted;
}

QAction* ExecMenu(QMenu& menu, const QPoint& at) {
  EnsureApplication();
  if (Ended() || EndRequestWaits()) return nullptr;
  return RunListed(menu, [&] { return menu.exec(at); });
}

void ReleaseModalsOf(QWidget* window) {
  if (!window) return;
  for (const OpenModal& m : std::vector<OpenModal>(OpenModals())) {
    QPointer<QWidget> w = m.window;
    if (m.form || !w || w == window || !OwnedBy(w, window)) continue;
    CloseAsCancel(w);
    // A menu belongs to its menu control, which deletes it; a dialog belongs to the code that
    // runs it.
    if (w && qobject_cast<QDialog*>(w.data())) w->setParent(nullptr, w->windowFlags());
  }
}

void CloseModalsForEndRequest() {
  // Innermost first: an outer dialog's exec returns only after the inner ones.
  std::vector<OpenModal> open = OpenModals();
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!it->form && it->window) CloseAsCancel(it->window);
}

bool ModalsHoldEndRequest() {
  // A form's Cancel runs its code, which may process messages: the request waits meanwhile.
  static bool cancelling = false;
  auto& open = OpenModals();
  if (open.empty()) return false;
  if (cancelling || !open.back().form) return true;
  QPointer<QWidget> window = open.back().window;
  Form* form = window ? FormOfWindow(window) : nullptr;
  if (!form) return true;
  if (open.back().cancelled) return !ShowsModally(*form);
  open.back().cancelled = true;
  cancelling = true;
  const bool kept = CancelModalShow(*form);
  cancelling = false;
  return !kept;
}

void EndKeptModalShow() {
  auto& open = OpenModals();
  if (open.empty() || !open.back().form || !open.back().cancelled) return;
  QPointer<QWidget> window = open.back().window;
  Form* form = window ? FormOfWindow(window) : nullptr;
  if (form && ShowsModally(*form)) Guard([&] { form->Hide(); });
}

void RunModalShow(QWidget& window, const std::function<void()>& exec) {
  RunListed(
      window,
      [&] {
        // A request that waits (the show came from code that went on after its modal window
        // answered Cancel) closes this form as well.
        ServeEndRequestSoon();
        exec();
      },
      true);
  ServeEndRequestBeforeLoop();
}

int OpenModalCount() { return static_cast<int>(OpenModals().size()); }

}  // namespace forms_detail
