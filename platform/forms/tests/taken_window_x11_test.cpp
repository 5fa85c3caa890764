// A form's window destroyed by another client (XDestroyWindow, as `xdotool windowclose` or a task
// killer does), on a real X11 desktop: the form closes as by its close box (QueryUnload with
// vbFormControlMenu, then Unload), and a program whose last form goes ends with status 0. A
// modal form taken away returns from its Show, so the window under it takes input again; a form
// whose QueryUnload refuses keeps a window, made anew. A modal window of the runtime taken away
// (a message box, a file, folder or input dialog, a template dialog, the property frame) returns
// as its Cancel, or its only button, once, and the window under it takes its close box again.
//
// The forms run in a probe: this test program started again with "--probe <case>" on the
// desktop's xcb platform. It reports what runs on its standard output; the test reads it line by
// line (each read waits for the line, bounded only as a hang guard).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/msgbox.h"
#include "forms/app.h"
#include "forms/form.h"
#include "forms/propertyframe.h"
#include "forms/qt/hwnd_qt.h"
#include "forms/qt/modal_qt.h"
#include "forms/qt/propertyframe_qt.h"
#include "forms/responder.h"
#include "forms_test_support.h"
#include "x11_desktop.h"
#include "x11_server.h"

namespace {

// ---- the probe ---------------------------------------------------------------------------------

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

unsigned long long WindowOf(Form& form) {
  QWidget* w = WidgetFromHwnd(form.hWnd());
  return w ? static_cast<unsigned long long>(w->winId()) : 0ull;
}

void LogCloses(TestForm& form, int refusals) {
  auto left = std::make_shared<int>(refusals);
  form.On("Form_QueryUnload", [&form, left](int16_t& Cancel, int16_t UnloadMode) {
    Say("query " + form.Name() + " " + std::to_string(UnloadMode));
    if (*left > 0) {
      --*left;
      Cancel = 1;
    }
  });
  form.On("Form_Unload", [&form](int16_t&) { Say("unload " + form.Name()); });
}

void Caption(TestForm& f, const char* caption) {
  f.Caption(caption);
  f.Size(4500, 3000);
}

// A dialog that counts the times it is rejected.
class CountingDialog : public QDialog {
 public:
  int rejects = 0;
  void reject() override {
    ++rejects;
    QDialog::reject();
  }
};

// One of the runtime's modal windows, opened over the main form's window: what its caller got,
// and what it gets from the window's Cancel (or its only button).
struct ModalKind {
  const char* name;
  std::string (*open)(Form& owner);
  const char* cancelled;
};

void PrintTo(const ModalKind& k, std::ostream* os) { *os << k.name; }

const ModalKind kModalKinds[] = {
    {"MessageBox", [](Form&) { return std::to_string(MsgBox("Do you want to save your changes?", vbYesNoCancel)); },
     "2"},  // vbCancel
    {"MessageBoxWithoutCancel", [](Form&) { return std::to_string(MsgBox("Replace the file?", vbYesNo)); },
     "7"},  // vbNo
    {"MessageBoxWithOneButton",
     [](Form&) { return std::to_string(MsgBox("File not found: clip.gif", vbOKOnly | vbExclamation)); },
     "1"},  // vbOK
    {"OpenDialog", [](Form& owner) { return FileDialogAnswer(owner.hWnd(), DialogKind::Open); }, "cancelled"},
    {"SaveDialog", [](Form& owner) { return FileDialogAnswer(owner.hWnd(), DialogKind::Save); }, "cancelled"},
    {"FolderDialog",
     [](Form& owner) { return "[" + BrowseForFolder(BrowseInfo{owner.hWnd(), "Folder", 0, "/"}) + "]"; }, "[]"},
    {"InputBox", [](Form&) { return "[" + InputBox("Name?", "Input", "typed") + "]"; }, "[]"},
    {"TemplateDialog", [](Form& owner) { return std::to_string(ShowOkTemplateDialog(owner.hWnd())); },
     "2"},  // IDCANCEL
    {"PropertyFrame",
     [](Form& owner) {
       // The frame as it runs, telling whether it was accepted.
       auto accepted = std::make_shared<bool>(false);
       PropertyFramePresenter previous = SetPropertyFramePresenter([accepted](QDialog& frame, OAHWND by) {
         return *accepted = forms_detail::RunModalDialog(frame, WidgetFromHwnd(static_cast<HWND>(by)));
       });
       const HRESULT hr = OleCreatePropertyFrame(static_cast<OAHWND>(owner.hWnd()), 0, 0, u"Properties", 0, nullptr,
                                                 0, nullptr, 0, 0, nullptr);
       SetPropertyFramePresenter(previous);
       return std::string(FAILED(hr) ? "failed" : *accepted ? "ok" : "cancelled");
     },
     "cancelled"},
    // A dialog opened after a pop-up menu has run (the two kinds run their windows through
    // different code): the window taken away is rejected once, not once per kind.
    {"DialogAfterMenu",
     [](Form& owner) {
       QMenu menu;
       menu.addAction("Item");
       QTimer::singleShot(0, &menu, &QMenu::close);
       forms_detail::ExecMenu(menu, QPoint(20, 20));
       CountingDialog dialog;
       dialog.resize(240, 120);
       forms_detail::RunModalDialog(dialog, WidgetFromHwnd(owner.hWnd()));
       // Every close queued for the taken window has run before the count is read.
       QCoreApplication::sendPostedEvents();
       return "rejected " + std::to_string(dialog.rejects);
     },
     "rejected 1"},
};

// Says "shown <window>" when a modal window is first on screen.
class ModalShown : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Expose) return false;
    QWidget* modal = QApplication::activeModalWidget();
    auto* window = qobject_cast<QWindow*>(o);
    if (modal && window && window == modal->windowHandle() && window->isExposed() && modal != said_) {
      said_ = modal;
      Say("shown " + std::to_string(modal->winId()));
    }
    return false;
  }

 private:
  QPointer<QWidget> said_;
};

// "main": one form. "refuse": one form whose QueryUnload refuses the first close. "modal": a
// main form that shows a start window modally during its load. A name of kModalKinds: that modal
// window opened over the main form, whose window is named again once the modal one has answered.
int Probe(const std::string& kind) {
  static TestForm main("frmMain", [](TestForm& f) { Caption(f, "Taken main"); });
  static TestForm tips("frmTips", [](TestForm& f) { Caption(f, "Taken tips"); });
  LogCloses(main, kind == "refuse" ? 1 : 0);
  LogCloses(tips, 0);
  if (kind == "modal") {
    main.On("Form_Load", [] {
      QTimer::singleShot(0, [] { Say("shown " + std::to_string(WindowOf(tips))); });
      tips.Show(vbModal, &main);
      Say("modal returned");
    });
  }
  main.Show();
  bool modalKind = false;
  for (const ModalKind& modal : kModalKinds) {
    if (kind != modal.name) continue;
    modalKind = true;
    SetResponder(MakeWindowResponder());
    qApp->installEventFilter(new ModalShown);
    QTimer::singleShot(0, [&modal] {
      Say("answer " + modal.open(main));
      Say("shown " + std::to_string(WindowOf(main)));
    });
  }
  if (!modalKind) Say("shown " + std::to_string(WindowOf(main)));
  RunMessageLoop();
  Say("ended");
  return 0;
}

// ---- the test's side ---------------------------------------------------------------------------

void Destroy(xcb_connection_t* c, xcb_window_t w) {
  xcb_destroy_window(c, w);
  xcb_flush(c);
}

class TakenWindowOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(desktop_.Error(), "") << "no X11 desktop for the test";
    ASSERT_FALSE(xcb_connection_has_error(c_.get()));
  }

  void StartProbe(const std::string& kind) {
    x11test::Child::Options options;
    options.pipeStdout = true;
    options.env = desktop_.Environment();
    std::string error;
    ASSERT_TRUE(probe_.Start({x11test::ThisProgram(), "--probe", kind}, options, &error)) << error;
  }

  // The probe's next line; "" at its end.
  std::string Next() {
    std::string line;
    return probe_.ReadLine(line) ? line : std::string();
  }

  // The window named by the next line, which must be "shown <id>".
  xcb_window_t Shown() {
    const std::string line = Next();
    EXPECT_EQ(line.rfind("shown ", 0), 0u) << line;
    return line.size() > 6 ? static_cast<xcb_window_t>(std::strtoul(line.c_str() + 6, nullptr, 10)) : 0;
  }

  // The main form closed by its close box or its window's loss, and the program's end.
  void ExpectMainClosedAndEnded() {
    EXPECT_EQ(Next(), "query frmMain 0");
    EXPECT_EQ(Next(), "unload frmMain");
    EXPECT_EQ(Next(), "ended");
    const int status = probe_.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }

  x11test::Desktop desktop_{x11test::WindowManager::Full};
  x11test::Connection c_ = x11test::Connect(desktop_.Display());
  x11test::Child probe_;
};

TEST_F(TakenWindowOnX11, TheLastFormsWindowDestroyedClosesItAsTheCloseBoxAndEndsTheProgram) {
  StartProbe("main");
  const xcb_window_t main = Shown();
  ASSERT_NE(main, 0u);
  Destroy(c_.get(), main);
  ExpectMainClosedAndEnded();
}

TEST_F(TakenWindowOnX11, ARefusedCloseKeepsTheFormWithAWindowMadeAnew) {
  StartProbe("refuse");
  const xcb_window_t first = Shown();
  ASSERT_NE(first, 0u);
  Destroy(c_.get(), first);
  EXPECT_EQ(Next(), "query frmMain 0");
  // The form is shown again in a new window of its title, which its close box then closes.
  const xcb_window_t root = x11test::Root(c_.get());
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c_.get(), root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c_.get());
  auto again = [&]() -> xcb_window_t {
    for (const xcb_window_t w : x11test::ClientList(c_.get()))
      if (w != first && x11test::Title(c_.get(), w) == "Taken main") return w;
    return 0;
  };
  // Woken by each change of the window manager's list; the deadline is a hang guard.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  xcb_window_t second = 0;
  while (!(second = again()) && x11test::NextEvent(c_.get(), deadline)) {
  }
  ASSERT_NE(second, 0u) << "the form's window did not come back";
  x11test::CloseBox(c_.get(), second);
  ExpectMainClosedAndEnded();
}

TEST_F(TakenWindowOnX11, AModalStartWindowDestroyedReturnsFromItsShowAndTheMainWindowTakesItsCloseBox) {
  StartProbe("modal");
  const xcb_window_t tips = Shown();
  ASSERT_NE(tips, 0u);
  Destroy(c_.get(), tips);
  EXPECT_EQ(Next(), "query frmTips 0");
  EXPECT_EQ(Next(), "unload frmTips");
  EXPECT_EQ(Next(), "modal returned");
  const xcb_window_t main = Shown();
  ASSERT_NE(main, 0u);
  x11test::CloseBox(c_.get(), main);
  ExpectMainClosedAndEnded();
}

// The modal window's answer comes from the event loop, so the program goes on: the main window
// takes its close box again and the program ends with status 0.
class TakenModalOnX11 : public TakenWindowOnX11, public ::testing::WithParamInterface<ModalKind> {};

TEST_P(TakenModalOnX11, AModalWindowDestroyedReturnsAsItsCancelAndTheProgramGoesOn) {
  const ModalKind& kind = GetParam();
  StartProbe(kind.name);
  const xcb_window_t modal = Shown();
  ASSERT_NE(modal, 0u);
  Destroy(c_.get(), modal);
  // A modal window left open after its window is gone never answers: nothing else can follow.
  ASSERT_EQ(Next(), std::string("answer ") + kind.cancelled);
  const xcb_window_t main = Shown();
  ASSERT_NE(main, 0u);
  x11test::CloseBox(c_.get(), main);
  ExpectMainClosedAndEnded();
}

INSTANTIATE_TEST_SUITE_P(Kinds, TakenModalOnX11, ::testing::ValuesIn(kModalKinds),
                         [](const ::testing::TestParamInfo<ModalKind>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--probe") == 0) return Probe(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
