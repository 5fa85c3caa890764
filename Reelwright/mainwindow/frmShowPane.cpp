// frmShow: the selected clip's preview pane (load, play, pause, timer, progress), the DivX check
// and repair of a load, picture editing, and the menu commands that open windows and start
// programs (batch encoder, capture tool, VirtualDub, title maker, movie preview, help, support,
// about).
#include <cmath>
#include <optional>

#include "com/com.h"
#include "core/error.h"
#include "core/msgbox.h"
#include "core/runtime_convert.h"
#include "core/runtime_datetime.h"
#include "core/runtime_math.h"
#include "core/runtime_strings.h"
#include "dshow/uuids.h"
#include "engine/modGeneral.h"
#include "forms/app.h"
#include "forms/desktop_windows.h"
#include "forms/htmlhelp.h"
#include "forms/picture.h"
#include "forms/waitevents.h"
#include "mainwindow/FormInstances.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmShow.h"
#include "mainwindow/modDivx.h"
#include "mainwindow/modSettings.h"
#include "options/frmCompOpt.h"
#include "options/frmDuration.h"
#include "options/frmOptions.h"
#include "options/modOptions.h"
#include "registry/settings.h"
#include "shell/files.h"
#include "shell/process.h"
#include "splitter/frmSplitter.h"
#include "windows/frmCapture.h"
#include "windows/frmPreview.h"
#include "windows/frmSupport.h"

namespace {

// Compares only the last three characters, lowered, so "Photo.JPG" counts as a picture while
// "shot.jpeg" (whose last three are "peg") and "x.png" do not.
bool IsPictureFile(const std::string& path) {
  const std::string e = LCase(Right(path, 3));
  return e == "bmp" || e == "gif" || e == "jpg";
}

// A duration or position as the pane shows it: rounded to two decimals, the runtime's text.
std::string SecondsText(double seconds) { return CStr(Variant(Round(seconds, 2))); }

// A top-level window of ours by its handle, another program's by the window system's id.
bool PlaceWindow(int32_t window, int32_t x, int32_t y, int32_t width, int32_t height) {
  // A handle of this program passes IsWindow and is moved directly; any other value is taken as
  // the window system's id of another program's window. The answer is whether the move succeeded.
  const HWND hwnd = static_cast<HWND>(window);
  if (IsWindow(hwnd)) return MoveWindow(hwnd, x, y, width, height, true);
  return DesktopMoveWindow(hwnd, x, y, width, height);
}

}  // namespace

// Shown by LoadFile only while bShowErrors is set and only for a bmp, gif or jpg whose video width
// is less than its height, e.g. a 480 by 640 jpg.
const char* const frmShow::kPortraitNotice =
    "The height of this clip is greater than the width.\r\n\r\n"
    "Unless you resize it to standard dimensions\r\n"
    "it will be distorted to match the size of movie clips.";
const char* const frmShow::kCaptureDownloadAddress = "https://www.example.com/reelwright/capture";

// The edit button and the Edit menu both go to mnuEdit_Click, so both get the same picture checks
// before an edit is requested.
void frmShow::RegisterPaneHandlers() {
  On("cmdPlayLoaded_Click", [this] { cmdPlayLoaded_Click(); });
  On("cmdPause_Click", [this] { cmdPause_Click(); });
  On("tmrTimer_Timer", [this] { tmrTimer_Timer(); });
  On("txtDuration_Change", [this] { txtDuration_Change(); });
  On("txtElapsed_Change", [this] { txtElapsed_Change(); });
  On("lblFileName_Change", [this] { lblFileName_Change(); });
  On("cmdEdit_Click", [this] { mnuEdit_Click(); });
  On("cmdSplit_Click", [this] { cmdSplit_Click(); });
  On("mnuEdit_Click", [this] { mnuEdit_Click(); });
  On("Image2_DblClick", [this] { Image2_DblClick(); });
  On("Picture2_DblClick", [this] { Picture2_DblClick(); });
  On("Timer1_Timer", [this] { Timer1_Timer(); });
  On("mnuBatch_Click", [this] { mnuBatch_Click(); });
  On("mnuCapture_Click", [this] { mnuCapture_Click(); });
  On("mnuTitleMaker_Click", [this] { mnuTitleMaker_Click(); });
  On("mnuVirtualDub_Click", [this] { mnuVirtualDub_Click(); });
  On("mnuMoviePreview_Click", [this] { mnuMoviePreview_Click(); });
  On("mnuGenHelp_Click", [this] { mnuGenHelp_Click(); });
  On("mnuSupport_Click", [this] { mnuSupport_Click(); });
  On("mnuAbout_Click", [this] { mnuAbout_Click(); });
  On("mnuOptions_Click", [this] { mnuOptions_Click(); });
  On("mnuSettings_Click", [this] { mnuSettings_Click(); });
  On("mnuSplitter_Click", [this] { mnuSplitter_Click(); });
  On("mnuDuration_Click", [this] { mnuDuration_Click(); });
}

// ---- Load -----------------------------------------------------------------------------------

void frmShow::ReleasePane() {
  // Only the graph and the video window are dropped here; NoMediaPlayback clears the event and
  // position interfaces itself. The timer goes back to the 250 ms tick that Play also uses, and
  // all three playback buttons are left disabled.
  PreviewPaneGraph = nullptr;
  PreviewPaneVideoWindow = nullptr;
  Step([&] { tmrTimer->Interval(250); });
  Step([&] { cmdPlayLoaded->Enabled(false); });
  Step([&] { cmdStop->Enabled(false); });
  Step([&] { cmdPause->Enabled(false); });
}

void frmShow::LoadFile() {
  DivxConverted = false;
  // An empty name loads nothing, and the pane keeps whatever graph it already had.
  if (sLoadedFileName.empty()) return;

  // A new graph for the file; the old one goes with the replacement.
  bool noGraph = false;
  // noGraph is set before Check, so it is already true when a failed creation ends the step. A
  // failed RenderFile does not set it: the new graph stays and the later steps still run on it.
  Step([&] {
    ComPtr<IMediaControl> graph;
    const HRESULT made =
        CoCreateInstance(CLSID_FilgraphManager, nullptr, CLSCTX_INPROC_SERVER, IMediaControl::iid, graph.put_void());
    if (FAILED(made)) noGraph = true;
    Check(made);
    PreviewPaneGraph = graph;
    Check(PreviewPaneGraph->RenderFile(Bstr(sLoadedFileName)));
  });
  if (noGraph) {
    NoMediaPlayback();
    return;
  }

  // A repair happens only when the filter check judges the file Illegal and the user agrees.
  // DivxOriginalFile keeps the name from before RepairDivxFile swaps sLoadedFileName for the copy.
  bool repair = false;
  Step([&] {
    if (modDivx::CheckDivxFilters(PreviewPaneGraph.Get(), sLoadedFileName) != modDivx::DivxVerdict::Illegal) return;
    if (!modDivx::AskDivxRepair()) return;
    repair = true;
    DivxOriginalFile = sLoadedFileName;
  });
  if (repair) {
    // The graph built on the original file is dropped before RepairDivxFile loads the copy through
    // a new LoadFile.
    ReleasePane();
    RepairDivxFile();
    return;
  }

  bool noInterfaces = false;
  // All three interfaces are needed; if any one is missing, the step ends early and
  // NoMediaPlayback runs. The video stays hidden until the step at the end has sized it and placed
  // it inside picPrev.
  Step([&] {
    DoEvents();
    if (!PreviewPaneGraph) Raise(vbErrObjectNotSet);
    ComPtr<IVideoWindow> window;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaPosition> position;
    if (FAILED(PreviewPaneGraph->QueryInterface(IVideoWindow::iid, window.put_void())) ||
        FAILED(PreviewPaneGraph->QueryInterface(IMediaEvent::iid, events.put_void())) ||
        FAILED(PreviewPaneGraph->QueryInterface(IMediaPosition::iid, position.put_void()))) {
      noInterfaces = true;
      Raise(vbErrObjectNotSet);
    }
    PreviewPaneVideoWindow = window;
    PreviewPaneEvents = events;
    PreviewPanePosition = position;
    Check(PreviewPaneVideoWindow->put_Visible(0));
  });
  if (noInterfaces) {
    NoMediaPlayback();
    return;
  }
  // A graph that gives no duration (the file did not render: missing, empty, no media) has none
  // of its own: the previous clip's duration must not reach the selected tile or decide the
  // buttons, which keep their values, and the timer then ends a Play at its first tick.
  bool durationRead = false;
  Step([&] {
    // Zeroing first means a failed read leaves 0 rather than the previous clip's length.
    // durationRead becomes true only once get_Duration has succeeded; a length of 12.3456 s, for
    // example, is kept as 12.35.
    PreviewPaneDuration = 0;
    if (!PreviewPanePosition) Raise(vbErrObjectNotSet);
    Check(PreviewPanePosition->put_Rate(1.0));
    double length = 0;
    Check(PreviewPanePosition->get_Duration(&length));
    PreviewPaneDuration = Round(length, 2);
    durationRead = true;
    txtDuration->Text(CStr(Variant(PreviewPaneDuration)));
  });
  // The selected tile takes the duration just read. When that is 0, as for a file with no length,
  // the tile gets DefaultClipDuration instead.
  if (durationRead) {
    Step([&] {
      const int16_t sel = static_cast<int16_t>(SelectedClipIndex);
      TilePut(sel, tile::kDuration, Variant(PreviewPaneDuration));
      if (CDbl(TileGet(sel, tile::kDuration)) == 0) {
        TilePut(sel, tile::kDuration, Variant(static_cast<double>(DefaultClipDuration)));
      }
    });
  }
  // A newly loaded clip plays from its beginning.
  PreviewPaneStartPosition = 0;
  Step([&] {
    if (!PreviewPanePosition) Raise(vbErrObjectNotSet);
    // The rate is read back after put_Rate(1.0), so txtRate shows the value the graph actually
    // took.
    Check(PreviewPanePosition->get_Rate(&PreviewPaneRate));
    txtRate->Text(CStr(Variant(PreviewPaneRate)));
  });
  Step([&] { lblFileName->Caption(sLoadedFileName); });
  if (durationRead) {
    Step([&] {
      // Play is offered only for a positive duration; Stop and Pause wait until Play has run.
      if (PreviewPaneDuration > 0) {
        cmdPlayLoaded->Enabled(true);
        cmdStop->Enabled(false);
        cmdPause->Enabled(false);
        DoEvents();
      } else {
        cmdPlayLoaded->Enabled(false);
        cmdStop->Enabled(false);
        cmdPause->Enabled(false);
      }
    });
  }
  Step([&] {
    if (!PreviewPaneVideoWindow) Raise(vbErrObjectNotSet);
    Check(PreviewPaneVideoWindow->put_WindowStyle(0x06000000));
    // picPrev measures in twips and the video window in pixels: for example, 4800 twips at 15
    // twips per pixel gives 320 pixels.
    Check(PreviewPaneVideoWindow->put_Width(CLng(Variant(picPrev->Width() / Screen().TwipsPerPixelX()))));
    Check(PreviewPaneVideoWindow->put_Height(CLng(Variant(picPrev->Height() / Screen().TwipsPerPixelY()))));
    Check(PreviewPaneVideoWindow->put_Top(0));
    Check(PreviewPaneVideoWindow->put_Left(0));
    // With picPrev as its owner at top 0 and left 0, the video is drawn in the preview box's
    // upper-left corner. It is made visible only after this point.
    Check(PreviewPaneVideoWindow->put_Owner(static_cast<OAHWND>(picPrev->hWnd())));
    DoEvents();
    if (!PreviewPaneVideoWindow) Raise(vbErrObjectNotSet);
    Check(PreviewPaneVideoWindow->put_Visible(-1));
  });
  Step([&] {
    if (!PreviewPaneGraph) Raise(vbErrObjectNotSet);
    ComPtr<IBasicVideo> video;
    Check(PreviewPaneGraph->QueryInterface(IBasicVideo::iid, video.put_void()));
    LONG width = 0, height = 0;
    Check(video->get_VideoWidth(&width));
    Check(video->get_VideoHeight(&height));
    PreviewVideoWidth = width;
    PreviewVideoHeight = height;
  });
  // The picture test looks at the file just loaded, which is the file the selected tile takes:
  // while a tile raises ImportFile (the load of an added file) its MediaFile still reads the
  // previous one, so asking the tile would never find the added picture.
  Step([&] {
    // The notice is looked at only when errors are to be shown.
    if (!bShowErrors) return;
    if (IsPictureFile(sLoadedFileName) && PreviewVideoWidth < PreviewVideoHeight) {
      MsgBox(kPortraitNotice, vbOKOnly | vbInformation);
    }
  });
  // Errors left over from any of the steps are cleared, so the caller finds none.
  Err().Clear();
}

// After the message, the graph and all of its interfaces are null, so later steps that test them
// raise vbErrObjectNotSet instead of using an old graph.
void frmShow::NoMediaPlayback() {
  MsgBox("DirectX Movie was unable to initialize.\r\nPlease install DirectX 8 to use all the features of Reelwright!",
         vbOKOnly);
  PreviewPaneEvents = nullptr;
  PreviewPanePosition = nullptr;
  ReleasePane();
  Err().Clear();
}

void frmShow::RepairDivxFile() {
  // The notice is tied to the outcome of the copy. The loaded name becomes the copy's name in
  // either case.
  const std::string copy = modDivx::DivxRepairCopy(sLoadedFileName);
  const bool made = modDivx::MakeDivxRepairCopy(sLoadedFileName, copy);
  DoEvents();
  DoEvents();
  // The notice names a repaired file: there is one only when the copy was made.
  if (made) Step([&] { modDivx::ShowDivxNotice(copy); });
  sLoadedFileName = copy;
  DivxConverted = true;
  // The tile now names the copy; Combo1 is emptied and the clip list rebuilt from the tiles before
  // the copy is loaded into the pane.
  Step([&] { Combo1->Clear(); });
  Step([&] { TilePut(static_cast<int16_t>(SelectedClipIndex), tile::kMediaFile, Variant(sLoadedFileName)); });
  Step([&] { RefreshClipList(); });
  DoEvents();
  Step([&] { LoadFile(); });
  Err().Clear();
}

// ---- Play, pause, timer ---------------------------------------------------------------------

void frmShow::cmdPlayLoaded_Click() {
  // Each Play loads the file again, so it runs on a fresh graph. The position and the start are
  // compared in whole seconds: with a duration of 12.4 and a position of 12.4 both round to 12, so
  // playback rewinds to the start; a position before the start also rewinds.
  EndQuietly([&] {
    LoadFile();
    PreviewPanePlaying = true;
    picPrev->Visible(true);
    cmdPlayVideoWindow->Enabled(false);
    tmrTimer->Interval(250);
    tmrTimer->Enabled(true);
    if (!PreviewPanePosition) Raise(vbErrObjectNotSet);
    double position = 0;
    Check(PreviewPanePosition->get_CurrentPosition(&position));
    const double now = Round(position), start = Round(PreviewPaneStartPosition);
    if (now < start || now == Round(PreviewPaneDuration)) Check(PreviewPanePosition->put_CurrentPosition(start));
    DoEvents();
    if (!PreviewPaneGraph) Raise(vbErrObjectNotSet);
    Check(PreviewPaneGraph->Run());
    DoEvents();
    PreviewPanePlaying = true;
    cmdPlayLoaded->Enabled(false);
    cmdStop->Enabled(true);
    cmdPause->Enabled(true);
  });
  Err().Clear();
}

void frmShow::cmdPause_Click() {
  // The progress bar is hidden before the pause is tried, so it is hidden even when the pause
  // fails.
  ProgressBar1->Visible(false);
  EndQuietly([&] {
    if (!PreviewPaneGraph) Raise(vbErrObjectNotSet);
    Check(PreviewPaneGraph->Pause());
    PreviewPanePlaying = false;
    cmdPlayLoaded->Enabled(true);
    cmdStop->Enabled(true);
    cmdPause->Enabled(false);
  });
  Err().Clear();
}

void frmShow::tmrTimer_Timer() {
  // Ticks do nothing until Play has set PreviewPanePlaying, and again after a clip has ended here,
  // even though the timer may still be enabled.
  if (!PreviewPanePlaying) return;
  // When Combo1's text cannot be read, notPicture defaults to true, so an ended clip makes Play
  // available again.
  const bool notPicture = ValueOr(true, [&] { return !IsPictureFile(Combo1->Text()); });
  // The pane stops showing a clip that has ended, or one without duration.
  auto stopShowing = [&] {
    Step([&] {
      if (notPicture) cmdPlayLoaded->Enabled(true);
    });
    Step([&] { cmdStop->Enabled(false); });
    Step([&] { cmdPause->Enabled(false); });
    PreviewPanePlaying = false;
    Step([&] { ProgressBar1->Visible(false); });
  };
  // A duration that rounds to 0, such as 0.004, counts as having none. The timer is then switched
  // off and the video-window button is enabled again.
  if (Round(PreviewPaneDuration, 2) != 0) {
    LONG code = 0;
    Step([&] {
      if (!PreviewPaneEvents) Raise(vbErrObjectNotSet);
      LONG result = 0;
      // A wait that times out leaves the code at 0: not finished.
      PreviewPaneEvents->WaitForCompletion(100, &result);
      code = result;
    });
    if (code == 0) {
      Step([&] {
        if (!PreviewPanePosition) Raise(vbErrObjectNotSet);
        double position = 0;
        Check(PreviewPanePosition->get_CurrentPosition(&position));
        txtElapsed->Text(SecondsText(position));
      });
      Step([&] { ProgressBar1->Visible(true); });
    } else {
      Step([&] { txtElapsed->Text(SecondsText(PreviewPaneDuration)); });
      stopShowing();
      Step([&] { picPrev->Visible(false); });
    }
  } else {
    stopShowing();
    Step([&] { tmrTimer->Enabled(false); });
    Step([&] { cmdPlayVideoWindow->Enabled(true); });
  }
  Err().Clear();
}

void frmShow::txtDuration_Change() {
  Step([&] {
    const std::string text = txtDuration->Text();
    // Val keeps text that is not a number (giving 0) from reaching CLng. "12.35" sets the progress
    // maximum to 12.
    if (Val(text) > 0) ProgressBar1->Max(static_cast<float>(CLng(Variant(text))));
  });
  Err().Clear();
}

void frmShow::txtElapsed_Change() {
  // CLng rounds the elapsed text to whole seconds: "7.6" puts the bar at 8.
  Step([&] { ProgressBar1->Value(static_cast<float>(CLng(Variant(txtElapsed->Text())))); });
  Err().Clear();
}

void frmShow::lblFileName_Change() {
  const std::string caption = lblFileName->Caption();
  // An empty caption empties the status line as well.
  if (caption.empty()) {
    lblSelected->Caption("");
    return;
  }
  // The file-name part: after the last "/" (the suite's paths).
  lblSelected->Caption("Selected clip: " + modGeneral::GetFileNameFromPath(caption) + " Duration: " +
                       CStr(TileGet(static_cast<int16_t>(SelectedClipIndex), tile::kDuration)));
}

void frmShow::cmdSplit_Click() {
  // Splitting needs a loaded name, a file that Dir still finds, and a clip that is not a picture.
  if (sLoadedFileName.empty() || Dir(sLoadedFileName).empty() || IsPictureFile(sLoadedFileName)) return;
  mnuSplitter_Click();
}

// ---- Picture editing --------------------------------------------------------------------------

bool frmShow::PreviewShowsPicture(bool image) {
  // true asks about Image2 and false about Picture2; each counts only while it is visible and
  // holds a picture.
  if (image) return Image2->Visible() && !Image2->GetPicture().IsEmpty();
  return Picture2->Visible() && !Picture2->GetPicture().IsEmpty();
}

void frmShow::mnuEdit_Click() {
  const std::string file = TileFile(static_cast<int16_t>(SelectedClipIndex));
  // The tile's file decides whether this is a picture, but RequestEdit edits the file named by
  // lblFileName.
  if (file.empty() || !IsPictureFile(file)) return;
  // The selected picture shows in Image2 (a tile's click) or Picture2.
  if (!PreviewShowsPicture(true) && !PreviewShowsPicture(false)) return;
  RequestEdit();
}

void frmShow::Image2_DblClick() {
  if (!PreviewShowsPicture(true)) return;
  RequestEdit();
}

void frmShow::Picture2_DblClick() {
  if (!PreviewShowsPicture(false)) return;
  RequestEdit();
}

void frmShow::RequestEdit() {
  // While an edit waits for its window or is being watched, nothing is read and nothing is
  // started.
  if (pictureEditor_.Busy()) return;
  ImageEditorPath = GetSetting(kSettingsApp, kSectionOptions, kKeyImageEditor, kDefaultImageEditor);
  std::string file = lblFileName->Caption();
  // A Paint setting is passed as an empty editor so that PictureEditor looks for Paint itself.
  // file and editor are locals, so the "mspaint.exe" that EditPicture writes back never reaches
  // ImageEditorPath.
  std::string editor = PictureEditor::IsPaintEditor(ImageEditorPath) ? std::string() : ImageEditorPath;
  EditPicture(file, editor);
}

void frmShow::EditPicture(std::string& file, std::string& editor) {
  // Only an armed watch hides this window and starts the one-second Timer1; on false the window
  // stays shown and nothing changes.
  if (!pictureEditor_.EditPicture(file, editor)) return;
  EditorWindowTitle = pictureEditor_.EditorWindowTitle;
  Timer1->Interval(1000);
  Timer1->Enabled(true);
  Hide();
}

void frmShow::Timer1_Timer() {
  // Once the editor's window is gone, the window comes back and the tile and Picture2 are reloaded
  // from the file in lblFileName, so the saved edits appear.
  if (!pictureEditor_.EditorWindowGone()) return;
  Timer1->Enabled(false);
  Show();
  Form_Resize();
  TilePut(static_cast<int16_t>(SelectedClipIndex), tile::kMediaFile, Variant(lblFileName->Caption()));
  Picture2->SetPicture(LoadPicture(lblFileName->Caption()));
}

// ---- Menus that start programs and open windows ---------------------------------------------

void frmShow::StartProgram(const std::string& backslashPath) {
  // The message names the path as AppFile resolved it. Shell's result is not looked at.
  const std::string path = AppFile(backslashPath);
  if (!FileExists(path)) {
    MsgBox("Can't find " + path + ".", vbOKOnly);
    return;
  }
  Shell(path, vbNormalFocus);
}

void frmShow::mnuBatch_Click() { StartProgram("\\Lotkiln.exe"); }

void frmShow::mnuVirtualDub_Click() { StartProgram("\\VirtualDub\\VirtualDub.exe"); }

std::string frmShow::CaptureMissingMessage() {
  return std::string("The capture add in is not installed.\r\n") +
         "You can download the Microsoft Windows Media Resource Kit from\r\n" + kCaptureDownloadAddress + ".\r\n" +
         "Then copy wmcap.exe to " + AppPath() + ".";
}

void frmShow::mnuCapture_Click() {
  // Screen sizes in twips divided by 15 give pixels. On a 1920 by 1080 screen, the small frame
  // goes to x 1920/2-160 = 800 and y 1080/2-120 = 420, at 320 by 300.
  const int32_t H = CLng(Variant(Screen().Height() / 15.0));
  const int32_t W = CLng(Variant(Screen().Width() / 15.0));
  const std::string tool = AppFile("\\wmcap.exe");
  if (!FileExists(tool)) {
    MsgBox(CaptureMissingMessage(), vbOKOnly);
  } else {
    Screen().MousePointer(13);
    const int32_t processId = Shell(tool, vbNormalFocus);
    // The tool's window; the wait ends when the tool has ended without one, or after 30 s (or
    // at once when this window has closed meanwhile).
    int32_t window = 0;
    const double start = ::Timer();
    for (;;) {
      window = modGeneral::FindWindowOfProcess(processId);
      if (window != 0 || !ProcessIsRunning(processId)) break;
      double waited = Timer() - start;
      if (waited < 0) waited += 86400;
      if (waited >= kCaptureWaitSeconds) break;
      // A false from Pause, meaning this window has closed, ends the wait just as the time limit
      // does.
      if (!modGeneral::Pause(1.0)) break;
    }
    if (window != 0) {
      modGeneral::Pause(1.0);
      // The frame-size setting decides between the 320 by 300 window and the 640 by 540 one, both
      // centred on the screen.
      const std::string size = GetSetting(kSettingsApp, kSectionOptions, kKeyActiveWindow, kDefaultActiveWindow);
      if (IsSmallFrameSize(size)) {
        PlaceWindow(window, CLng(Variant(W / 2.0 - 160)), CLng(Variant(H / 2.0 - 120)), 320, 300);
      } else {
        PlaceWindow(window, CLng(Variant(W / 2.0 - 320)), CLng(Variant(H / 2.0 - 240)), 640, 540);
      }
    }
  }
  Screen().MousePointer(0);
}

void frmShow::mnuTitleMaker_Click() {
  // Emptied first, so a name after the modal dialog can only have come from the dialog; an empty
  // one places nothing.
  TitleFileName = "";
  DefaultForm<frmCapture>().Show(vbModal);
  if (TitleFileName.empty()) return;
  EndQuietly([&] {
    PlaceFile(TitleFileName);
    cmdPlayVideoWindow->Enabled(true);
  });
  Err().Clear();
}

void frmShow::mnuMoviePreview_Click() {
  // The dialog's chosen name is read from d after ShowOpen. This window stays hidden while the
  // modal preview is open, then comes back and lays itself out again.
  CommonDialogObject& d =
      PrepareFileDialog("Movies (*.avi;*.mov;*.mpg;*.mpeg;*.wza;*.wzm)|*.avi;*.mov;*.mpg;*.mpeg;*.wza;*.wzm", true);
  EndQuietly([&] {
    CommonDialog1->ShowOpen();
    std::string chosen = d.FileName;
    frmPreview& preview = DefaultForm<frmPreview>();
    preview.Caption("Previewing " + chosen);
    preview.FileOpen(chosen);
    Hide();
    preview.Show(vbModal);
    Show();
    Form_Resize();
  });
  Err().Clear();
}

// The help file is looked for in the program's folder.
void frmShow::mnuGenHelp_Click() { HtmlHelp(hWnd(), AppPath() + "/Reelwright.chm", HH_DISPLAY_TOPIC, 0); }

void frmShow::mnuSupport_Click() { DefaultForm<frmSupport>().Show(vbModal); }

void frmShow::mnuAbout_Click() { DefaultForm<frmAbout>().Show(vbModal); }

void frmShow::mnuOptions_Click() { DefaultForm<frmCompOpt>().Show(vbModal); }

void frmShow::mnuSettings_Click() { DefaultForm<frmOptions>().Show(vbModal); }

void frmShow::mnuDuration_Click() {
  frmDuration& dialog = DefaultForm<frmDuration>();
  dialog.Show(vbModal);
  // A close by the title bar applies nothing; only an OK gives the tile the chosen seconds.
  if (!dialog.OkPressed()) return;
  const auto index = static_cast<int16_t>(SelectedClipIndex);
  // A chosen duration of 0 is replaced by DefaultClipDuration, just as LoadFile replaces a zero
  // duration.
  TilePut(index, tile::kDuration, Variant(static_cast<double>(ChosenClipDuration)));
  if (CDbl(TileGet(index, tile::kDuration)) == 0) {
    TilePut(index, tile::kDuration, Variant(static_cast<double>(DefaultClipDuration)));
  }
}

void frmShow::mnuSplitter_Click() {
  Err().Clear();
  frmSplitter& splitter = DefaultForm<frmSplitter>();
  // The splitter takes the main window's size and place. It opens the loaded file only when that
  // file exists; an error 5 left after that unloads the splitter without showing it.
  splitter.Load();
  splitter.Height(Height());
  splitter.Width(Width());
  splitter.Top(Top());
  splitter.Left(Left());
  std::string oldName;
  if (!sLoadedFileName.empty() && FileExists(sLoadedFileName)) {
    oldName = sLoadedFileName;
    std::string opened = sLoadedFileName;
    splitter.OpenFile(opened);
  }
  if (Err().Number == 5) {
    Err().Clear();
    splitter.Unload();
    return;
  }
  Err().Clear();
  splitter.Show(vbModal);
  // When the splitter leaves the loaded name as it was, letter case aside, nothing more happens;
  // this includes an empty name with no file opened.
  if (LCase(sLoadedFileName) == LCase(oldName)) return;
  std::optional<int16_t> replaced;
  // Only the first tile whose file matches the old name, letter case aside, takes the new name.
  for (int16_t i : ElementIndexes("ctrlSourceClip")) {
    if (LCase(CStr(TileGet(i, tile::kMediaFile))) == LCase(oldName)) {
      TilePut(i, tile::kMediaFile, Variant(sLoadedFileName));
      replaced = i;
      break;
    }
  }
  RefreshClipList();
  if (!replaced) return;
  // The piece is a movie of its own length, and the join takes a tile's duration: the tile is
  // selected as a choice in the clip list selects it, whose load in the pane gives the tile the
  // piece's duration as it gives an added file its own; the status line then names that duration.
  ctrlSourceClip_Click(*replaced);
  Step([&] { lblFileName_Change(); });
  Err().Clear();
}

void frmShow::InstallOptionsServices() {
  modOptions::MainWindowServices services;
  // frameSizeBox points at the options box only while FillHeightWidthCombo runs, and is null again
  // afterwards.
  services.FillHeightWidthCombo = [this](ComboBox& box) {
    frameSizeBox = &box;
    FillHeightWidthCombo();
    frameSizeBox = nullptr;
  };
  services.SetEnableDragDrop = [this](bool enable) { m_boolEnableDragDrop = enable; };
  services.ShowHideToolbar = [this](bool show) { ShowHideToolbar(show); };
  services.LoadToolBar = [this] { LoadToolBar(); };
  modOptions::SetMainWindowServices(std::move(services));
  // The address of sLoadedFileName is handed on, so code that holds it reads and writes this
  // form's loaded name.
  SetLoadedFileNameHolder(&sLoadedFileName);
}
