// A form closed while one of its handlers lets messages run (a wait, a DoEvents loop, a modal
// show): the handler's remaining code does not load it again, a wait that works for it ends, and
// once that handler has returned a touch loads the form as ever.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "forms/app.h"
#include "forms/end_requests.h"
#include "forms/form.h"
#include "forms/qt/hwnd_qt.h"
#include "forms/waitevents.h"
#include "forms_test_support.h"

using Log = std::vector<std::string>;

namespace {

// A work window with a long-running button, and a second window with an Exit button that
// unloads every window as a program's Exit command does.
struct Windows {
  TestForm work{"frmWork", [](TestForm& f) {
                  f.Caption("Work");
                  f.Place({{"CommandButton", "cmdWork", -1, "", 100, 100, 1200, 375, "Work"},
                           {"TextBox", "txtState", -1, "", 100, 600, 1200, 300, "design"}});
                }};
  TestForm tools{"frmTools", [](TestForm& f) {
                   f.Place({{"CommandButton", "cmdExit", -1, "", 100, 100, 1200, 375, "Exit"}});
                 }};
  Log log;
  Windows() {
    for (TestForm* f : {&work, &tools}) {
      f->On("Form_Load", [this, f] { log.push_back(f->Name() + " Load"); });
      f->On("Form_QueryUnload", [this, f](int16_t&, int16_t mode) {
        log.push_back(f->Name() + " QueryUnload " + std::to_string(mode));
      });
      f->On("Form_Unload", [this, f](int16_t&) { log.push_back(f->Name() + " Unload"); });
    }
    tools.On("cmdExit_Click", [this] {
      for (Form* f : std::vector<Form*>(Forms())) {
        Step([&] { f->Move(0, 0); });
        Step([&] { f->Unload(); });
      }
      // The Exit's own code touching the work window after it went: skipped, no load.
      exitTouch = ValueOr<int32_t>(0, [&] { return work.Width(); }) == 0 ? Err().Number : 0;
      Err().Clear();
    });
    work.Show();
    tools.Show();
    log.clear();
  }
  ~Windows() {
    for (TestForm* f : {&work, &tools}) f->Unload();
  }
  static void Click(Form& f, const char* button) {
    static_cast<QAbstractButton*>(WidgetFromHwnd(Ctl<CommandButton>(&f, button)->hWnd()))->click();
  }
  int32_t exitTouch = -1;
};

struct Close {
  const char* name;
  std::function<void(Windows&)> request;  // queued from inside the work handler's loop
  Log unloads;                            // what the close runs (QueryUnload, Unload), once each
  int32_t exitTouch;                      // what the Exit's own touch met (-1: no Exit ran)
};

}  // namespace

// The work handler waits in a DoEvents loop; a close arrives from inside the loop. The loop ends
// when it sees the unload, then the handler touches the window three ways: a trapped touch is
// skipped (364), a plain touch ends the handler quietly, and no touch loads the window again.
TEST(CloseWhileWaiting, AFormClosedWhileItsHandlerWaitsIsNotLoadedAgainByThatHandler) {
  const Close closes[] = {
      {"close box", [](Windows& w) { WidgetFromHwnd(w.work.hWnd())->close(); },
       {"frmWork QueryUnload 0", "frmWork Unload"}, -1},
      {"termination request", [](Windows&) { AskFormsToClose(vbAppTaskManager); },
       {"frmWork QueryUnload 3", "frmWork Unload", "frmTools QueryUnload 3", "frmTools Unload"}, -1},
      {"Exit of another window", [](Windows& w) { Windows::Click(w.tools, "cmdExit"); },
       {"frmWork QueryUnload 1", "frmWork Unload", "frmTools QueryUnload 1", "frmTools Unload"},
       vbErrObjectNotLoaded},
      {"Unload by other code", [](Windows& w) { w.work.Unload(); }, {"frmWork QueryUnload 1", "frmWork Unload"}, -1},
  };
  for (const Close& c : closes) {
    SCOPED_TRACE(c.name);
    Windows w;
    int turns = 0;
    bool sawUnload = false, ranPastPlainTouch = false;
    int32_t trappedTouch = 0;
    w.work.On("cmdWork_Click", [&] {
      QMetaObject::invokeMethod(qApp, [&] { c.request(w); }, Qt::QueuedConnection);
      // A loop that works for the window, bounded only as a hang guard.
      while (turns < 100000) {
        ++turns;
        DoEvents();
        if (HandlerFormUnloaded()) {
          sawUnload = true;
          break;
        }
      }
      trappedTouch = Step([&] { Ctl<TextBox>(&w.work, "txtState")->Text("after"); }) ? 0 : Err().Number;
      Err().Clear();
      Ctl<TextBox>(&w.work, "txtState")->Text("plain");
      ranPastPlainTouch = true;
    });
    Windows::Click(w.work, "cmdWork");
    EXPECT_TRUE(sawUnload) << "the loop ended when the window unloaded, after " << turns << " turns";
    EXPECT_EQ(trappedTouch, vbErrObjectNotLoaded);
    EXPECT_FALSE(ranPastPlainTouch) << "a plain touch ends the handler";
    EXPECT_FALSE(w.work.IsLoaded()) << "the window did not come back";
    EXPECT_EQ(w.log, c.unloads) << "no Load again; QueryUnload and Unload once";
    EXPECT_EQ(w.exitTouch, c.exitTouch) << "the Exit's touch of the window it unloaded is skipped";
    // The handler has returned: a touch loads the window again, as for any form unloaded by code.
    w.log.clear();
    EXPECT_EQ(Ctl<TextBox>(&w.work, "txtState")->Text(), "design");
    EXPECT_EQ(w.log, (Log{"frmWork Load"}));
  }
}

// The wait may be a modal show: a window shown modally by the handler, and its owner closed while
// it shows (an end request closes both). After the show returns, the handler's touches of its
// own window do not load it again (the owner stays unloaded, the program's loop can end).
TEST(CloseWhileWaiting, AModalShowReturningToAClosedOwnerDoesNotLoadTheOwnerAgain) {
  Windows w;
  TestForm dialog("frmDialog");
  dialog.On("Form_Load", [&] { w.log.push_back("frmDialog Load"); });
  dialog.On("Form_QueryUnload", [&](int16_t&, int16_t mode) { w.log.push_back("frmDialog QueryUnload " + std::to_string(mode)); });
  bool ranPastTouch = false;
  w.work.On("cmdWork_Click", [&] {
    QMetaObject::invokeMethod(qApp, [] { AskFormsToClose(vbAppTaskManager); }, Qt::QueuedConnection);
    dialog.Show(vbModal, &w.work);
    Ctl<TextBox>(&w.work, "txtState")->SetFocus();
    ranPastTouch = true;
  });
  Windows::Click(w.work, "cmdWork");
  EXPECT_FALSE(ranPastTouch);
  EXPECT_FALSE(w.work.IsLoaded());
  EXPECT_FALSE(dialog.IsLoaded()) << "the owned dialog went with its owner";
  EXPECT_TRUE(Forms().empty()) << "nothing keeps the program's loop running";
  EXPECT_EQ(w.log, (Log{"frmDialog Load", "frmWork QueryUnload 3", "frmDialog QueryUnload 5", "frmWork Unload",
                        "frmTools QueryUnload 3", "frmTools Unload"}));
}

// A handler that unloads its own window and then shows another one (a splash giving way to the
// main window) shows it; the unloaded window itself stays unloaded until the handler returns.
TEST(CloseWhileWaiting, AHandlerThatUnloadsItsWindowStillLoadsOtherWindows) {
  Windows w;
  w.tools.Unload();
  w.log.clear();
  int32_t ownTouch = 0;
  w.work.On("cmdWork_Click", [&] {
    w.work.Unload();
    w.tools.Show();
    ownTouch = ErrorOf([&] { w.work.Caption("again"); });
  });
  Windows::Click(w.work, "cmdWork");
  EXPECT_TRUE(w.tools.IsLoaded());
  EXPECT_EQ(ownTouch, vbErrObjectNotLoaded);
  EXPECT_FALSE(w.work.IsLoaded());
  EXPECT_EQ(w.log, (Log{"frmWork QueryUnload 1", "frmWork Unload", "frmTools Load"}));
}
