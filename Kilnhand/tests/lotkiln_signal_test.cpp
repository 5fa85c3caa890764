// Lotkiln ended from outside during a run: a termination signal closes it in order (the encode
// stopped, its unfinished file removed, an older output kept, the marker deleted), whether the run
// came from the command line or from a file handed over in the drop file; a killed run's
// unfinished file is removed by the next run that writes into its folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "FrmKilnhandIn.h"
#include "core/msgbox.h"
#include "fixtures.h"
#include "forms/app.h"
#include "forms/end_requests.h"
#include "hang_guard.h"
#include "modKilnhand.h"
#include "shell/listfile.h"
#include "window_driver.h"

using namespace kilnhand;
namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The unfinished file of an encode into target's folder, "" while there is none.
std::string UnfinishedFile(const std::string& folder, const std::string& targetName) {
  for (const std::string& n : Names(folder)) {
    if (n.rfind("." + targetName + ".encoding-", 0) == 0) return n;
  }
  return {};
}

// Waits for the encode of the process pid to make its unfinished file in folder (told by inotify)
// or for the process to end (told by its pidfd); the file's name, "" when the process ended first.
std::string WaitForUnfinishedFile(const std::string& folder, const std::string& targetName, pid_t pid) {
  HangGuard guard("waiting for Lotkiln's encode to begin");
  const int events = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  EXPECT_GE(events, 0);
  EXPECT_GE(process, 0);
  EXPECT_GE(inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  std::string name;
  for (;;) {
    if (!(name = UnfinishedFile(folder, targetName)).empty()) break;
    pollfd fds[] = {{events, POLLIN, 0}, {process, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) break;
    char drained[4096];
    while (read(events, drained, sizeof drained) > 0) {
    }
  }
  close(events);
  close(process);
  return name;
}

// How the run that the signal meets began: "<RUN>" on the command line, or the Start button on a
// row that the drop file handed over (as the main program hands over a joined movie).
enum class Road { CommandLine, HandOff };

// A 60 s movie in its own folder, and Lotkiln started on it, its program folder and settings
// beside it; Start returns once the encode has made its unfinished file (its name in `unfinished`).
struct LotkilnRun {
  std::string folder, program, clip, target, unfinished;
  pid_t pid = -1;
  explicit LotkilnRun(const std::string& name) {
    folder = fixtures::ScratchFolder("signal " + name);
    program = fixtures::ScratchFolder("signal program " + name);
    for (const std::string& f : {folder, program})
      for (const auto& e : fs::directory_iterator(f)) fs::remove_all(e.path());
    fixtures::Options o;
    o.width = 320;
    o.height = 240;
    o.seconds = 60;
    const std::string made = fixtures::Make(fixtures::Kind::AviMjpegPcm, folder, o);
    clip = folder + "/clip.avi";
    fs::rename(made, clip);
    target = HandOffOutput(clip);
  }
  void Start(Road road = Road::CommandLine) {
    std::string binary = std::string(std::getenv("SUITE_BIN_DIR")) + "/Lotkiln";
    std::vector<std::pair<std::string, std::string>> variables;
    if (road == Road::CommandLine) {
      variables = {{"SUITE_COMMAND_TAIL", clip + " <RUN>"}};
    } else {
      // The hand-off's writer; this test program stands in for Lotkiln to press Start.
      AppendLine(program + "/lotkiln.lst", clip);
      binary = fs::read_symlink("/proc/self/exe").string();
      variables = {{"LOTKILN_HANDOFF_CHILD", "1"}, {"GTEST_FILTER", "LotkilnSignals.HandOffRunChild"}};
    }
    // Instance locks and a runtime folder of its own: batch encoders that other runs of this user
    // keep going elsewhere do not count here.
    const std::string runtime = program + "/runtime", settings = program + "/settings";
    for (const std::string& f : {runtime, settings}) {
      fs::create_directories(f);
      fs::permissions(f, fs::perms::owner_all, fs::perm_options::replace);
    }
    variables.insert(variables.end(), {{"XDG_RUNTIME_DIR", runtime},
                                       {"SUITE_REGISTRY_DIR", settings},
                                       {"SUITE_PROGRAM_FOLDER", program}});
    pid = fork();
    if (pid == 0) {
      for (const auto& [n, v] : variables) setenv(n.c_str(), v.c_str(), 1);
      if (road == Road::CommandLine) setenv("SUITE_COMMAND_PID", std::to_string(getpid()).c_str(), 1);
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    unfinished = WaitForUnfinishedFile(folder, target.substr(target.rfind('/') + 1), pid);
    ASSERT_FALSE(unfinished.empty()) << "Lotkiln ended before its encode began";
  }
  // Waits for the program's end; its wait status.
  int Wait() {
    HangGuard guard("waiting for Lotkiln to end");
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

// Run as a child by the test below (this test program started again): Lotkiln's start without a
// command line, the drop file's line imported at the timer's ticks, then Start. The termination
// request ends the process during the run; returning from Start is a failure.
TEST(LotkilnSignals, HandOffRunChild) {
  if (std::getenv("LOTKILN_HANDOFF_CHILD") == nullptr) GTEST_SKIP() << "only as a child process";
  InstallEndRequests();
  SetAppTitle("Kilnhand");
  FrmKilnhandIn& form = TheMainWindow();
  StartMainWindow(form);
  ASSERT_TRUE(form.IsLoaded());
  EventArgs none;
  form.RaiseEvent("Timer3_Timer", none);  // takes the drop file
  form.RaiseEvent("Timer3_Timer", none);  // imports it
  ASSERT_EQ(form.LvwKilnhand->ListItemsOf().Count(), 1);
  driver::Click(*form.CmdStart);
  ADD_FAILURE() << "the run ended without the end request: " << form.LvwKilnhand->ListItemsOf().Item(1).SubItems(3);
}

// Each end signal during a run, with and without an older file of the output's name: status 0,
// the older file as it was or no file at all (never the unfinished movie under the final name),
// no unfinished file, the marker deleted.
TEST(LotkilnSignals, ATerminationRequestClosesInOrderAndLeavesNothingBehind) {
  for (const Road road : {Road::CommandLine, Road::HandOff}) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      for (const bool older : {true, false}) {
        const std::string name = std::string(road == Road::CommandLine ? "command line " : "hand-off ") +
                                 strsignal(sig) + (older ? " older" : " new");
        SCOPED_TRACE(name);
        LotkilnRun run(name);
        if (older) std::ofstream(run.target) << "older file, kept";
        run.Start(road);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_TRUE(fs::exists(run.program + "/KilnhandRunning"));
        kill(run.pid, sig);
        const int status = run.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by the signal itself: " << status;
        if (older) {
          EXPECT_EQ(Names(run.folder), (std::set<std::string>{"clip.avi", "clip.wmv"}));
          EXPECT_EQ(fixtures::ReadText(run.target), "older file, kept");
        } else {
          EXPECT_EQ(Names(run.folder), std::set<std::string>{"clip.avi"}) << "the unfinished movie stayed";
        }
        EXPECT_FALSE(fs::exists(run.program + "/KilnhandRunning")) << "the marker is deleted as at a close";
      }
    }
  }
}

// kill -9 during the encode of one movie, then a complete run into the same folder, of another
// movie or of the same output: nothing of the killed run is left. Its marker stays until the next
// batch encoder's close deletes it.
TEST(LotkilnSignals, AKilledRunsUnfinishedFileIsRemovedByTheNextRunIntoItsFolder) {
  for (const bool sameOutput : {false, true}) {
    SCOPED_TRACE(sameOutput ? "the same output" : "another movie");
    LotkilnRun run(sameOutput ? "killed same" : "killed other");
    run.Start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    kill(run.pid, SIGKILL);
    run.Wait();
    ASSERT_TRUE(fs::exists(run.folder + "/" + run.unfinished)) << "a killed run cleans up nothing itself";
    EXPECT_TRUE(fs::exists(run.program + "/KilnhandRunning")) << "a killed run leaves its marker";
    // A later run in this process writes its output from a short movie into the same folder.
    SetAppTitle("Kilnhand");
    SetProgramFolderForTesting(run.program);
    const std::string shortClip =
        fixtures::Make(fixtures::Kind::AviMjpegPcm, fixtures::ScratchFolder("signal short"), {});
    // This process's instance lock in the runtime folder of the run's own, as for the program.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = runtime ? runtime : "";
    setenv("XDG_RUNTIME_DIR", (run.program + "/runtime").c_str(), 1);
    FormPtr<FrmKilnhandIn> form = MakeForm<FrmKilnhandIn>();
    form->Load();
    if (runtime) {
      setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    ASSERT_TRUE(form->IsLoaded());
    std::string out = sameOutput ? run.target : run.folder + "/other.wmv";
    int16_t hr = -1;
    form->Populate_List(shortClip, out, "Wz Movie Tools 640X480", hr);
    ASSERT_EQ(hr, 0);
    form->CmdStart_Click();
    EXPECT_EQ(form->LvwKilnhand->ListItemsOf().Item(1).SubItems(3), "Done");
    EXPECT_TRUE(fs::exists(run.program + "/KilnhandRunning")) << "kept while a batch encoder runs";
    form->Unload();
    EXPECT_FALSE(fs::exists(run.program + "/KilnhandRunning")) << "deleted at the close";
    EXPECT_EQ(Names(run.folder), sameOutput ? (std::set<std::string>{"clip.avi", "clip.wmv"})
                                            : (std::set<std::string>{"clip.avi", "other.wmv"}));
  }
}

}  // namespace
