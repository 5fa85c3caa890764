// A form's window destroyed by another client (XDestroyWindow, as `xdotool windowclose` or a task
// killer does), on a real X11 desktop: the form closes as by its close box (QueryUnload with
// vbFormControlMenu, then Unload), and a program whose last form goes ends with status 0. A
// modal form taken away returns from its Show, so the window under it takes input again; a form
// whose QueryUnload refuses keeps a window, made anew.
//
// The forms run in a probe: this test program started again with "--probe <case>" on the
// desktop's xcb platform. It reports what runs on its standard output; the test reads it line by
// line (each read waits for the line, bounded only as a hang guard).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "forms/app.h"
#include "forms/form.h"
#include "forms/qt/hwnd_qt.h"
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

// "main": one form. "refuse": one form whose QueryUnload refuses the first close. "modal": a
// main form that shows a start window modally during its load.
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
  Say("shown " + std::to_string(WindowOf(main)));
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

  void ExpectEndedWithStatusZero() {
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
  EXPECT_EQ(Next(), "query frmMain 0");
  EXPECT_EQ(Next(), "unload frmMain");
  ExpectEndedWithStatusZero();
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
  EXPECT_EQ(Next(), "query frmMain 0");
  EXPECT_EQ(Next(), "unload frmMain");
  ExpectEndedWithStatusZero();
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
  EXPECT_EQ(Next(), "query frmMain 0");
  EXPECT_EQ(Next(), "unload frmMain");
  ExpectEndedWithStatusZero();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--probe") == 0) return Probe(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
