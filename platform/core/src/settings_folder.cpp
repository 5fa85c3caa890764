#include "core/settings_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/unique_fd.h"

namespace {

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The parts of path, without empty and "." ones; ".." is kept as a name.
std::deque<std::string> Parts(const std::string& path) {
  std::deque<std::string> parts;
  size_t at = 0;
  while (at < path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = end + 1;
  }
  return parts;
}

// The path without repeated or trailing "/" and without "." parts; ".." is kept as a name.
std::string Tidy(const std::string& path) {
  std::string out;
  for (const std::string& part : Parts(path)) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool Inside(const std::string& path, const std::string& folder) {
  return folder == "/" || path == folder || path.rfind(folder + "/", 0) == 0;
}

// The path as a shell word.
std::string ShellWord(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Calls lookup(buffer, size) with a buffer that grows while the answer is ERANGE.
template <class Lookup>
void WithBuffer(std::vector<char>& buffer, Lookup lookup) {
  if (buffer.empty()) buffer.resize(16384);
  while (lookup(buffer.data(), buffer.size()) == ERANGE && buffer.size() < (1u << 22)) buffer.resize(buffer.size() * 2);
}

// This user's passwd entry (by the effective user id): its name, primary group and home folder.
struct Account {
  bool found = false;
  std::string name, home;
  gid_t group = 0;
};

Account ThisAccount() {
  Account a;
  passwd entry{};
  passwd* user = nullptr;
  std::vector<char> buffer;
  WithBuffer(buffer, [&](char* b, size_t n) { return ::getpwuid_r(::geteuid(), &entry, b, n, &user); });
  if (user == nullptr) return a;
  a.found = true;
  a.name = user->pw_name != nullptr ? user->pw_name : "";
  a.home = user->pw_dir != nullptr ? user->pw_dir : "";
  a.group = user->pw_gid;
  return a;
}

// The entry of the real user, whose home folder stands in for a missing $HOME. Asked once.
const std::string& EntryHome() {
  static const std::string* home = [] {
    passwd entry{};
    passwd* user = nullptr;
    std::vector<char> buffer;
    WithBuffer(buffer, [&](char* b, size_t n) { return ::getpwuid_r(::getuid(), &entry, b, n, &user); });
    return new std::string(user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "");
  }();
  return *home;
}

// What is wrong with one part of the path, and the command that mends it ("" when none is known).
struct Fault {
  std::string what;
  std::string mend;
  bool empty() const { return what.empty(); }
};

Fault CannotExamine(const std::string& path, int error) {
  return {path + " cannot be examined: " + std::strerror(error), ""};
}

// One entry on the path, as it stands (a link is not followed). isFolder: the settings folder itself.
Fault EntryFault(const std::string& path, const struct stat& st, bool isFolder,
                 const std::function<bool(gid_t)>& usersGroup) {
  if (st.st_uid != ::geteuid() && (st.st_uid != 0 || isFolder)) {
    const Account me = ThisAccount();
    return {path + " belongs to another user (" + std::to_string(st.st_uid) + ")",
            std::string("sudo chown ") + (S_ISLNK(st.st_mode) ? "-h " : "") +
                (me.name.empty() ? std::to_string(::geteuid()) : me.name) + " " + ShellWord(path)};
  }
  if (S_ISLNK(st.st_mode)) return {};  // what it leads to is checked where it leads
  if (!S_ISDIR(st.st_mode)) return {path + " is no folder", "mv " + ShellWord(path) + " " + ShellWord(path + ".old")};
  if ((st.st_mode & S_ISVTX) != 0 && !isFolder) return {};  // as /tmp: no one removes another's names
  if ((st.st_mode & S_IWOTH) != 0) return {path + " can be written by other users", "chmod go-w " + ShellWord(path)};
  if ((st.st_mode & S_IWGRP) != 0 && !usersGroup(st.st_gid)) {
    return {path + " can be written by its group", "chmod g-w " + ShellWord(path)};
  }
  return {};
}

using Fd = UniqueFd;

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxLinks = 40;

// The folder opened part by part from the start (the home folder when it lies inside it, else the
// root), each part from the one above without following links and checked on what was opened.
struct FolderWalk {
  int fd = -1;  // the folder; -1 when refused, not made yet (make false) or not to be made
  Fault fault;
};

FolderWalk OpenChecked(const std::string& folder, const std::string& home, const std::function<bool(gid_t)>& usersGroup,
                 bool make) {
  FolderWalk out;
  struct stat st {};
  // The home folder: nothing above it is checked. A link at its name must be the user's or root's.
  Fd homeFd;
  std::string realHome;
  if (home != "/" && Inside(folder, home) && ::lstat(home.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      if (Fault f = EntryFault(home, st, false, usersGroup); !f.empty()) return {-1, f};
    }
    homeFd.Reset(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (homeFd.Get() < 0 || ::fstat(homeFd.Get(), &st) != 0) return {-1, CannotExamine(home, errno)};
    char real[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(homeFd.Get());
    const ssize_t n = ::readlink(self.c_str(), real, sizeof real - 1);
    realHome = n > 0 && real[0] == '/' ? std::string(real, static_cast<size_t>(n)) : home;
    if (Fault f = EntryFault(realHome, st, false, usersGroup); !f.empty()) return {-1, f};
  }

  Fd at;
  std::string atPath;
  std::deque<std::string> rest;
  // Goes on from the start with path (absolute, tidy) and then the parts in tail.
  const auto restart = [&](const std::string& path, std::deque<std::string> tail) -> bool {
    if (homeFd.Get() >= 0 && Inside(path, realHome)) {
      at.Reset(::fcntl(homeFd.Get(), F_DUPFD_CLOEXEC, 0));
      atPath = realHome;
      rest = Parts(path.substr(realHome.size()));
    } else {
      at.Reset(::open("/", kOpenFolder));
      atPath = "/";
      rest = Parts(path);
      if (at.Get() < 0 || ::fstat(at.Get(), &st) != 0) {
        out.fault = CannotExamine("/", errno);
        return false;
      }
      out.fault = EntryFault("/", st, rest.empty() && tail.empty(), usersGroup);
    }
    rest.insert(rest.end(), tail.begin(), tail.end());
    if (at.Get() < 0 && out.fault.empty()) out.fault = CannotExamine(atPath, errno);
    return out.fault.empty();
  };
  if (!restart(folder, {})) return out;

  int links = 0;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == "..") {
      if (!restart(Parent(atPath), rest)) return out;
      continue;
    }
    const std::string path = Join(atPath, name);
    Fd next(::openat(at.Get(), name.c_str(), kOpenFolder));
    if (next.Get() < 0 && errno == ENOENT && make) {
      if (::mkdirat(at.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) return out;  // cannot be made
      next.Reset(::openat(at.Get(), name.c_str(), kOpenFolder));
    }
    if (next.Get() < 0) {
      const int error = errno;
      if (error == ENOENT) return out;  // not made yet: nothing below it to check
      // A link, no folder or a folder closed to the user: looked at as it stands, never followed.
      Fd entry(::openat(at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (entry.Get() < 0 || ::fstat(entry.Get(), &st) != 0) return {-1, CannotExamine(path, errno)};
      if (Fault f = EntryFault(path, st, rest.empty(), usersGroup); !f.empty()) return {-1, f};
      if (!S_ISLNK(st.st_mode)) return {-1, CannotExamine(path, error)};
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(entry.Get(), "", target, sizeof target);
      if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return {-1, CannotExamine(path, errno)};
      if (++links > kMaxLinks) return {-1, CannotExamine(path, ELOOP)};
      const std::string to(target, static_cast<size_t>(n));
      if (!restart(Tidy(to[0] == '/' ? to : atPath + "/" + to), rest)) return out;
      continue;
    }
    if (::fstat(next.Get(), &st) != 0) return {-1, CannotExamine(path, errno)};
    if (Fault f = EntryFault(path, st, rest.empty(), usersGroup); !f.empty()) return {-1, f};
    at.Reset(next.Release());
    atPath = path;
  }
  // The folder itself (the start, when the folder is the home folder or the root).
  if (::fstat(at.Get(), &st) != 0) return {-1, CannotExamine(atPath, errno)};
  if (Fault f = EntryFault(atPath, st, true, usersGroup); !f.empty()) return {-1, f};
  out.fd = at.Release();
  return out;
}

// folder as an absolute, tidy path (a relative one from the current folder); "" when the current
// folder cannot be had.
std::string AbsoluteFolder(const std::string& folder) {
  if (!folder.empty() && folder[0] == '/') return Tidy(folder);
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return {};
  return Tidy(std::string(here) + "/" + folder);
}

std::string Refusal(const std::string& folder, const Fault& fault) {
  std::string message = "The settings folder " + folder + " is not used: " + fault.what +
                        ", so another user could move it away or put their own in its place. No settings are "
                        "read or kept, no registered component is found, and no program counts as running.";
  if (!fault.mend.empty()) message += "\nTo mend it, run: " + fault.mend;
  return message;
}

// What this process found for one settings folder.
struct Verdict {
  std::shared_ptr<const OpenedFolder> opened;
  std::string refusal;
};

// The verdict for this process's settings folder: found once per folder (and home), kept for the
// process; a folder removed since it was opened is opened anew.
Verdict CurrentVerdict() {
  const char* registryDir = std::getenv("SUITE_REGISTRY_DIR");
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string folder = SettingsFolderFrom(registryDir, configHome, home, nullptr);
  std::string homeFolder = Absolute(home) ? home : "";
  if (folder.empty() || homeFolder.empty()) {
    // Only now the user database (a look-up that may reach a directory service).
    const std::string& entryHome = EntryHome();
    passwd user{};
    user.pw_dir = const_cast<char*>(entryHome.c_str());
    if (folder.empty()) folder = SettingsFolderFrom(registryDir, configHome, home, &user);
    if (homeFolder.empty() && Absolute(entryHome.c_str())) homeFolder = entryHome;
  }
  if (folder.empty()) return {};
  static std::mutex mutex;
  static auto* verdicts = new std::map<std::string, Verdict>;  // lives as long as the process
  const std::lock_guard<std::mutex> hold(mutex);
  const std::string key = folder + '\0' + homeFolder;
  const auto removed = [](const Verdict& v) {
    struct stat st {};
    return v.opened && (::fstat(v.opened->fd, &st) != 0 || st.st_nlink == 0);
  };
  if (auto known = verdicts->find(key); known != verdicts->end() && !removed(known->second)) return known->second;
  std::erase_if(*verdicts, [&](const auto& entry) { return removed(entry.second); });
  Verdict verdict;
  const std::string absolute = AbsoluteFolder(folder);
  FolderWalk walk = absolute.empty() ? FolderWalk{-1, CannotExamine("the current folder", errno)}
                               : OpenChecked(absolute, homeFolder.empty() ? "/" : Tidy(homeFolder),
                                             GroupIsTheUsersAlone, true);
  if (!walk.fault.empty()) {
    verdict.refusal = Refusal(folder, walk.fault);
    std::fprintf(stderr, "%s\n", verdict.refusal.c_str());
  } else if (walk.fd >= 0) {
    verdict.opened = std::make_shared<const OpenedFolder>(folder, walk.fd);
  }
  return (*verdicts)[key] = verdict;
}

}  // namespace

OpenedFolder::~OpenedFolder() {
  if (fd >= 0) ::close(fd);
}

bool GroupIsTheUsersAlone(gid_t gid) {
  static std::mutex mutex;
  static auto* answers = new std::map<gid_t, bool>;          // lives as long as the process
  static std::set<gid_t>* othersPrimary = nullptr;            // other accounts' primary groups
  const std::lock_guard<std::mutex> hold(mutex);
  if (auto known = answers->find(gid); known != answers->end()) return known->second;
  const Account me = ThisAccount();
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer;
  WithBuffer(buffer, [&](char* b, size_t n) { return ::getgrgid_r(gid, &entry, b, n, &found); });
  bool alone = me.found && found != nullptr;
  bool member = me.found && me.group == gid;
  for (char** name = alone ? found->gr_mem : nullptr; name != nullptr && *name != nullptr; ++name) {
    if (me.name == *name) {
      member = true;
    } else {
      alone = false;
    }
  }
  if (alone && member) {
    if (othersPrimary == nullptr) {
      othersPrimary = new std::set<gid_t>;
      ::setpwent();
      passwd account{};
      passwd* next = nullptr;
      std::vector<char> accountBuffer(16384);
      while (true) {
        const int error = ::getpwent_r(&account, accountBuffer.data(), accountBuffer.size(), &next);
        if (error == ERANGE && accountBuffer.size() < (1u << 22)) {
          accountBuffer.resize(accountBuffer.size() * 2);
          continue;
        }
        if (error != 0 || next == nullptr) break;
        if (next->pw_uid != ::geteuid()) othersPrimary->insert(next->pw_gid);
      }
      ::endpwent();
    }
    alone = othersPrimary->count(gid) == 0;
  }
  return (*answers)[gid] = alone && member;
}

std::string SettingsFolderFault(const std::string& folder, const std::string& home,
                                const std::function<bool(gid_t)>& usersGroup) {
  const std::string absolute = AbsoluteFolder(folder);
  if (absolute.empty()) return "the current folder cannot be examined";
  FolderWalk walk = OpenChecked(absolute, home.empty() ? "/" : Tidy(home), usersGroup, false);
  if (walk.fd >= 0) ::close(walk.fd);
  return walk.fault.what;
}

std::string SettingsFolderFrom(const char* registryDir, const char* configHome, const char* home,
                               const passwd* user) {
  if (registryDir != nullptr && *registryDir != '\0') return registryDir;
  if (Absolute(configHome)) return std::string(configHome) + "/reelwright/registry";
  if (!Absolute(home)) home = user != nullptr && Absolute(user->pw_dir) ? user->pw_dir : nullptr;
  if (home == nullptr) return {};
  return std::string(home) + "/.config/reelwright/registry";
}

std::shared_ptr<const OpenedFolder> OpenSettingsFolder() { return CurrentVerdict().opened; }

std::string SettingsFolder() {
  const auto opened = OpenSettingsFolder();
  return opened ? opened->path : std::string();
}

std::string SettingsFolderRefusal() { return CurrentVerdict().refusal; }
