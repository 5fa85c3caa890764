// A form closed while one of its handlers lets messages run (a wait, a DoEvents loop, a modal
// show): the handler's remaining code does not load it again, a wait that works for it ends, and
// once that handler has returned a touch loads the form as ever. A form its handler's own code
// unloads is loaded again by that handler's next touch. DoEventsFor, the turn of such a wait.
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

// A work window with a long-running button, and a second window; each has an Exit button that
// unloads every window as a program's Exit command does.
struct Windows {
  TestForm work{"frmWork", [](TestForm& f) {
                  f.Caption("Work");
                  f.Place({{"CommandButton", "cmdWork", -1, "", 100, 100, 1200, 375, "Work"},
                           {"TextBox", "txtState", -1, "", 100, 600, 1200, 300, "design"},
                           {"CommandButton", "cmdExit", -1, "", 100, 1000, 1200, 375, "Exit"}});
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
      f->On("cmdExit_Click", [this] {
        for (Form* f : std::vector<Form*>(Forms())) {
          Step([&] { f->Move(0, 0); });
          Step([&] { f->Unload(); });
        }
        // The Exit's own code touching the work window after it went: skipped, no load.
        exitTouch = ValueOr<int32_t>(0, [&] { return work.Width(); }) == 0 ? Err().Number : 0;
        Err().Clear();
      });
    }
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
      {"Exit of the same window", [](Windows& w) { Windows::Click(w.work, "cmdExit"); },
       {"frmWork QueryUnload 1", "frmWork Unload", "frmTools QueryUnload 1", "frmTools Unload"},
       vbErrObjectNotLoaded},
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
        if (!DoEventsFor(&w.work)) {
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

// A handler's own Unload by code (Unload Me) keeps load-on-first-touch: its next touch loads the
// window again, whatever it did before or between (another window shown, as a splash giving way
// to the main window; a wait that ended before). A window that went while the handler waited (a
// close by the user, an end request, another handler's Unload or any code the wait ran) stays
// unloaded for it: the touch meets 364.
TEST(CloseWhileWaiting, AHandlerThatUnloadsItsOwnWindowLoadsItAgainUnlessItWentWhileItWaited) {
  // The handler's wait: turns until the window went, bounded only as a hang guard.
  auto wait = [](Windows& w) {
    for (int turns = 0; turns < 100000 && DoEventsFor(&w.work); ++turns) {
    }
  };
  // A request queued before the wait, which the wait's turn runs.
  auto during = [wait](std::function<void(Windows&)> request) {
    return [wait, request](Windows& w) {
      QMetaObject::invokeMethod(qApp, [&w, request] { request(w); }, Qt::QueuedConnection);
      wait(w);
    };
  };
  struct Case {
    const char* name;
    std::function<void(Windows&)> before;  // what the handler does before its touch of the window
    int32_t touch;                         // what the touch met
    Log log;
  } cases[] = {
      {"own Unload, then another window shown",
       [](Windows& w) {
         w.work.Unload();
         w.tools.Show();
       },
       0, {"frmWork QueryUnload 1", "frmWork Unload", "frmTools Load", "frmWork Load"}},
      {"own Unload after a wait that ended",
       [](Windows& w) {
         DoEvents();
         w.work.Unload();
       },
       0, {"frmWork QueryUnload 1", "frmWork Unload", "frmWork Load"}},
      {"user close while it waits", during([](Windows& w) { WidgetFromHwnd(w.work.hWnd())->close(); }),
       vbErrObjectNotLoaded, {"frmWork QueryUnload 0", "frmWork Unload"}},
      {"end request while it waits", during([](Windows&) { AskFormsToClose(vbAppTaskManager); }),
       vbErrObjectNotLoaded, {"frmWork QueryUnload 3", "frmWork Unload"}},
      {"another handler's Unload while it waits", during([](Windows& w) {
         EventArgs none;
         w.tools.RaiseEvent("cmdUnloadWork_Click", none);
       }),
       vbErrObjectNotLoaded, {"frmWork QueryUnload 1", "frmWork Unload"}},
      {"an Unload by code the wait ran", during([](Windows& w) { w.work.Unload(); }), vbErrObjectNotLoaded,
       {"frmWork QueryUnload 1", "frmWork Unload"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Windows w;
    w.tools.Unload();
    w.log.clear();
    w.tools.On("cmdUnloadWork_Click", [&] { w.work.Unload(); });
    int32_t touch = -1;
    w.work.On("cmdWork_Click", [&] {
      c.before(w);
      touch = ErrorOf([&] { w.work.Caption("again"); });
    });
    Windows::Click(w.work, "cmdWork");
    EXPECT_EQ(touch, c.touch);
    EXPECT_EQ(w.work.IsLoaded(), c.touch == 0) << "the touch loads the window again only after its own Unload";
    EXPECT_EQ(w.log, c.log);
  }
}

// A window unloaded by a handler that another handler of it runs is gone for the caller too.
TEST(CloseWhileWaiting, AWindowUnloadedByAHandlerItRunsIsGoneForTheCaller) {
  Windows w;
  w.work.On("cmdClose_Click", [&] { w.work.Unload(); });
  int32_t touch = -1;
  w.work.On("cmdWork_Click", [&] {
    EventArgs none;
    w.work.RaiseEvent("cmdClose_Click", none);
    touch = ErrorOf([&] { Ctl<TextBox>(&w.work, "txtState")->Text("after"); });
  });
  Windows::Click(w.work, "cmdWork");
  EXPECT_EQ(touch, vbErrObjectNotLoaded);
  EXPECT_FALSE(w.work.IsLoaded());
  EXPECT_EQ(w.log, (Log{"frmWork QueryUnload 1", "frmWork Unload"}));
}

// A turn of a wait for a form: the events pending run, and the answer says whether the form is
// still loaded after it; a form already gone ends the wait before anything runs.
TEST(DoEventsFor, RunsTheEventsAndTellsWhetherTheFormStays) {
  struct Case {
    const char* name;
    std::function<void(Windows&)> before;  // done before the turn
    std::function<void(Windows&)> queued;  // an event the turn finds pending
    bool withForm;                         // the turn works for the work window (else for none)
    bool answer;
    bool ran;  // the pending event ran in the turn
  } cases[] = {
      {"the form stays", [](Windows&) {}, [](Windows&) {}, true, true, true},
      {"no form to watch", [](Windows& w) { w.work.Unload(); }, [](Windows&) {}, false, true, true},
      {"closed by the user in the turn", [](Windows&) {},
       [](Windows& w) { WidgetFromHwnd(w.work.hWnd())->close(); }, true, false, true},
      {"unloaded by code in the turn", [](Windows&) {}, [](Windows& w) { w.work.Unload(); }, true, false, true},
      {"unloaded before the turn", [](Windows& w) { w.work.Unload(); }, [](Windows&) {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Windows w;
    c.before(w);
    bool ran = false;
    QMetaObject::invokeMethod(qApp, [&] {
      ran = true;
      c.queued(w);
    }, Qt::QueuedConnection);
    EXPECT_EQ(DoEventsFor(c.withForm ? &w.work : nullptr), c.answer);
    EXPECT_EQ(ran, c.ran);
    if (!ran) DoEvents();  // the event is not left for the next case's windows
  }
}

// The form a wait in shared code works for: that of the innermost handler running.
TEST(DoEventsFor, HandlerFormIsTheFormOfTheInnermostHandler) {
  Windows w;
  EXPECT_EQ(HandlerForm(), nullptr) << "outside handlers";
  std::vector<Form*> seen;
  w.tools.On("cmdTool_Click", [&] { seen.push_back(HandlerForm()); });
  w.work.On("cmdWork_Click", [&] {
    seen.push_back(HandlerForm());
    EventArgs none;
    w.tools.RaiseEvent("cmdTool_Click", none);
    seen.push_back(HandlerForm());
  });
  Windows::Click(w.work, "cmdWork");
  EXPECT_EQ(seen, (std::vector<Form*>{&w.work, &w.tools, &w.work}));
  EXPECT_EQ(HandlerForm(), nullptr);
}
