/*
 * Runs the build's programs as child processes for the exit tests and judges how each run ended.
 * Scratch and BinDir locate the folders, and RegisterProgramFolder runs one registration command
 * per library and expects each to exit with status 0. ProgramProcess starts a program with its run
 * folders in its environment and keeps a pidfd, so a test can poll for the end without reaping.
 * DescribeStatus, SanitizerReport and LeftBehind then read the run's wait status, its output and
 * the files it left.
 */
#include "program_run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "fixtures.h"

namespace exits {

namespace fs = std::filesystem;

std::string Scratch(const std::string& sub) {
  // The lambda runs only on the first call, so the variable is read before it is unset; later
  // calls reuse base.
  static const std::string base = [] {
    const std::string b = fixtures::ScratchFolder();
    // Every child started after this point inherits an environment without the variable.
    unsetenv("SUITE_TEST_SCRATCH");
    return b;
  }();
  const std::string folder = base + "/" + sub;
  fs::create_directories(folder);
  return folder;
}

std::string BinDir() {
  const char* d = std::getenv("SUITE_BIN_DIR");
  return d ? d : "";
}

void RegisterProgramFolder(const std::string& registry) {
  fs::create_directories(registry);
  std::vector<std::vector<std::string>> commands;
  for (const auto& e : fs::directory_iterator(BinDir()))
    if (e.path().extension() == ".so") commands.push_back({BinDir() + "/regsvr", "/s", e.path().string()});
  commands.push_back({BinDir() + "/WMEnc", "/regserver"});
  for (const auto& argv : commands) {
    x11test::Child c;
    x11test::Child::Options o;
    o.quiet = true;
    o.env = {"SUITE_REGISTRY_DIR=" + registry, "SUITE_PROGRAM_FOLDER=" + BinDir()};
    std::string error;
    // A command that cannot start adds a failure, and the loop goes on with the remaining
    // commands.
    if (!c.Start(argv, o, &error)) {
      ADD_FAILURE() << error;
      continue;
    }
    const int status = c.Wait();
    // Only a normal exit with status 0 passes; death by a signal fails. The message names the last
    // argument, which is the library path or "/regserver".
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv.back() << " did not register";
  }
}

ProgramProcess::~ProgramProcess() {
  // pidfd_ stays -1 when Start failed or never ran, so only an opened descriptor is closed.
  if (pidfd_ >= 0) close(pidfd_);
}

bool ProgramProcess::Start(const std::string& name, const std::vector<std::string>& args,
                           const x11test::Desktop& desktop, const RunFolders& folders,
                           const std::vector<std::string>& env) {
  x11test::Child::Options o;
  o.outputFile = folders.output;
  o.env = desktop.Environment();
  for (const std::string& e : {"SUITE_REGISTRY_DIR=" + folders.registry, "SUITE_PROGRAM_FOLDER=" + folders.program,
                               "TMPDIR=" + folders.tmp, "XDG_RUNTIME_DIR=" + folders.runtime})
    o.env.push_back(e);
  // The caller's entries come after the desktop's variables and the run folders.
  o.env.insert(o.env.end(), env.begin(), env.end());
  std::vector<std::string> argv = {BinDir() + "/" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string error;
  if (!child_.Start(argv, o, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  pid_ = child_.Pid();
  // The pidfd refers to this one process even if its id is later reused, and it becomes readable
  // once the process ends.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
  return pidfd_ >= 0;
}

bool ProgramProcess::Running() {
  pollfd p{pidfd_, POLLIN, 0};
  // A timeout of 0 makes poll a check that does not wait: 0 ready descriptors means not ended yet.
  // With no pidfd, poll is skipped by the short-circuit and the result is false.
  return pidfd_ >= 0 && poll(&p, 1, 0) == 0;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "wait status " + std::to_string(status);
}

std::string SanitizerReport(const std::string& output) {
  // The first mark of this list that occurs anywhere wins, even if a later mark appears earlier in
  // the output.
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                           "ERROR: UndefinedBehaviorSanitizer", "AddressSanitizer:DEADLYSIGNAL"}) {
    size_t at = output.find(mark);
    if (at == std::string::npos) continue;
    // Backs up to the start of the line holding the mark; a mark on the first line gives offset 0.
    at = output.rfind('\n', at);
    at = at == std::string::npos ? 0 : at + 1;
    std::istringstream lines(output.substr(at));
    std::string line, report;
    for (int n = 0; n < 14 && std::getline(lines, line); ++n) report += line + "\n";
    return report;
  }
  return {};
}

std::vector<std::string> LeftBehind(const std::string& base, const std::vector<std::string>& subs, pid_t pid) {
  std::vector<std::string> out;
  const std::string id = std::to_string(pid);
  auto named = [&](const std::string& name) {
    // Only whole numbers match: pid 123 matches "side-123.tmp" but not "1234.tmp" or "x0123".
    for (size_t at = name.find(id); at != std::string::npos; at = name.find(id, at + 1)) {
      const bool before = at == 0 || !std::isdigit(static_cast<unsigned char>(name[at - 1]));
      const bool after = at + id.size() == name.size() || !std::isdigit(static_cast<unsigned char>(name[at + id.size()]));
      if (before && after) return true;
    }
    return false;
  };
  for (const std::string& sub : subs) {
    std::error_code ec;
    // The error_code overloads make a missing subfolder end its walk without throwing.
    for (auto it = fs::recursive_directory_iterator(base + "/" + sub, ec); !ec && it != fs::end(it); it.increment(ec))
      if (named(it->path().filename().string())) out.push_back(fs::relative(it->path(), base).string());
  }
  // This marker counts whatever process id it carries.
  if (fs::exists(base + "/program/KilnhandRunning")) out.push_back("program/KilnhandRunning");
  return out;
}

}  // namespace exits
