// A program whose settings folder is refused says so first: the runtime's first box (before any
// window or box of the program's own) names the folder, the reason and the command that mends it,
// and the program ends there (status 1), so no box about components that could not be found
// (they are registered in that folder) follows it. Every program passes through the runtime's
// start, so each says the same. Each row runs a process of its own: the runtime starts once per
// process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/msgbox.h"
#include "forms/app.h"
#include "forms/responder.h"

namespace {

namespace fs = std::filesystem;

// Writes every box to standard error and answers OK, as a user who reads it and clicks OK.
class PrintingResponder : public Responder {
 public:
  int MessageBox(const MsgBoxRequest& r) override {
    std::fprintf(stderr, "BOX[%s|%d] %s\n", r.title.c_str(), r.buttons, r.prompt.c_str());
    return vbOK;
  }
  DialogAnswer Dialog(const DialogRequest&) override { return DialogAnswer::Cancel(); }
};

struct Started {
  int status = -1;
  std::string said;  // standard error
};

// A process with settingsFolder as its settings folder, whose first box is the one a program
// shows when it finds no registered component.
Started StartWith(const std::string& settingsFolder) {
  const fs::path out = fs::temp_directory_path() / ("settings-refusal-" + std::to_string(::getpid()) + ".err");
  const pid_t child = ::fork();
  if (child == 0) {
    std::freopen(out.c_str(), "w", stderr);
    ::setenv("SUITE_REGISTRY_DIR", settingsFolder.c_str(), 1);
    SetAppTitle("Reelwright");
    SetResponder(std::make_shared<PrintingResponder>());
    MsgBox("The Microsoft DirectX version 8 engine was not found.", vbCritical, "Windows COM Object Failure");
    std::fprintf(stderr, "went on\n");
    std::fflush(nullptr);
    ::_exit(0);
  }
  Started r;
  int status = 0;
  ::waitpid(child, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::FILE* f = std::fopen(out.c_str(), "r");
  for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;) r.said += static_cast<char>(c);
  if (f != nullptr) std::fclose(f);
  fs::remove(out);
  return r;
}

TEST(SettingsRefusal, IsTheFirstBoxAndTheProgramEnds) {
  const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
  const fs::path base = fs::path(scratch != nullptr ? scratch : fs::temp_directory_path().string()) /
                        ("settings-refusal-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "open");
  fs::create_directories(base / "mine");
  ::chmod((base / "open").c_str(), 0777);
  ::chmod((base / "mine").c_str(), 0755);
  struct Case {
    const char* what;
    std::string folder;
    std::string reason;  // "" when the folder is fine
    std::string mend;
  } cases[] = {
      {"below a folder everyone may write", (base / "open/registry").string(),
       (base / "open").string() + " can be written by other users", "chmod go-w '" + (base / "open").string() + "'"},
      {"a folder of the user's own", (base / "mine/registry").string(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Started r = StartWith(c.folder);
    if (c.reason.empty()) {
      EXPECT_EQ(r.status, 0) << r.said;
      EXPECT_EQ(r.said, "BOX[Windows COM Object Failure|16] The Microsoft DirectX version 8 engine was not found.\n"
                        "went on\n");
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.said;
    const std::string box = "BOX[Reelwright|16] The settings folder " + c.folder + " is not used: " + c.reason;
    // Said on standard error once, then in the one box.
    const size_t at = r.said.find("BOX[");
    ASSERT_NE(at, std::string::npos) << r.said;
    EXPECT_EQ(r.said.rfind("BOX["), at) << "one box: " << r.said;
    EXPECT_EQ(r.said.compare(at, box.size(), box), 0) << r.said;
    EXPECT_NE(r.said.find("To mend it, run: " + c.mend, at), std::string::npos) << r.said;
    EXPECT_EQ(r.said.find("Windows COM Object Failure"), std::string::npos) << r.said;
    EXPECT_EQ(r.said.find("went on"), std::string::npos) << r.said;
  }
  fs::remove_all(base);
}

}  // namespace
