#include "core/settings_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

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
  if (!folder.empty()) return folder;
  // Only now the user database (a look-up that may reach a directory service).
  passwd entry{};
  passwd* user = nullptr;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &user) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return SettingsFolderFrom(registryDir, configHome, home, user);
}
