// The common dialog object and control.
#include "forms/commondialog.h"

#include <filesystem>

#include "core/error.h"
#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms/responder.h"

using namespace forms_detail;
namespace fs = std::filesystem;

// Every cancelled dialog calls this. With CancelError set it raises the runtime's cancel error, so
// the caller's remaining lines never run; otherwise it returns, and the caller's cancel path
// decides what to reset.
bool CommonDialogObject::Cancelled() {
  if (CancelError) ::Raise(vbErrCancel, "Cancel was selected.", "CommonDialog");
  return true;
}

// Copies the program's properties into a request, lets the current responder run the dialog, and
// writes the chosen names back only when the answer is accepted.
void CommonDialogObject::FileDialog(bool open) {
  DialogRequest r;
  r.kind = open ? DialogKind::Open : DialogKind::Save;
  r.title = DialogTitle;
  r.filter = Filter;
  r.filterIndex = FilterIndex;
  r.fileName = FileName;
  r.initDir = InitDir;
  r.defaultExt = DefaultExt;
  r.flags = Flags;
  r.owner = hWndOwner;
  DialogAnswer a = CurrentResponder()->Dialog(r);
  if (!a.accepted) {
    // With CancelError the cancel raises and the names stay as they were (a caller may use the
    // last choice again); without it, the empty name tells the caller that nothing was chosen.
    Cancelled();
    FileName.clear();
    FileTitle.clear();
    return;
  }
  // When the answer lists no names, the single text field stands for the one name, so files always
  // has at least one entry and front() below is valid.
  std::vector<std::string> files = a.fileNames.empty() ? std::vector<std::string>{a.text} : a.fileNames;
  // A name typed without an extension gets the default one.
  if (!DefaultExt.empty()) {
    for (std::string& f : files) {
      // DefaultExt is appended after a dot: with DefaultExt "txt", "report" becomes "report.txt",
      // while "a.csv" keeps its extension.
      if (fs::path(f).extension().empty()) f += "." + DefaultExt;
    }
  }
  // An index of zero or below in the answer leaves the program's FilterIndex unchanged.
  if (a.filterIndex > 0) FilterIndex = a.filterIndex;
  // Several names join as the first name's directory followed by each file name, each preceded by
  // the separator. For example, "/d/a.txt" and "/d/b.txt" give "/d\0a.txt\0b.txt" with the
  // Explorer flag, or "/d a.txt b.txt" without it. No single title fits, so FileTitle is emptied.
  if (files.size() > 1 && (Flags & cdlOFNAllowMultiselect)) {
    char sep = (Flags & cdlOFNExplorer) ? '\0' : ' ';
    std::string joined = fs::path(files.front()).parent_path().string();
    for (const std::string& f : files) {
      joined += sep;
      joined += fs::path(f).filename().string();
    }
    FileName = joined;
    FileTitle.clear();
    return;
  }
  // Also reached when several names came back without the multiselect flag: only the first is
  // kept. FileTitle is the last path part, so "/d/a.txt" gives "a.txt".
  FileName = files.front();
  FileTitle = fs::path(FileName).filename().string();
}

void CommonDialogObject::ShowOpen() { FileDialog(true); }
void CommonDialogObject::ShowSave() { FileDialog(false); }

// The dialog starts from the current Color; a cancel leaves Color as it was.
void CommonDialogObject::ShowColor() {
  DialogRequest r;
  r.kind = DialogKind::Color;
  r.title = DialogTitle;
  r.color = Color;
  r.flags = Flags;
  r.owner = hWndOwner;
  DialogAnswer a = CurrentResponder()->Dialog(r);
  if (!a.accepted) {
    Cancelled();
    return;
  }
  Color = a.color;
}

// An empty FontName or a FontSize of zero or below leaves the request's font at its default for
// that field. An accepted answer overwrites all six font fields.
void CommonDialogObject::ShowFont() {
  DialogRequest r;
  r.kind = DialogKind::Font;
  r.title = DialogTitle;
  r.flags = Flags;
  r.owner = hWndOwner;
  if (!FontName.empty()) r.font.Name = FontName;
  if (FontSize > 0) r.font.Size = FontSize;
  r.font.Bold = FontBold;
  r.font.Italic = FontItalic;
  r.font.Underline = FontUnderline;
  r.font.Strikethrough = FontStrikethru;
  DialogAnswer a = CurrentResponder()->Dialog(r);
  if (!a.accepted) {
    Cancelled();
    return;
  }
  FontName = a.font.Name;
  FontSize = a.font.Size;
  FontBold = a.font.Bold;
  FontItalic = a.font.Italic;
  FontUnderline = a.font.Underline;
  FontStrikethru = a.font.Strikethrough;
}

// ---- control -----------------------------------------------------------------------------------

CommonDialog::CommonDialog(const ControlSite& site) : Control(site) {}
// The automation object is reference-counted and may outlive this control; detaching it makes its
// later calls raise instead of reaching the destroyed dialog_.
CommonDialog::~CommonDialog() {
  if (detach_) detach_->Detach();
}
IDispatch* CommonDialog::DispatchObject() const {
  // Made once, on first request, and bound to dialog_ itself, so changes made through automation
  // show in GetProperty and the reverse.
  if (!automation_) automation_ = MakeCommonDialogDispatch(const_cast<CommonDialogObject&>(dialog_), &detach_);
  return automation_.Get();
}

// A program-set owner is kept. Otherwise the form's window becomes the owner on the first show and
// stays the owner for later shows.
void CommonDialog::Own() {
  if (!dialog_.hWndOwner) dialog_.hWndOwner = Parent().hWnd();
}
void CommonDialog::ShowOpen() {
  Own();
  dialog_.ShowOpen();
}
void CommonDialog::ShowSave() {
  Own();
  dialog_.ShowSave();
}
void CommonDialog::ShowColor() {
  Own();
  dialog_.ShowColor();
}
void CommonDialog::ShowFont() {
  Own();
  dialog_.ShowFont();
}

// Names match case-insensitively. FileTitle, FontUnderline and FontStrikethru have no case here,
// so setting them ends in the not-supported error.
void CommonDialog::SetProperty(const std::string& n, const Variant& v) {
  CommonDialogObject& d = dialog_;
  if (Is(n, "CancelError")) { d.CancelError = BoolOf(v); return; }
  if (Is(n, "DialogTitle")) { d.DialogTitle = StringOf(v); return; }
  if (Is(n, "Filter")) { d.Filter = StringOf(v); return; }
  // LongOf rounds the value and checks the 32-bit range; the cast then keeps only the low 16 bits.
  if (Is(n, "FilterIndex")) { d.FilterIndex = static_cast<int16_t>(LongOf(v)); return; }
  if (Is(n, "FileName")) { d.FileName = StringOf(v); return; }
  if (Is(n, "DefaultExt")) { d.DefaultExt = StringOf(v); return; }
  if (Is(n, "InitDir")) { d.InitDir = StringOf(v); return; }
  if (Is(n, "Flags")) { d.Flags = LongOf(v); return; }
  if (Is(n, "Color")) { d.Color = static_cast<OLE_COLOR>(LongOf(v)); return; }
  if (Is(n, "FontName")) { d.FontName = StringOf(v); return; }
  if (Is(n, "FontSize")) { d.FontSize = static_cast<float>(DoubleOf(v)); return; }
  if (Is(n, "FontBold")) { d.FontBold = BoolOf(v); return; }
  if (Is(n, "FontItalic")) { d.FontItalic = BoolOf(v); return; }
  // Of the base properties, only Tag is accepted; geometry and the rest raise below.
  if (Is(n, "Tag")) return Control::SetProperty(n, v);
  ::Raise(vbErrObjectDoesntSupport, "Object doesn't support property '" + n + "'");
}

Variant CommonDialog::GetProperty(const std::string& n) const {
  const CommonDialogObject& d = dialog_;
  if (Is(n, "CancelError")) return Variant(d.CancelError);
  if (Is(n, "DialogTitle")) return Variant(d.DialogTitle);
  if (Is(n, "Filter")) return Variant(d.Filter);
  if (Is(n, "FilterIndex")) return Variant(d.FilterIndex);
  if (Is(n, "FileName")) return Variant(d.FileName);
  if (Is(n, "FileTitle")) return Variant(d.FileTitle);
  if (Is(n, "DefaultExt")) return Variant(d.DefaultExt);
  if (Is(n, "InitDir")) return Variant(d.InitDir);
  if (Is(n, "Flags")) return Variant(d.Flags);
  if (Is(n, "Color")) return Variant(static_cast<int32_t>(d.Color));
  if (Is(n, "FontName")) return Variant(d.FontName);
  if (Is(n, "FontSize")) return Variant(d.FontSize);
  if (Is(n, "FontBold")) return Variant(d.FontBold);
  if (Is(n, "FontItalic")) return Variant(d.FontItalic);
  if (Is(n, "Name") || Is(n, "Index") || Is(n, "Tag")) return Control::GetProperty(n);
  ::Raise(vbErrObjectDoesntSupport, "Object doesn't support property '" + n + "'");
}

namespace {
// Registration runs during static initialization; the flag itself is never read.
const bool kCommonDialogRegistered = RegisterControlClass<CommonDialog>("CommonDialog");
}
