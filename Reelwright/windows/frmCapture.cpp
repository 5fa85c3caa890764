/*
 * Implements the title-maker window. It loads a movie or picture chosen in an open dialog, shows
 * frames of a movie's video stream in a preview box with a slider to pick the frame, draws Text1's
 * lines onto the shown picture, and saves that picture as a bitmap slide. Loading a movie keeps
 * the media detector and frame rate. A slider scroll only records the new frame and sets
 * bSliderMoved; the next tmrTimer tick writes that frame to a bitmap in the temp folder, reloads
 * it and draws the title again, and Timer1 redraws the title on each tick. A successful save sets
 * TitleFileName and bTitleSaved, so later saves rewrite that file and closing asks whether to keep
 * the name. Font and colour choices are read from settings at load and written back at unload.
 */
#include "windows/frmCapture.h"

#include <sstream>

#include "com/com.h"
#include "core/error.h"
#include "core/msgbox.h"
#include "core/runtime_convert.h"
#include "core/runtime_strings.h"
#include "engine/modGeneral.h"
#include "forms/app.h"
#include "mainwindow/modSettings.h"
#include "registry/settings.h"
#include "shell/files.h"

// Name of the last saved slide. It is set only after a successful first save and emptied when the
// close question is answered No.
std::string TitleFileName;

namespace {

// Description and pattern pairs, each ending in a bar, in the common dialog's filter format.
constexpr const char* kOpenFilter =
    "Video Files (*.avi;*.mov;*.wza;*.mpeg)|*.avi;*.mov;*.wza;*.mpeg|Pictures (*.bmp;*.jpg;*.gif;*.wmf)|"
    "*.bmp;*.jpg;*.gif;*.wmf|";
constexpr const char* kSaveFilter = "Title Bitmap (*.bmp)|*.bmp|";
// Compared with each stream's major type to tell video streams from the rest.
constexpr GUID kMajorTypeVideo = MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");

// A stored colour: the text as a number, rounded to a 32-bit integer (system colours negative).
OLE_COLOR ColorFromText(const std::string& text) { return static_cast<OLE_COLOR>(CLng(Variant(CDbl(Variant(text))))); }
// The signed cast reverses ColorFromText, so 0x8000000F is stored as "-2147483633" and reads back
// the same.
std::string TextFromColor(OLE_COLOR c) { return std::to_string(static_cast<int32_t>(c)); }

// The picture test of the title maker: bmp, jpg, gif and wmf by the name's last three letters.
bool IsPictureName(const std::string& name) {
  // Only the letters are compared, so "a.BMP" counts as a picture, while "a.jpeg" ends in "peg"
  // and takes the movie road.
  std::string tail = LCase(Right(name, 3));
  return tail == "bmp" || tail == "jpg" || tail == "gif" || tail == "wmf";
}

// Text1's design font, passed to Place. Its other fields keep StdFont's defaults.
StdFont TitleFont() {
  StdFont f;
  f.Name = "MS Sans Serif";
  f.Size = 18;
  return f;
}

}  // namespace

std::string frmCapture::FramePictureFile() {
  // The folder text is joined to the file name with no separator added. Every call asks for the
  // folder again, so the result follows the temp folder's current state.
  const std::string folder = GetTempFolder();
  // No temporary folder: no frame picture anywhere else; the window's steps skip it without a
  // word, as it shows no error but the no-video message and its questions.
  if (folder.empty()) Raise(vbErrPathNotFound);
  return folder + "bitmap.bmp";
}

// Wires each control event to its handler. Command1 resets the slider to 0 after a load, and
// SliderScroll then refreshes the frame caption and sets bSliderMoved if a movie is loaded.
frmCapture::frmCapture() : Form("frmCapture") {
  On("Form_Load", [this] { Form_Load(); });
  On("Form_QueryUnload", [this](int16_t&, int16_t) { Form_QueryUnload(); });
  On("Command1_Click", [this] {  // Load File
    LoadSourceFile();
    DoEvents();
    ctrlSlider->Value(0);
    SliderScroll();
  });
  On("ctrlSlider_Scroll", [this] { SliderScroll(); });
  // While the slider is held, tmrTimer stays off, so no frame is written mid-drag. Timer1 keeps
  // redrawing the title.
  On("ctrlSlider_MouseDown", [this](int16_t, int16_t, float, float) { tmrTimer->Enabled(false); });
  On("ctrlSlider_MouseUp", [this](int16_t, int16_t, float, float) {
    DoEvents();
    tmrTimer->Enabled(true);
  });
  On("tmrTimer_Timer", [this] { RefreshFrame(); });
  On("Timer1_Timer", [this] { SetTitleText(); });
  On("Command3_Click", [this] { SetTitleText(); });
  // Only picPreview is cleared, so a title drawn on picBMP for a loaded picture stays.
  On("Command6_Click", [this] { picPreview->Cls(); });  // Clear Title Text
  // The colour and font dialogs report Cancel as an error, which ends the command unchanged.
  On("Command4_Click", [this] {  // title colour
    EndQuietly([&] {
      CommonDialogObject& d = CommonDialog1->Dialog();
      d.CancelError = true;
      d.Flags = 1;
      d.Color = Label4->BackColor();
      CommonDialog1->ShowColor();
      Label4->BackColor(d.Color);
      Text1->ForeColor(d.Color);
    });
  });
  // Sets the same four controls whose colour Form_Load reads from settings. Only lblBackColor's
  // colour is written back at unload.
  On("Command8_Click", [this] {  // background colour
    EndQuietly([&] {
      CommonDialogObject& d = CommonDialog1->Dialog();
      d.CancelError = true;
      d.Flags = 1;
      d.Color = lblBackColor->BackColor();
      CommonDialog1->ShowColor();
      lblBackColor->BackColor(d.Color);
      Text1->BackColor(d.Color);
      picBMP->BackColor(d.Color);
      picPreview->BackColor(d.Color);
    });
  });
  // Check1 and Check2 are set from the answer, so their click handlers later apply the same bold
  // and italic. For example, size 24 shows as "24" in Label7.
  On("Command5_Click", [this] {  // font: name, bold and italic preset, not the size
    EndQuietly([&] {
      CommonDialogObject& d = CommonDialog1->Dialog();
      d.CancelError = true;
      d.Flags = 1;
      StdFont f = Text1->Font();
      d.FontBold = f.Bold;
      d.FontItalic = f.Italic;
      d.FontName = f.Name;
      CommonDialog1->ShowFont();
      f.Name = d.FontName;
      f.Bold = d.FontBold;
      f.Italic = d.FontItalic;
      f.Size = d.FontSize;
      Text1->Font(f);
      Check1->Value(f.Bold ? vbChecked : vbUnchecked);
      Check2->Value(f.Italic ? vbChecked : vbUnchecked);
      Label6->Caption(f.Name);
      Label7->Caption(CStr(Variant(f.Size)));
    });
  });
  On("Check1_Click", [this] { Text1->FontBold(Check1->Value() == vbChecked); });
  On("Check2_Click", [this] { Text1->FontItalic(Check2->Value() == vbChecked); });
  On("Command7_Click", [this] { SaveTitleSlide(); });
  On("Command2_Click", [this] { Unload(); });  // Exit
}

// Sizes are in twips. WriteFrame divides picPreview's 4800 x 3600 by 15 to get the frame's pixel
// size.
void frmCapture::Design() {
  Caption("Title Maker");
  BorderStyle(vbFixedSingle);
  Size(10230, 6525);
  const Variant yes(true), no(false);
  Place({
      {"Label", "Label1", -1, "", 120, 120, 2000, 255, "Movie or Picture:"},
      {"CommandButton", "Command1", -1, "", 120, 390, 1455, 375, "Load File",
       {{"ToolTipText", Variant("Browse for Movie or Picture")}}},
      {"Label", "lblReadFileName", -1, "", 1680, 450, 8300, 255, "No file loaded"},
      {"Label", "Label2", -1, "", 120, 870, 2000, 255, "Title Image"},
      // Borderless, so that the drawing area, which is what a slide saves, is 320 x 240 pixels.
      {"PictureBox", "picPreview", -1, "", 120, 1110, 4800, 3600, "",
       {{"AutoRedraw", yes}, {"BorderStyle", Variant(int16_t{0})}}},
      {"PictureBox", "picBMP", -1, "", 120, 1110, 4800, 3600, "",
       {{"AutoRedraw", yes}, {"BorderStyle", Variant(int16_t{0})}, {"Visible", no}}},
      {"Frame", "Frame1", -1, "", 120, 4800, 4800, 1095, " Selected Frame Data "},
      {"Slider", "ctrlSlider", -1, "Frame1", 120, 240, 4560, 375, ""},
      {"Label", "Label8", -1, "Frame1", 120, 720, 600, 255, "Frame:"},
      {"Label", "lblCurrentFrameValue", -1, "Frame1", 720, 720, 720, 255, "0"},
      {"Label", "Label9", -1, "Frame1", 1440, 720, 300, 255, "of"},
      {"Label", "lblFrameCount", -1, "Frame1", 1740, 720, 720, 255, "0"},
      {"Label", "Label10", -1, "Frame1", 2640, 720, 900, 255, "Run Time:"},
      {"Label", "lblCurrentTimeValue", -1, "Frame1", 3540, 720, 1140, 255, "0"},
      {"Frame", "Frame4", -1, "", 120, 5940, 4800, 1095, " Picture Options "},
      {"Label", "Label11", -1, "Frame4", 120, 360, 1200, 255, "Back Color"},
      {"Label", "lblBackColor", -1, "Frame4", 1320, 300, 1200, 375, "",
       {{"BorderStyle", Variant(int16_t{1})}, {"BackColor", Variant(int32_t{-2147483633})}}},
      {"CommandButton", "Command8", -1, "Frame4", 2640, 300, 495, 375, "..."},
      {"Label", "Label3", -1, "", 5160, 870, 2000, 255, "Title Text"},
      {"TextBox", "Text1", -1, "", 5160, 1110, 4920, 2160, "",
       {{"MultiLine", yes},
        {"ForeColor", Variant(int32_t{65535})},
        {"BackColor", Variant(int32_t{-2147483633})},
        {"ToolTipText", Variant("Type your title in here. Use spaces and carriage returns to align.")}},
       TitleFont()},
      {"Frame", "Frame2", -1, "", 5160, 3360, 4920, 1455, " Title Font "},
      {"CommandButton", "Command4", -1, "Frame2", 120, 300, 495, 375, "...",
       {{"ToolTipText", Variant("Change Font Color")}}},
      {"Label", "Label12", -1, "Frame2", 720, 360, 1000, 255, "Fore Color:"},
      {"Label", "Label4", -1, "Frame2", 1740, 300, 1200, 375, "",
       {{"BorderStyle", Variant(int16_t{1})}, {"BackColor", Variant(int32_t{65535})}}},
      {"CommandButton", "Command5", -1, "Frame2", 120, 840, 495, 375, "...", {{"ToolTipText", Variant("Change Font")}}},
      {"CheckBox", "Check1", -1, "Frame2", 3180, 300, 1500, 255, "Bold"},
      {"CheckBox", "Check2", -1, "Frame2", 3180, 600, 1500, 255, "Italic"},
      {"Label", "Label13", -1, "Frame2", 720, 900, 600, 255, "Name:"},
      {"Label", "Label6", -1, "Frame2", 1320, 900, 2000, 255, ""},
      {"Label", "Label14", -1, "Frame2", 3360, 900, 500, 255, "Size:"},
      {"Label", "Label7", -1, "Frame2", 3900, 900, 800, 255, ""},
      {"CommandButton", "Command3", -1, "", 5160, 4920, 2355, 375, "<< Set Title Text"},
      {"CommandButton", "Command6", -1, "", 7725, 4920, 2355, 375, "Clear Title Text >>"},
      {"CommandButton", "Command7", -1, "", 5160, 5400, 2355, 375, "Save Title Slide"},
      {"CommandButton", "Command2", -1, "", 7725, 5400, 2355, 375, "Exit"},
      {"Timer", "Timer1", -1, "", 0, 0, 0, 0, "", {{"Interval", Variant(int32_t{1000})}}},
      {"Timer", "tmrTimer", -1, "", 0, 0, 0, 0, "", {{"Interval", Variant(int32_t{1000})}}},
      {"CommonDialog", "ctrlCommonDialog", -1, "", 0, 0, 0, 0, ""},
      {"CommonDialog", "CommonDialog1", -1, "", 0, 0, 0, 0, ""},
      {"CommonDialog", "CommonDialog2", -1, "", 0, 0, 0, 0, ""},
  });
  // SetTitleText prints one line per row, so the four empty lines and twelve leading blanks place
  // the sample text lower and to the right.
  Text1->Text("\r\n\r\n\r\n\r\n            Sample Text\r\n");
  Label6->Caption(Text1->Font().Name);
  Label7->Caption(CStr(Variant(Text1->Font().Size)));
}

void frmCapture::Form_Load() {
  // Each showing starts unsaved, so the first Save goes through the dialog and closing asks
  // nothing until a save succeeds.
  bTitleSaved = false;
  // Frame1 and Frame4 share one spot: a movie shows Frame1, and a picture or saved slide shows
  // Frame4.
  Frame4->Top(Frame1->Top());
  Frame4->Visible(true);
  Frame1->Visible(false);
  Height(6525);
  Top(Screen().Height() / 2 - Height() / 2);
  Left(Screen().Width() / 2 - Width() / 2);
  picBMP->Move(picPreview->Left(), picPreview->Top());
  // Each setting carried on past a failure: a value that is no number keeps the design value.
  Step([&] {
    // The default matches the design BackColor, so an absent key gives the same colour as no
    // setting.
    OLE_COLOR c = ColorFromText(GetSetting(kSettingsApp, kSectionColors, kKeyBackColor, "-2147483633 "));
    lblBackColor->BackColor(c);
    picBMP->BackColor(c);
    picPreview->BackColor(c);
    Text1->BackColor(c);
  });
  Step([&] {
    OLE_COLOR c = ColorFromText(GetSetting(kSettingsApp, kSectionFont, kKeyForeColor, "65535"));
    Label4->BackColor(c);
    Text1->ForeColor(c);
  });
  Step([&] {
    std::string name = GetSetting(kSettingsApp, kSectionFont, kKeyFontName, Text1->Font().Name);
    Label6->Caption(name);
    Text1->FontName(name);
  });
  Step([&] {
    std::string text = GetSetting(kSettingsApp, kSectionFont, kKeyFontSize, CStr(Variant(Text1->Font().Size)));
    // CSng runs before Label7 and the font are touched, so a size such as "big" raises and leaves
    // both at their design values.
    float size = CSng(Variant(text));
    Label7->Caption(text);
    Text1->FontSize(size);
  });
  Step([&] {
    // Only text that lowercases to "true" checks the box: "TRUE" checks it, while "yes" or a
    // missing key leave it unchecked.
    Check1->Value(LCase(GetSetting(kSettingsApp, kSectionFont, kKeyFontBold, "False")) == "true" ? vbChecked
                                                                                               : vbUnchecked);
    Text1->FontBold(Check1->Value() == vbChecked);
  });
  Step([&] {
    Check2->Value(LCase(GetSetting(kSettingsApp, kSectionFont, kKeyFontItalic, "False")) == "true" ? vbChecked
                                                                                                 : vbUnchecked);
    Text1->FontItalic(Check2->Value() == vbChecked);
  });
  Timer1->Enabled(true);
  tmrTimer->Enabled(true);
}

void frmCapture::Form_QueryUnload() {
  // The question is asked only after a save in this showing. No empties TitleFileName, and Yes
  // keeps it for the caller.
  if (bTitleSaved) {
    if (MsgBox("Do you want to add the file " + TitleFileName + " to your storyboard?", vbYesNo) == vbNo) {
      TitleFileName.clear();
    }
  }
  // The settings are written on every close, taken from Label4 and lblBackColor, which hold the
  // chosen colours.
  const StdFont f = Text1->Font();
  SaveSetting(kSettingsApp, kSectionFont, kKeyForeColor, TextFromColor(Label4->BackColor()));
  SaveSetting(kSettingsApp, kSectionFont, kKeyFontName, f.Name);
  SaveSetting(kSettingsApp, kSectionFont, kKeyFontSize, CStr(Variant(f.Size)));
  SaveSetting(kSettingsApp, kSectionFont, kKeyFontBold, f.Bold ? "True" : "False");
  SaveSetting(kSettingsApp, kSectionFont, kKeyFontItalic, f.Italic ? "True" : "False");
  SaveSetting(kSettingsApp, kSectionColors, kKeyBackColor, TextFromColor(lblBackColor->BackColor()));
}

void frmCapture::LoadSourceFile() {
  Screen().MousePointer(vbArrowHourglass);
  CommonDialog& dialog = *ctrlCommonDialog;
  // The name chosen last time stays when the user cancels.
  Step([&] {
    dialog->CancelError = true;
    dialog->Filter = kOpenFilter;
    dialog.ShowOpen();
  });
  const std::string name = dialog->FileName;
  if (name.empty()) {
    Screen().MousePointer(vbDefault);
    return;
  }
  if (IsPictureName(name)) {
    if (modGeneral::FileExists(name)) {
      // Each step stands alone: an unreadable picture keeps the old picture, but the caption and
      // layout still change to the new name.
      Step([&] {
        picBMP->Visible(true);
        picPreview->Visible(false);
      });
      Step([&] { picBMP->SetPicture(LoadPicture(name)); });  // a picture it cannot read leaves the old one
      Step([&] { lblReadFileName->Caption(name); });
      Step([&] {
        Frame1->Visible(false);
        Frame4->Visible(true);
      });
    }
    Screen().MousePointer(vbDefault);
    return;
  }
  // A missing movie returns before any control changes.
  if (!modGeneral::FileExists(name)) {
    Screen().MousePointer(vbDefault);
    return;
  }
  ComPtr<IMediaDet> det;
  // If the detector cannot be made or cannot open the file, det stays null. The layout still
  // switches below, and the missing video stream then brings the message.
  Step([&] {
    Check(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IMediaDet::iid, det.put_void()));
    Check(det->put_Filename(Bstr(name)));
  });
  Step([&] {
    // The movie layout and path are shown before any video stream is found. A file without one
    // keeps the old frame and frame count under its new name.
    Frame1->Visible(true);
    Frame4->Visible(false);
    picBMP->Visible(false);
    picPreview->Visible(true);
    lblReadFileName->Caption(name);
  });
  LONG video = -1;
  Step([&] {
    if (!det) return;
    LONG count = 0;
    Check(det->get_OutputStreams(&count));
    for (LONG i = 0; i < count; ++i) {
      GUID major{};
      Check(det->put_CurrentStream(i));
      Check(det->get_StreamType(&major));
      if (major != kMajorTypeVideo) continue;
      // A later video stream replaces an earlier one.
      video = i;
      double seconds = 0, rate = 0;
      Check(det->get_StreamLength(&seconds));
      Check(det->get_FrameRate(&rate));
      // lFrameCount and the slider are set from each video stream in turn, so the last one's
      // values remain.
      SetupFrameSlider(seconds, rate);
    }
  });
  // Nothing else changes: objMediaDet and bMovieLoaded keep whatever a previous movie set.
  if (video < 0) {
    MsgBox("The Selected File does not contain an editable video stream.", vbOKOnly + vbExclamation);
    Screen().MousePointer(vbDefault);
    return;
  }
  objMediaDet = det;
  // The loop left the detector on the last stream it looked at, which need not be the video
  // stream.
  Step([&] { Check(objMediaDet->put_CurrentStream(video)); });
  // Frame 0 is written to the temp bitmap and loaded into picPreview as the first preview.
  Step([&] { WriteFrame(0); });
  Step([&] { picPreview->SetPicture(LoadPicture(FramePictureFile())); });
  bMovieLoaded = true;
  Step([&] {
    Frame1->Enabled(true);
    ctrlSlider->Visible(true);
  });
  Screen().MousePointer(vbDefault);
  Step([&] { lblFrameCount->Caption(CStr(Variant(lFrameCount))); });
  Step([&] { SliderScroll(); });
}

void frmCapture::WriteFrame(double seconds) {
  // 4800 / 15 = 320 and 3600 / 15 = 240, so frames are written at the preview's pixel size.
  const LONG width = CLng(Variant(picPreview->Width() / 15.0));
  const LONG height = CLng(Variant(picPreview->Height() / 15.0));
  Check(objMediaDet->WriteBitmapBits(seconds, width, height, Bstr(FramePictureFile())));
}

void frmCapture::SetupFrameSlider(double seconds, double rate) {
  dFrameRate = rate;
  // For example, 2 s at 25 frames per second gives 50 frames, a LargeChange of 5, and a
  // SmallChange and TickFrequency of CLng(0.5) = 0, as CLng rounds halves to even.
  lFrameCount = CLng(Variant(seconds * rate));
  ctrlSlider->Min(0);
  ctrlSlider->Max(lFrameCount);
  ctrlSlider->LargeChange(CLng(Variant(lFrameCount / 10.0)));
  ctrlSlider->SmallChange(CLng(Variant(lFrameCount / 100.0)));
  ctrlSlider->TickFrequency(CLng(Variant(lFrameCount / 100.0)));
}

void frmCapture::SliderScroll() {
  if (!bMovieLoaded) return;
  const int32_t value = ctrlSlider->Value();
  lblCurrentFrameValue->Caption(CStr(Variant(value)));
  // Frame 30 at 25 frames per second shows 1.2. A zero rate leaves the time caption unchanged.
  if (dFrameRate != 0) lblCurrentTimeValue->Caption(CStr(Variant(value / dFrameRate)));
  bSliderMoved = true;
}

void frmCapture::RefreshFrame() {
  // The tick does nothing until a frame file exists and the slider has moved. The flag is cleared
  // before the slow write, so a move during it is picked up on the next tick.
  if (!modGeneral::FileExists(FramePictureFile()) || !bSliderMoved) return;
  bSliderMoved = false;
  const double seconds = dFrameRate != 0 ? ctrlSlider->Value() / dFrameRate : 0;
  Step([&] { WriteFrame(seconds); });
  DoEvents();
  // The new picture replaces the drawn title, so the title is printed again over it.
  Step([&] { picPreview->SetPicture(LoadPicture(FramePictureFile())); });
  Step([&] { SetTitleText(); });
}

PictureBox& frmCapture::TitleTarget() {
  // The choice follows the caption: after a save it names the .bmp slide, so later titles go onto
  // picBMP.
  return IsPictureName(lblReadFileName->Caption()) ? *picBMP : *picPreview;
}

void frmCapture::SetTitleText() {
  PictureBox& target = TitleTarget();
  target.Cls();
  target.Font(Text1->Font());
  target.ForeColor(Label4->BackColor());
  std::istringstream lines(Text1->Text());
  // getline splits at '\n', and the trailing '\r' of CRLF text is dropped before printing.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    target.Print(line);
  }
}

bool frmCapture::WriteSlide(PictureBox& box, const std::string& path) {
  // The slide is written into a fresh side file beside the target (never through a link planted
  // at its name) and replaces it only when complete: a failed save never costs the old file.
  std::string finished;
  bool written = Step([&] {
    // The side file gets a fresh name starting with the target's name and ".saving-". A Close that
    // reports failure is raised, so a short write never replaces the target.
    finished = NewSideFile(path + ".saving-");
    {
      CreatedFile side(finished);
      SavePicture(box.Image(), side.Name());
      if (side.Close() != 0) Raise(vbErrPathFileAccess, {}, "SavePicture");
    }
    ReplaceFile(finished, path);
  });
  if (written) return true;
  // Errors are cleared after the failed write and again after the cleanup, so neither remains set
  // once the box is shown. A side file left by the failure is then removed.
  Err().Clear();
  Step([&] {
    if (!finished.empty() && FileExists(finished)) Kill(finished);
  });
  Err().Clear();
  MsgBox("The title slide could not be saved to " + path + ".", vbOKOnly + vbExclamation);
  return false;
}

void frmCapture::ShowSavedSlide() {
  // The slide is reloaded from disk, so picBMP shows exactly what was written.
  Step([&] { picBMP->SetPicture(LoadPicture(TitleFileName)); });
  Step([&] { lblReadFileName->Caption(TitleFileName); });
  Step([&] {
    picBMP->Visible(true);
    picPreview->Visible(false);
    Frame1->Visible(false);
    Frame4->Visible(true);
  });
  Screen().MousePointer(vbDefault);
  // Text1 is emptied so the timer's redraw prints no title over the saved slide. bTitleSaved is
  // set last, and it makes the next save and the close question act on TitleFileName.
  Step([&] { Text1->Text(""); });
  bTitleSaved = true;
}

void frmCapture::SaveTitleSlide() {
  // A re-save writes picBMP whatever TitleTarget would pick, because ShowSavedSlide left the slide
  // there.
  if (bTitleSaved) {
    // A re-save writes picBMP's image over the same file, without a dialog.
    if (WriteSlide(*picBMP, TitleFileName)) ShowSavedSlide();
    return;
  }
  CommonDialog& dialog = *CommonDialog2;
  dialog->CancelError = true;
  dialog->Filter = kSaveFilter;
  dialog->DefaultExt = "bmp";
  // Cancel raises inside the Step; the error is cleared and nothing changes.
  if (!Step([&] { dialog.ShowSave(); })) {
    Err().Clear();
    return;
  }
  const std::string chosen = dialog->FileName;
  if (modGeneral::FileExists(chosen)) {
    // Only the file name is shown, not its folder. No returns with bTitleSaved and TitleFileName
    // untouched.
    const std::string prompt = "A file named " + GetFileNameFromPath(chosen) + " already exists.\r\n" +
                               "Do you want to replace it with your file?";
    if (MsgBox(prompt, vbYesNo) == vbNo) return;
  }
  // On failure WriteSlide has already shown its box, and TitleFileName stays as it was.
  if (!WriteSlide(TitleTarget(), chosen)) return;
  TitleFileName = chosen;
  ShowSavedSlide();
}
