// The settings folder named where another user may make names (a shared sticky folder, as /tmp)
// before it is made there: another user who makes and removes a link at that name, again and again,
// while the hives are read and written. The folder is checked once and used through what was
// opened then, so the link is never followed: their folder never gives a value and never receives
// a hive or a lock. Needs root (to run the other user's process, as the tests in CI run).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "registry_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;

// Another user's process that makes and removes a link at `at` to `target` until it is ended; it
// writes one byte once it made the link the first time.
class LinkFlipper {
 public:
  LinkFlipper(const fs::path& at, const fs::path& target) {
    int ready[2];
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
          ::setresuid(kOther, kOther, kOther) != 0) {
        ::_exit(2);
      }
      // The link stays and stays away for times that vary (up to 2 ms), so that now and then it
      // comes between a check by name and a use by name.
      const auto hold = [](unsigned n) {
        const timespec pause{0, static_cast<long>(n % 2000) * 1000};
        ::nanosleep(&pause, nullptr);
      };
      bool told = false;
      for (unsigned n = 0;; ++n) {
        const bool made = ::symlink(target.c_str(), at.c_str()) == 0;
        if (!told && !made && errno != EEXIST) ::_exit(3);  // it cannot reach the shared folder
        if (made && !told) told = ::write(ready[1], "x", 1) == 1;
        hold(n * 37);
        ::unlink(at.c_str());
        hold(n * 53);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    made_ = ::read(ready[0], &byte, 1) == 1;
    EXPECT_TRUE(made_) << "the other user's process made its link";
    ::close(ready[0]);
  }
  ~LinkFlipper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  LinkFlipper(const LinkFlipper&) = delete;
  LinkFlipper& operator=(const LinkFlipper&) = delete;
  bool Made() const { return made_; }

 private:
  pid_t pid_ = -1;
  bool made_ = false;
};

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

class LinkFlippedAtTheSettingsFolder : public RegistryFolder {};

TEST_F(LinkFlippedAtTheSettingsFolder, IsNeverFollowedByReadsWritesOrLocks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run another user's process";
  // Folders the other user can reach (the test's scratch folder may be closed to them).
  const fs::path base = fs::temp_directory_path() / ("settings-flip-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  ::chmod(base.c_str(), 0755);
  const fs::path shared = base / "shared", theirs = base / "theirs";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  // Their folder, with a hive of their own that names a value this user reads.
  fs::create_directories(theirs / "registry");
  WriteFile(theirs / "registry/HKEY_CURRENT_USER.reg",
            "REELWRIGHT REGISTRY HIVE 1 HKEY_CURRENT_USER\n[] written=1\n[Software] written=1\n"
            "[Software\\Flip] written=1\n\"Who\"=sz:\"theirs\"\n; end of hive\n");
  for (const auto& e : fs::recursive_directory_iterator(theirs)) ::lchown(e.path().c_str(), kOther, kOther);
  ::chown(theirs.c_str(), kOther, kOther);
  ::chmod(theirs.c_str(), 0777);
  ::chmod((theirs / "registry").c_str(), 0777);
  const std::vector<std::string> planted = Listing(theirs);
  const std::string plantedHive = ReadFile(theirs / "registry/HKEY_CURRENT_USER.reg");

  constexpr int kRounds = 40, kReads = 250;
  int theirValues = 0, written = 0;
  ::testing::internal::CaptureStderr();  // the refusals of the rounds that found the link first
  for (int round = 0; round < kRounds; ++round) {
    const fs::path name = shared / ("cfg" + std::to_string(round));
    UseFolder(name / "registry");
    LinkFlipper flipper(name, theirs);
    ASSERT_TRUE(flipper.Made());
    for (int i = 0; i < kReads; ++i) {
      if (registry::ReadString(HKEY_CURRENT_USER, "Software\\Flip", "Who") == "theirs") ++theirValues;
    }
    written += registry::WriteString(HKEY_CURRENT_USER, "Software\\Flip", "Who", "mine") ? 1 : 0;
    const auto value = registry::ReadString(HKEY_CURRENT_USER, "Software\\Flip", "Who");
    if (value == "theirs") ++theirValues;
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(theirValues, 0) << "reads that gave the other user's value";
  EXPECT_EQ(Listing(theirs), planted) << "their folder received files";
  EXPECT_EQ(ReadFile(theirs / "registry/HKEY_CURRENT_USER.reg"), plantedHive);
  std::printf("%d of %d rounds made the folder first and wrote\n", written, kRounds);
  fs::remove_all(base);
}

// A link put on the path after the folder was checked: the folder moved away (as only its owner
// may) and a link to another folder put at its name. Reads and writes go on in the folder that was
// opened, never through the link: the other folder gives no value and receives nothing.
TEST_F(LinkFlippedAtTheSettingsFolder, ALinkPutOnThePathAfterTheCheckIsNeverFollowed) {
  const fs::path other = folder_ / "other";
  fs::create_directories(other / "registry");
  WriteFile(other / "registry/HKEY_CURRENT_USER.reg",
            "REELWRIGHT REGISTRY HIVE 1 HKEY_CURRENT_USER\n[] written=1\n[Software] written=1\n"
            "[Software\\Flip] written=1\n\"Who\"=sz:\"other\"\n; end of hive\n");
  const std::vector<std::string> planted = Listing(other);
  UseFolder(folder_ / "cfg/registry");
  ASSERT_TRUE(registry::WriteString(HKEY_CURRENT_USER, "Software\\Flip", "Who", "mine"));
  fs::rename(folder_ / "cfg", folder_ / "moved");
  fs::create_directory_symlink(other, folder_ / "cfg");
  EXPECT_EQ(registry::ReadString(HKEY_CURRENT_USER, "Software\\Flip", "Who"), "mine");
  EXPECT_TRUE(registry::WriteString(HKEY_CURRENT_USER, "Software\\Flip", "Again", "mine"));
  EXPECT_EQ(registry::ReadString(HKEY_CURRENT_USER, "Software\\Flip", "Again"), "mine");
  EXPECT_EQ(Listing(other), planted) << "the other folder received files";
  EXPECT_NE(ReadFile(folder_ / "moved/registry/HKEY_CURRENT_USER.reg").find("Again"), std::string::npos);
}

}  // namespace
