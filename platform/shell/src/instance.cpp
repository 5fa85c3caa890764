#include "shell/instance.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/settings_folder.h"

namespace {

// Opens the lock file in the user's settings folder (created when absent, never through a link;
// only a regular file of this user counts): the one folder that every process of the user reaches
// whatever its environment (a terminal without a runtime folder, a desktop session), and one that
// only this user can write, so that no other user can take a lock's name away (or swap the file
// under a held lock). The file is opened relative to the folder core opened and checked, so a link
// put on the folder's path meanwhile is never followed. -1 without a settings folder.
int OpenLock(const std::string& programName) {
  const auto folder = OpenSettingsFolder();
  if (!folder) return -1;
  const int fd = ::openat(folder->fd, (programName + ".instance").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          0600);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Tries the lock: true when taken (fd then holds it), false when someone else holds it.
bool TryLock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool AnotherInstanceRuns(const std::string& programName) {
  static std::mutex mutex;
  static std::map<std::string, bool> answers;
  std::lock_guard<std::mutex> hold(mutex);
  auto known = answers.find(programName);
  if (known != answers.end()) return known->second;
  bool another = false;
  int fd = OpenLock(programName);
  if (fd >= 0) {
    if (TryLock(fd)) {
      // Kept open, and so locked, until the process ends.
    } else {
      another = errno == EWOULDBLOCK;
      ::close(fd);
    }
  }
  answers[programName] = another;
  return another;
}

bool ProgramRuns(const std::string& programName) {
  int fd = OpenLock(programName);
  if (fd < 0) return false;
  bool free = TryLock(fd);
  bool held = !free && errno == EWOULDBLOCK;
  ::close(fd);  // drops the lock when it was taken here
  return held;
}
