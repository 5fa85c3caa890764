// The rule that finds the user's settings folder, from every mix of its inputs: the environment's
// folders and the user's passwd entry, with or without a home folder.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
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
// unless sticky or writable only through a group the user is alone in, and the folder itself must
// be the user's own and closed to others but that group; links on the path are checked as they
// stand and where they lead. Each row makes its folders in a fresh base folder (root's, as /home),
// which stands for the home folder, and is checked by a process of a user of its own (an unused
// user id, when the test runs as root, as in CI), so that root's folders are another account's;
// whether the folders' group has the user alone is the row's. A refused row's message names the
// folder, the reason and the command that mends it.
TEST(SettingsFolder, EveryFolderOnThePathMustBeTheUsersOrRootsAndClosedToOthers) {
  namespace fs = std::filesystem;
  const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
  const fs::path root = fs::path(scratch != nullptr ? scratch : fs::temp_directory_path().string()) /
                        ("settings-folder-" + std::to_string(::getpid()));
  fs::remove_all(root);
  constexpr uid_t kOther = 65534;
  const bool asRoot = ::geteuid() == 0;
  // The user the rows are checked for: one of its own as root, else this one.
  const uid_t user = asRoot ? 54321 : ::geteuid();
  const gid_t userGroup = asRoot ? 54321 : ::getegid();
  const auto made = [](const fs::path& p, mode_t mode, uid_t owner, gid_t group) {
    fs::create_directories(p);
    EXPECT_EQ(::chmod(p.c_str(), mode), 0) << p;
    if (::geteuid() == 0) {
      EXPECT_EQ(::lchown(p.c_str(), owner, group), 0) << p;
    }
  };
  const auto mine = [&](const fs::path& p, mode_t mode) { made(p, mode, user, userGroup); };
  const auto roots = [&](const fs::path& p, mode_t mode) { made(p, mode, 0, 0); };
  const auto theirs = [&](const fs::path& p, mode_t mode) { made(p, mode, kOther, kOther); };
  const auto link = [&](const fs::path& target, const fs::path& at, uid_t owner) {
    fs::create_directory_symlink(target, at);
    if (asRoot) {
      EXPECT_EQ(::lchown(at.c_str(), owner, owner), 0);
    }
  };
  struct Case {
    const char* what;
    bool needsRoot;
    bool groupAlone;  // the folders' group has no member but the user
    std::function<void(const fs::path& base)> make;
    std::string settings;  // below base
    std::string fault;     // below base, "" when the folder is fine
    std::string mend;      // the command the message gives, base being "B"
    std::string home = "";  // below base; the base itself when empty
  } cases[] = {
      {"fine: the user's own folders", false, false, [&](const fs::path& b) { mine(b / "cfg", 0755); },
       "cfg/reelwright/registry", "", ""},
      {"fine: not made yet", false, false, [&](const fs::path& b) { mine(b / "cfg", 0755); }, "cfg/none/registry", "",
       ""},
      {"fine: a parent at 0775 whose group is the user's alone", false, true,
       [&](const fs::path& b) { mine(b / "cfg/reelwright/registry", 0700); mine(b / "cfg", 0775); },
       "cfg/reelwright/registry", "", ""},
      {"fine: a parent at 2775 whose group is the user's alone", false, true,
       [&](const fs::path& b) { mine(b / "cfg/reelwright/registry", 0700); mine(b / "cfg", 02775); },
       "cfg/reelwright/registry", "", ""},
      {"fine: the folder itself at 2770 whose group is the user's alone", false, true,
       [&](const fs::path& b) { mine(b / "cfg/reelwright/registry", 02770); }, "cfg/reelwright/registry", "", ""},
      {"a parent at 0775 whose group has another member", false, false,
       [&](const fs::path& b) { mine(b / "cfg/reelwright/registry", 0700); mine(b / "cfg", 0775); },
       "cfg/reelwright/registry", "cfg can be written by its group", "chmod g-w 'B/cfg'"},
      {"the folder itself at 2770 whose group has another member", false, false,
       [&](const fs::path& b) { mine(b / "cfg/reelwright/registry", 02770); }, "cfg/reelwright/registry",
       "cfg/reelwright/registry can be written by its group", "chmod g-w 'B/cfg/reelwright/registry'"},
      {"a private group does not make a folder everyone writes fine", false, true,
       [&](const fs::path& b) { mine(b / "cfg", 0777); }, "cfg/reelwright/registry",
       "cfg can be written by other users", "chmod go-w 'B/cfg'"},
      {"fine: a root-owned /home above the user's home", true, false,
       [&](const fs::path& b) { roots(b / "home", 0755); mine(b / "home/u/.config", 0755); },
       "home/u/.config/reelwright/registry", "", ""},
      {"fine: a home through a root-owned link", true, false,
       [&](const fs::path& b) {
         roots(b / "usr/home", 0755);
         mine(b / "usr/home/u/.config", 0755);
         link(b / "usr/home", b / "home", 0);
       },
       "home/u/.config/reelwright/registry", "", ""},
      {"a parent a service account owns, at 0755", true, false,
       [&](const fs::path& b) { theirs(b / "srv", 0755); mine(b / "srv/cfg", 0755); }, "srv/cfg/reelwright/registry",
       "srv belongs to another user (65534)", "sudo chown "},
      {"fine: a sticky shared folder (as /tmp)", false, false, [&](const fs::path& b) { roots(b / "tmp", 01777); },
       "tmp/cfg/reelwright/registry", "", ""},
      {"a folder everyone may write, without the sticky bit", false, false,
       [&](const fs::path& b) { mine(b / "open", 0777); }, "open/cfg/reelwright/registry",
       "open can be written by other users", "chmod go-w 'B/open'"},
      {"a sticky folder another user owns", true, false, [&](const fs::path& b) { theirs(b / "theirs", 01777); },
       "theirs/cfg/reelwright/registry", "theirs belongs to another user (65534)", "sudo chown "},
      {"the folder itself another user's", true, false,
       [&](const fs::path& b) { mine(b / "cfg/reelwright", 0755); theirs(b / "cfg/reelwright/registry", 0700); },
       "cfg/reelwright/registry", "cfg/reelwright/registry belongs to another user (65534)", "sudo chown "},
      {"the folder itself root's", true, false,
       [&](const fs::path& b) { mine(b / "cfg/reelwright", 0755); roots(b / "cfg/reelwright/registry", 0700); },
       "cfg/reelwright/registry", "cfg/reelwright/registry belongs to another user (0)", "sudo chown "},
      {"something that is no folder on the path", false, false,
       [&](const fs::path& b) {
         std::ofstream(b / "file") << "x";
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown((b / "file").c_str(), user, userGroup), 0);
         }
       },
       "file/reelwright/registry", "file is no folder", "mv 'B/file' 'B/file.old'"},
      {"a link another user owns", true, false,
       [&](const fs::path& b) { mine(b / "mine", 0755); link(b / "mine", b / "link", kOther); },
       "link/reelwright/registry", "link belongs to another user (65534)", "sudo chown -h "},
      {"a link of the user's own into a folder everyone may write", false, false,
       [&](const fs::path& b) {
         mine(b / "open/cfg", 0755);
         mine(b / "open", 0777);
         link(b / "open/cfg", b / "link", user);
       },
       "link/reelwright/registry", "open can be written by other users", "chmod go-w 'B/open'"},
      {"a relative link with .. that leads into a folder everyone may write", false, false,
       [&](const fs::path& b) {
         mine(b / "open/cfg", 0755);
         mine(b / "open", 0777);
         mine(b / "mine", 0755);
         link("../open/cfg", b / "mine/link", user);
       },
       "mine/link/reelwright/registry", "open can be written by other users", "chmod go-w 'B/open'"},
      {"above the home folder nothing is checked", false, false,
       [&](const fs::path& b) { mine(b / "open/home/cfg", 0755); mine(b / "open", 0777); },
       "open/home/cfg/reelwright/registry", "", "", "open/home"},
      {"the home folder itself is checked", false, false,
       [&](const fs::path& b) { mine(b / "home/cfg", 0755); mine(b / "home", 0777); }, "home/cfg/reelwright/registry",
       "home can be written by other users", "chmod go-w 'B/home'", "home"},
      {"outside the home folder, up to the root", false, false,
       [&](const fs::path& b) { mine(b / "open/cfg", 0755); mine(b / "open", 0777); mine(b / "home", 0700); },
       "open/cfg/reelwright/registry", "open can be written by other users", "chmod go-w 'B/open'", "home"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !asRoot) {
      std::printf("skipped without root: %s\n", c.what);
      continue;
    }
    const fs::path base = root / std::to_string(++n);
    roots(base, 0755);
    c.make(base);
    const std::string home = c.home.empty() ? base.string() : (base / c.home).string();
    const std::string settings = (base / c.settings).string();
    // The check, and the message of a process whose settings folder that is, as the row's user.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      if (asRoot && (::setgroups(0, nullptr) != 0 || ::setresgid(userGroup, userGroup, userGroup) != 0 ||
                     ::setresuid(user, user, user) != 0)) {
        ::_exit(2);
      }
      const bool alone = c.groupAlone;
      std::string said = SettingsFolderFault(settings, home, [&](gid_t) { return alone; });
      ::setenv("SUITE_REGISTRY_DIR", settings.c_str(), 1);
      ::setenv("HOME", home.c_str(), 1);
      said += '\n' + (said.empty() ? std::string() : SettingsFolderRefusal());
      const bool written = ::write(pipeFds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
      ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string got = said.substr(0, said.find('\n'));
    const std::string message = said.substr(said.find('\n') + 1);
    const std::string fault = c.fault.empty() ? "" : (base / c.fault).string();
    EXPECT_EQ(got.substr(0, fault.size()), fault) << got;
    EXPECT_EQ(got.empty(), fault.empty()) << got;
    if (!fault.empty()) {
      std::string mend = c.mend;
      for (size_t at; (at = mend.find("'B/")) != std::string::npos;) mend.replace(at + 1, 1, base.string());
      EXPECT_NE(message.find("The settings folder " + settings + " is not used: " + fault), std::string::npos)
          << message;
      EXPECT_NE(message.find("To mend it, run: " + mend), std::string::npos) << message;
    }
  }
  fs::remove_all(root);
}

}  // namespace
