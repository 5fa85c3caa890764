// The main window closed while one of its handlers waits with window messages running: the joined
// preview playing, files being added from the browser, the picture editor's window looked for.
// The close ends the program's windows and nothing brings the main window back: its handler's
// remaining code does not load it again, and the add and the editor's wait end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "MainWindowFixture.h"
#include "core/clock.h"
#include "fixtures.h"
#include "forms/app.h"
#include "forms/controls.h"
#include "forms/qt/hwnd_qt.h"
#include "hang_guard.h"
#include "mainwindow/frmShow.h"
#include "registry/settings.h"
#include "scripted_responder.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using fixtures::Kind;

namespace {

class CloseWhileWaiting : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    RenderCancelRequested = false;
  }
  std::string Media(Kind kind, const std::string& name, double seconds = 1.0) {
    fixtures::Options o;
    o.width = 96;
    o.height = 64;
    o.fps = 15;
    o.seconds = seconds;
    const std::string made = fixtures::Make(kind, (root_ / "made").string(), o);
    const fs::path target = media_ / name;
    fs::copy_file(made, target, fs::copy_options::overwrite_existing);
    return target.string();
  }
  // Puts a file into the drop tile, as every way of adding a file ends.
  static void Add(frmShow& w, const std::string& path) { w.TilePut(w.TileUBound(), tile::kMediaFile, Variant(path)); }
  static void Raise(frmShow& w, const char* handler) {
    EventArgs none;
    w.RaiseEvent(handler, none);
  }
  // After the close: every window unloaded and none loaded again, no box shown.
  static void ExpectClosedForGood(frmShow& w, ScriptScope& script) {
    EXPECT_FALSE(w.IsLoaded()) << "the main window came back";
    EXPECT_TRUE(Forms().empty()) << "a window is still loaded";
    EXPECT_TRUE(script->MsgBoxes().empty()) << script->MsgBoxes().front().prompt;
  }
};

// The ways the user closes the main window.
struct Close {
  const char* name;
  std::function<void(frmShow&)> close;
};
const Close kCloses[] = {
    {"close box", [](frmShow& w) { WidgetFromHwnd(w.hWnd())->close(); }},
    {"File > Exit", [](frmShow& w) {
       EventArgs none;
       w.RaiseEvent("mnuExit_Click", none);
     }},
};

}  // namespace

// "Preview Joined Movie" playing, then a close: the preview ends, every window unloads, and the
// preview handler's steps after the play leave the window unloaded (before, they loaded a new,
// empty main window with the old board's clip on its status line).
TEST_F(CloseWhileWaiting, AJoinedPreviewClosedWhilePlayingBringsNoWindowBack) {
  for (const Close& c : kCloses) {
    SCOPED_TRACE(c.name);
    frmShow& w = Window();
    Add(w, Media(Kind::AviMjpegPcm, "movie.avi", 20.0));
    TransitionsEnabled = false;
    SaveSetting("Reelwright", "Options", "ActiveWindow", "320X240");
    ScriptScope script;
    bool closed = false;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (closed || !w.IsLoaded() || !JoinedPreviewState.videoWindow || !w.ProgressBar1->Visible()) return;
      closed = true;
      c.close(w);
    });
    closer.start();
    EventArgs index{Variant(int16_t{0})};
    w.RaiseEvent("cmdPrev_Click", index);
    closer.stop();
    ASSERT_TRUE(closed) << "the preview never played";
    ExpectClosedForGood(w, script);
    EXPECT_FALSE(JoinedPreviewState.graph) << "the preview's graph was released";
    w_.reset();
  }
}

// Many files chosen in the browser, then a close while they are being added: the files not yet
// added stay out (before, the window came back and went on adding them; the empty file at the
// end would have asked its box).
TEST_F(CloseWhileWaiting, AnAddClosedMidwayStopsAddingAndBringsNoWindowBack) {
  const std::string picture = Media(Kind::Bmp, "a00.bmp");
  for (int i = 1; i < 12; ++i) fs::copy_file(picture, media_ / ("a" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bmp"));
  std::ofstream(media_ / "z empty.avi").close();
  SaveSetting("Reelwright", "Browse", "LastPath", media_.string());
  SaveSetting("Reelwright", "Init", "MultiSelect", "TRUE");
  for (const Close& c : kCloses) {
    SCOPED_TRACE(c.name);
    frmShow& w = Window();
    ScriptScope script;
    auto watch = driver::WhenShownModally("frmBrowse", [&](Form& f) {
      auto& files = dynamic_cast<FileListBox&>(*f.FindControl("File1"));
      for (int16_t i = 0; i < files.ListCount(); ++i) files.Selected(i, true);
      driver::Click(*f.FindControl("Command1"));
    });
    bool closed = false;
    int16_t tilesAtClose = 0;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (closed || !w.IsLoaded() || w.TileUBound() < 3) return;
      closed = true;
      tilesAtClose = w.TileUBound();
      c.close(w);
    });
    closer.start();
    Raise(w, "mnuImport_Click");
    closer.stop();
    EXPECT_EQ(watch.Count(), 1);
    ASSERT_TRUE(closed) << "the close never came while adding";
    EXPECT_LT(tilesAtClose, 12) << "the close came before the last file";
    ExpectClosedForGood(w, script);
    w_.reset();
  }
}

// Edit on a picture tile with an editor whose window never shows, then a close while the editor's
// window is looked for: the wait ends at once (the clock stands still here, so only the close can
// end it), and the main window is not loaded again.
TEST_F(CloseWhileWaiting, AnEditorWaitClosedEndsAndBringsNoWindowBack) {
  const fs::path editor = program_ / "tools" / "editor";
  const fs::path started = program_ / "tools" / "editor.pid";
  fs::create_directories(editor.parent_path());
  std::ofstream(editor) << "#!/bin/sh\necho $$ > '" << started.string() << ".part'\nmv '" << started.string()
                        << ".part' '" << started.string() << "'\nexec sleep 600\n";
  ::chmod(editor.c_str(), 0755);
  SaveSetting("Reelwright", "Options", "ImageEditor", editor.string());
  const std::string picture = Media(Kind::Bmp, "p.bmp");
  for (const Close& c : kCloses) {
    SCOPED_TRACE(c.name);
    fs::remove(started);
    frmShow& w = Window();
    ScriptScope script;
    Add(w, picture);
    w.ctrlSourceClip_Click(0);
    ASSERT_TRUE(w.Image2->Visible());
    bool closed = false;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (closed || !w.IsLoaded() || !fs::exists(started)) return;
      closed = true;
      c.close(w);
    });
    closer.start();
    const auto now = std::chrono::system_clock::now();
    const ClockFunction previous = SetClockForTesting([now] { return now; });
    {
      HangGuard guard("the editor's wait after the close");
      driver::Click(*w.cmdEdit);
    }
    SetClockForTesting(previous);
    closer.stop();
    ASSERT_TRUE(closed) << "the editor never started";
    ExpectClosedForGood(w, script);
    std::ifstream pidFile(started);
    pid_t pid = 0;
    if (pidFile >> pid && pid > 0) ::kill(pid, SIGTERM);
    w_.reset();
  }
}
