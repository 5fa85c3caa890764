#pragma once
// The user's settings folder: the folder of the registry's hives (and with them every program's
// settings) and of the programs' single-instance locks. One rule for both, so that every process
// of a user finds the same folder, whatever else its environment holds.
#include <string>

struct passwd;

// The rule, from its inputs: registryDir ($SUITE_REGISTRY_DIR, which tests set) when it is set and
// not empty; else configHome ($XDG_CONFIG_HOME) + "/reelwright/registry" when it is an absolute
// path; else home + "/.config/reelwright/registry", home being $HOME when it is an absolute path,
// else the home folder of the user's passwd entry (user; nullptr when there is none) when it has
// one that is an absolute path. "" when no home folder can be had: there is no settings folder
// then, and callers make none (never one at the root or in the current folder). No trailing "/".
std::string SettingsFolderFrom(const char* registryDir, const char* configHome, const char* home,
                               const passwd* user);

// The rule for this process: its environment and the passwd entry of its real user.
std::string SettingsFolder();
