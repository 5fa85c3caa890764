// Ends that come at odd moments or from odd places, for each program of the suite started as the
// real program of this build (SUITE_BIN_DIR) on an X11 desktop of its own, with a registry (the
// program folder's libraries registered), program folder, temp folder and runtime folder of its
// own under the test's scratch folder:
//   - EarlyEnd: a termination request (SIGTERM) at a moment of the start: before the program's
//     first instruction (sent while the signal is blocked, as the program inherits it), while its
//     libraries' start-up code runs, after the program's first code and before the forms runtime
//     takes the signals (sent by a preloaded library, early_request.c), once the program has made
//     its first X window of its own (a form's, made at its load before it shows), and once its
//     first window is listed. Each ends with status 0, no sanitizer report, and nothing named with
//     its process id (nor KilnhandRunning) left behind.
//   - TakenWindow: another client destroys a window of Reelwright (XDestroyWindow, as
//     `xdotool windowclose` does): its idle main window, which ends the program; the Tips window
//     shown at its start, after which the main window's close box ends it.
// Every moment is an event (a signal pending at exec, a library's start-up code registering its
// exit handlers, the desktop's CreateNotify, the window manager's client list); the waits' bounds
// only guard against hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "program_run.h"
#include "registry/settings.h"
#include "x11_desktop.h"
#include "x11_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kGuard = std::chrono::seconds(90);  // a hang guard, never a measure of speed

using exits::BinDir;
using exits::Scratch;

// Registries with the program folder's libraries registered (and WMEnc's install folder): one as
// a new user has it (Reelwright's tips shown at its start), one with the tips off.
struct Registries {
  std::string tips, noTips;
};

const Registries& Templates() {
  static const Registries made = [] {
    Registries r{Scratch("templates") + "/tips", Scratch("templates") + "/no-tips"};
    fs::remove_all(r.tips);
    fs::remove_all(r.noTips);
    exits::RegisterProgramFolder(r.tips);
    fs::copy(r.tips, r.noTips, fs::copy_options::recursive);
    setenv("SUITE_REGISTRY_DIR", r.noTips.c_str(), 1);
    SaveSetting("Reelwright", "Init", "StartTips", "Hide");
    unsetenv("SUITE_REGISTRY_DIR");
    return r;
  }();
  return made;
}

// ---- a program's run -------------------------------------------------------------------------

class ProgramRun {
 public:
  ProgramRun(const std::string& name, const std::string& registry) : name_(name) {
    folder_ = Scratch("runs/" + name + "-" + std::to_string(++count_));
    fs::remove_all(folder_);
    for (const char* sub : {"program", "tmp", "runtime"}) {
      fs::create_directories(folder_ + "/" + sub);
      fs::permissions(folder_ + "/" + sub, fs::perms::owner_all, fs::perm_options::replace);
    }
    fs::copy(registry, folder_ + "/registry", fs::copy_options::recursive);
  }
  ~ProgramRun() {
    if (c_) xcb_disconnect(c_);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  const std::string& Error() const { return desktop_.Error(); }
  std::string Registry() const { return folder_ + "/registry"; }
  pid_t Pid() const { return process_.Pid(); }

  // Starts the program, with env's variables added; with termBeforeItRuns it inherits SIGTERM,
  // SIGINT and SIGHUP blocked and a SIGTERM is sent at once, so that it is pending before the
  // program's first instruction.
  bool Start(const std::vector<std::string>& args, bool termBeforeItRuns, const std::vector<std::string>& env = {}) {
    c_ = xcb_connect(desktop_.Display().c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    // The list's changes, and windows made on the desktop (only this program makes any).
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    sigset_t ends, before;
    sigemptyset(&ends);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ends, sig);
    if (termBeforeItRuns) pthread_sigmask(SIG_BLOCK, &ends, &before);
    const bool started = process_.Start(
        name_, args, desktop_,
        {Registry(), folder_ + "/program", folder_ + "/tmp", folder_ + "/runtime", folder_ + "/output.txt"}, env);
    if (started && termBeforeItRuns) kill(Pid(), SIGTERM);
    if (termBeforeItRuns) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
  }

  bool Running() { return process_.Running(); }

  // Handles the desktop's events until the condition holds; false when the program ends first
  // (unless the condition then holds) or the guard passes.
  bool Until(const std::function<bool()>& condition) {
    const auto limit = Clock::now() + kGuard;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        if ((e->response_type & 0x7f) == XCB_CREATE_NOTIFY) {
          // Whose it is shows in its _NET_WM_PID, which may be set only later: its changes wake us.
          const xcb_window_t w = reinterpret_cast<xcb_create_notify_event_t*>(e)->window;
          const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
          xcb_flush(c_);
          made_.push_back(w);
        }
        std::free(e);
      }
      if (condition()) return true;
      if (!Running() || Clock::now() > limit) return condition();
      pollfd p[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {process_.Fd(), POLLIN, 0}};
      // The timeout only looks again at what no event announces (a title set on a listed window).
      poll(p, 2, 100);
    }
  }
  // Whether the program has made a window of its own (one that names its process) on the desktop.
  bool WindowMade() {
    for (uint32_t w : made_) {
      if (x11test::ProcessOf(c_, w) == Pid()) return true;
    }
    return false;
  }

  struct Window {
    uint32_t id;
    std::string title;
    int height;
  };
  // The program's windows the window manager lists (_NET_CLIENT_LIST, by _NET_WM_PID).
  std::vector<Window> Listed() {
    std::vector<Window> out;
    for (uint32_t id : x11test::ClientList(c_)) {
      if (x11test::ProcessOf(c_, id) != Pid()) continue;
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
      out.push_back({id, x11test::Title(c_, id), g ? g->height : 0});
      std::free(g);
    }
    return out;
  }
  // The program's windows that are children of the root window: those the window manager does
  // not frame (never shown, or hidden again).
  std::vector<Window> Unframed() {
    std::vector<Window> out;
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!r) return out;
    const xcb_window_t* children = xcb_query_tree_children(r);
    for (int i = 0; i < xcb_query_tree_children_length(r); ++i) {
      if (x11test::ProcessOf(c_, children[i]) != Pid()) continue;
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
      out.push_back({children[i], x11test::Title(c_, children[i]), g ? g->height : 0});
      std::free(g);
    }
    std::free(r);
    return out;
  }
  bool Exists(uint32_t id) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr);
    std::free(g);
    return g != nullptr;
  }
  std::string Describe() {
    std::string s;
    for (const Window& w : Listed()) s += " \"" + w.title + "\"";
    return s.empty() ? " none" : s;
  }
  // The program's listed window of that title, at least minHeight pixels high inside, once
  // listed; 0 when none comes.
  uint32_t WaitForWindow(const std::string& title, int minHeight = 0) {
    uint32_t found = 0;
    Until([&] {
      for (const Window& w : Listed())
        if (w.title == title && w.height >= minHeight) found = w.id;
      return found != 0;
    });
    return found;
  }

  // Another client destroys the window (XDestroyWindow, as `xdotool windowclose` does).
  void DestroyWindow(uint32_t id) {
    xcb_destroy_window(c_, id);
    xcb_flush(c_);
  }
  // The window manager's close request, as its close box sends it.
  void CloseBox(uint32_t id) { x11test::CloseBox(c_, id); }

  // Waits for the program's end: its wait status, or -1 when it still ran at the guard (it is
  // killed then, with its windows at that moment in `left`).
  int Finish(std::string& left) {
    Until([] { return false; });
    if (Running()) {
      left = Describe();
      kill(Pid(), SIGKILL);
      process_.Wait();
      return -1;
    }
    return process_.Wait();
  }

  // Checks what every clean end owes: status 0, no sanitizer report, nothing left behind.
  void ExpectCleanEnd(const std::string& what) {
    std::string left;
    const int status = Finish(left);
    EXPECT_NE(status, -1) << what << ": the program did not end; its windows:" << left;
    if (status != -1) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << ": " << exits::DescribeStatus(status);
    }
    std::ifstream in(folder_ + "/output.txt", std::ios::binary);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(exits::SanitizerReport(output), "") << what;
    EXPECT_EQ(exits::LeftBehind(folder_, {"program", "tmp", "runtime"}, Pid()), std::vector<std::string>{}) << what;
  }

 private:
  static inline int count_ = 0;
  std::string name_, folder_;
  x11test::Desktop desktop_{x11test::WindowManager::Full};
  exits::ProgramProcess process_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  std::vector<uint32_t> made_;  // windows made on the desktop since the start
};

// ---- early ends ------------------------------------------------------------------------------

const std::vector<std::string> kPrograms = {"Reelwright", "Lotkiln",    "WMEnc",      "Crunchbox",
                                            "Asfkiln",    "Tagswapper", "ControlHost"};

enum class Moment { BeforeItRuns, LibrariesStart, WindowMade, FirstWindow };

const char* Name(Moment m) {
  switch (m) {
    case Moment::BeforeItRuns: return "BeforeItRuns";
    case Moment::LibrariesStart: return "LibrariesStart";
    case Moment::WindowMade: return "WindowMade";
    case Moment::FirstWindow: return "FirstWindow";
  }
  return "";
}

struct Early {
  std::string program;
  Moment moment;
};

void PrintTo(const Early& e, std::ostream* os) { *os << e.program << "_" << Name(e.moment); }

class EarlyEnd : public ::testing::TestWithParam<Early> {};

TEST_P(EarlyEnd, ARequestDuringTheStartEndsTheProgramCleanly) {
  const Early& e = GetParam();
  ASSERT_FALSE(BinDir().empty()) << "SUITE_BIN_DIR names the program folder of the build";
  ProgramRun run(e.program, Templates().noTips);
  ASSERT_EQ(run.Error(), "") << "no X11 desktop";
  // WMEnc opens with its source file.
  static const std::string clip = fixtures::Make(fixtures::Kind::AviMjpegPcm, Scratch("media"));
  const std::vector<std::string> args = e.program == "WMEnc" ? std::vector<std::string>{clip} : std::vector<std::string>{};
  // The preloaded library sends the request from the first library's start-up code. The
  // sanitizers' runtime, which checks that it comes first among the program's libraries, is told
  // to let the preloaded one stand before it.
  std::vector<std::string> env;
  if (e.moment == Moment::LibrariesStart) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("LD_PRELOAD=") + EARLY_REQUEST_LIBRARY);
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
  }
  ASSERT_TRUE(run.Start(args, e.moment == Moment::BeforeItRuns, env));
  if (e.moment == Moment::WindowMade) {
    // The first window of the program's own is made (not shown yet).
    ASSERT_TRUE(run.Until([&] { return run.WindowMade(); })) << "no window was made";
    kill(run.Pid(), SIGTERM);
  } else if (e.moment == Moment::FirstWindow) {
    ASSERT_TRUE(run.Until([&] { return !run.Listed().empty(); })) << "no window came";
    kill(run.Pid(), SIGTERM);
  }
  run.ExpectCleanEnd(std::string("SIGTERM ") + Name(e.moment));
}

std::vector<Early> EarlyRows() {
  std::vector<Early> rows;
  for (const std::string& p : kPrograms)
    for (Moment m : {Moment::BeforeItRuns, Moment::LibrariesStart, Moment::WindowMade, Moment::FirstWindow})
      rows.push_back({p, m});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Programs, EarlyEnd, ::testing::ValuesIn(EarlyRows()),
                         [](const ::testing::TestParamInfo<Early>& info) {
                           return info.param.program + "_" + Name(info.param.moment);
                         });

// ---- windows taken away ----------------------------------------------------------------------

// Reelwright's idle main window destroyed by another client: the window closes as by its close
// box, and with it the program.
TEST(TakenWindow, ReelwrightsMainWindowDestroyedEndsTheProgram) {
  ASSERT_FALSE(BinDir().empty());
  ProgramRun run("Reelwright", Templates().noTips);
  ASSERT_EQ(run.Error(), "");
  ASSERT_TRUE(run.Start({}, false));
  // The splash window (205 pixels high) has the same title; the start is over when the main
  // window is the program's only one.
  const uint32_t main = run.WaitForWindow("Reelwright", 300);
  ASSERT_NE(main, 0u) << "no main window; the program's windows:" << run.Describe();
  ASSERT_TRUE(run.Until([&] { return run.Listed().size() == 1; })) << run.Describe();
  run.DestroyWindow(main);
  run.ExpectCleanEnd("main window destroyed");
}

// The Tips window, shown modally during the main window's load, destroyed by another client: it
// closes as by its close box, the main window's load goes on, and the main window answers its
// own close box.
TEST(TakenWindow, ReelwrightsTipsWindowDestroyedLeavesAWorkingMainWindow) {
  ASSERT_FALSE(BinDir().empty());
  ProgramRun run("Reelwright", Templates().tips);
  ASSERT_EQ(run.Error(), "");
  ASSERT_TRUE(run.Start({}, false));
  const uint32_t tips = run.WaitForWindow("Tips and Tricks");
  ASSERT_NE(tips, 0u) << "no Tips window; the program's windows:" << run.Describe();
  const uint32_t main = run.WaitForWindow("Reelwright", 300);
  ASSERT_NE(main, 0u) << "no main window; the program's windows:" << run.Describe();
  // The splash window, unloaded during the main window's load before the Tips show, is deleted
  // once that load is over: then the Tips' modal show has returned.
  uint32_t splash = 0;
  for (const auto& w : run.Unframed())
    if (w.title == "Reelwright" && w.height < 300) splash = w.id;
  ASSERT_NE(splash, 0u) << "no splash window";
  run.DestroyWindow(tips);
  ASSERT_TRUE(run.Until([&] { return !run.Exists(splash); })) << "the main window's load did not end";
  EXPECT_EQ(run.Listed().size(), 1u) << "the program's windows:" << run.Describe();
  run.CloseBox(main);
  run.ExpectCleanEnd("Tips window destroyed, then the main window's close box");
}

}  // namespace
