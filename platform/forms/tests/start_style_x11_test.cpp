// The show style a program is started with, on real X11 desktops: another program's window has the
// focus, then a program shows its first form in one of the styles. Under a full window manager
// the form starts iconic, maximised or normal as asked and leaves the focus where it was when
// asked to; under a minimal one that has no iconic state and focuses every new window, a form
// that was to stay in the background gives the focus back and goes below.
//
// The form is shown in a probe: this test program started again with "--show <style>" on the
// desktop's xcb platform, as a program started with that style (its first Show takes it).
//
// A check of where the focus is comes after the window manager has handled the form's map (it
// has answered a request sent after it), so a focus the manager gives late cannot pass unseen.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forms/app.h"
#include "forms/form.h"
#include "forms/qt/hwnd_qt.h"
#include "shell/process.h"
#include "x11_desktop.h"
#include "x11_server.h"

namespace {

// ---- the probe ---------------------------------------------------------------------------------

class Plain : public Form {
 public:
  Plain() : Form("frmStartStyleProbe") {}

 protected:
  void Design() override {
    Size(4500, 3000);
    Caption("Start style probe");
  }
};

// "--show <style>": shows a form as the first window of a program started with that style,
// prints "shown <window>" and runs until it is told to end.
int ShowProbe(const char* style) {
  setenv("SUITE_COMMAND_PID", std::to_string(getpid()).c_str(), 1);
  setenv("SUITE_SHOW_STYLE", style, 1);
  auto form = MakeForm<Plain>();
  // As a program's start form often does: it reads its place on the screen (which makes its
  // native window) and sizes itself before it is shown.
  form->Load();
  (void)form->Top();
  form->Size(6000, 4000);
  form->Show();
  QWidget* widget = WidgetFromHwnd(form->hWnd());
  std::printf("shown %llu\n", widget ? static_cast<unsigned long long>(widget->winId()) : 0ull);
  std::fflush(stdout);
  RunMessageLoop();
  return 0;
}

// ---- looking at the desktop --------------------------------------------------------------------

using x11test::Atom;
using x11test::Connection;
using x11test::kIconicState;
using x11test::kNormalState;
using x11test::Root;
using x11test::Values32;
using x11test::WaitUntil;
using x11test::WindowManagerCaughtUp;
using x11test::WmState;

xcb_window_t InputFocus(xcb_connection_t* c) {
  xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  xcb_window_t w = r ? r->focus : 0;
  std::free(r);
  return w;
}

bool HasNetState(xcb_connection_t* c, xcb_window_t w, const char* name) {
  std::vector<uint32_t> v = Values32(c, w, Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM);
  return std::find(v.begin(), v.end(), Atom(c, name)) != v.end();
}

bool Mapped(xcb_connection_t* c, xcb_window_t w) {
  xcb_get_window_attributes_reply_t* r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  bool mapped = r && r->map_state != XCB_MAP_STATE_UNMAPPED;
  std::free(r);
  return mapped;
}

// The child of the root window that holds w (the window manager's frame, or w itself).
xcb_window_t TopOf(xcb_connection_t* c, xcb_window_t w) {
  xcb_window_t root = Root(c);
  for (;;) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!r) return 0;
    xcb_window_t parent = r->parent;
    std::free(r);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// Whether a is stacked above b on the screen.
bool Above(xcb_connection_t* c, xcb_window_t a, xcb_window_t b) {
  xcb_window_t ta = TopOf(c, a), tb = TopOf(c, b);
  xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, Root(c)), nullptr);
  if (!r) return false;
  const xcb_window_t* children = xcb_query_tree_children(r);
  int n = xcb_query_tree_children_length(r);
  int ia = -1, ib = -1;
  for (int i = 0; i < n; ++i) {  // bottom to top
    if (children[i] == ta) ia = i;
    if (children[i] == tb) ib = i;
  }
  std::free(r);
  return ia >= 0 && ib >= 0 && ia > ib;
}

// ---- the cases ---------------------------------------------------------------------------------

enum class Focus { Kept, Taken, Any };
enum class State { Normal, Iconic, Maximized, NeverShown };

struct Case {
  const char* name;
  x11test::WindowManager manager;
  int16_t style;
  State state;
  Focus focus;
  bool below;  // the form ends below the window that had the focus
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StartStyleOnX11 : public x11test::DesktopPerManagerSuite<Case> {};

TEST_P(StartStyleOnX11, TheFirstFormTakesTheStyleItsProgramWasStartedWith) {
  const Case& k = GetParam();
  x11test::Desktop& desktop = DesktopOf(k.manager);
  ASSERT_EQ(desktop.Error(), "") << "no X11 desktop for the test";
  const Connection c = x11test::Connect(desktop.Display());
  ASSERT_FALSE(xcb_connection_has_error(c.get()));
  // The pointer out of the way: a window manager that focuses the window under the pointer would
  // otherwise decide by where a window happens to be placed.
  std::vector<std::string> env = desktop.Environment();
  ASSERT_TRUE(x11test::RunXdotool({"mousemove", "799", "599"}, env));

  // Another program, in front and with the focus.
  x11test::WindowProgram other(desktop);
  ASSERT_EQ(other.Error(), "");
  ASSERT_TRUE(other.Show()) << other.Error();
  ASSERT_TRUE(x11test::RunXdotool({"windowactivate", "--sync", std::to_string(other.Window())}, env));
  ASSERT_TRUE(WaitUntil([&] { return InputFocus(c.get()) == other.Window(); })) << "the other program has no focus";

  x11test::Child probe;
  x11test::Child::Options options;
  options.pipeStdout = true;
  options.env = env;
  std::string error;
  ASSERT_TRUE(probe.Start({x11test::ThisProgram(), "--show", std::to_string(k.style)}, options, &error)) << error;
  std::string line;
  ASSERT_TRUE(x11test::NextLineStartingWith(probe, "shown ", line)) << "the probe did not show its form";
  auto form = static_cast<xcb_window_t>(std::strtoul(line.c_str() + 6, nullptr, 10));
  ASSERT_NE(form, 0u);

  if (k.state == State::NeverShown) {
    ASSERT_TRUE(WindowManagerCaughtUp(c.get()));
    EXPECT_FALSE(Mapped(c.get(), form));
    EXPECT_EQ(WmState(c.get(), form), 0u);
    EXPECT_EQ(InputFocus(c.get()), other.Window());
    return;
  }

  // Taken by the window manager, in the state asked for (or the nearest the manager has).
  uint32_t wanted = k.state == State::Iconic ? kIconicState : kNormalState;
  EXPECT_TRUE(WaitUntil([&] { return WmState(c.get(), form) == wanted; }))
      << "WM_STATE " << WmState(c.get(), form) << ", not " << wanted;
  if (k.state == State::Maximized) {
    EXPECT_TRUE(WaitUntil([&] {
      return HasNetState(c.get(), form, "_NET_WM_STATE_MAXIMIZED_VERT") &&
             HasNetState(c.get(), form, "_NET_WM_STATE_MAXIMIZED_HORZ");
    })) << "not maximised";
  }
  ASSERT_TRUE(WindowManagerCaughtUp(c.get()));

  if (k.focus == Focus::Kept) {
    EXPECT_TRUE(WaitUntil([&] { return InputFocus(c.get()) == other.Window(); }))
        << "the focus went to " << InputFocus(c.get()) << " (the form is " << form << ")";
  } else if (k.focus == Focus::Taken) {
    EXPECT_TRUE(WaitUntil([&] { return InputFocus(c.get()) == form; }))
        << "the focus stayed at " << InputFocus(c.get()) << " (the form is " << form << ")";
  }
  if (k.below) {
    EXPECT_TRUE(WaitUntil([&] { return Above(c.get(), other.Window(), form); })) << "the form covers the other window";
  }
  // Nothing undoes it once the window manager is done.
  ASSERT_TRUE(WindowManagerCaughtUp(c.get()));
  EXPECT_EQ(WmState(c.get(), form), wanted);
  if (k.focus == Focus::Kept) {
    EXPECT_EQ(InputFocus(c.get()), other.Window());
  }
  probe.Stop();
}

using x11test::WindowManager;

INSTANTIATE_TEST_SUITE_P(
    Styles, StartStyleOnX11,
    ::testing::Values(
        Case{"Full_MinimizedNoFocus", WindowManager::Full, vbMinimizedNoFocus, State::Iconic, Focus::Kept, false},
        Case{"Full_MinimizedFocus", WindowManager::Full, vbMinimizedFocus, State::Iconic, Focus::Any, false},
        Case{"Full_NormalNoFocus", WindowManager::Full, vbNormalNoFocus, State::Normal, Focus::Kept, false},
        Case{"Full_NormalFocus", WindowManager::Full, vbNormalFocus, State::Normal, Focus::Taken, false},
        Case{"Full_MaximizedFocus", WindowManager::Full, vbMaximizedFocus, State::Maximized, Focus::Taken, false},
        Case{"Full_Hide", WindowManager::Full, vbHide, State::NeverShown, Focus::Kept, false},
        // No iconic state: the form that was to be minimised stays normal, behind, without focus.
        Case{"Minimal_MinimizedNoFocus", WindowManager::Minimal, vbMinimizedNoFocus, State::Normal, Focus::Kept, true},
        Case{"Minimal_NormalNoFocus", WindowManager::Minimal, vbNormalNoFocus, State::Normal, Focus::Kept, false},
        Case{"Minimal_NormalFocus", WindowManager::Minimal, vbNormalFocus, State::Normal, Focus::Taken, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--show") == 0) return ShowProbe(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
