// The program's responder: Qt's own message boxes and dialogs.
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <vector>

#include "forms/qt/hwnd_qt.h"
#include "forms/responder.h"
#include "forms/qt/file_dialog_qt.h"
#include "forms/qt/font_qt.h"
#include "forms/qt/modal_qt.h"
#include "forms_internal.h"

using forms_detail::Q;
using forms_detail::S;

namespace {

// Pairs a Qt standard button with the result code MessageBox returns when that button is clicked.
struct ButtonDef {
  QMessageBox::StandardButton qt;
  int result;
};

// The low three bits of the style pick the buttons, listed in their on-screen order; that order is
// what the default-button bits index. Any value not listed gives a single OK.
std::vector<ButtonDef> ButtonsOf(int style) {
  using B = QMessageBox;
  switch (style & 7) {
    case vbOKCancel: return {{B::Ok, vbOK}, {B::Cancel, vbCancel}};
    case vbAbortRetryIgnore: return {{B::Abort, vbAbort}, {B::Retry, vbRetry}, {B::Ignore, vbIgnore}};
    case vbYesNoCancel: return {{B::Yes, vbYes}, {B::No, vbNo}, {B::Cancel, vbCancel}};
    case vbYesNo: return {{B::Yes, vbYes}, {B::No, vbNo}};
    case vbRetryCancel: return {{B::Retry, vbRetry}, {B::Cancel, vbCancel}};
    default: return {{B::Ok, vbOK}};
  }
}

// A dialog is owned by the top-level window that holds the given window; an unknown handle falls
// back to the active window, which may be null.
QWidget* OwnerWidget(HWND owner) {
  if (QWidget* w = WidgetFromHwnd(owner)) return w->window();
  return QApplication::activeWindow();
}

// A box is at least as wide as its title needs in the window manager's title bar, so that a long
// title is not cut over a short text.
void KeepTitleVisible(QMessageBox& box) {
  // Only a grid layout is extended: the spacer spans every column of a new bottom row, so the
  // box's minimum width grows to the width the title bar needs.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(forms_detail::TitleBarWidth(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

class WindowResponder : public Responder {
 public:
  int MessageBox(const MsgBoxRequest& r) override {
    forms_detail::EnsureApplication();
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(Q(r.title));
    box.setText(Q(r.prompt));
    // Bits 0x70 choose the icon; a value not listed, including zero, shows no icon.
    switch (r.buttons & 0x70) {
      case vbCritical: box.setIcon(QMessageBox::Critical); break;
      case vbQuestion: box.setIcon(QMessageBox::Question); break;
      case vbExclamation: box.setIcon(QMessageBox::Warning); break;
      case vbInformation: box.setIcon(QMessageBox::Information); break;
      default: box.setIcon(QMessageBox::NoIcon); break;
    }
    std::vector<ButtonDef> defs = ButtonsOf(r.buttons);
    QMessageBox::StandardButtons set;
    for (auto& d : defs) set |= d.qt;
    box.setStandardButtons(set);
    // Bits 8 and 9 give the default button's index into the buttons shown. An index past them
    // falls back to the first: vbYesNo asking for the third button defaults to Yes.
    size_t def = static_cast<size_t>((r.buttons >> 8) & 3);
    if (def >= defs.size()) def = 0;
    box.setDefaultButton(defs[def].qt);
    KeepTitleVisible(box);
    forms_detail::ExecModal(box);
    // With no click, clickedButton gives no standard button, so the loop below matches nothing and
    // the close rules decide the answer.
    auto clicked = box.standardButton(box.clickedButton());
    for (auto& d : defs) {
      if (d.qt == clicked) return d.result;
    }
    // Closed without a button (by an end request, or with the close box where it is offered):
    // the Cancel answer where there is one, else No, Abort, or the default.
    for (auto& d : defs) {
      if (d.result == vbCancel) return vbCancel;
    }
    // With no Cancel: vbYesNo closed gives vbNo, vbAbortRetryIgnore gives vbAbort, and vbOKOnly
    // gives vbOK through the default index.
    switch (r.buttons & 7) {
      case vbYesNo: return vbNo;
      case vbAbortRetryIgnore: return vbAbort;
      default: return defs[def].result;
    }
  }

  // Builds the Qt dialog for the request's kind, runs it modally under the owner's top-level
  // window, and answers Cancel on rejection or an empty choice.
  DialogAnswer Dialog(const DialogRequest& r) override {
    forms_detail::EnsureApplication();
    QWidget* owner = OwnerWidget(r.owner);
    DialogAnswer a;
    switch (r.kind) {
      case DialogKind::Open:
      case DialogKind::Save: {
        std::unique_ptr<forms_detail::FileDialog> dialog = forms_detail::MakeFileDialog(r, owner);
        forms_detail::FileDialog& d = *dialog;
        QStringList filters = d.nameFilters();
        // The QPointer becomes null if the dialog is deleted during the modal run, for example
        // together with its owner window.
        QPointer<forms_detail::FileDialog> alive = dialog.get();
        const int result = forms_detail::ExecModal(d);
        // Gone with a window all the same: it is never deleted a second time here.
        if (!alive) (void)dialog.release();
        if (!alive || result != QDialog::Accepted || d.Chosen().isEmpty()) return DialogAnswer::Cancel();
        a.accepted = true;
        for (const QString& f : d.Chosen()) a.fileNames.push_back(S(f));
        a.text = a.fileNames.front();
        // The index is one-based; a selected filter not in the list gives 0, since indexOf returns
        // -1.
        a.filterIndex = static_cast<int16_t>(filters.indexOf(d.selectedNameFilter()) + 1);
        return a;
      }
      case DialogKind::Color: {
        QColorDialog dialog(owner);
        dialog.setWindowTitle(Q(r.title));
        dialog.setCurrentColor(forms_detail::ColorFromOle(r.color));
        if (forms_detail::ExecModal(dialog) != QDialog::Accepted) return DialogAnswer::Cancel();
        QColor c = dialog.selectedColor();
        if (!c.isValid()) return DialogAnswer::Cancel();
        a.accepted = true;
        a.color = forms_detail::OleFromColor(c);
        return a;
      }
      case DialogKind::Font: {
        QFont initial(forms_detail::FaceFor(r.font.Name));
        // A size of zero or less starts the dialog at 8.25 points.
        initial.setPointSizeF(r.font.Size > 0 ? r.font.Size : 8.25);
        initial.setBold(r.font.Bold);
        initial.setItalic(r.font.Italic);
        initial.setUnderline(r.font.Underline);
        initial.setStrikeOut(r.font.Strikethrough);
        QFontDialog dialog(owner);
        dialog.setCurrentFont(initial);
        if (!r.title.empty()) dialog.setWindowTitle(Q(r.title));
        if (forms_detail::ExecModal(dialog) != QDialog::Accepted) return DialogAnswer::Cancel();
        QFont f = dialog.selectedFont();
        a.accepted = true;
        a.font.Name = forms_detail::ChosenFontName(r.font.Name, f);
        a.font.Size = static_cast<float>(f.pointSizeF());
        a.font.Bold = f.bold();
        a.font.Italic = f.italic();
        a.font.Underline = f.underline();
        a.font.Strikethrough = f.strikeOut();
        return a;
      }
      case DialogKind::Folder: {
        QFileDialog::Options options;
        // Only folders are shown unless the flags ask for files too; the no-new-folder flag makes
        // the dialog read-only.
        if (!(r.flags & BIF_BROWSEINCLUDEFILES)) options |= QFileDialog::ShowDirsOnly;
        if (r.flags & BIF_NONEWFOLDERBUTTON) options |= QFileDialog::ReadOnly;
        // The prompt stands in as the title when the title is empty.
        QFileDialog dialog(owner, Q(r.title.empty() ? r.prompt : r.title), Q(r.initDir));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOptions(options);
        if (forms_detail::ExecModal(dialog) != QDialog::Accepted) return DialogAnswer::Cancel();
        QString dir = dialog.selectedFiles().value(0);
        if (dir.isEmpty()) return DialogAnswer::Cancel();
        return DialogAnswer::Ok(S(dir));
      }
      case DialogKind::Network:
      // Both kinds share the input dialog: one plain text line, started from the request's default
      // text.
      case DialogKind::Input: {
        QInputDialog dialog(owner);
        dialog.setWindowTitle(Q(r.title));
        dialog.setLabelText(Q(r.prompt));
        dialog.setTextValue(Q(r.defaultText));
        dialog.setTextEchoMode(QLineEdit::Normal);
        if (forms_detail::ExecModal(dialog) != QDialog::Accepted) return DialogAnswer::Cancel();
        return DialogAnswer::Ok(S(dialog.textValue()));
      }
    }
    // Reached only for a kind the switch does not list; every listed case returns on its own.
    return DialogAnswer::Cancel();
  }
};

}  // namespace

// Each call makes a new responder; WindowResponder has no fields, so instances share nothing.
std::shared_ptr<Responder> MakeWindowResponder() { return std::make_shared<WindowResponder>(); }
