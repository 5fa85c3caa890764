#pragma once
// The folders a settings folder can sit below, for the tests of the settings and of the instance
// locks: one another user owns, or anyone may write without the sticky bit, lets that user move
// the settings folder away or put their own in its place, so it is not used; a sticky one (as
// /tmp) or one of the user's own is fine.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace fixtures {

struct SettingsParent {
  const char* what;
  mode_t mode;
  bool otherOwner;
  bool usable;  // the settings folder below it is used
};

inline constexpr SettingsParent kSettingsParents[] = {
    {"another user's parent", 0755, true, false},
    {"a parent anyone may write", 0777, false, false},
    {"a sticky parent anyone may write", 01777, false, true},
    {"a parent of the user's own", 0755, false, true},
};

// Whether this process can make the case (only root gives a folder away).
inline bool CanMake(const SettingsParent& c) { return !c.otherOwner || ::geteuid() == 0; }

// Gives `folder` the case's mode and owner while it lives, and the user's own 0755 after.
class SettingsParentMade {
 public:
  SettingsParentMade(std::string folder, const SettingsParent& c) : folder_(std::move(folder)), c_(c) {
    made_ = ::chmod(folder_.c_str(), c.mode) == 0 && (!c.otherOwner || ::chown(folder_.c_str(), 65534, 65534) == 0);
  }
  ~SettingsParentMade() {
    ::chmod(folder_.c_str(), 0755);
    if (c_.otherOwner) (void)::chown(folder_.c_str(), ::geteuid(), ::getegid());
  }
  SettingsParentMade(const SettingsParentMade&) = delete;
  SettingsParentMade& operator=(const SettingsParentMade&) = delete;
  bool Made() const { return made_; }

 private:
  std::string folder_;
  SettingsParent c_;
  bool made_ = false;
};

}  // namespace fixtures
