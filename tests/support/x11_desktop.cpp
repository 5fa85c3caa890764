/*
 * Starts and drives the processes an X11 test runs: a virtual X server, a window manager, the test
 * window program, xdotool, and this test program again as a probe. Child forks and execs a program
 * with an optional pipe to its standard input and from its standard output, and reads that output
 * line by line through an internal buffer. Desktop starts the server first, learns its display
 * number, then starts the window manager on that display and waits until it has claimed the root
 * window. WindowProgram speaks a line protocol over the Child's pipes: each command is one line
 * and its answer is the next line read. Every wait ends at its event or at kHangGuard.
 */
#include "x11_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "x11_server.h"

extern char** environ;

namespace x11test {

namespace {

// How long any single wait may take before it counts as a hang: generous, since a desktop's
// first window waits for a virtual server and a window manager just started on a machine that
// may be busy with much else.
constexpr auto kHangGuard = std::chrono::seconds(120);

// Clamped at 0, so a passed deadline makes poll return at once instead of blocking forever on a
// negative timeout.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Keeps each inherited entry whose "NAME=" part no override starts with, then appends the
// overrides. For example, inherited DISPLAY=:0 with override DISPLAY=:5 yields only DISPLAY=:5.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // The name keeps its '=', so the override "DISPLAYX=1" does not replace an inherited DISPLAY.
    std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || o.compare(0, name.size(), name) == 0;
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

// The pointers point into `strings`, so that vector must outlive them and must not be resized
// while they are in use; execve needs the trailing nullptr.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  // A name with a slash is used as given, with no PATH search.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // Using <= lets a final segment after a trailing colon be visited. Empty segments are skipped by
  // the `end > start` test, so "/a::/b" searches only /a and /b.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    struct stat st {};
    if (end > start && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// ---- Child -------------------------------------------------------------------------------------

Child::~Child() { Stop(); }

bool Child::Start(const std::vector<std::string>& argv, const Options& options, std::string* error) {
  // argv.at(0) throws on an empty argv instead of reading past its end.
  std::string program = FindProgram(argv.at(0));
  if (program.empty()) {
    *error = argv[0] + " was not found";
    return false;
  }
  int output = -1;
  if (!options.outputFile.empty()) {
    // O_EXCL makes an existing file an error, so earlier output is never overwritten.
    output = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output < 0) {
      *error = options.outputFile + ": " + std::strerror(errno);
      return false;
    }
  }
  // Both pipes are close-on-exec. In the child, dup2 clears that flag on the copies at 0 and 1, so
  // only those ends survive the exec.
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  if ((options.pipeStdin && pipe2(inPipe, O_CLOEXEC) != 0) || (options.pipeStdout && pipe2(outPipe, O_CLOEXEC) != 0)) {
    *error = std::string("pipe: ") + std::strerror(errno);
    if (output >= 0) close(output);
    return false;
  }
  // Everything that allocates is done before fork, because after fork the child may only make
  // async-signal-safe calls.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(options.env);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec. The child ends with the test process even
    // when that one dies without cleaning up (a crash, a killed hang), so no X server outlives it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (options.pipeStdin) dup2(inPipe[0], 0);
    if (options.pipeStdout) dup2(outPipe[1], 1);
    // Later dup2 calls win, so an output file overrides quiet for standard output and error. A
    // stdout pipe overrides both for descriptor 1.
    if (options.quiet && !options.pipeStdout) dup2(null, 1);
    if (options.quiet) dup2(null, 2);
    if (output >= 0 && !options.pipeStdout) dup2(output, 1);
    if (output >= 0) dup2(output, 2);
    // dup2 onto the same number leaves the close-on-exec flag set, so when the descriptor already
    // is 9 the flag is cleared directly.
    if (options.passFd == passedFdNumber) fcntl(passedFdNumber, F_SETFD, 0);
    else if (options.passFd >= 0) dup2(options.passFd, passedFdNumber);
    execve(program.c_str(), argp.data(), envp.data());
    _exit(127);
  }
  // errno is saved before the close calls below can change it.
  int forkError = errno;
  if (output >= 0) close(output);
  // The parent closes the child's pipe ends so the child sees end of input once CloseStdin closes
  // in_, and the parent sees end of output once the child exits.
  if (options.pipeStdin) close(inPipe[0]);
  if (options.pipeStdout) close(outPipe[1]);
  if (pid_ < 0) {
    pid_ = 0;
    if (options.pipeStdin) close(inPipe[1]);
    if (options.pipeStdout) close(outPipe[0]);
    *error = "cannot start " + program + ": " + std::strerror(forkError);
    return false;
  }
  in_ = options.pipeStdin ? inPipe[1] : -1;
  out_ = options.pipeStdout ? outPipe[0] : -1;
  return true;
}

bool Child::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // A WNOHANG wait that returns the pid reaps the child. pid_ is cleared so Wait and Stop do not
  // wait on a reused pid.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = 0;
    return false;
  }
  return true;
}

bool Child::WriteLine(const std::string& line) {
  if (in_ < 0) return false;
  std::string text = line + "\n";
  size_t done = 0;
  // Loops over partial writes and retries writes cut short by a signal.
  while (done < text.size()) {
    ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Child::Fill() {
  if (out_ < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    pollfd p{out_, POLLIN, 0};
    int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    // Returns after one chunk; ReadLine calls again until a newline arrives.
    return true;
  }
}

bool Child::ReadLine(std::string& line) {
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (!Fill()) return false;
  }
}

// Starts from buffer_, so lines already fetched but not yet taken by ReadLine are included. A read
// of 0 bytes is the end of output and counts as success.
bool Child::ReadToEnd(std::string& text) {
  if (out_ < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    pollfd p{out_, POLLIN, 0};
    int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  // A moved-from string has no guaranteed content, hence the clear.
  text = std::move(buffer_);
  buffer_.clear();
  return true;
}

void Child::CloseStdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

int Child::Wait() {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  // Polls with WNOHANG every 10 ms instead of blocking, so the hang guard can end the wait.
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = 0;
      return status;
    }
    // EINTR retries. Any other error, such as a child already reaped, gives -1.
    if (r < 0 && errno != EINTR) return -1;
    if (MillisecondsLeft(deadline) == 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Child::Stop() {
  CloseStdin();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // SIGTERM gets up to kHangGuard to work; only a child still not reaped is killed and then
    // waited for without a bound.
    if (Wait() == -1 && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
}

// ---- Desktop -----------------------------------------------------------------------------------

Desktop::Desktop(WindowManager manager) {
  // The window manager needs the server's display, so it starts only after the server did. On any
  // error both are stopped at once rather than left to the destructor.
  if (StartServer()) StartWindowManager(manager);
  if (!error_.empty()) {
    windowManager_.Stop();
    server_.Stop();
  }
}

// The window manager is stopped before the server it is a client of.
Desktop::~Desktop() {
  windowManager_.Stop();
  server_.Stop();
}

std::vector<std::string> Desktop::Environment() const {
  return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb"};
}

bool Desktop::StartServer() {
  if (FindProgram("Xvfb").empty()) {
    error_ = "Xvfb is not installed: the X11 tests run on a virtual X server of their own "
             "(Debian package xvfb; scripts/deps.sh installs it)";
    return false;
  }
  // The server picks a free display number itself and writes it to the descriptor we pass.
  int fds[2];
  // The write end is handed to Xvfb as descriptor passedFdNumber, and the parent closes its own
  // copy after Start. The read end then sees end of file if Xvfb exits without writing.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  Child::Options options;
  options.quiet = true;
  options.passFd = fds[1];
  // On failure Start writes its reason straight into error_.
  bool started = server_.Start({"Xvfb", "-displayfd", std::to_string(Child::passedFdNumber), "-screen", "0",
                                "800x600x24", "-nolisten", "tcp", "-noreset", "-fp", "built-ins"},
                               options, &error_);
  close(fds[1]);
  std::string number;
  if (started) {
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    // Reads one byte at a time up to the newline that ends the display number. Timeout, end of
    // file or a read error stops the loop with whatever digits arrived.
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      int ready = poll(&p, 1, MillisecondsLeft(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char c = 0;
      ssize_t n = read(fds[0], &c, 1);
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    if (number.empty()) error_ = "Xvfb did not report a display number";
  }
  close(fds[0]);
  if (!error_.empty()) return false;
  display_ = ":" + number;
  return true;
}

bool Desktop::StartWindowManager(WindowManager manager) {
  const bool full = manager == WindowManager::Full;
  if (FindProgram(full ? "openbox" : "evilwm").empty()) {
    error_ = full ? "openbox is not installed: the X11 tests of window states need a window manager with a "
                    "minimised state (Debian package openbox; scripts/deps.sh installs it)"
                  : "evilwm is not installed: the X11 tests need a window manager that keeps the desktop's "
                    "window lists (Debian package evilwm; scripts/deps.sh installs it)";
    return false;
  }
  int screenNumber = 0;
  // The connection is opened before the window manager starts, so the root window can be watched
  // for its announcement.
  xcb_connection_t* c = xcb_connect(display_.c_str(), &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    error_ = "cannot connect to the virtual X server on " + display_;
    return false;
  }
  Child::Options options;
  options.quiet = true;
  options.env = {"DISPLAY=" + display_};
  // evilwm's default font is not among the server's built-in ones; "fixed" is. openbox draws its
  // titles with the client-side fonts; it runs on its packaged settings (not the developer's own)
  // and without a session manager.
  std::vector<std::string> argv = full ? std::vector<std::string>{"openbox", "--sm-disable", "--config-file",
                                                                   "/etc/xdg/openbox/rc.xml"}
                                       : std::vector<std::string>{"evilwm", "-fn", "fixed"};
  if (windowManager_.Start(argv, options, &error_)) {
    // The window manager is ready once it has announced itself on the root window.
    const xcb_window_t root = Root(c);
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    bool ready = false;
    // The loop also ends when the window manager exits, rather than waiting out the guard.
    while (!ready && windowManager_.Running() && MillisecondsLeft(deadline) > 0) {
      // Ready means the root's _NET_SUPPORTING_WM_CHECK holds exactly one window id.
      ready = Values32(c, root, check, XCB_ATOM_WINDOW).size() == 1;
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ready) error_ = "the window manager did not take over the virtual display";
  }
  xcb_disconnect(c);
  return error_.empty();
}

// ---- WindowProgram -----------------------------------------------------------------------------

std::string WindowProgramPath() { return X11_WINDOW_PROGRAM; }

std::string ThisProgram() {
  char self[4096] = {};
  // readlink does not add a terminator; one byte is held back, so a path longer than 4095 bytes
  // comes back cut short.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

std::string RunThisProgramOnDesktop(const Desktop& desktop, const std::vector<std::string>& args,
                                    const std::vector<std::string>& env) {
  std::vector<std::string> argv = {ThisProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  Child probe;
  Child::Options options;
  options.pipeStdout = true;
  // The desktop's entries come first, so the caller's entries are appended after them.
  options.env = desktop.Environment();
  options.env.insert(options.env.end(), env.begin(), env.end());
  std::string error, text;
  if (!probe.Start(argv, options, &error)) {
    ADD_FAILURE() << error;
    return text;
  }
  // Reading to end of output before Wait keeps the child from blocking on a full pipe.
  EXPECT_TRUE(probe.ReadToEnd(text)) << "the run on the desktop did not finish";
  const int status = probe.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the run on the desktop failed (wait status " << status << "):\n" << text;
  return text;
}

WindowProgram::WindowProgram(const Desktop& desktop) {
  Child::Options options;
  options.pipeStdin = true;
  options.pipeStdout = true;
  options.env = desktop.Environment();
  // It stands in for a foreign program; what Qt's platform plugin keeps until exit is no concern here.
  options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  if (!child_.Start({WindowProgramPath()}, options, &error_)) return;
  std::string line;
  // The first line must be "created " followed by the window id. The 8 skipped characters are that
  // prefix, and a missing number gives 0.
  if (!child_.ReadLine(line) || line.rfind("created ", 0) != 0) {
    error_ = "the window program did not report its window (said \"" + line + "\")";
    return;
  }
  window_ = static_cast<uint32_t>(std::strtoul(line.c_str() + 8, nullptr, 10));
}

bool WindowProgram::Ask(const std::string& command, const std::string& expected, const std::string& what,
                        std::string& answer) {
  answer.clear();
  if (!child_.WriteLine(command)) {
    error_ = "the window program did not take the command " + command;
    return false;
  }
  return Report(expected, what, answer);
}

bool WindowProgram::Show() {
  std::string line;
  return Ask("show", "shown", "window shown", line);
}

uint32_t WindowProgram::ShowDialog() {
  std::string line;
  if (!Ask("dialog", "dialog ", "dialog shown", line)) return 0;
  // Skips the 7 characters of "dialog "; an answer "dialog 123" gives 123.
  return static_cast<uint32_t>(std::strtoul(line.c_str() + 7, nullptr, 10));
}

bool WindowProgram::Minimize() {
  std::string line;
  return Ask("minimize", "minimized", "window minimised", line);
}

bool WindowProgram::Hide() {
  std::string line;
  return Ask("hide", "hidden", "window hidden", line);
}

bool WindowProgram::ArmDrag(const std::vector<std::string>& files) {
  std::string command = "drag ";
  // Each file is followed by '|', so {"a", "b"} sends "drag a|b|".
  for (const std::string& f : files) command += f + "|";
  std::string line;
  return Ask(command, "armed", "drag armed", line);
}

bool WindowProgram::Report(const std::string& expected, const std::string& what, std::string& answer) {
  answer.clear();
  bool prefix = !expected.empty() && expected.back() == ' ';
  // An expected text ending in a blank is matched as a prefix, so "dialog " accepts "dialog 123".
  // Any other text must equal the whole line.
  if (child_.ReadLine(answer) && (prefix ? answer.rfind(expected, 0) == 0 : answer == expected)) return true;
  error_ = "the window program did not report its " + what + " (said \"" + answer + "\")";
  return false;
}

bool RunXdotool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child tool;
  Child::Options options;
  // An empty env leaves the inherited environment unchanged, since MergedEnvironment then replaces
  // nothing.
  options.env = env;
  std::string error;
  if (!tool.Start(argv, options, &error)) {
    ADD_FAILURE() << error << " (Debian package xdotool; scripts/deps.sh installs it)";
    return false;
  }
  int status = tool.Wait();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Lines that do not match are consumed and lost.
bool NextLineStartingWith(Child& child, const std::string& prefix, std::string& line) {
  while (child.ReadLine(line)) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace x11test
