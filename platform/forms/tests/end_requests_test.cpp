// The end of a program whatever is open: a termination request met while one of the runtime's
// real modal windows is up (the file and folder dialogs, a message box, the input box, a template
// dialog, the property frame) closes it as its Cancel does and then ends the loop, deleting
// nothing twice (the sanitizer build catches a double delete); so does a form shown modally, with
// its Cancel button or its close box, once the windows over it have returned; a window unloaded under an open
// dialog leaves the dialog to its caller; a request met by the close box's own question is kept
// until it can be served, and so is one met by a form whose QueryUnload waits while messages run;
// a request before the message loop runs ends the program with status 0;
// and a form kept in a function-level static ends after the layer's own statics without harm.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/msgbox.h"
#include "forms/app.h"
#include "forms/end_requests.h"
#include "forms/form.h"
#include "forms/propertyframe.h"
#include "forms/qt/hwnd_qt.h"
#include "forms/responder.h"
#include "forms/waitevents.h"
#include "forms_test_support.h"
#include "hang_guard.h"

using Log = std::vector<std::string>;

namespace {

// Runs `act` once, as soon as a modal window (other than `under`) is up.
void WhenModalOpens(std::function<void()> act, QPointer<QWidget> under = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act, under] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w == under) return;
    timer->stop();
    timer->deleteLater();
    act();
  });
  timer->start();
}

// One kind of modal window, opened over the form's window; answers what its caller got.
struct ModalCase {
  const char* name;
  std::function<std::string(Form& owner)> open;
  std::string cancelled;  // the answer of its Cancel
  bool owned = true;      // owned by the form's window (boxes belong to the active window)
};

const std::vector<ModalCase>& Cases() {
  static const std::vector<ModalCase> cases = {
      {"open dialog",
       [](Form& owner) { return FileDialogAnswer(owner.hWnd(), DialogKind::Open); },
       "cancelled"},
      {"message box",
       [](Form&) { return std::to_string(MsgBox("Do you want to save your changes?", vbYesNoCancel)); },
       std::to_string(vbCancel), false},
      {"input box", [](Form&) { return "[" + InputBox("Name?", "Input", "typed") + "]"; }, "[]", false},
      {"folder dialog",
       [](Form& owner) { return "[" + BrowseForFolder(BrowseInfo{owner.hWnd(), "Folder", 0, "/"}) + "]"; }, "[]"},
      {"template dialog",
       [](Form& owner) { return std::to_string(ShowOkTemplateDialog(owner.hWnd())); },
       "2"},
      {"property frame",
       [](Form& owner) {
         HRESULT hr = OleCreatePropertyFrame(static_cast<OAHWND>(owner.hWnd()), 0, 0, u"Properties", 0, nullptr, 0,
                                             nullptr, 0, 0, nullptr);
         return std::string(SUCCEEDED(hr) ? "closed" : "failed");
       },
       "closed"},
  };
  return cases;
}

// What takes the form away while the modal window is open.
struct Trigger {
  const char* name;
  std::function<void(Form&)> fire;
  int16_t unloadMode;
};

}  // namespace

// Each modal window is opened outside any handler (as a hosted page's button opens one), owned
// by the form's window: a window deleted under it would take the dialog with it before its caller
// deleted it again. After its Cancel, a box asked while the request waits answers at once. A form
// unloaded by code closes the dialogs it owns.
TEST(EndRequests, AnOpenModalWindowClosesAsItsCancelAndNothingIsDeletedTwice) {
  WindowResponderScope scope;
  const Trigger triggers[] = {
      {"SIGTERM", [](Form&) { std::raise(SIGTERM); }, vbAppTaskManager},
      {"SIGINT", [](Form&) { std::raise(SIGINT); }, vbAppTaskManager},
      {"Unload from code", [](Form& f) { f.Unload(); }, vbFormCode},
  };
  for (const Trigger& trigger : triggers) {
    for (const ModalCase& c : Cases()) {
      if (trigger.unloadMode == vbFormCode && !c.owned) continue;
      SCOPED_TRACE(std::string(trigger.name) + " with the " + c.name + " open");
      TestForm form("frmOwner");
      Log log;
      form.On("Form_QueryUnload", [&](int16_t&, int16_t UnloadMode) { log.push_back(std::to_string(UnloadMode)); });
      form.Show();
      std::string answer = "(none)", next = "(none)";
      QTimer::singleShot(0, [&] {
        WhenModalOpens([&] { trigger.fire(form); });
        answer = c.open(form);
        if (trigger.unloadMode == vbAppTaskManager) next = std::to_string(MsgBox("Still there?", vbOKCancel));
      });
      {
        HangGuard guard(std::string("the loop after ") + trigger.name + " with the " + c.name + " open");
        RunMessageLoop();
      }
      EXPECT_EQ(answer, c.cancelled);
      if (trigger.unloadMode == vbAppTaskManager) {
        EXPECT_EQ(next, std::to_string(vbCancel));
      }
      EXPECT_EQ(log, Log{std::to_string(trigger.unloadMode)});
      EXPECT_FALSE(form.IsLoaded());
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      DoEvents();
    }
  }
}

// The close box asks a question in QueryUnload; a termination request meets it: the box answers
// Cancel, the close is refused, and the request, kept meanwhile, then closes the form for mode 3.
TEST(EndRequests, ARequestMetByTheCloseBoxQuestionIsKeptUntilItIsServed) {
  WindowResponderScope scope;
  TestForm form("frmShow");
  Log log;
  int answer = 0;
  form.On("Form_QueryUnload", [&](int16_t& Cancel, int16_t UnloadMode) {
    log.push_back(std::to_string(UnloadMode));
    if (UnloadMode != vbFormControlMenu) return;
    answer = MsgBox("Do you want to save your changes?", vbYesNoCancel | vbQuestion);
    if (answer == vbCancel) Cancel = 1;
  });
  form.Show();
  QTimer::singleShot(0, [&] {
    WhenModalOpens([] { std::raise(SIGTERM); });
    WidgetFromHwnd(form.hWnd())->close();
  });
  {
    HangGuard guard("the loop after SIGTERM met the close box's question");
    RunMessageLoop();
  }
  EXPECT_EQ(answer, vbCancel);
  EXPECT_EQ(log, (Log{"0", "3"}));
  EXPECT_FALSE(form.IsLoaded());
}

// A form busy with its own unload, its QueryUnload waiting while messages run (no runtime dialog
// open), meets a termination request: the forms before it close for mode 3 at once, and the
// request, kept while that unload runs, closes the busy form once its unload has ended refused.
TEST(EndRequests, ARequestMetByAFormBusyWithItsOwnUnloadIsServedOnceThatUnloadEnds) {
  WindowResponderScope scope;
  TestForm first("frmFirst");
  TestForm busy("frmBusy");
  Log log;
  first.On("Form_QueryUnload",
           [&](int16_t&, int16_t UnloadMode) { log.push_back("first " + std::to_string(UnloadMode)); });
  busy.On("Form_QueryUnload", [&](int16_t& Cancel, int16_t UnloadMode) {
    log.push_back("busy " + std::to_string(UnloadMode));
    if (UnloadMode != vbFormControlMenu) return;
    std::raise(SIGTERM);
    // Work of its own, waited for while messages run: the request comes meanwhile.
    while (first.IsLoaded()) DoEventsWaiting(50);
    Cancel = 1;
  });
  first.Show();
  busy.Show();
  QTimer::singleShot(0, [&] { WidgetFromHwnd(busy.hWnd())->close(); });
  {
    HangGuard guard("the loop after SIGTERM met a form busy with its own unload");
    RunMessageLoop();
  }
  EXPECT_EQ(log, (Log{"busy 0", "first 3", "busy 3"}));
  EXPECT_FALSE(busy.IsLoaded());
}

// A form shown modally by a handler of the main form, whose QueryUnload refuses while that
// handler runs and carries the close out when it has ended (as a join refuses until it has
// cleaned up): a termination request closes the modal form as its Cancel does (its Cancel button
// clicked, else its close box), innermost first after the windows over it, so that the show
// returns to the handler as after the user's Cancel; the program then ends. A form that keeps
// its show (a job under way) has the forms asked at once, as before any modal form.
TEST(EndRequests, AFormShownModallyClosesAsItsCancelAndTheProgramEnds) {
  WindowResponderScope scope;
  struct Case {
    const char* name;
    bool cancelButton, cancelEnabled, cancelUnloads;
    const char* over;  // "box" or "form": a window opened over the modal form when it is up
    Log expected;
    bool busy = false;  // the modal form refuses its close box (a job under way)
  };
  const Case cases[] = {
      {"a Cancel button", true, true, true, "", {"cancel", "dialog 1", "returned", "main 3"}},
      {"no Cancel button", false, false, false, "", {"dialog 0", "returned", "main 3"}},
      {"a disabled Cancel button", true, false, true, "", {"dialog 0", "returned", "main 3"}},
      // The forms are asked at once (the main form defers its close); then the show ends all the
      // same (hidden), and the deferred close takes the form with its owner.
      {"a Cancel that keeps the form", true, true, false, "",
       {"cancel", "main 3", "returned", "main 3", "dialog 5"}},
      {"a message box over it", true, true, true, "box",
       {"box " + std::to_string(vbCancel), "cancel", "dialog 1", "returned", "main 3"}},
      {"a form shown modally over it", true, true, true, "form",
       {"inner 0", "inner returned", "cancel", "dialog 1", "returned", "main 3"}},
      // Its close box refused: the forms are asked at once, and it closes with its owner for the
      // request, asking nothing (the main form does not defer here).
      {"a job under way", false, false, false, "", {"dialog 0", "main 3", "dialog 5", "returned"}, true},
  };
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " with " + c.name);
      Log log;
      TestForm main("frmMain");
      TestForm inner("frmInner");
      TestForm dialog("frmDialog", [&c](TestForm& f) {
        if (!c.cancelButton) return;
        f.Add({"CommandButton", "cmdCancel", -1, "", 120, 120, 1215, 375, "Cancel",
               {{"Cancel", Variant(true)}, {"Enabled", Variant(c.cancelEnabled)}}});
      });
      bool running = false;
      int16_t deferred = -1;
      main.On("Form_QueryUnload", [&](int16_t& Cancel, int16_t UnloadMode) {
        log.push_back("main " + std::to_string(UnloadMode));
        if (running && !c.busy) {
          deferred = UnloadMode;
          Cancel = 1;
        }
      });
      dialog.On("Form_QueryUnload", [&](int16_t& Cancel, int16_t UnloadMode) {
        log.push_back("dialog " + std::to_string(UnloadMode));
        if (c.busy && UnloadMode == vbFormControlMenu) Cancel = 1;
      });
      inner.On("Form_QueryUnload",
               [&](int16_t&, int16_t UnloadMode) { log.push_back("inner " + std::to_string(UnloadMode)); });
      dialog.On("cmdCancel_Click", [&] {
        log.push_back("cancel");
        if (c.cancelUnloads) dialog.Unload();
      });
      main.On("Go_Click", [&] {
        running = true;
        dialog.Show(vbModal, &main);
        log.push_back("returned");
        running = false;
        if (deferred >= 0) AskFormsToClose(deferred);
      });
      main.Show();
      QTimer::singleShot(0, [&] {
        WhenModalOpens([&] {
          const std::string over = c.over;
          if (over.empty()) {
            std::raise(sig);
            return;
          }
          WhenModalOpens([sig] { std::raise(sig); }, QApplication::activeModalWidget());
          if (over == "box") {
            log.push_back("box " + std::to_string(MsgBox("Replace the file?", vbYesNoCancel)));
          } else {
            inner.Show(vbModal, &dialog);
            log.push_back("inner returned");
          }
        });
        EventArgs none;
        main.RaiseEvent("Go_Click", none);
      });
      {
        HangGuard guard(std::string("the loop after ") + strsignal(sig) + " with " + c.name);
        RunMessageLoop();
      }
      EXPECT_EQ(log, c.expected);
      EXPECT_FALSE(main.IsLoaded());
      EXPECT_FALSE(dialog.IsLoaded());
      EXPECT_FALSE(inner.IsLoaded());
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      DoEvents();
    }
  }
}

// A start window shown modally before the message loop runs (a tips window during the main
// window's load): the handlers are in place since the application object was made, the window
// closes as its Cancel does (it has no Cancel button: as its close box does) and the program
// ends with status 0 there, before the show returns.
TEST(EndRequestsDeathTest, ARequestBeforeTheMessageLoopEndsTheProgramWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          forms_detail::EnsureApplication();
          static TestForm tips("frmTips");
          tips.On("Form_QueryUnload", [](int16_t&, int16_t UnloadMode) {
            std::fprintf(stderr, "mode %d\n", UnloadMode);
          });
          QTimer::singleShot(0, [sig] { std::raise(sig); });
          tips.Show(vbModal);
          std::fputs("~the modal show returned\n", stderr);
          std::exit(1);
        },
        ::testing::ExitedWithCode(0), "mode 0");
  }
}

// Tagswapper's pattern: the window lives in a function-level static, made before the layer's
// own tables are first used, so it ends after them. Left loaded at the end, or unloaded from its
// own handler with its controls still waiting for an event loop that does not run again.
TEST(StaticFormDeathTest, AFormInAFunctionLevelStaticEndsAfterTheLayerWithoutHarm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool unloadInHandler : {false, true}) {
    SCOPED_TRACE(unloadInHandler ? "unloaded in its handler" : "loaded at the end");
    EXPECT_EXIT(
        {
          static TestForm form("Form1", [](TestForm& f) {
            f.Place({{"CommandButton", "Command2", -1, "", 120, 120, 1215, 375, "Exit"},
                     {"Label", "lblFileName", -1, "", 120, 600, 3000, 255, "name"}});
          });
          form.On("Command2_Click", [] { form.Unload(); });
          form.Show();
          if (unloadInHandler) {
            EventArgs none;
            form.RaiseEvent("Command2_Click", none);
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}
