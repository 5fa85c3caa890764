// The rule that finds the user's settings folder, from every mix of its inputs: the environment's
// folders and the user's passwd entry, with or without a home folder.
#include <gtest/gtest.h>

#include <pwd.h>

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

}  // namespace
