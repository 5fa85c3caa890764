// Cutting command lines, starting programs and handing targets to the desktop's opener.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>

#include "core/error.h"
#include "scratch.h"
#include "shell/files.h"
#include "shell/process.h"

namespace {

// The cases show how the program is cut off: a quoted program ends at its closing quote, an
// unterminated quote takes the rest of the line, and only the separators right after the program
// are dropped, so "prog   a  b  " leaves the tail "a  b  " with its inner and trailing blanks, and
// quotes in the tail stay as written.
TEST(CommandLines, ProgramAndTail) {
  struct Case {
    const char* line;
    const char* program;
    const char* tail;
  } cases[] = {
      {"prog", "prog", ""},
      {"prog a b", "prog", "a b"},
      {"prog   a  b  ", "prog", "a  b  "},
      {"prog\t\"x y\"", "prog", "\"x y\""},
      {"\"/opt/My Programs/prog\" /tmp/a.avi", "/opt/My Programs/prog", "/tmp/a.avi"},
      {"\"/opt/My Programs/prog\"", "/opt/My Programs/prog", ""},
      {"\"unterminated prog", "unterminated prog", ""},
      {"", "", ""},
  };
  // Streaming the line after each expectation names the case that failed.
  for (const Case& c : cases) {
    CommandLineParts parts = SplitCommandLine(c.line);
    EXPECT_EQ(parts.Program, c.program) << c.line;
    EXPECT_EQ(parts.Tail, c.tail) << c.line;
  }
}

// The cases pin down the quoting rules: backslashes are literal unless they run into a quote; 2n
// backslashes before a quote give n backslashes and the quote groups, and 2n+1 give n backslashes
// and a literal quote. For example, a\\\"b gives a\"b. A doubled quote inside quotes is one
// literal quote. A blank tail gives no arguments, while "" gives one empty argument.
TEST(CommandLines, TailToArguments) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"\"\"", {""}},
      {"a\"b c\"d", {"ab cd"}},
      {"C:\\Movies\\clip.avi", {"C:\\Movies\\clip.avi"}},
      {"\"C:\\My Movies\\\\\" next", {"C:\\My Movies\\", "next"}},
      {"a\\\\\\\"b", {"a\\\"b"}},    // 3 backslashes and a quote: one backslash and a quote
      {"a\\\\\"b c\"", {"a\\b c"}},  // 2 backslashes and a quote: one backslash, quote groups
      {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},
      {"/tmp/clip.avi <RUN>", {"/tmp/clip.avi", "<RUN>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineToArgv(c.tail), c.args) << c.tail;
}

// Round trip: each argument is quoted, the results are joined by single blanks, and the split must
// give back the same list. That includes the empty argument, so QuoteArgument("") cannot yield an
// empty string, and trailing backslashes must survive a closing quote.
TEST(CommandLines, QuotedArgumentsComeBackUnchanged) {
  const std::vector<std::string> args = {
      "plain", "", "two words", "tab\there", "quote\"inside", "ends\\", "C:\\My Movies\\", "\\\\\"", "\"\""};
  std::string tail;
  // Only the first argument goes in without a leading blank, which matches the separators
  // CommandLineToArgv skips.
  for (const std::string& a : args) tail += (tail.empty() ? "" : " ") + QuoteArgument(a);
  EXPECT_EQ(CommandLineToArgv(tail), args) << tail;
  EXPECT_EQ(QuoteArgument("plain"), "plain");
}

// The child's report parsed. Keys may repeat only for "arg", so those lines keep their order in
// args. For any other key, a later line overwrites an earlier one.
struct ChildReport {
  std::map<std::string, std::string> values;
  std::vector<std::string> args;
};

// A bare name is looked for in the program folder, and a ".exe" suffix in any case names the
// program without it. A given path comes back as it is. A missing name, a folder and the empty
// name all give "".
TEST(Programs, FindExecutableLooksWhereShellLooks) {
  const std::string child = SHELL_TEST_CHILD;
  const std::string childName = child.substr(child.rfind('/') + 1);
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {childName, child},           // in the program folder
      {childName + ".EXE", child},  // "Name.exe" is the program "Name"
      {child, child},               // a path as given
      {"no-such-program-here", ""},
      {SHELL_TEST_DIR, ""},  // a folder is no program
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindExecutable(c.name), c.expected) << c.name;
  // A bare name that is neither in the program folder nor the current one comes from $PATH.
  std::string sh = FindExecutable("sh");
  EXPECT_TRUE(FileExists(sh)) << sh;
  EXPECT_EQ(sh.substr(sh.rfind('/')), "/sh");
}

class ProcessTest : public ScratchTest {
 protected:
  // Waits for the started child's report (it runs on its own; there is no process to wait for).
  ChildReport WaitForReport(const std::string& path) {
    // Polls every 10 ms, up to 6000 times (60 s). The child writes into "<path>.part" and renames
    // it when done, so once the path exists the report is complete.
    for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ChildReport report;
    std::istringstream in(ReadBytes(path));
    std::string line;
    while (std::getline(in, line)) {
      // Lines without '=' are skipped. The split is at the first '=', so a value may itself hold
      // '='.
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "arg") {
        report.args.push_back(value);
      } else {
        report.values[key] = value;
      }
    }
    return report;
  }

  // A copy of the child program at a path of the test's choosing.
  std::string PlaceChild(const std::string& relative) {
    // copy_file with default options fails if the target exists, so each relative path is placed
    // once per test.
    std::string path = At(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(SHELL_TEST_CHILD, path);
    return path;
  }
};

// Each case checks that the tail arrives both in the environment (envtail) and through
// CommandTail(), and that the style reaches StartupWindowStyle. It also checks that argv follows
// the splitting rules; in the third case, c\\\"d e\" becomes c\d e.
TEST_F(ProcessTest, StartedProgramGetsItsArgumentsTailAndStyle) {
  std::string child = PlaceChild("bin/child");
  struct Case {
    std::string commandLine;
    int16_t style;
    std::string tail;
    std::vector<std::string> args;
  } cases[] = {
      {child + " /m/clip.avi", vbMinimizedFocus, "/m/clip.avi", {"/m/clip.avi"}},
      {child, vbNormalFocus, "", {}},
      {child + "   \"a b\"  c\\\\\"d e\"  ",
       vbMinimizedNoFocus,
       "\"a b\"  c\\\\\"d e\"  ",
       {"a b", "c\\d e"}},
      {"\"" + child + "\" C:\\m\\x.avi <RUN>", vbHide, "C:\\m\\x.avi <RUN>", {"C:\\m\\x.avi", "<RUN>"}},
      // "Name.exe" names the program "Name"
      {child + ".exe tail", vbMaximizedFocus, "tail", {"tail"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh report name per case keeps one case from reading the report of an earlier one.
    std::string reportPath = At("report" + std::to_string(++n));
    EnvOverride report("SHELL_CHILD_REPORT", reportPath);
    int32_t pid = Shell(c.commandLine, c.style);
    ChildReport r = WaitForReport(reportPath);
    EXPECT_GT(pid, 0) << c.commandLine;
    // The report's pid must equal what Shell returned, so Shell returns the started program's own
    // process id.
    EXPECT_EQ(r.values["pid"], std::to_string(pid)) << c.commandLine;
    EXPECT_EQ(r.values["envtail"], c.tail) << c.commandLine;
    EXPECT_EQ(r.values["tail"], c.tail) << c.commandLine;
    EXPECT_EQ(r.values["style"], std::to_string(c.style)) << c.commandLine;
    EXPECT_EQ(r.args, c.args) << c.commandLine;
    EXPECT_EQ(r.values["cwd"], CurDir()) << c.commandLine;
    // The program is not a child of ours: nothing here has to wait for it or reap it.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << c.commandLine;
    EXPECT_EQ(errno, ECHILD) << c.commandLine;
  }
}

TEST_F(ProcessTest, ProgramsAreLookedUpInANamedProgramFolder) {
  std::string companion = PlaceChild("programs/Companion");
  EnvOverride folder("SUITE_PROGRAM_FOLDER", At("programs"));
  // With SUITE_PROGRAM_FOLDER set, that folder is searched instead of the build's, and
  // "Companion.exe" resolves to the file "Companion" placed there.
  EXPECT_EQ(FindExecutable("Companion.exe"), companion);
  const std::string child = SHELL_TEST_CHILD;
  EXPECT_EQ(FindExecutable(child.substr(child.rfind('/') + 1)), "") << "the build's folder is no longer searched";
}

TEST_F(ProcessTest, UnquotedProgramPathWithBlanksIsFound) {
  std::string child = PlaceChild("My Programs/child");
  std::string reportPath = At("report");
  EnvOverride report("SHELL_CHILD_REPORT", reportPath);
  // The line is not quoted and "My Programs" holds a blank. The single argument left over shows
  // the blank was taken as part of the program's path.
  int32_t pid = Shell(child + " /m/a.avi", vbNormalFocus);
  ChildReport r = WaitForReport(reportPath);
  EXPECT_EQ(r.values["pid"], std::to_string(pid));
  EXPECT_EQ(r.args, std::vector<std::string>{"/m/a.avi"});
}

TEST_F(ProcessTest, TailIsNotTakenOverByAProgramStartedAnotherWay) {
  // The child started directly (not through Shell) while this process carries a tail of its own.
  std::string child = PlaceChild("bin/child");
  std::string reportPath = At("report");
  EnvOverride report("SHELL_CHILD_REPORT", reportPath);
  // Values of this process that a child started through Shell would read. The pid variable names
  // process 1, never the child, and the child must ignore all three.
  EnvOverride tail("SUITE_COMMAND_TAIL", "stale tail");
  EnvOverride style("SUITE_SHOW_STYLE", "6");
  EnvOverride pid("SUITE_COMMAND_PID", "1");
  std::string command = "'" + child + "' 'two words' plain >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ChildReport r = WaitForReport(reportPath);
  // The tail is the child's own arguments joined unquoted, and the style falls back to
  // vbNormalFocus.
  EXPECT_EQ(r.values["tail"], "two words plain");
  EXPECT_EQ(r.values["style"], std::to_string(vbNormalFocus));
}

// A program's folder (App.Path, started without SUITE_PROGRAM_FOLDER) is the folder its file is
// in, whatever that folder is named: a hidden one is no one else's.
TEST_F(ProcessTest, AProgramsFolderIsTheFolderItsFileIsIn) {
  // Without the override, AppPath has to come from the executable's own location.
  EnvOverride unset("SUITE_PROGRAM_FOLDER", nullptr);
  struct Case {
    std::string placed;
    std::string folder;
  } cases[] = {
      {"bin/child", "bin"},
      {"bin/.programs/child", "bin/.programs"},
      {"bin/.hidden/deeper/child", "bin/.hidden/deeper"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string child = PlaceChild(c.placed);
    const std::string reportPath = At("apppath-report" + std::to_string(++n));
    EnvOverride report("SHELL_CHILD_REPORT", reportPath);
    ASSERT_EQ(std::system(("'" + child + "' >/dev/null 2>&1").c_str()), 0) << c.placed;
    const std::string answered = WaitForReport(reportPath).values["apppath"];
    // Both sides are made canonical, so trailing slashes or links in the scratch path do not
    // matter.
    EXPECT_EQ(std::filesystem::weakly_canonical(answered), std::filesystem::weakly_canonical(At(c.folder)))
        << c.placed << ": " << answered;
  }
}

// A program started from a terminal: its tail is its arguments joined by one blank each, as they
// stand (the programs take it as a path, optionally followed by a token), never quoted.
TEST_F(ProcessTest, ATerminalsArgumentsMakeTheTailAsTheyStand) {
  std::string child = PlaceChild("bin/child");
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{"/m/one space.avi"}, "/m/one space.avi"},
      {{"/m/two  blanks.avi", "<RUN>"}, "/m/two  blanks.avi <RUN>"},
      {{"/m/a \"quoted\" name.avi"}, "/m/a \"quoted\" name.avi"},
      {{"/m/Fünf Käfer \xe6\x98\xa0\xe7\x94\xbb.avi", "<RUN>"}, "/m/Fünf Käfer \xe6\x98\xa0\xe7\x94\xbb.avi <RUN>"},
      {{"back\\slash", "tab\there"}, "back\\slash tab\there"},
      {{}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string reportPath = At("direct" + std::to_string(++n));
    EnvOverride report("SHELL_CHILD_REPORT", reportPath);
    // argv[0] is the child's path. The pointers point into args, a copy that outlives execv, so
    // the const cases stay untouched.
    std::vector<char*> argv{child.data()};
    std::vector<std::string> args = c.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // fork and execv start the child directly, so no shell reinterprets the blanks, quotes, tabs,
    // backslashes or UTF-8 in the arguments.
    const pid_t started = ::fork();
    if (started == 0) {
      ::execv(child.c_str(), argv.data());
      ::_exit(127);
    }
    ASSERT_GT(started, 0);
    int status = 0;
    // The child is reaped here first, so its report has already been renamed into place when it is
    // read.
    ASSERT_EQ(::waitpid(started, &status, 0), started);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.tail;
    ChildReport r = WaitForReport(reportPath);
    EXPECT_EQ(r.values["tail"], c.tail);
    EXPECT_EQ(r.args, c.args) << c.tail;
  }
}

// A missing file, a file that is no program and a folder all raise vbErrFileNotFound. An empty or
// blank line and the styles 5 and -1 raise vbErrInvalidProcedureCall.
TEST_F(ProcessTest, RefusedStarts) {
  WriteBytes(At("not-a-program"), "data");
  struct Case {
    std::string commandLine;
    int16_t style;
    int32_t expected;
  } cases[] = {
      {At("missing") + " arg", vbNormalFocus, vbErrFileNotFound},
      {At("not-a-program"), vbNormalFocus, vbErrFileNotFound},
      {folder_, vbNormalFocus, vbErrFileNotFound},
      {"", vbNormalFocus, vbErrInvalidProcedureCall},
      {"   ", vbNormalFocus, vbErrInvalidProcedureCall},
      {SHELL_TEST_CHILD, 5, vbErrInvalidProcedureCall},
      {SHELL_TEST_CHILD, -1, vbErrInvalidProcedureCall},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { Shell(c.commandLine, c.style); }), c.expected) << c.commandLine;
  }
}

// ShellOpen runs the program named by SUITE_SHELL_OPENER with the target as its one argument. The
// opener never gets SUITE_COMMAND_TAIL, and a target starting with '-' arrives prefixed with "./".
TEST_F(ProcessTest, ShellOpenHandsTheTargetToTheOpener) {
  std::string child = PlaceChild("opener");
  EnvOverride opener("SUITE_SHELL_OPENER", child);
  struct Case {
    std::string target;
    std::string received;
  } cases[] = {
      {"https://example.org/support?a=1&b=2", "https://example.org/support?a=1&b=2"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"/docs/My Help.chm", "/docs/My Help.chm"},
      {"-rf", "./-rf"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string reportPath = At("report" + std::to_string(++n));
    EnvOverride report("SHELL_CHILD_REPORT", reportPath);
    EXPECT_TRUE(ShellOpen(c.target)) << c.target;
    ChildReport r = WaitForReport(reportPath);
    EXPECT_EQ(r.args, std::vector<std::string>{c.received}) << c.target;
    EXPECT_EQ(r.values["envtail"], "(unset)") << c.target;
  }
  // An empty target is refused, and so is an opener path that does not exist (below); both give
  // false rather than an error.
  EXPECT_FALSE(ShellOpen(""));
  EnvOverride missing("SUITE_SHELL_OPENER", At("no-opener"));
  EXPECT_FALSE(ShellOpen("https://example.org/"));
}

TEST_F(ProcessTest, AStartedProgramRunsUntilItEnds) {
  // 0 and negative ids never count as running.
  EXPECT_FALSE(ProcessIsRunning(0));
  EXPECT_FALSE(ProcessIsRunning(-1));
  // A program that waits until it is told to end.
  int32_t waiting = Shell("sleep 600", vbHide);
  ASSERT_GT(waiting, 0);
  EXPECT_TRUE(ProcessIsRunning(waiting));
  // SIGTERM ends sleep. ProcessIsRunning is then polled every 10 ms for up to 30 s, because the
  // end is not immediate and this process does not reap the program.
  ASSERT_EQ(::kill(waiting, SIGTERM), 0);
  bool running = true;
  for (int i = 0; i < 3000 && running; ++i) {
    running = ProcessIsRunning(waiting);
    if (running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(running) << "an ended program still counts as running";

  // A program that ends by itself once its report is written.
  std::string child = PlaceChild("bin/child");
  std::string reportPath = At("report-ends");
  EnvOverride report("SHELL_CHILD_REPORT", reportPath);
  int32_t pid = Shell(child, vbHide);
  ASSERT_GT(pid, 0);
  // The report exists before the child exits, so running is polled again rather than checked once.
  WaitForReport(reportPath);
  running = true;
  for (int i = 0; i < 3000 && running; ++i) {
    running = ProcessIsRunning(pid);
    if (running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(running);
}

}  // namespace
