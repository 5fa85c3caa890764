// A form's Height and Width are its outer size, frame included, also when they are set before the
// window manager has framed the window (in the design, in Form_Load, in the Resize right after
// the show): the window shows with the client area the outer size leaves inside the frame, the
// same as a later setting of the same size gives, where its Top and Left asked. The forms run in
// this test program started again on the desktop's xcb platform, under a window manager that
// puts a title bar and borders around its windows; the test started on the offscreen platform
// only runs that second program and reports its outcome.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QMargins>
#include <QRect>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "forms/app.h"
#include "forms/form.h"
#include "forms/qt/hwnd_qt.h"
#include "forms/waitevents.h"
#include "hang_guard.h"
#include "x11_clicks.h"
#include "x11_desktop.h"
#include "x11_server.h"

namespace {

using x11test::Exposed;

// A top-level window as the X server has it, watched on a connection of the test's own: each
// change of the window there (a property, its frame, its place) wakes the program's event loop.
class ServerWindow {
 public:
  explicit ServerWindow(uint32_t window) : window_(window) {
    if (xcb_connection_has_error(c_)) return;
    root_ = x11test::Root(c_);
    extents_ = x11test::Atom(c_, "_NET_FRAME_EXTENTS");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, window_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
  }
  ~ServerWindow() {
    notifier_.reset();
    xcb_disconnect(c_);
  }
  ServerWindow(const ServerWindow&) = delete;
  ServerWindow& operator=(const ServerWindow&) = delete;

  bool Connected() const { return notifier_ != nullptr; }

  // The extents the window manager announced on the window (none before it framed the window).
  QMargins Extents() {
    QMargins m;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window_, extents_, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 16) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
      m = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
    }
    std::free(r);
    return m;
  }
  // The client area in root coordinates.
  QRect Client() {
    QRect client;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window_, root_, 0, 0), nullptr);
    if (g && t) client = QRect(t->dst_x, t->dst_y, g->width, g->height);
    std::free(g);
    std::free(t);
    return client;
  }
  // Framed: the window manager has put the window into a frame of its own, shows it, and has
  // announced the frame's extents on it.
  bool Framed() {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, window_), nullptr);
    const bool reparented = tree && tree->parent != root_;
    std::free(tree);
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return reparented && viewable && Extents().top() > 0;
  }
  // Lets the program's events run until the condition holds. Every change of the window on the
  // server wakes the wait, as every event of the program does; a bound on it is the caller's
  // HangGuard, for a window manager that never answers.
  void WaitUntil(const std::function<bool()>& condition) {
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
      if (condition()) return;
      // An event read while the condition asked the server: look again before sleeping.
      if (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
        std::free(e);
        continue;
      }
      DoEventsWaiting(1000);
    }
  }

 private:
  xcb_connection_t* c_ = xcb_connect(nullptr, nullptr);
  xcb_window_t window_;
  xcb_window_t root_ = 0;
  xcb_atom_t extents_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};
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
  ServerWindow server(static_cast<uint32_t>(window->winId()));
  ASSERT_TRUE(server.Connected());
  // The window manager has framed the shown window, and the program has taken in where and how
  // large the window is (the manager's notifications handled, a Resize of the show run).
  {
    HangGuard guard("the wait for the window manager to frame the window");
    server.WaitUntil([&] { return server.Framed() && Exposed(window) && window->geometry() == server.Client(); });
  }
  const QMargins extents = server.Extents();
  const QRect frame = server.Client().marginsAdded(extents);
  const int frameHeight = extents.top() + extents.bottom();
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
