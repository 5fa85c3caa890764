// frmShow's joined preview: the storyboard built as a join builds it and played in a video window
// of its own, centred on the screen, with the preview pane's bar showing the position and three
// buttons (play, pause, stop) steering the loop through flags.
#include <cmath>

#include "com/com.h"
#include "core/error.h"
#include "core/runtime_convert.h"
#include "core/runtime_strings.h"
#include "engine/ObjectCast.h"
#include "forms/app.h"
#include "mainwindow/frmShow.h"
#include "mainwindow/modSettings.h"
#include "registry/settings.h"

// Set by the pause button and read by PlayTimeline's loop, which calls Pause on each pass while it
// holds and no resume has been asked for.
bool PreviewPaused = false;
// Set by the play button while paused; the loop clears it together with PreviewPaused and runs the
// graph again.
bool PreviewResumeRequested = false;
// The interfaces of the running joined preview; PlayTimeline fills them and its release lambda
// drops them all, on every way out of that method.
JoinedPreview JoinedPreviewState;

namespace {

using modGeneral::Held;

// Class id handed to CreateObject for the render engine that turns the timeline into a filter
// graph.
constexpr const char* kRenderEngine = "{64D8A8E0-80A2-11D2-8CF3-00A0C9441E20}";

// The preview window's size in pixels: 320 x 240 for the small size, 640 x 480 for the large.
void PreviewWindowSize(int32_t& width, int32_t& height) {
  // The setting is read on each call, so a changed window-size option applies from the next
  // preview on.
  if (IsSmallFrameSize(GetSetting(kSettingsApp, kSectionOptions, kKeyActiveWindow, kDefaultActiveWindow))) {
    width = 320;
    height = 240;
  } else {
    width = 640;
    height = 480;
  }
}

}  // namespace

// Binds the form's named events to the handlers below; the index carried by cmdPrev_Click is not
// used by the handler.
void frmShow::HookPreviewEvents() {
  On("cmdPrev_Click", [this](int16_t Index) { cmdPrev_Click(Index); });
  On("mnuPreview_Click", [this] { mnuPreview_Click(); });
  On("cmdPauseVidWindow_Click", [this] { cmdPauseVidWindow_Click(); });
  On("cmdStopVidWin_Click", [this] { cmdStopVidWin_Click(); });
  On("cmdPlayVideoWindow_Click", [this] { cmdPlayVideoWindow_Click(); });
}

// The menu item runs the same preview as the button, with index 0.
void frmShow::mnuPreview_Click() { cmdPrev_Click(0); }

void frmShow::cmdPrev_Click(int16_t) {
  Step([&] { cmdStop_Click(); });
  // The flags are cleared before the run so that a stop or pause left over from an earlier preview
  // does not end or pause this one on its first pass.
  PreviewStopRequested = false;
  PreviewPaused = false;
  PreviewResumeRequested = false;
  double wholeSeconds = 0;
  // A bound that cannot be read gives 0: the first loop then reads nothing and the second reads
  // only tile 0.
  const int16_t top = ValueOr<int16_t>(0, [&] { return TileUBound(); });
  // Each tile's reads are steps of their own: a tile that cannot be read is passed over.
  for (int16_t i = 0; i < top; ++i) {
    Step([&] {
      // Grows ClipTransitions so that at(i) has a slot; it never shrinks here, so entries past top
      // from a longer storyboard stay in place.
      if (ClipTransitions.size() < static_cast<size_t>(i) + 1) ClipTransitions.resize(static_cast<size_t>(i) + 1);
    });
    Step([&] { ClipTransitions.at(static_cast<size_t>(i)) = CStr(TileGet(i, tile::kTransition)); });
    // Rounded after each addition: durations 2.4 and 2.4 give nearbyint(2.4) = 2, then
    // nearbyint(4.4) = 4. This whole-second total becomes the bar's Max.
    Step([&] { wholeSeconds = std::nearbyint(wholeSeconds + CDbl(TileGet(i, tile::kDuration))); });
  }
  double seconds = 0;
  // Runs to index top, one tile past the first loop, and is not rounded; this total is the one
  // shown in the label.
  for (int16_t i = 0; i <= top; ++i) Step([&] { seconds += CDbl(TileGet(i, tile::kDuration)); });
  Step([&] { StoryboardTimeline = TransitionsEnabled ? BuildTransitionTimeline() : BuildTimeline(); });
  SetControlState(false, false, false);
  Step([&] { Label2->Caption("Preview"); });
  Step([&] { cmdPlayLoaded->Enabled(false); });
  Step([&] { pnlCancel->Visible(false); });
  // Kept so that the label can be given back its caption once the preview is over.
  const std::string kept = ValueOr<std::string>("", [&] { return lblSelected->Caption(); });
  Step([&] {
    // A storyboard with top 0 still reports one clip; top 3 gives "3 joined clips.".
    const int32_t n = top <= 0 ? 1 : top;
    lblSelected->Caption("Previewing new video from " + std::to_string(n) + " joined " +
                         (n == 1 ? "clip. " : "clips. ") + "New duration is " + CStr(Variant(seconds)) +
                         " seconds.");
  });
  // Max is in whole seconds, while the loop writes the graph's current position in seconds into
  // Value.
  Step([&] { ProgressBar1->Max(static_cast<float>(wholeSeconds)); });
  Step([&] { ProgressBar1->Value(ProgressBar1->Min()); });
  Step([&] { ProgressBar1->Visible(true); });
  Step([&] { ProgressBar1->Value(0); });
  // Without a timeline or an engine nothing plays, and the form only restores its bar, label and
  // buttons.
  if (StoryboardTimeline && StoryboardRenderEngine) {
    BeginRun();
    // The timeline is set on the form's own engine; PlayTimeline creates a separate engine in
    // JoinedPreviewState for the play.
    Step([&] { Check(StoryboardRenderEngine->SetTimelineObject(StoryboardTimeline.Get())); });
    PlayTimeline(StoryboardTimeline);
    EndRun();
    // A close that came during the play is carried out by EndRun: the window is gone, and the
    // steps below would load it again.
    if (!IsLoaded()) {
      Err().Clear();
      return;
    }
  }
  Step([&] { ProgressBar1->Visible(false); });
  Step([&] { lblSelected->Caption(kept); });
  // The controls come back only when a timeline was built.
  if (StoryboardTimeline) SetControlState(true, true, true);
  Step([&] { cmdPauseVidWindow->Enabled(false); });
  Step([&] { cmdStopVidWin->Enabled(false); });
  // The play button for the loaded file comes back only for non-pictures; "clip.JPG" lowercases to
  // "jpg" and leaves it off.
  Step([&] {
    const std::string ext = LCase(Right(Combo1->Text(), 3));
    if (ext != "bmp" && ext != "jpg" && ext != "gif") cmdPlayLoaded->Enabled(true);
  });
  Err().Clear();
}

// Builds a graph from the timeline, runs it in a video window centred on the screen, then polls
// until completion, an abort, a hidden window, a cleared timeline or a stop request, handling
// pause and resume on the way.
void frmShow::PlayTimeline(ComPtr<IAMTimeline>& timeline) {
  JoinedPreview& s = JoinedPreviewState;
  auto release = [&] {
    s.position = nullptr;
    s.graph = nullptr;
    s.events = nullptr;
    s.videoWindow = nullptr;
    s.engine = nullptr;
    s.control = nullptr;
    Step([&] { Picture2->Visible(false); });
    s.secondPosition = nullptr;
    Err().Clear();
  };
  // A missing timeline sets eventCode to 1 and releases whatever an earlier run left behind.
  if (!timeline) {
    s.eventCode = 1;
    release();
    return;
  }
  // Each step uses the interface the step before it filled in: engine, then graph, then the
  // interfaces queried from that graph.
  Step([&] { s.engine = CreateObject<IRenderEngine>(kRenderEngine); });
  Step([&] { Check(Held(s.engine)->SetTimelineObject(timeline.Get())); });
  Step([&] { Check(Held(s.engine)->ConnectFrontEnd()); });
  Step([&] { Check(Held(s.engine)->RenderOutputPins()); });
  Step([&] { Check(Held(s.engine)->GetFilterGraph(s.graph.put())); });
  Step([&] { Check(Held(s.graph)->QueryInterface(IMediaControl::iid, s.control.put_void())); });
  // The graph runs before the window is sized and placed.
  Step([&] { Check(Held(s.control)->Run()); });
  Step([&] { Check(Held(s.graph)->QueryInterface(IMediaPosition::iid, s.position.put_void())); });
  Step([&] { s.secondPosition = s.position; });
  Step([&] { Check(Held(s.graph)->QueryInterface(IMediaEvent::iid, s.events.put_void())); });
  Step([&] { Check(Held(s.graph)->QueryInterface(IVideoWindow::iid, s.videoWindow.put_void())); });

  // These defaults match the small size, so they stand when the size setting cannot be read.
  int32_t width = 320, height = 240;
  Step([&] { PreviewWindowSize(width, height); });
  Step([&] { Check(Held(s.videoWindow)->put_Height(height)); });
  Step([&] { Check(Held(s.videoWindow)->put_Width(width)); });
  ScreenObject& screen = Screen();
  Step([&] {
    // Screen size in twips divided by twips per pixel gives pixels, and half the window's height
    // is taken off to centre it.
    const double screenHeight = screen.Height() / screen.TwipsPerPixelY();
    Check(Held(s.videoWindow)->put_Top(static_cast<LONG>(std::nearbyint(screenHeight / 2 - height / 2.0))));
  });
  Step([&] {
    const double screenWidth = screen.Width() / screen.TwipsPerPixelX();
    // For a screen 1024 pixels wide and the large 640 window: 512 - 320 = 192.
    Check(Held(s.videoWindow)->put_Left(static_cast<LONG>(std::nearbyint(screenWidth / 2 - width / 2.0))));
  });
  Step([&] { Picture2->SetPicture(Picture()); });
  Step([&] { Picture2->Visible(true); });
  Step([&] { Picture2->ToolTipText(""); });

  auto stop = [&] { Step([&] { Check(Held(s.control)->Stop()); }); };
  for (;;) {
    // DoEvents lets the pause, play and stop buttons run and set the flags that are read below.
    DoEvents();
    if (s.events) {
      LONG code = 0;
      // Waits at most 10 ms, which also paces the loop; without an events interface, eventCode
      // keeps its last value.
      Step([&] { Held(s.events)->WaitForCompletion(10, &code); });
      s.eventCode = code;
    }
    Step([&] {
      double now = 0;
      Check(Held(s.position)->get_CurrentPosition(&now));
      // The position in seconds feeds the bar whose Max cmdPrev_Click set.
      ProgressBar1->Value(static_cast<float>(now));
    });
    if (s.eventCode == EC_COMPLETE) {
      // The window is moved to eight times the screen's twips size, well past its edge, before it
      // is hidden.
      Step([&] { Check(Held(s.videoWindow)->put_Left(screen.Width() * 8)); });
      Step([&] { Check(Held(s.videoWindow)->put_Top(screen.Height() * 8)); });
      Step([&] { Check(Held(s.videoWindow)->put_Visible(0)); });
      Step([&] { Picture2->Visible(false); });
      stop();
      break;
    }
    // An aborted graph ends the preview as the stop button does.
    if (s.eventCode == EC_ERRORABORT || s.eventCode == EC_USERABORT || s.eventCode == EC_STREAM_ERROR_STOPPED) {
      stop();
      Step([&] { Picture2->Visible(false); });
      break;
    }
    // The user closing the video window shows up here as not visible, and is handled as a stop.
    if (Met([&] {
          LONG visible = 0;
          Check(Held(s.videoWindow)->get_Visible(&visible));
          return visible == 0;
        })) {
      stop();
      Step([&] { Picture2->Visible(false); });
      break;
    }
    // timeline refers to the form's StoryboardTimeline, so a handler run by DoEvents can clear it
    // and end the loop.
    if (!timeline) {
      Step([&] { Picture2->Visible(false); });
      break;
    }
    if (PreviewStopRequested) {
      stop();
      Step([&] { Picture2->Visible(false); });
      break;
    }
    // Pause is sent on every pass while paused; a resume clears both flags and runs the graph
    // again.
    if (PreviewPaused) {
      if (PreviewResumeRequested) {
        PreviewPaused = false;
        PreviewResumeRequested = false;
        Step([&] { Check(Held(s.control)->Run()); });
      } else {
        Step([&] { Check(Held(s.control)->Pause()); });
      }
    }
  }
  release();
}

// Only sets the flag; the loop does the pausing. Stop stays off and play stays on until play is
// pressed.
void frmShow::cmdPauseVidWindow_Click() {
  PreviewPaused = true;
  Step([&] { cmdPauseVidWindow->Enabled(false); });
  Step([&] { cmdPlayVideoWindow->Enabled(true); });
  Step([&] { cmdStopVidWin->Enabled(false); });
  Err().Clear();
}

void frmShow::cmdStopVidWin_Click() {
  // The loop stops the graph on its next pass; the flag stays set until the next cmdPrev_Click
  // clears it.
  PreviewStopRequested = true;
  Step([&] { cmdPauseVidWindow->Enabled(false); });
  Step([&] { cmdPlayVideoWindow->Enabled(true); });
  Step([&] { cmdStopVidWin->Enabled(false); });
  Err().Clear();
}

void frmShow::cmdPlayVideoWindow_Click() {
  // While paused, play only asks the loop to resume; otherwise it starts a whole new preview
  // through cmdPrev_Click.
  if (PreviewPaused) {
    PreviewResumeRequested = true;
    Step([&] { cmdPauseVidWindow->Enabled(true); });
    Step([&] { cmdPlayVideoWindow->Enabled(false); });
    Step([&] { cmdStopVidWin->Enabled(true); });
    Step([&] { cmdPlayLoaded->Enabled(false); });
    Err().Clear();
    return;
  }
  Step([&] { cmdPauseVidWindow->Enabled(true); });
  Step([&] { cmdPlayVideoWindow->Enabled(false); });
  Step([&] { cmdStopVidWin->Enabled(true); });
  Err().Clear();
  cmdPrev_Click(0);
}
