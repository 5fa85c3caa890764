#include "core/settings_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace {

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The path without repeated or trailing "/" and without "." parts; ".." is kept as a name.
std::string Tidy(const std::string& path) {
  std::string out;
  size_t at = 0;
  while (at < path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".") out += "/" + part;
    at = end + 1;
  }
  return out.empty() ? "/" : out;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What is wrong with one entry of the path ("" when nothing). follow: the resolved path (stat),
// else the path as given (lstat, where a link only needs a trusted owner).
std::string EntryFault(const std::string& path, bool isFolder, bool follow) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
    // Made later, 0700, inside a folder checked here (a file above it is found there).
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return path + " cannot be examined: " + std::strerror(errno);
  }
  const uid_t me = ::geteuid();
  if (st.st_uid != me && (st.st_uid != 0 || isFolder)) {
    return path + " belongs to another user (" + std::to_string(st.st_uid) + ")";
  }
  if (S_ISLNK(st.st_mode)) return {};  // its target is checked on the resolved path
  if (!S_ISDIR(st.st_mode)) return path + " is no folder";
  const bool sticky = (st.st_mode & S_ISVTX) != 0 && !isFolder;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
    return path + " can be written by " + ((st.st_mode & S_IWOTH) != 0 ? "other users" : "its group");
  }
  return {};
}

// The folder, then each folder above it up to home (when inside it) or the root.
std::string PathFault(const std::string& folder, const std::string& home, bool follow) {
  const bool insideHome = home != "/" && (folder == home || folder.rfind(home + "/", 0) == 0);
  for (std::string at = folder;; at = Parent(at)) {
    if (std::string fault = EntryFault(at, at == folder, follow); !fault.empty()) return fault;
    if ((insideHome && at == home) || at == "/") return {};
  }
}

// The resolved path of the deepest part of path that exists.
std::string Resolved(const std::string& path) {
  std::string missing;
  for (std::string at = path;; at = Parent(at)) {
    char buffer[PATH_MAX];
    if (::realpath(at.c_str(), buffer) != nullptr) {
      const std::string real = buffer;
      return Tidy(real + missing);
    }
    if (at == "/") return path;
    missing = at.substr(at.rfind('/')) + missing;
  }
}

}  // namespace

std::string SettingsFolderFault(const std::string& folder, const std::string& home) {
  std::string absolute = folder;
  if (absolute.empty() || absolute[0] != '/') {  // a tests' folder named from the current one
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return "the current folder cannot be examined";
    absolute = std::string(here) + "/" + absolute;
  }
  const std::string given = Tidy(absolute), givenHome = home.empty() ? "/" : Tidy(home);
  if (std::string fault = PathFault(given, givenHome, false); !fault.empty()) return fault;
  return PathFault(Resolved(given), Resolved(givenHome), true);
}

std::string SettingsFolderFrom(const char* registryDir, const char* configHome, const char* home,
                               const passwd* user) {
  if (registryDir != nullptr && *registryDir != '\0') return registryDir;
  if (Absolute(configHome)) return std::string(configHome) + "/reelwright/registry";
  if (!Absolute(home)) home = user != nullptr && Absolute(user->pw_dir) ? user->pw_dir : nullptr;
  if (home == nullptr) return {};
  return std::string(home) + "/.config/reelwright/registry";
}

std::string SettingsFolder() {
  const char* registryDir = std::getenv("SUITE_REGISTRY_DIR");
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string folder = SettingsFolderFrom(registryDir, configHome, home, nullptr);
  std::string homeFolder = Absolute(home) ? home : "";
  if (folder.empty() || homeFolder.empty()) {
    // Only now the user database (a look-up that may reach a directory service).
    passwd entry{};
    passwd* user = nullptr;
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &user) == ERANGE &&
           buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
    }
    if (folder.empty()) folder = SettingsFolderFrom(registryDir, configHome, home, user);
    if (homeFolder.empty() && user != nullptr && Absolute(user->pw_dir)) homeFolder = user->pw_dir;
  }
  if (folder.empty()) return {};
  const std::string fault = SettingsFolderFault(folder, homeFolder);
  if (fault.empty()) return folder;
  static std::mutex mutex;
  static std::set<std::string>* told = new std::set<std::string>;  // lives as long as the process
  std::lock_guard<std::mutex> hold(mutex);
  if (told->insert(folder + "\n" + fault).second) {
    std::fprintf(stderr,
                 "The settings folder %s is not used: %s, so another user could move it away or put their "
                 "own in its place. No settings are read or kept, and no program counts as running.\n",
                 folder.c_str(), fault.c_str());
  }
  return {};
}
