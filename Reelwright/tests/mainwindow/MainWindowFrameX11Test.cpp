// The storyboard window on a real X11 desktop whose window manager frames its windows: it starts
// at the outer size its load sets, so its client area is that height less the frame, the same as
// after Options' Save and Exit sets the size again (ShowHideToolbar), and it comes up centred with
// its title bar on the screen. The window runs in this test program started again on the
// desktop's xcb platform; the test started on the offscreen platform only runs that second
// program and reports its outcome.
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "MainWindowFixture.h"
#include "forms/app.h"
#include "forms/qt/hwnd_qt.h"
#include "mainwindow/frmShow.h"
#include "x11_clicks.h"
#include "x11_desktop.h"

namespace {

constexpr const char* kOnDesktop = "MAIN_WINDOW_FRAME_ON_DESKTOP";
bool OnDesktop() { return std::getenv(kOnDesktop) != nullptr; }

class MainWindowOnDesktop : public MainWindowFixture {
 protected:
  void SetUp() override {
    if (!OnDesktop()) GTEST_SKIP() << "runs inside MainWindowFrame.OnAnX11Desktop";
    MainWindowFixture::SetUp();
  }
};

}  // namespace

TEST_F(MainWindowOnDesktop, StartsAtTheSizeSaveAndExitGives) {
  ScriptScope script;
  frmShow& w = Window();
  w.Show();
  QWidget* window = WidgetFromHwnd(w.hWnd());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(x11test::WaitFor([&] {
    return x11test::Exposed(window) && window->frameGeometry().height() > window->height();
  })) << "the window manager did not frame the window";
  for (int i = 0; i < 5; ++i) DoEvents();
  const int outer = (Screen().Height() > 8325 ? 8325 : 7200) / 15;
  const QRect frame = window->frameGeometry();
  const int started = window->height();
  EXPECT_EQ(frame.height(), outer) << "frame " << frame.height() - started << " px";
  EXPECT_EQ(started, outer - (frame.height() - window->height()));
  EXPECT_GE(frame.top(), 0) << "the title bar is off the screen";
  EXPECT_GT(frame.top(), 0) << "the window was not centred";
  // What Options' Save and Exit runs.
  w.ShowHideToolbar(true);
  for (int i = 0; i < 5; ++i) DoEvents();
  EXPECT_EQ(window->height(), started) << "Save and Exit gives another size than the start";
  EXPECT_EQ(window->frameGeometry().height(), outer);
}

// ---- the test run on the offscreen platform -------------------------------------------------------

TEST(MainWindowFrame, OnAnX11Desktop) {
  if (OnDesktop()) GTEST_SKIP();
  x11test::Desktop desktop(x11test::WindowManager::Full);
  ASSERT_EQ(desktop.Error(), "");
  x11test::ExpectOneTestPassesOnDesktop(desktop, kOnDesktop, "MainWindowOnDesktop.*");
}
