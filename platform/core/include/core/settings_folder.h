#pragma once
// The user's settings folder: the folder of the registry's hives (and with them every program's
// settings) and of the programs' single-instance locks. One rule for both, so that every process
// of a user finds the same folder, whatever else its environment holds.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

struct passwd;

// The rule, from its inputs: registryDir ($SUITE_REGISTRY_DIR, which tests set) when it is set and
// not empty; else configHome ($XDG_CONFIG_HOME) + "/reelwright/registry" when it is an absolute
// path; else home + "/.config/reelwright/registry", home being $HOME when it is an absolute path,
// else the home folder of the user's passwd entry (user; nullptr when there is none) when it has
// one that is an absolute path. "" when no home folder can be had: there is no settings folder
// then, and callers make none (never one at the root or in the current folder). No trailing "/".
std::string SettingsFolderFrom(const char* registryDir, const char* configHome, const char* home,
                               const passwd* user);

// Whether the group gid has no member but this user: its member list names no one else, no other
// account has it as its primary group, and the user is in it. Asked of the user database once
// per process and group.
bool GroupIsTheUsersAlone(gid_t gid);

// Why folder (a relative one: from the current folder) is no folder to keep settings and locks
// in, "" when it is: checked as a careful tool checks a key file, so that no other user can move
// the folder away or put one of their own in its place. Every folder on the path, up to and
// including home when the path lies inside it (else up to the root), must be owned by this user or
// root and writable by no group or other user unless it is sticky (as /tmp); the folder itself,
// where it exists, must be this user's own and writable by no one else. A group the user is alone
// in (usersGroup) may write any of them. Each part is opened from the one above without following
// links; a link on the path must belong to this user or root and is followed by reading it, and
// what it leads to is checked the same way. Parts not made yet are not checked.
std::string SettingsFolderFault(const std::string& folder, const std::string& home,
                                const std::function<bool(gid_t)>& usersGroup = GroupIsTheUsersAlone);

// The settings folder, open: everything in it is made, read, written and locked relative to fd,
// so that a link put on its path after the check is never followed.
struct OpenedFolder {
  std::string path;
  int fd = -1;
  OpenedFolder(std::string folder, int descriptor) : path(std::move(folder)), fd(descriptor) {}
  ~OpenedFolder();
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;
};

// The rule for this process (its environment and the passwd entry of its real user), the folder
// made (0700 each missing part) and opened as SettingsFolderFault checks it. Checked once per
// process and folder: the answer is kept, and the folder opened anew only when it was removed.
// nullptr when there is no settings folder, when it cannot be made, or when it is refused, which
// is then said once on standard error (SettingsFolderRefusal's message).
std::shared_ptr<const OpenedFolder> OpenSettingsFolder();

// OpenSettingsFolder()'s path, "" when it gives none.
std::string SettingsFolder();

// Why this process's settings folder is refused, for the user: the folder, the reason and the
// command that mends it. "" when it is not refused (accepted, or there is none).
std::string SettingsFolderRefusal();
