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

// Why folder (a relative one: from the current folder) is no folder to keep settings and locks
// in, "" when it is: checked as a careful tool checks a key file, so that no other user can move
// the folder away or put one of their own in its place. Every folder on the path, up to and
// including home when the path lies inside it (else up to the root), must be owned by this user or
// root and writable by no group or other user unless it is sticky (as /tmp); the folder itself,
// where it exists, must be this user's own and writable by no one else. The path is checked as
// given (a link on it must belong to this user or root) and as it resolves. Parts not made yet are
// not checked (they are made 0700; callers check again once they made them).
std::string SettingsFolderFault(const std::string& folder, const std::string& home);

// The rule for this process: its environment and the passwd entry of its real user; "" (no
// settings folder) when SettingsFolderFault finds the folder unsafe, which is then said once on
// standard error.
std::string SettingsFolder();
