// The settings store: defaults, empty values, errors for bad names, deletion, listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/error.h"
#include "registry/settings.h"
#include "registry_fixture.h"
#include "settings_parents.h"

namespace {

class Settings : public RegistryFolder {};

// Runs call and returns the Number() of the VBError it throws, or 0 when it returns normally; any
// other exception passes through to the test.
int32_t ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const VBError& e) {
    return e.Number();
  }
  return 0;
}

// The default comes back only for a missing value: a stored "" reads as "" before and after the
// hive is reloaded from disk.
TEST_F(Settings, AnEmptyStoredValueIsNotTheDefault) {
  EXPECT_EQ(GetSetting("App", "Init", "Missing", "fallback"), "fallback");
  EXPECT_EQ(GetSetting("App", "Init", "Missing"), "");
  SaveSetting("App", "Init", "Empty", "");
  EXPECT_EQ(GetSetting("App", "Init", "Empty", "fallback"), "");
  SaveSetting("App", "Init", "Word", "TRUE");
  // Application, section and key names match whatever their letter case: "app", "INIT", "word"
  // find the value saved as "App", "Init", "Word".
  EXPECT_EQ(GetSetting("app", "INIT", "word", "x"), "TRUE");
  ReopenFromDisk();
  EXPECT_EQ(GetSetting("App", "Init", "Empty", "fallback"), "");
  // The same value read straight from the registry shows where SaveSetting put it: the section
  // becomes a key under HKEY_CURRENT_USER\Software\VB and VBA Program Settings\App.
  EXPECT_EQ(registry::ReadString(HKEY_CURRENT_USER, "Software\\VB and VBA Program Settings\\App\\Init", "Word"),
            "TRUE")
      << "settings live where the runtime keeps them";
}

TEST_F(Settings, KeyNamesMayHoldSeparatorsSectionsMayNest) {
  // Separators in a key name stay part of one value name: GetAllSettings lists exactly one entry
  // for "a\b/c".
  SaveSetting("App", "S", "a\\b/c", "value");
  EXPECT_EQ(GetSetting("App", "S", "a\\b/c"), "value");
  EXPECT_EQ(GetAllSettings("App", "S").size(), 1u);
  // A backslash in the section, by contrast, makes nested keys: "Outer\Inner" is read back at
  // ...\App\Outer\Inner.
  SaveSetting("App", "Outer\\Inner", "k", "nested");
  EXPECT_EQ(registry::ReadString(HKEY_CURRENT_USER, "Software\\VB and VBA Program Settings\\App\\Outer\\Inner", "k"),
            "nested");
}

TEST_F(Settings, ValuesOfOtherTypesReadAsTheDefault) {
  // A DWORD written at the settings path is not turned into text: GetSetting gives the default
  // "def", not "7".
  ASSERT_TRUE(registry::WriteDword(HKEY_CURRENT_USER, "Software\\VB and VBA Program Settings\\App\\S", "n", 7));
  EXPECT_EQ(GetSetting("App", "S", "n", "def"), "def");
}

TEST_F(Settings, EmptyNamesRaiseInvalidProcedureCall) {
  SaveSetting("App", "S", "k", "v");
  // Each row must raise vbErrInvalidProcedureCall; besides empty names, deleting a key or a
  // section that does not exist fails the same way.
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"get, no app", [] { GetSetting("", "S", "k"); }},
      {"get, no section", [] { GetSetting("App", "", "k"); }},
      {"get, no key", [] { GetSetting("App", "S", ""); }},
      {"save, no app", [] { SaveSetting("", "S", "k", "v"); }},
      {"save, no section", [] { SaveSetting("App", "", "k", "v"); }},
      {"save, no key", [] { SaveSetting("App", "S", "", "v"); }},
      {"delete, no app", [] { DeleteSetting("", "S", "k"); }},
      {"delete, no section", [] { DeleteSetting("App", "", "k"); }},
      {"delete, no key", [] { DeleteSetting("App", "S", std::string()); }},
      {"list, no app", [] { GetAllSettings("", "S"); }},
      {"list, no section", [] { GetAllSettings("App", ""); }},
      {"delete a key that is not there", [] { DeleteSetting("App", "S", std::string("nothing")); }},
      {"delete a section that is not there", [] { DeleteSetting("App", "Nothing"); }},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorNumberOf(c.call), vbErrInvalidProcedureCall) << c.what;
  // None of the failing calls touched the value saved before the rows ran.
  EXPECT_EQ(GetSetting("App", "S", "k"), "v") << "nothing was lost on the way";
}

TEST_F(Settings, DeleteRemovesOneKeyOrTheWholeSection) {
  SaveSetting("App", "S", "a", "1");
  SaveSetting("App", "S", "b", "2");
  SaveSetting("App", "Other", "c", "3");
  // "A" deletes the key saved as "a", again ignoring case, and leaves "b" and the other section
  // alone.
  DeleteSetting("App", "S", std::string("A"));
  EXPECT_EQ(GetSetting("App", "S", "a", "gone"), "gone");
  EXPECT_EQ(GetSetting("App", "S", "b"), "2");
  DeleteSetting("App", "S");
  EXPECT_EQ(GetSetting("App", "S", "b", "gone"), "gone");
  EXPECT_TRUE(GetAllSettings("App", "S").empty());
  EXPECT_EQ(GetSetting("App", "Other", "c"), "3");
}

// GetAllSettings keeps the order in which keys were first saved, not sorted order. Saving "ZULU"
// replaces Zulu's value in place and keeps the spelling "Zulu". The value with a line break, "="
// and quotes must survive the round trip through the hive file (checked again after
// ReopenFromDisk).
TEST_F(Settings, AllSettingsComeInStoredOrder) {
  SaveSetting("App", "S", "Zulu", "z");
  SaveSetting("App", "S", "Alpha", "");
  SaveSetting("App", "S", "Mike", "m\nwith a line break = and \"quotes\"");
  SaveSetting("App", "S", "ZULU", "z2");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  Pairs expected{{"Zulu", "z2"}, {"Alpha", ""}, {"Mike", "m\nwith a line break = and \"quotes\""}};
  EXPECT_EQ(GetAllSettings("App", "S"), expected);
  ReopenFromDisk();
  EXPECT_EQ(GetAllSettings("App", "S"), expected);
  EXPECT_TRUE(GetAllSettings("App", "Absent").empty());
}

// The settings under $XDG_CONFIG_HOME, in a folder whose parent another user owns or anyone may
// write (not sticky): that user could move the folder away or put their own there (registrations
// of their libraries included), so it is not used, and the user is told why on standard error; the
// settings written before the parent changed (by another process: a process checks its settings
// folder once, when it first uses it) are neither read nor overwritten. A sticky parent (as /tmp)
// and a parent of the user's own are fine. The owner row needs root (as the tests in CI run).
TEST_F(Settings, AFolderAnotherUserCouldReplaceIsNotUsed) {
  // SUITE_REGISTRY_DIR is saved and cleared so that the settings folder is taken from
  // XDG_CONFIG_HOME below; it is set back at the end.
  const char* suiteFolder = std::getenv("SUITE_REGISTRY_DIR");
  const std::string suite = suiteFolder ? suiteFolder : "";
  unsetenv("SUITE_REGISTRY_DIR");
  int n = 0;
  for (const auto& c : fixtures::kSettingsParents) {
    SCOPED_TRACE(c.what);
    // Rows this process cannot set up (the other-owner row without root) are skipped.
    if (!fixtures::CanMake(c)) continue;
    const std::filesystem::path parent = folder_ / ("parent" + std::to_string(++n));
    const std::filesystem::path config = parent / "cfg";
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The hive is written by a separate process before the parent changes. This process checks its
    // settings folder only on first use, so it must meet the parent already in its final state.
    ASSERT_EQ(std::system((std::string(SETTING_WRITER_PATH) + " App Init Word 1").c_str()), 0);
    const std::filesystem::path hive = config / "reelwright/registry/HKEY_CURRENT_USER.reg";
    const std::string before = ReadFile(hive);
    ASSERT_NE(before.find("value 0"), std::string::npos);
    // From here on the parent has the owner or mode of this row.
    const fixtures::SettingsParentMade made(parent.string(), c);
    ASSERT_TRUE(made.Made());
    ::testing::internal::CaptureStderr();
    const std::string read = GetSetting("App", "Init", "Word0", "default");
    const int32_t saveError = ErrorNumberOf([] { SaveSetting("App", "Init", "Word0", "after"); });
    const std::string told = ::testing::internal::GetCapturedStderr();
    // A usable parent reads the earlier value, saves without error and prints nothing. Otherwise
    // the read gives the default, the save raises, the hive keeps its bytes and the message names
    // the folder and the reason.
    if (c.usable) {
      EXPECT_EQ(read, "value 0");
      EXPECT_EQ(saveError, 0);
      EXPECT_EQ(told, "");
    } else {
      EXPECT_EQ(read, "default");
      EXPECT_NE(saveError, 0);
      EXPECT_EQ(ReadFile(hive), before);
      EXPECT_NE(told.find("The settings folder " + (config / "reelwright/registry").string() + " is not used: " +
                          parent.string() + (c.otherOwner ? " belongs to another user" : " can be written by other users")),
                std::string::npos)
          << told;
    }
  }
  unsetenv("XDG_CONFIG_HOME");
  setenv("SUITE_REGISTRY_DIR", suite.c_str(), 1);
}

}  // namespace
