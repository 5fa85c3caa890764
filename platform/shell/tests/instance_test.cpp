// Single-instance locks between processes, and the user's own folder they live in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../src/userfolder.h"
#include "core/error.h"
#include "fixtures.h"
#include "scratch.h"
#include "settings_parents.h"
#include "shell/files.h"
#include "shell/instance.h"

namespace {

class InstanceTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // A runtime folder of the user's own, closed to others, and a settings folder of the test's.
    std::filesystem::create_directories(At("runtime"));
    ::chmod(At("runtime").c_str(), 0700);
    runtime_ = std::make_unique<EnvOverride>("XDG_RUNTIME_DIR", At("runtime"));
    settings_ = std::make_unique<EnvOverride>("SUITE_REGISTRY_DIR", At("settings/registry"));
  }
  void TearDown() override {
    settings_.reset();
    runtime_.reset();
  }
  std::unique_ptr<EnvOverride> runtime_, settings_;
};

// Changes of the environment a child starts with: a value, or nullopt to remove the variable.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Another process (the test child program) that claims a program's instance lock, says
// whether it saw another instance, and ends when its input closes.
class OtherInstance {
 public:
  explicit OtherInstance(const std::string& program, const Environment& environment = {}) {
    int answer[2], stop[2];
    EXPECT_EQ(::pipe2(answer, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(stop[0], 0);
      ::dup2(answer[1], 1);
      ::setenv("SHELL_CHILD_INSTANCE", program.c_str(), 1);
      for (const auto& [name, value] : environment) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      ::execl(SHELL_TEST_CHILD, SHELL_TEST_CHILD, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(answer[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    EXPECT_EQ(::read(answer[0], &answer_, 1), 1);
    ::close(answer[0]);
  }
  ~OtherInstance() { End(); }
  // What the other process's AnotherInstanceRuns answered.
  bool SawAnother() const { return answer_ == 'y'; }
  void End() {
    if (pid_ <= 0) return;
    ::close(stop_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  char answer_ = '?';
};

TEST_F(InstanceTest, ARunningProgramIsSeenUntilItEnds) {
  EXPECT_FALSE(ProgramRuns("Lotkiln"));
  OtherInstance lotkiln("Lotkiln");
  EXPECT_FALSE(lotkiln.SawAnother()) << "the first instance";
  EXPECT_TRUE(ProgramRuns("Lotkiln"));
  EXPECT_TRUE(ProgramRuns("Lotkiln")) << "asking keeps nothing";
  EXPECT_FALSE(ProgramRuns("Crunchbox")) << "locks are per program";
  {
    OtherInstance second("Lotkiln");
    EXPECT_TRUE(second.SawAnother());
  }
  EXPECT_TRUE(ProgramRuns("Lotkiln")) << "a second instance that ended leaves the first's lock";
  lotkiln.End();
  EXPECT_FALSE(ProgramRuns("Lotkiln")) << "an ended program no longer runs";
}

TEST_F(InstanceTest, TheFirstAnswerOfThisProcessHolds) {
  const std::string name = "InstanceTestProgram" + std::to_string(::getpid());
  EXPECT_FALSE(AnotherInstanceRuns(name));
  EXPECT_TRUE(ProgramRuns(name)) << "this process holds the lock now";
  OtherInstance other(name);
  EXPECT_TRUE(other.SawAnother());
  EXPECT_FALSE(AnotherInstanceRuns(name)) << "this process stays the first";
  EXPECT_TRUE(PathExists(At("settings/registry/") + name + ".instance"));
}

// Two processes of the user and one settings folder, one started with a runtime folder (the
// desktop) and one without (a terminal, ssh, su, cron), in either order: the second sees the
// first, and so does a third that only asks, with or without a runtime folder.
TEST_F(InstanceTest, ProcessesWithAndWithoutARuntimeFolderSeeEachOther) {
  const Environment desktop = {{"XDG_RUNTIME_DIR", At("runtime")}};
  const Environment terminal = {{"XDG_RUNTIME_DIR", std::nullopt}};
  struct Case {
    const char* what;
    const Environment& first;
    const Environment& second;
  } cases[] = {
      {"the desktop's first", desktop, terminal},
      {"the terminal's first", terminal, desktop},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "SharedProgram" + std::to_string(++n);
    OtherInstance first(name, c.first);
    EXPECT_FALSE(first.SawAnother()) << "the first instance";
    OtherInstance second(name, c.second);
    EXPECT_TRUE(second.SawAnother()) << "the second instance took a lock of its own";
    for (const char* runtime : {At("runtime").c_str(), static_cast<const char*>(nullptr)}) {
      EnvOverride asking("XDG_RUNTIME_DIR", runtime);
      EXPECT_TRUE(ProgramRuns(name)) << (runtime ? "asked with a runtime folder" : "asked without");
    }
  }
}

// The locks live in the settings folder, whatever runtime folder a process has: only the user
// writes it, so that nobody can take a lock's name away (the program would then see no running
// instance) or swap the file under a held lock; never a shared folder, whose names another user
// may hold, and never the runtime folder, which a process started from a terminal does not have.
// In each environment a running program is seen, and a second instance sees the first.
TEST_F(InstanceTest, LocksLiveWhereOnlyTheUserWrites) {
  enum Runtime { kNoRuntime, kOwnRuntime, kOpenRuntime };
  struct Case {
    const char* what;
    Runtime runtime;
    bool namesTaken;  // another user holds every shared name of the user's temp folder
  } cases[] = {
      {"the user's own runtime folder", kOwnRuntime, false},
      {"a runtime folder others may write", kOpenRuntime, false},
      {"no runtime folder", kNoRuntime, false},
      {"no runtime folder and every shared name taken", kNoRuntime, true},
      {"a runtime folder others may write and every shared name taken", kOpenRuntime, true},
  };
  const std::string folder = At("settings/registry/");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<fixtures::TempNamesTaken> taken;
    if (c.namesTaken) taken.emplace();
    ::chmod(At("runtime").c_str(), c.runtime == kOpenRuntime ? 01777 : 0700);
    EnvOverride runtime("XDG_RUNTIME_DIR", c.runtime == kNoRuntime ? nullptr : At("runtime").c_str());
    const std::string name = "LockedProgram" + std::to_string(++n);
    EXPECT_FALSE(ProgramRuns(name));
    {
      OtherInstance first(name);
      EXPECT_FALSE(first.SawAnother()) << "the first instance";
      EXPECT_TRUE(ProgramRuns(name));
      OtherInstance second(name);
      EXPECT_TRUE(second.SawAnother());
      EXPECT_TRUE(PathExists(folder + name + ".instance"));
      EXPECT_FALSE(PathExists(At("runtime/reelwright/") + name + ".instance"));
      struct stat st {};
      EXPECT_TRUE(::stat(folder.c_str(), &st) == 0 && (st.st_mode & 022) == 0)
          << "the lock's folder is missing, or others may write it";
    }
    EXPECT_FALSE(ProgramRuns(name)) << "an ended program no longer runs";
  }
}

// The settings folder under $XDG_CONFIG_HOME, below a parent that another user owns or anyone may
// write (not sticky): that user could move the folder away, and with it the locks, or put their
// own in its place, so no lock is made there (nothing counts as running, as without a settings
// folder). Below a sticky parent (as /tmp) or one of the user's own, the second instance sees the
// first. The owner row needs root (as the tests in CI run).
TEST_F(InstanceTest, NoLockWhereAnotherUserCouldReplaceTheSettingsFolder) {
  int n = 0;
  for (const auto& c : fixtures::kSettingsParents) {
    SCOPED_TRACE(c.what);
    if (!fixtures::CanMake(c)) continue;
    const std::string parent = At("parent" + std::to_string(++n));
    std::filesystem::create_directories(parent + "/cfg");
    const fixtures::SettingsParentMade made(parent, c);
    ASSERT_TRUE(made.Made());
    const Environment environment = {{"SUITE_REGISTRY_DIR", std::nullopt}, {"XDG_CONFIG_HOME", parent + "/cfg"}};
    EnvOverride noSuiteFolder("SUITE_REGISTRY_DIR", nullptr);
    EnvOverride config("XDG_CONFIG_HOME", parent + "/cfg");
    const std::string name = "GuardedProgram" + std::to_string(n);
    OtherInstance first(name, environment);
    EXPECT_FALSE(first.SawAnother());
    OtherInstance second(name, environment);
    EXPECT_EQ(second.SawAnother(), c.usable);
    EXPECT_EQ(ProgramRuns(name), c.usable);
    EXPECT_EQ(PathExists(parent + "/cfg/reelwright/registry/" + name + ".instance"), c.usable);
  }
}


class OwnFolderTest : public ScratchTest {};

TEST_F(OwnFolderTest, LinksFilesAndOtherUsersFoldersAreSkipped) {
  namespace fs = std::filesystem;
  MkDir(At("elsewhere"));
  MkDir(At("mine"));
  fs::permissions(At("mine"), fs::perms(0755));
  fs::create_symlink(At("elsewhere"), At("linked"));
  WriteBytes(At("plain"), "x");
  MkDir(At("theirs"));
  const bool canGiveAway = ::chown(At("theirs").c_str(), 65534, 65534) == 0;
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"fresh", At("fresh/")},
      {"mine", At("mine/")},  // narrowed to 0700
      {"linked", At("linked-1/")},
      {"plain", At("plain-1/")},
      {"theirs", canGiveAway ? At("theirs-1/") : At("theirs/")},
  };
  for (const Case& c : cases) {
    std::string folder = shell_detail::OwnFolderIn(folder_, c.name);
    EXPECT_EQ(folder, c.expected) << c.name;
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_TRUE(fs::is_empty(At("elsewhere"))) << "nothing made through the link";
  EXPECT_EQ(ReadBytes(At("plain")), "x");
}

}  // namespace
