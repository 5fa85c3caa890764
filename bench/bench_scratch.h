#pragma once
// A benchmark's work folder: <temp>/<name>.<pid>, made afresh for the run, with TMPDIR (its tmp
// folder) and SUITE_TEST_SCRATCH (the fixtures' scratch folder) pointing into it, so that every
// file the run makes lands inside. The folder is removed when the process ends, however it ends:
// on a normal return or exit, here before the process is gone; on SIGINT, SIGTERM or SIGHUP, in
// the signal's handler before the signal ends the process; on any other death (a crash, SIGKILL),
// just after it. A helper process started here waits for the end of this one (the closing of a
// pipe only this process holds) and then runs rm on the folder; the handlers only close the pipe
// and wait for it, which keeps them async-signal-safe. Call it first thing in main, before any
// thread starts and before anything is made; a movie named on the command line lies outside the
// folder and is never touched.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

namespace scratch_detail {

inline int g_pipe = -1;     // the write end: open while this process lives
inline pid_t g_remover = -1;

// Closes the pipe and waits until the helper has removed the folder. Async-signal-safe.
inline void RemoveNow() {
  const int saved = errno;
  if (g_pipe >= 0) {
    ::close(g_pipe);
    g_pipe = -1;
  }
  if (g_remover > 0) {
    while (::waitpid(g_remover, nullptr, 0) < 0 && errno == EINTR) {
    }
    g_remover = -1;
  }
  errno = saved;
}

inline void OnEndSignal(int sig) {
  RemoveNow();
  ::raise(sig);  // the handler was reset (SA_RESETHAND): the signal ends the process on return
}

inline void AtExit() { RemoveNow(); }

}  // namespace scratch_detail

// The run's work folder; exits with a message on standard error when it cannot be made.
inline std::filesystem::path WorkFolder(const std::string& name) {
  namespace fs = std::filesystem;
  namespace d = scratch_detail;
  const fs::path base = fs::temp_directory_path();
  fs::path work;
  for (int n = 0;; ++n) {
    work = base / (name + "." + std::to_string(::getpid()) + (n ? "." + std::to_string(n) : ""));
    if (::mkdir(work.c_str(), 0700) == 0) break;
    if (errno != EEXIST || n == 100) {
      std::fprintf(stderr, "cannot make the work folder %s\n", work.c_str());
      std::exit(1);
    }
  }
  // Everything the helper needs is made before it starts: after fork it calls only
  // async-signal-safe functions.
  static std::string folder;
  folder = work.string();
  static char rm[] = "/bin/rm", rf[] = "-rf", dashes[] = "--";
  static char* args[] = {rm, rf, dashes, folder.data(), nullptr};
  static char* noVariables[] = {nullptr};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "cannot start the work folder's remover\n");
    ::rmdir(work.c_str());
    std::exit(1);
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Outlives a Ctrl-C or a hang-up of the terminal, which reach the whole process group.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
    ::close(fds[1]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    char byte;
    while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::execve(args[0], args, noVariables);
    ::_exit(127);
  }
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    std::fprintf(stderr, "cannot start the work folder's remover\n");
    ::rmdir(work.c_str());
    std::exit(1);
  }
  d::g_pipe = fds[1];
  d::g_remover = pid;
  std::atexit(d::AtExit);
  struct sigaction end {};
  end.sa_handler = d::OnEndSignal;
  sigemptyset(&end.sa_mask);
  end.sa_flags = SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &end, nullptr);

  fs::create_directories(work / "tmp");
  ::setenv("TMPDIR", (work / "tmp").c_str(), 1);
  ::setenv("SUITE_TEST_SCRATCH", work.c_str(), 1);
  return work;
}

}  // namespace bench
