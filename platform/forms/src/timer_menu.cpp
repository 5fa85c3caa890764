// The Timer control and menus.
#include <QAction>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include "core/error.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms/qt/modal_qt.h"
#include "forms_internal.h"

using namespace forms_detail;

// ---- Timer -------------------------------------------------------------------------------------

struct TimerControl::Impl {
  QTimer timer;
  int32_t interval = 0;
  bool enabled = true;
  bool ticking = false;  // the Timer handler is running: no nested tick of the same timer
  // start() restarts the countdown, so setting Interval or Enabled again resets the elapsed time.
  // An interval of 0 stops the timer.
  void Apply() {
    if (enabled && interval > 0) {
      timer.start(interval);  // (re)starts the count
    } else {
      timer.stop();
    }
  }
};

TimerControl::TimerControl(const ControlSite& site) : Control(site), d_(std::make_unique<Impl>()) {
  // A tick after unload stops the timer for good. Ticks are skipped after Ended, while unloaded,
  // or while the previous Timer handler is still running.
  QObject::connect(&d_->timer, &QTimer::timeout, [this] {
    if (native().unloaded) d_->timer.stop();
    if (Ended() || d_->ticking || native().unloaded) return;
    d_->ticking = true;
    Guard([&] { Raise("Timer"); });
    d_->ticking = false;
  });
}
TimerControl::~TimerControl() { d_->timer.stop(); }
int32_t TimerControl::Interval() const { return d_->interval; }
void TimerControl::Interval(int32_t ms) {
  // Only 0 through 65535 milliseconds are accepted.
  if (ms < 0 || ms > 65535) ::Raise(vbErrInvalidPropertyValue);
  d_->interval = ms;
  d_->Apply();
}
bool TimerControl::Enabled() const { return d_->enabled; }
void TimerControl::Enabled(bool v) {
  d_->enabled = v;
  d_->Apply();
}
void TimerControl::SetProperty(const std::string& n, const Variant& v) {
  if (Is(n, "Interval")) return Interval(LongOf(v));
  if (Is(n, "Enabled")) return Enabled(BoolOf(v));
  // Apart from Interval and Enabled, only Tag can be set; every other name raises.
  if (Is(n, "Tag")) return Control::SetProperty(n, v);
  ::Raise(vbErrObjectDoesntSupport, "Object doesn't support property '" + n + "'");
}
Variant TimerControl::GetProperty(const std::string& n) const {
  if (Is(n, "Interval")) return Variant(Interval());
  if (Is(n, "Enabled")) return Variant(Enabled());
  // Reads also allow Name and Index, which go to the base class.
  if (Is(n, "Name") || Is(n, "Index") || Is(n, "Tag")) return Control::GetProperty(n);
  ::Raise(vbErrObjectDoesntSupport, "Object doesn't support property '" + n + "'");
}

// ---- Menu --------------------------------------------------------------------------------------

struct Menu::Impl {
  Menu* self = nullptr;
  // QPointer, so an action or submenu deleted elsewhere reads as null instead of dangling.
  QPointer<QAction> action;
  QPointer<QMenu> submenu;
  std::string caption;
  std::string shortcut;
  bool visible = true;
  bool enabled = true;

  // Created lazily when the first child menu is added or when Trigger needs it. It is parented to
  // this control's widget if there is one, otherwise to the window of the parent's menu bar. Once
  // it exists, the action's own triggered handler no longer raises Click.
  QMenu* Submenu() {
    if (!submenu) {
      QWidget* owner = WidgetOf(*self) ? WidgetOf(*self) : MenuBarOf(self->Parent())->window();
      submenu = new QMenu(owner);
      submenu->setTitle(Q(caption));
      action->setMenu(submenu.data());
      QObject::connect(submenu.data(), &QMenu::aboutToShow, submenu.data(), [s = self] {
        // Opening a menu is its Click.
        Guard([&] { s->Raise("Click"); });
      });
    }
    return submenu;
  }
};

namespace {
// "^S" (Ctrl), "+" (Shift), "%" (Alt), "{F5}" as well as "Ctrl+S".
QKeySequence ShortcutOf(const std::string& text) {
  if (text.empty()) return {};
  std::string t = text;
  std::string mods;
  size_t i = 0;
  // A prefix character counts as a modifier only while another character follows it. For example,
  // "^+{F5}" becomes "Ctrl+Shift+F5", while in "^+" the "+" is the key.
  while (i < t.size() && (t[i] == '^' || t[i] == '+' || t[i] == '%') && i + 1 < t.size()) {
    mods += t[i] == '^' ? "Ctrl+" : t[i] == '+' ? "Shift+" : "Alt+";
    ++i;
  }
  std::string key = t.substr(i);
  // Braces are stripped only when something lies between them.
  if (key.size() > 2 && key.front() == '{' && key.back() == '}') key = key.substr(1, key.size() - 2);
  if (key == "DEL") key = "Del";
  if (key == "INSERT") key = "Ins";
  if (key == "BKSP") key = "Backspace";
  return QKeySequence::fromString(Q(mods + key));
}
}  // namespace

// The action is parented to the menu bar's window. A menu whose container is another Menu joins
// that menu's submenu. A menu with no container goes on the form's menu bar. Any other container
// raises.
Menu::Menu(const ControlSite& site) : Control(site), d_(std::make_unique<Impl>()) {
  d_->self = this;
  QWidget* bar = MenuBarOf(Parent());
  d_->action = new QAction(bar->window());
  d_->action->setObjectName(Q(Name()));
  QObject::connect(d_->action.data(), &QAction::triggered, d_->action.data(), [this] {
    if (d_->submenu) return;  // a menu that opens a submenu has its Click on opening
    Guard([&] { Raise("Click"); });
  });
  if (auto* parent = dynamic_cast<Menu*>(Container())) {
    parent->d_->Submenu()->addAction(d_->action.data());
  } else if (Container()) {
    ::Raise(vbErrInvalidPropertyValue, "A menu belongs to the form or to another menu");
  } else {
    static_cast<QMenuBar*>(bar)->addAction(d_->action.data());
  }
}
// Signals are disconnected before deferred deletion, so no Click can reach this object after it is
// destroyed.
Menu::~Menu() {
  if (d_->action) {
    d_->action->disconnect();
    d_->action->deleteLater();
  }
  if (d_->submenu) {
    d_->submenu->disconnect();
    d_->submenu->deleteLater();
  }
}
std::string Menu::Caption() const { return d_->caption; }
void Menu::Caption(const std::string& v) {
  d_->caption = v;
  // A caption of "-" turns the item into a separator.
  d_->action->setSeparator(v == "-");
  // A separator's text would be drawn beside its line (as a section title).
  d_->action->setText(v == "-" ? QString() : Q(v));
  if (d_->submenu) d_->submenu->setTitle(Q(v));
}
bool Menu::Checked() const { return d_->action->isChecked(); }
void Menu::Checked(bool v) {
  // Once checkable, the item stays checkable. Checked(false) on an item that was never checked
  // leaves it uncheckable.
  d_->action->setCheckable(v || d_->action->isCheckable());
  d_->action->setChecked(v);
}
bool Menu::Visible() const { return d_->visible; }
// The flag is stored separately and returned by the getter instead of being read back from the
// action.
void Menu::Visible(bool v) {
  d_->visible = v;
  d_->action->setVisible(v);
}
bool Menu::Enabled() const { return d_->enabled; }
void Menu::Enabled(bool v) {
  d_->enabled = v;
  d_->action->setEnabled(v);
}
std::string Menu::Shortcut() const { return d_->shortcut; }
// An invalid non-empty shortcut raises before anything is stored. An empty string clears the
// shortcut. The key works anywhere within its window.
void Menu::Shortcut(const std::string& v) {
  QKeySequence k = ShortcutOf(v);
  if (!v.empty() && (k.count() != 1 || k[0].key() == Qt::Key_unknown)) ::Raise(vbErrInvalidPropertyValue);
  d_->shortcut = v;
  d_->action->setShortcut(k);
  d_->action->setShortcutContext(Qt::WindowShortcut);
}
// Disabled menus ignore the call. A menu with a submenu raises Click directly, as opening it
// would; other menus fire their action, which raises Click.
void Menu::Trigger() {
  if (!d_->enabled) return;
  if (d_->submenu) {
    Raise("Click");
  } else {
    d_->action->trigger();
  }
}
void Menu::SetProperty(const std::string& n, const Variant& v) {
  if (Is(n, "Caption")) return Caption(StringOf(v));
  if (Is(n, "Checked")) return Checked(BoolOf(v));
  if (Is(n, "Visible")) return Visible(BoolOf(v));
  if (Is(n, "Enabled")) return Enabled(BoolOf(v));
  if (Is(n, "Shortcut")) return Shortcut(StringOf(v));
  if (Is(n, "Tag")) return Control::SetProperty(n, v);
  ::Raise(vbErrObjectDoesntSupport, "Object doesn't support property '" + n + "'");
}
Variant Menu::GetProperty(const std::string& n) const {
  if (Is(n, "Caption")) return Variant(Caption());
  if (Is(n, "Checked")) return Variant(Checked());
  if (Is(n, "Visible")) return Variant(Visible());
  if (Is(n, "Enabled")) return Variant(Enabled());
  if (Is(n, "Shortcut")) return Variant(Shortcut());
  // Reads also allow Name and Index; set and get both raise for unknown names.
  if (Is(n, "Name") || Is(n, "Index") || Is(n, "Tag")) return Control::GetProperty(n);
  ::Raise(vbErrObjectDoesntSupport, "Object doesn't support property '" + n + "'");
}

// Loads the form first. The menu must already have a submenu with at least one item. The submenu
// pops up at the current cursor position.
void Form::PopupMenu(Menu& menu) {
  Load();
  QMenu* sub = menu.menuImpl().submenu;
  if (!sub || sub->actions().isEmpty()) ::Raise(vbErrInvalidProcedureCall, "The menu has no items");
  ExecMenu(*sub, QCursor::pos());
}

namespace {
// Registers both classes under "Timer" and "Menu" during static initialisation.
const bool kTimerMenuRegistered = RegisterControlClass<TimerControl>("Timer") && RegisterControlClass<Menu>("Menu");
}
