// The rule that finds the user's settings folder, from every mix of its inputs: the environment's
// folders and the user's passwd entry, with or without a home folder.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/settings_folder.h"

namespace {

TEST(SettingsFolder, EveryMixOfInputsGivesOneFolderOrNone) {
  passwd withHome{};
  withHome.pw_dir = const_cast<char*>("/home/entry");
  passwd nullHome{};  // an entry without a home folder: pw_dir is null
  passwd emptyHome{};
  emptyHome.pw_dir = const_cast<char*>("");
  passwd relativeHome{};
  relativeHome.pw_dir = const_cast<char*>("entry");
  struct Case {
    const char* what;
    const char* registryDir;
    const char* configHome;
    const char* home;
    const passwd* user;
    std::string expected;
  } cases[] = {
      {"the tests' folder first", "/scratch/registry", "/cfg", "/home/u", &withHome, "/scratch/registry"},
      {"an empty tests' folder counts as none", "", "/cfg", "/home/u", &withHome, "/cfg/reelwright/registry"},
      {"the configuration folder", nullptr, "/cfg", "/home/u", &withHome, "/cfg/reelwright/registry"},
      {"a relative configuration folder is passed over", nullptr, "cfg", "/home/u", nullptr,
       "/home/u/.config/reelwright/registry"},
      {"an empty configuration folder is passed over", nullptr, "", "/home/u", nullptr,
       "/home/u/.config/reelwright/registry"},
      {"HOME", nullptr, nullptr, "/home/u", &withHome, "/home/u/.config/reelwright/registry"},
      {"no HOME: the passwd entry's home", nullptr, nullptr, nullptr, &withHome,
       "/home/entry/.config/reelwright/registry"},
      {"an empty HOME: the passwd entry's home", nullptr, nullptr, "", &withHome,
       "/home/entry/.config/reelwright/registry"},
      {"a relative HOME: the passwd entry's home", nullptr, nullptr, "home", &withHome,
       "/home/entry/.config/reelwright/registry"},
      {"no HOME and an entry without a home folder", nullptr, nullptr, nullptr, &nullHome, ""},
      {"no HOME and an entry with an empty home folder", nullptr, nullptr, nullptr, &emptyHome, ""},
      {"no HOME and an entry with a relative home folder", nullptr, nullptr, nullptr, &relativeHome, ""},
      {"no HOME and no passwd entry", nullptr, nullptr, nullptr, nullptr, ""},
      {"an entry without a home folder does not matter beside HOME", nullptr, nullptr, "/home/u", &nullHome,
       "/home/u/.config/reelwright/registry"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsFolderFrom(c.registryDir, c.configHome, c.home, c.user), c.expected) << c.what;
  }
}

// The folders above the settings folder, checked as a careful tool checks a key file: each one up
// to the home folder (or the root) must belong to the user or root and be writable by no one else
// unless sticky, and the folder itself must be the user's own and closed to others; links on the
// path are checked as they stand and where they lead. Each row makes its folders in a fresh base
// folder, which stands for the home folder. Rows that give a folder to another user need root
// (the tests run as root in CI).
TEST(SettingsFolder, EveryFolderOnThePathMustBeTheUsersOrRootsAndClosedToOthers) {
  namespace fs = std::filesystem;
  const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
  const fs::path root = fs::path(scratch != nullptr ? scratch : fs::temp_directory_path().string()) /
                        ("settings-folder-" + std::to_string(::getpid()));
  fs::remove_all(root);
  constexpr uid_t kOther = 65534;
  const bool asRoot = ::geteuid() == 0;
  const auto folder = [](const fs::path& p, mode_t mode) {
    fs::create_directories(p);
    ::chmod(p.c_str(), mode);
  };
  const auto owned = [&](const fs::path& p, mode_t mode) {
    folder(p, mode);
    EXPECT_EQ(::chown(p.c_str(), kOther, kOther), 0) << p;
  };
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(const fs::path& base)> make;
    std::string settings;  // below base
    std::string fault;     // below base, "" when the folder is fine
    std::string home = "";  // below base; the base itself when empty
  } cases[] = {
      {"fine: the user's own folders", false, [&](const fs::path& b) { folder(b / "cfg", 0755); },
       "cfg/reelwright/registry", ""},
      {"fine: not made yet", false, [](const fs::path&) {}, "cfg/reelwright/registry", ""},
      {"fine: a sticky folder everyone writes (as /tmp)", false, [&](const fs::path& b) { folder(b / "tmp", 01777); },
       "tmp/cfg/reelwright/registry", ""},
      {"fine: the folder itself may be read by others", false,
       [&](const fs::path& b) { folder(b / "cfg/reelwright/registry", 0755); }, "cfg/reelwright/registry", ""},
      {"a parent another user owns", true, [&](const fs::path& b) { owned(b / "theirs", 0755); },
       "theirs/cfg/reelwright/registry", "theirs belongs to another user (65534)"},
      {"a sticky folder another user owns", true, [&](const fs::path& b) { owned(b / "theirs", 01777); },
       "theirs/cfg/reelwright/registry", "theirs belongs to another user (65534)"},
      {"a parent everyone may write, not sticky", false, [&](const fs::path& b) { folder(b / "open", 0777); },
       "open/cfg/reelwright/registry", "open can be written by other users"},
      {"a parent its group may write", false, [&](const fs::path& b) { folder(b / "group", 0775); },
       "group/cfg/reelwright/registry", "group can be written by its group"},
      {"the folder itself another user's", true, [&](const fs::path& b) { folder(b / "cfg/reelwright", 0755); owned(b / "cfg/reelwright/registry", 0700); },
       "cfg/reelwright/registry", "cfg/reelwright/registry belongs to another user (65534)"},
      {"the folder itself open to its group, even sticky", false,
       [&](const fs::path& b) { folder(b / "cfg/reelwright/registry", 01770); }, "cfg/reelwright/registry",
       "cfg/reelwright/registry can be written by its group"},
      {"something that is no folder on the path", false,
       [&](const fs::path& b) { std::ofstream(b / "file") << "x"; }, "file/reelwright/registry", "file is no folder"},
      {"a link another user owns", true,
       [&](const fs::path& b) {
         folder(b / "mine", 0755);
         fs::create_directory_symlink(b / "mine", b / "link");
         EXPECT_EQ(::lchown((b / "link").c_str(), kOther, kOther), 0);
       },
       "link/reelwright/registry", "link belongs to another user (65534)"},
      {"a link of the user's own into a folder everyone may write", false,
       [&](const fs::path& b) {
         folder(b / "open/cfg", 0755);
         ::chmod((b / "open").c_str(), 0777);
         fs::create_directory_symlink(b / "open/cfg", b / "link");
       },
       "link/reelwright/registry", "open can be written by other users"},
      {"above the home folder nothing is checked", false,
       [&](const fs::path& b) { folder(b / "open/home/cfg", 0755); ::chmod((b / "open").c_str(), 0777); },
       "open/home/cfg/reelwright/registry", "", "open/home"},
      {"the home folder itself is checked", false, [&](const fs::path& b) { folder(b / "home/cfg", 0755); ::chmod((b / "home").c_str(), 0777); },
       "home/cfg/reelwright/registry", "home can be written by other users", "home"},
      {"outside the home folder, up to the root", false,
       [&](const fs::path& b) { folder(b / "open/cfg", 0755); ::chmod((b / "open").c_str(), 0777); folder(b / "home", 0700); },
       "open/cfg/reelwright/registry", "open can be written by other users", "home"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !asRoot) {
      std::printf("skipped without root: %s\n", c.what);
      continue;
    }
    const fs::path base = root / std::to_string(++n);
    folder(base, 0755);
    c.make(base);
    const std::string home = c.home.empty() ? base.string() : (base / c.home).string();
    const std::string fault = c.fault.empty() ? "" : (base / c.fault).string();
    const std::string got = SettingsFolderFault((base / c.settings).string(), home);
    EXPECT_EQ(got.substr(0, fault.size()), fault) << got;
    EXPECT_EQ(got.empty(), fault.empty()) << got;
  }
  fs::remove_all(root);
}

}  // namespace
