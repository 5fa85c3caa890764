// Message boxes on a real X11 desktop are drawn when they come up: a box asked for over a working
// window (from the window's timer, while the window runs modally or not, or as it unloads) shows
// its face, not the black of a window the program never painted. The box's pixels are read back
// from the X server once the window manager has framed it.
//
// The box is shown in a probe: this test program started again with "--box <case>" on the
// desktop's xcb platform, with the program's own responder (real windows).
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "forms/app.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/responder.h"
#include "forms_test_support.h"
#include "x11_desktop.h"
#include "x11_server.h"

namespace {

// ---- the probe ---------------------------------------------------------------------------------

// A window like the suite's working windows: a clock label and a black picture (a movie frame's
// surround) redrawn by a fast timer, and a second timer whose first tick asks the box (or unloads
// the window, whose QueryUnload asks it, as a window's Exit does). A box the program never draws
// shows the black beneath it.
class BoxOwner : public Form {
 public:
  explicit BoxOwner(std::string which) : Form("frmBoxOwner"), which_(std::move(which)) {
    On("tmrAsk_Timer", [this] { Ask(); });
    On("tmrClock_Timer", [this] { Tick(); });
    SetHandler("Form_QueryUnload", [this](EventArgs&) {
      if (which_ == "unload" && !asked_) Box();
    });
  }
  Ctl<TimerControl> tmrAsk{this, "tmrAsk"};
  Ctl<Label> lblClock{this, "lblClock"};
  Ctl<PictureBox> picFrame{this, "picFrame"};

 protected:
  void Design() override {
    Caption("Box owner");
    Size(7500, 5000);
    Place({{"Timer", "tmrAsk", -1, "", 0, 0, 0, 0, "", {{"Interval", Variant(int32_t{50})}}},
           {"Timer", "tmrClock", -1, "", 0, 0, 0, 0, "", {{"Interval", Variant(int32_t{20})}}},
           {"PictureBox", "picFrame", -1, "", 0, 0, 7500, 5000, "",
            {{"AutoRedraw", Variant(true)}, {"BackColor", Variant(int32_t{0})}}},
           {"Label", "lblClock", -1, "", 120, 120, 3000, 255, "0"}});
  }

 private:
  void Ask() {
    tmrAsk->Enabled(false);
    if (which_ != "unload") Box();
    Unload();
  }
  // The box; "box <window> <face colour>" goes out once it is up, and a line on the standard input
  // closes it.
  void Box() {
    asked_ = true;
    watch_ = std::make_unique<QTimer>();
    watch_->setInterval(5);
    QObject::connect(watch_.get(), &QTimer::timeout, [this] {
      QWidget* box = QApplication::activeModalWidget();
      if (!qobject_cast<QMessageBox*>(box) || !box->isVisible()) return;
      watch_->stop();
      std::printf("box %llu %u\n", static_cast<unsigned long long>(box->winId()),
                  static_cast<unsigned>(box->palette().color(QPalette::Window).rgb() & 0xFFFFFFu));
      std::fflush(stdout);
      input_ = std::make_unique<QSocketNotifier>(0, QSocketNotifier::Read);
      QObject::connect(input_.get(), &QSocketNotifier::activated, [this] {
        input_->setEnabled(false);
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
      });
    });
    watch_->start();
    MsgBox("The piece could not be saved as /nowhere/piece.avi.", vbOKOnly | vbExclamation, "Box probe");
  }
  void Tick() {
    ++ticks_;
    lblClock->Caption(std::to_string(ticks_));
    picFrame->Cls();
    picFrame->Line(0, 0, static_cast<float>(ticks_ % 7500), 5000, 0x0000FF);
  }
  std::string which_;
  std::unique_ptr<QTimer> watch_;
  std::unique_ptr<QSocketNotifier> input_;
  int ticks_ = 0;
  bool asked_ = false;
};

// "--box <case>": shows the window ("modal": modally) and runs until it is ended.
int BoxProbe(const std::string& which) {
  SetResponder(MakeWindowResponder());
  auto form = MakeForm<BoxOwner>(which);
  if (which == "modal") {
    form->Show(vbModal);
  } else {
    form->Show();
    RunMessageLoop();
  }
  return 0;
}

// ---- looking at the desktop --------------------------------------------------------------------

using x11test::Connection;
using x11test::WaitUntil;
using x11test::WindowManagerCaughtUp;

// The share (0..1) of the window's pixels, as the X server holds them, that have the colour (RGB);
// -1 when the window cannot be read.
double ShareOf(xcb_connection_t* c, xcb_window_t w, uint32_t rgb) {
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
  if (!g) return -1;
  const uint16_t width = g->width, height = g->height;
  std::free(g);
  xcb_get_image_reply_t* r =
      xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), nullptr);
  if (!r) return -1;
  const int length = xcb_get_image_data_length(r);
  const auto* data = xcb_get_image_data(r);
  const int pixels = length / 4;  // 24-bit depth: 32 bits a pixel
  int same = 0;
  for (int i = 0; i < pixels; ++i) {  // blue, green, red, unused
    const uint32_t p = data[4 * i] | (data[4 * i + 1] << 8) | (data[4 * i + 2] << 16);
    if (p == rgb) ++same;
  }
  std::free(r);
  return pixels > 0 ? static_cast<double>(same) / pixels : -1;
}

// ---- the cases ---------------------------------------------------------------------------------

struct Case {
  const char* name;
  x11test::WindowManager manager;
  const char* owner;  // "modal": the window runs modally; "modeless": it does not; "unload": the
                      // box comes from the window's QueryUnload
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MessageBoxOnX11 : public x11test::DesktopPerManagerSuite<Case> {};

TEST_P(MessageBoxOnX11, ABoxOverAWindowIsDrawnWhenItComesUp) {
  const Case& k = GetParam();
  x11test::Desktop& desktop = DesktopOf(k.manager);
  ASSERT_EQ(desktop.Error(), "") << "no X11 desktop for the test";
  const Connection c = x11test::Connect(desktop.Display());
  ASSERT_FALSE(xcb_connection_has_error(c.get()));

  x11test::Child probe;
  x11test::Child::Options options;
  options.pipeStdin = true;
  options.pipeStdout = true;
  options.env = desktop.Environment();
  std::string error;
  ASSERT_TRUE(probe.Start({x11test::ThisProgram(), "--box", k.owner}, options, &error)) << error;
  std::string line;
  ASSERT_TRUE(x11test::NextLineStartingWith(probe, "box ", line)) << "the probe showed no box";
  char* rest = nullptr;
  auto box = static_cast<xcb_window_t>(std::strtoul(line.c_str() + 4, &rest, 10));
  const auto face = static_cast<uint32_t>(std::strtoul(rest, nullptr, 10));
  ASSERT_NE(box, 0u);

  ASSERT_TRUE(WaitUntil([&] { return x11test::WmState(c.get(), box) == x11test::kNormalState; })) << "the window manager did not take the box";
  ASSERT_TRUE(WindowManagerCaughtUp(c.get()));
  // A box that is drawn is mostly its face colour; one that is not shows black or what lay there.
  double share = 0;
  EXPECT_TRUE(WaitUntil([&] {
    share = ShareOf(c.get(), box, face);
    return share > 0.5;
  })) << "the box is not drawn on the screen (" << share * 100 << "% of its pixels have its face colour)";
  // The box answers, and the window unloads after it.
  ASSERT_TRUE(probe.WriteLine("close"));
  EXPECT_EQ(probe.Wait(), 0) << "the probe did not end after its box";
}

using x11test::WindowManager;

INSTANTIATE_TEST_SUITE_P(
    Owners, MessageBoxOnX11,
    ::testing::Values(Case{"Full_OverAModalWindow", WindowManager::Full, "modal"},
                      Case{"Full_OverAWindow", WindowManager::Full, "modeless"},
                      Case{"Full_AsTheWindowUnloads", WindowManager::Full, "unload"},
                      Case{"Minimal_OverAModalWindow", WindowManager::Minimal, "modal"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--box") == 0) return BoxProbe(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
