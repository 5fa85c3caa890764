// Modal dialogs from templates on Qt dialogs.
#include "forms/dialogbox.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <map>
#include <sstream>

#include "com/resources.h"
#include "forms/font.h"
#include "forms/qt/control_qt.h"
#include "forms/qt/hwnd_qt.h"
#include "forms/qt/modal_qt.h"

namespace {

// One presenter is shared by every call; when it holds a callable, DialogBoxIndirectParam passes
// it the dialog's texts and takes its answer as the button pressed, instead of showing the dialog.
DialogBoxPresenter& Presenter() {
  static DialogBoxPresenter presenter;
  return presenter;
}

// Reads a quoted text ("" inside stands for one quote) or a bare word.
bool ReadToken(std::istringstream& in, std::string* out) {
  in >> std::ws;
  // A bare word ends at the first whitespace; a quoted text may hold spaces, so CAPTION "My box"
  // gives My box.
  if (in.peek() != '"') return static_cast<bool>(in >> *out);
  in.get();
  out->clear();
  for (int c; (c = in.get()) != EOF;) {
    // A doubled quote adds one quote and goes on; a lone quote closes the text, so "Say ""hi"""
    // gives Say "hi".
    if (c == '"') {
      if (in.peek() != '"') return true;
      in.get();
    }
    out->push_back(static_cast<char>(c));
  }
  // Input ran out before the closing quote.
  return false;
}

class TemplateDialog : public QDialog {
 public:
  TemplateDialog(QWidget* owner, DLGPROC proc) : QDialog(owner), proc_(std::move(proc)) {}
  HWND Handle() { return HwndFromWidget(this); }
  // Passes a command to the procedure; ids 1 and 2 end the dialog unless the procedure did.
  void Command(int id) {
    // The procedure gets the id in the low word of WPARAM, and a nonzero answer means it handled
    // the command itself.
    intptr_t handled = proc_ ? proc_(Handle(), WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF), 0) : 0;
    if (!ended_ && !handled && (id == IDOK || id == IDCANCEL)) End(id);
  }
  void End(intptr_t result) {
    ended_ = true;
    result_ = result;
    // The answer travels in result_, not in the QDialog result code, so done always gets 0.
    done(0);
  }
  bool Ended() const { return ended_; }
  intptr_t Result() const { return result_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Enter and Escape go through Command, so the procedure may keep the dialog open.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return Command(IDOK);
    if (e->key() == Qt::Key_Escape) return Command(IDCANCEL);
    QDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (!ended_) {
      // The close box only sends IDCANCEL; the window closes once End has run.
      e->ignore();
      Command(IDCANCEL);
      return;
    }
    QDialog::closeEvent(e);
  }
  void reject() override {
    // QDialog::reject is not called, so only End closes the dialog.
    if (!ended_) Command(IDCANCEL);
  }

 private:
  DLGPROC proc_;
  bool ended_ = false;
  intptr_t result_ = 0;
};

std::map<HWND, TemplateDialog*>& OpenDialogs() {
  // Holds an entry for each dialog only while its DialogBoxIndirectParam runs, so EndDialog can
  // reach it by handle.
  static auto* open = new std::map<HWND, TemplateDialog*>;  // never destroyed
  return *open;
}

}  // namespace

// Each line starts with a keyword, and blank lines are skipped; an unknown keyword, a malformed
// line or no DIALOG line fails, leaving out as it was.
bool ParseDialogTemplate(const std::string& text, DialogTemplate* out) {
  DialogTemplate t;
  std::istringstream lines(text);
  std::string line;
  bool header = false;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    if (word == "DIALOG") {
      header = static_cast<bool>(in >> t.x >> t.y >> t.width >> t.height);
      if (!header || t.width <= 0 || t.height <= 0) return false;
    } else if (word == "STYLE") {
      for (std::string s; in >> s;) t.styles.push_back(s);
    } else if (word == "CAPTION") {
      if (!ReadToken(in, &t.caption)) return false;
    } else if (word == "FONT") {
      if (!(in >> t.fontSize) || !ReadToken(in, &t.fontName)) return false;
    } else if (word == "DEFPUSHBUTTON" || word == "PUSHBUTTON" || word == "LTEXT" || word == "CTEXT" ||
               word == "RTEXT") {
      DialogItem item;
      item.kind = word;
      // A line such as LTEXT "Name:" 10 5 5 40 8 gives text, id, x, y, width and height in that
      // order.
      if (!ReadToken(in, &item.text) || !(in >> item.id >> item.x >> item.y >> item.width >> item.height)) return false;
      t.items.push_back(item);
    } else {
      return false;
    }
  }
  if (!header) return false;
  *out = std::move(t);
  return true;
}

intptr_t DialogBoxParam(const std::string& modulePath, int id, HWND owner, DLGPROC proc, LPARAM param) {
  HRSRC r = FindResource(modulePath, ResourceId(id), RT_DIALOG);
  const uint8_t* bytes = LoadResource(modulePath, r);
  // A missing or unreadable resource, like an unparsable template, answers -1.
  if (!bytes) return -1;
  DialogTemplate t;
  if (!ParseDialogTemplate(std::string(reinterpret_cast<const char*>(bytes), SizeofResource(modulePath, r)), &t))
    return -1;
  return DialogBoxIndirectParam(t, owner, std::move(proc), param);
}

intptr_t DialogBoxIndirectParam(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param) {
  forms_detail::EnsureApplication();
  TemplateDialog dialog(WidgetFromHwnd(owner), proc);
  dialog.setWindowTitle(QString::fromStdString(t.caption));
  StdFont font;
  font.Name = t.fontName;
  font.Size = static_cast<float>(t.fontSize);
  forms_detail::ApplyFont(&dialog, font);
  // Dialog units of the font: a quarter of its average character width, an eighth of its height.
  const QFontMetrics fm(dialog.font());
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // If the 52 letters span 364 pixels, baseX is 7, so a 40-unit width becomes 40*7/4+0.5, which
  // truncates to 70 pixels.
  const double baseX = fm.horizontalAdvance(letters) / 52.0, baseY = fm.height();
  auto px = [&](int dlu) { return static_cast<int>(dlu * baseX / 4 + 0.5); };
  auto py = [&](int dlu) { return static_cast<int>(dlu * baseY / 8 + 0.5); };
  dialog.setFixedSize(px(t.width), py(t.height));
  DialogBoxRequest request{t.caption, {}, owner};
  for (const DialogItem& item : t.items) {
    request.texts.push_back(item.text);
    QWidget* w = nullptr;
    if (item.kind.find("PUSHBUTTON") != std::string::npos) {
      auto* b = new QPushButton(QString::fromStdString(item.text), &dialog);
      b->setDefault(item.kind == "DEFPUSHBUTTON");
      // Enter is handled by keyPressEvent, so focus must not make another button the default.
      b->setAutoDefault(false);
      const int id = item.id;
      QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, id] { dialog.Command(id); });
      w = b;
    } else {
      auto* l = new QLabel(QString::fromStdString(item.text), &dialog);
      l->setWordWrap(true);
      l->setAlignment(item.kind == "CTEXT" ? Qt::AlignHCenter : item.kind == "RTEXT" ? Qt::AlignRight : Qt::AlignLeft);
      w = l;
    }
    w->setGeometry(px(item.x), py(item.y), px(item.width), py(item.height));
  }
  const HWND hwnd = dialog.Handle();
  // Registered before WM_INITDIALOG so the procedure can already call EndDialog during its setup.
  OpenDialogs()[hwnd] = &dialog;
  if (proc) proc(hwnd, WM_INITDIALOG, 0, param);
  // A dialog ended during WM_INITDIALOG is never shown or presented.
  if (!dialog.Ended()) {
    if (DialogBoxPresenter presenter = Presenter()) {
      // The presenter's answer is handled as a press of the button with that id.
      dialog.Command(presenter(request));
    } else {
      forms_detail::ExecModal(dialog);
    }
  }
  OpenDialogs().erase(hwnd);
  return dialog.Result();
}

// Only marks the dialog ended; it leaves its modal loop through done, and its caller then gets the
// result.
bool EndDialog(HWND hwnd, intptr_t result) {
  auto it = OpenDialogs().find(hwnd);
  if (it == OpenDialogs().end()) return false;
  it->second->End(result);
  return true;
}

HWND GetActiveWindow() {
  QWidget* w = QApplication::activeWindow();
  // While a modal widget is open, activeWindow can be null, so that widget is used instead.
  if (!w) w = QApplication::activeModalWidget();
  return w ? HwndFromWidget(w) : 0;
}

DialogBoxPresenter SetDialogBoxPresenter(DialogBoxPresenter presenter) {
  // Answers the previous presenter so a caller can put it back.
  return std::exchange(Presenter(), std::move(presenter));
}
