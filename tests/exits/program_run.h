#pragma once
// What the exit table and the odd-ends test share: the test's scratch folder, the build's program
// folder registered into a registry of the test's own, a program of that folder started on an X11
// desktop with folders of its own, and what a clean end must not leave.
#include <sys/types.h>

#include <string>
#include <vector>

#include "x11_desktop.h"

namespace exits {

// A folder of the test's scratch folder, made. The programs started here must not take the
// scratch folder's variable for a test harness of their own (it makes their boxes scripted), so it
// is read once and then removed from this process's environment, which they inherit.
std::string Scratch(const std::string& sub);

// The build's program folder (SUITE_BIN_DIR), or "" when it is not given.
std::string BinDir();

// Registers the program folder's COM libraries and the encoder program's install folder into the
// registry folder (made), as scripts/register.sh does; a failure is added for each that fails.
void RegisterProgramFolder(const std::string& registry);

// The folders a run of a program has of its own, and the file its output goes to.
struct RunFolders {
  std::string registry, program, tmp, runtime, output;
};

// A program of the program folder started on a desktop.
class ProgramProcess {
 public:
  ProgramProcess() = default;
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // Starts the program `name` with the arguments, on the desktop, with the run's folders and the
  // entries of env added to its environment; false, with a failure added, when it did not start.
  bool Start(const std::string& name, const std::vector<std::string>& args, const x11test::Desktop& desktop,
             const RunFolders& folders, const std::vector<std::string>& env = {});
  pid_t Pid() const { return pid_; }
  // The process's descriptor (pidfd): readable once it has ended.
  int Fd() const { return pidfd_; }
  // Whether the process still runs (not yet reaped by Wait).
  bool Running();
  // Waits for the process's end; its wait status.
  int Wait() { return child_.Wait(); }

 private:
  x11test::Child child_;
  pid_t pid_ = 0;
  int pidfd_ = -1;
};

// A wait status in words ("status 0", "signal 15 (Terminated)").
std::string DescribeStatus(int status);

// The first lines of a sanitizer report in a program's output, or "".
std::string SanitizerReport(const std::string& output);

// Files under base's subfolders (named relative to base) that a clean end of the process must not
// leave: those named with its id (side files, temp files), and the batch encoder's marker in
// base/program.
std::vector<std::string> LeftBehind(const std::string& base, const std::vector<std::string>& subs, pid_t pid);

}  // namespace exits
