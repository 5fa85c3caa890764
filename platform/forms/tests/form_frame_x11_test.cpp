// A form's Height and Width are its outer size, frame included, also when they are set before the
// window manager has framed the window (in the design, in Form_Load, in the Resize right after
// the show): the window shows with the client area the outer size leaves inside the frame, the
// same as a later setting of the same size gives, where its Top and Left asked. The forms run in
// this test program started again on the desktop's xcb platform, under a window manager that
// puts a title bar and borders around its windows; the test started on the offscreen platform
// only runs that second program and reports its outcome.
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "forms/app.h"
#include "forms/form.h"
#include "forms/qt/hwnd_qt.h"
#include "x11_clicks.h"
#include "x11_desktop.h"

namespace {

using x11test::Exposed;
using x11test::WaitFor;
constexpr const char* kOnDesktop = "FORM_FRAME_ON_DESKTOP";
bool OnDesktop() { return std::getenv(kOnDesktop) != nullptr; }

constexpr int32_t kDesignHeight = 4500, kLoadHeight = 5400, kMinimumHeight = 5100;

// Where the outer size is set: in the design only; again in Form_Load (with the window centred
// there, as the suite's main windows do); or by a Resize handler that keeps a minimum height
// (the Resize of the show reads the height while the window manager is still placing the window).
enum class SetIn { Design, Load, Resize };

class FramedForm : public Form {
 public:
  explicit FramedForm(SetIn setIn) : Form("frmFramed"), setIn_(setIn) {
    On("Form_Load", [this] {
      if (setIn_ != SetIn::Load) return;
      Height(kLoadHeight);
      Top(Screen().Height() / 2 - Height() / 2);
      Left(Screen().Width() / 2 - Width() / 2);
    });
    On("Form_Resize", [this] {
      if (setIn_ == SetIn::Resize && Height() < kMinimumHeight) Height(kMinimumHeight);
    });
  }

 protected:
  void Design() override {
    Caption("Framed form");
    Size(6000, setIn_ == SetIn::Resize ? kMinimumHeight : kDesignHeight);
  }

 private:
  SetIn setIn_;
};

struct Case {
  const char* name;
  SetIn setIn;
  int32_t height;  // the outer height asked for
};

class FrameOnDesktop : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!OnDesktop()) GTEST_SKIP() << "runs inside FormFrame.OnAnX11Desktop";
  }
};

TEST_P(FrameOnDesktop, TheClientAreaIsTheOuterSizeLessTheFrame) {
  const Case& k = GetParam();
  auto form = MakeForm<FramedForm>(k.setIn);
  form->Show();
  QWidget* window = WidgetFromHwnd(form->hWnd());
  ASSERT_NE(window, nullptr);
  // Framed: Qt has learnt the frame the window manager put around the shown window.
  ASSERT_TRUE(WaitFor([&] { return Exposed(window) && window->frameGeometry().height() > window->height(); }))
      << "the window manager did not frame the window";
  const QRect frame = window->frameGeometry();
  const int frameHeight = frame.height() - window->height();
  EXPECT_EQ(frame.height(), k.height / 15) << "outer height (frame " << frameHeight << " px)";
  EXPECT_EQ(window->height(), k.height / 15 - frameHeight);
  EXPECT_EQ(form->Height(), k.height);
  EXPECT_GE(frame.top(), 0) << "the title bar is off the screen";
  if (k.setIn == SetIn::Load) {
    const int asked = (Screen().Height() / 2 - k.height / 2) / 15;
    EXPECT_NEAR(frame.top(), asked, 1) << "the window is not where its Top asked";
  }
  // The same size set again now that the frame is known changes nothing.
  const int inner = window->height();
  form->Height(k.height);
  EXPECT_EQ(window->height(), inner);
  EXPECT_EQ(form->Height(), k.height);
  form->Unload();
}

INSTANTIATE_TEST_SUITE_P(Heights, FrameOnDesktop,
                         ::testing::Values(Case{"InTheDesign", SetIn::Design, kDesignHeight},
                                           Case{"InTheLoad", SetIn::Load, kLoadHeight},
                                           Case{"InTheResizeOfTheShow", SetIn::Resize, kMinimumHeight}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- the test run on the offscreen platform -------------------------------------------------------

TEST(FormFrame, OnAnX11Desktop) {
  if (OnDesktop()) GTEST_SKIP();
  x11test::Desktop desktop(x11test::WindowManager::Full);
  ASSERT_EQ(desktop.Error(), "");
  for (const char* name : {"InTheDesign", "InTheLoad", "InTheResizeOfTheShow"}) {
    SCOPED_TRACE(name);
    x11test::ExpectOneTestPassesOnDesktop(desktop, kOnDesktop, std::string("Heights/FrameOnDesktop.*/") + name);
  }
}

}  // namespace
