#include "shell/instance.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/error.h"
#include "core/settings_folder.h"
#include "userfolder.h"

namespace {

// The folder of the locks: the user's settings folder, the one folder that every process of the
// user reaches whatever its environment (a terminal without a runtime folder, a desktop session),
// and one that only this user can write, so that no other user can take a lock's name away (or
// swap the file under a held lock). 76 when it cannot be had; SettingsFolder checks the folders
// above it, again once the missing ones are made (a name someone else made first is refused).
std::string LockFolder() {
  const std::string settings = SettingsFolder();
  if (settings.empty() || !shell_detail::MakeOwnFolders(settings) || SettingsFolder() != settings ||
      !shell_detail::IsClosedOwnFolder(settings)) {
    Raise(vbErrPathNotFound);
  }
  return settings + "/";
}

// Opens the lock file (created when absent, never through a link; only a regular file of this
// user counts). -1 when it cannot be opened.
int OpenLock(const std::string& programName) {
  int fd = -1;
  try {
    fd = ::open((LockFolder() + programName + ".instance").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                0600);
  } catch (const VBError&) {
    return -1;
  }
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
