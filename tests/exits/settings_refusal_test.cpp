// Every program of the suite, started as the real program of this build with a settings folder
// that another user could replace (below a folder everyone may write): its first box names the
// folder, the reason and the command that mends it, and no box about components that could not be
// found comes before it. Under the test harness nobody answers a box: the harness's responder
// reports the first one on standard error and ends the program, which is what is read here.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST(SettingsRefusal, IsEveryProgramsFirstBox) {
  const char* bin = std::getenv("SUITE_BIN_DIR");
  const char* scratch = std::getenv("SUITE_TEST_SCRATCH");
  ASSERT_NE(bin, nullptr);
  ASSERT_NE(scratch, nullptr);
  const fs::path base = fs::path(scratch) / "refused";
  fs::remove_all(base);
  fs::create_directories(base / "open");
  fs::create_directories(base / "tmp");
  ::chmod((base / "open").c_str(), 0777);
  const std::string folder = (base / "open/registry").string();
  const std::string box = "unexpected message box \"The settings folder " + folder + " is not used: " +
                          (base / "open").string() + " can be written by other users";
  const std::string mend = "To mend it, run: chmod go-w " + Quote((base / "open").string());
  for (const char* program : {"Reelwright", "Lotkiln", "WMEnc", "Crunchbox", "Asfkiln", "Tagswapper", "ControlHost"}) {
    SCOPED_TRACE(program);
    const fs::path err = base / (std::string(program) + ".err");
    const std::string command = "env SUITE_REGISTRY_DIR=" + Quote(folder) + " SUITE_PROGRAM_FOLDER=" + Quote(bin) +
                                " TMPDIR=" + Quote((base / "tmp").string()) +
                                // A program that goes on (shows its window) is ended after a minute.
                                " timeout -s KILL 60 " + Quote(std::string(bin) + "/" + program) +
                                " </dev/null >/dev/null 2>" + Quote(err.string());
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    std::stringstream said;
    said << in.rdbuf();
    const std::string text = said.str();
    EXPECT_NE(status, 0) << "the program did not go on";
    const size_t first = text.find("unexpected ");
    EXPECT_EQ(text.find(box), first) << text;
    EXPECT_NE(text.find(mend, first), std::string::npos) << text;
    EXPECT_EQ(text.find("COM Object Failure"), std::string::npos) << text;
  }
  fs::remove_all(base);
}

}  // namespace
