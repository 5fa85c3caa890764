// The memory of a big storyboard: a project of 400 four-second 320x240 MPEG-4 + MP3 AVIs (one
// generated clip under as many names) opened through the main window's tool bar (a click on its
// Open button, the open dialog answered by a script), then joined through the tool bar's Join
// (the save dialog answered, method "Batch" without a batch encoder, so nothing is handed on),
// offscreen, with the tiles hosted as in the program.
//
//   bench_board_memory [tiles]
//
// The process's peak resident memory (VmHWM) is read with the main window shown and empty, after
// the open and after the join. Each line gives the peak above the empty window's per tile, and
// its target: the figure the same board took when the runtime held none of the deletions Qt
// defers and the tool bar was still made anew at every change of a button (the open and the join
// are each one long handler that changes the bar's buttons). The last line is
// "ratio <measured / target>" of the worse of the two; the target is at most 1.0 (the targets are
// for the default 400 tiles).
#include <QApplication>
#include <QMouseEvent>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "../bench_args.h"
#include "../bench_registry.h"
#include "../bench_scratch.h"
#include "../bench_timing.h"
#include "core/msgbox.h"
#include "fixtures.h"
#include "forms/app.h"
#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms/responder.h"
#include "mainwindow/frmShow.h"
#include "mainwindow/modSettings.h"
#include "registry/settings.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;

// Peak memory per tile above the empty window's, in KB, measured with 400 tiles when no deferred
// deletion was held and the tool bar was made anew at every change of a button.
constexpr double kTargetOpenKb = 220;
constexpr double kTargetJoinKb = 292;

// The process's peak resident memory in MB (VmHWM), or -1.
double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return -1;
}

// A user's click on the tool bar button whose tip is tip: press and release on its widget, the
// click's handler running inside the release as it does under a mouse.
bool ClickToolButton(frmShow& w, const QString& tip) {
  auto* bar = qobject_cast<QToolBar*>(forms_detail::WidgetOf(*w.Toolbar1));
  if (!bar) return false;
  for (QAction* a : bar->actions()) {
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
    if (a->toolTip() != tip || !button || !button->isEnabled()) continue;
    const QPoint c = button->rect().center();
    for (const auto& [type, held] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                     std::pair{QEvent::MouseButtonRelease, Qt::NoButton}}) {
      QMouseEvent e(type, c, button->mapToGlobal(c), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(button, &e);
    }
    return true;
  }
  return false;
}

// Lets the window settle: the runtime's own work queued for when no handler runs is done.
void Settle() {
  for (int i = 0; i < 20; ++i) DoEvents();
}

}  // namespace

int main(int argc, char** argv) {
  const int tiles = bench::CountArgument(argc, argv, 1, 400, 1, 2000, "bench_board_memory [tiles 1..2000]");
  if (tiles == 0) return 2;
  const fs::path work = bench::WindowRun("bench_board_memory", REGSVR, {TILECARD_LIBRARY, SIZEWARDEN_LIBRARY});
  if (work.empty()) return 1;
  fs::create_directories(work / "media");
  const std::string source = fixtures::Make(fixtures::Kind::AviDx50, (work / "made").string(),
                                            fixtures::Options{.width = 320, .height = 240, .seconds = 4});
  const fs::path project = work / "board.wzj";
  {
    std::ofstream list(project, std::ios::binary);
    for (int i = 0; i < tiles; ++i) {
      const fs::path clip = work / "media" / ("clip" + std::to_string(i) + ".avi");
      std::error_code ec;
      fs::create_hard_link(source, clip, ec);
      if (ec) fs::copy_file(source, clip);
      list << clip.string() << "\r\n";
    }
  }
  SaveSetting(kSettingsApp, "Init", "StartTips", "Hide");
  SaveSetting(kSettingsApp, "Init", kKeyShowProject, "TRUE");
  SaveSetting(kSettingsApp, kSectionOptions, kKeyCompression, "Batch");
  SetMsgBoxHandler([](const MsgBoxRequest& r) { return CurrentResponder()->MessageBox(r); });
  auto script = std::make_shared<ScriptedResponder>();
  script->OnUnexpected([](const std::string& what) { std::fprintf(stderr, "unexpected %s\n", what.c_str()); });
  auto previous = SetResponder(script);

  bool failed = false;
  double empty = 0, opened = 0, joined = 0, openSeconds = 0, joinSeconds = 0;
  {
    FormPtr<frmShow> w = MakeForm<frmShow>();
    w->Show();
    Settle();
    empty = PeakMb();
    script->AnswerDialog(DialogKind::Open, DialogAnswer::Ok(project.string()));
    auto start = Clock::now();
    if (!ClickToolButton(*w, "Open an existing project")) {
      std::fprintf(stderr, "the tool bar has no Open button\n");
      failed = true;
    }
    openSeconds = Seconds(Clock::now() - start);
    Settle();
    opened = PeakMb();
    if (!failed && w->TileUBound() != tiles) {
      std::fprintf(stderr, "the board holds %d tiles, not %d\n", static_cast<int>(w->TileUBound()), tiles);
      failed = true;
    }
    const fs::path target = work / "out" / "joined.avi";
    if (!failed) {
      script->AnswerDialog(DialogKind::Save, DialogAnswer::Ok(target.string()));
      start = Clock::now();
      if (!ClickToolButton(*w, "Join media as a new AVI movie") || !fs::exists(target)) {
        std::fprintf(stderr, "the join wrote nothing\n");
        failed = true;
      }
      joinSeconds = Seconds(Clock::now() - start);
      Settle();
      joined = PeakMb();
    }
    w->ProjectChanged = false;
  }
  SetResponder(previous);
  fs::remove_all(work);
  if (failed || empty <= 0) return 1;
  const double openKb = (opened - empty) * 1024.0 / tiles;
  const double joinKb = (joined - empty) * 1024.0 / tiles;
  std::printf("board: %d tiles; peak of the empty window %.1f MB\n", tiles, empty);
  std::printf("opened (%.1f s): peak %.1f MB, %.1f KB a tile above the empty window (target %.0f)\n", openSeconds,
              opened, openKb, kTargetOpenKb);
  std::printf("joined (%.1f s): peak %.1f MB, %.1f KB a tile above the empty window (target %.0f)\n", joinSeconds,
              joined, joinKb, kTargetJoinKb);
  std::printf("ratio %.3f\n", std::max(openKb / kTargetOpenKb, joinKb / kTargetJoinKb));
  return 0;
}
