// Toolbar, ProgressBar, Slider and StatusBar.
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolBar>
#include <QWidgetAction>
#include <cmath>
#include <utility>
#include <vector>

#include "comctl_internal.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms/qt/picture_qt.h"
#include "forms_internal.h"

using namespace forms_detail;

// ---- Toolbar ---------------------------------------------------------------------------------

void Button::Caption(const std::string& v) {
  // Stores the caption and then calls Changed(); the text is not checked, so an empty caption is
  // accepted.
  caption_ = v;
  Changed();
}
void Button::Style(int16_t v) {
  // The style must lie from tbrDefault to tbrPlaceholder inclusive; a value out of range raises
  // before any field changes.
  if (v < tbrDefault || v > tbrPlaceholder) ::Raise(vbErrInvalidPropertyValue);
  style_ = v;
  // Only check and button-group styles keep a pressed state. Any other style resets the value to
  // tbrUnpressed, because Show makes the action checked from Value.
  if (v != tbrCheck && v != tbrButtonGroup) value_ = tbrUnpressed;
  Changed();
}
void Button::Image(const Variant& v) {
  // Deref unwraps the Variant. An empty image skips the check, so the picture can always be
  // cleared. Any other image goes through checkImage_ first, and if that raises, image_ keeps its
  // old value.
  Variant value = v.Deref();
  if (value.vt() != VT_EMPTY && checkImage_) checkImage_(*this, value);
  image_ = value;
  Changed();
}
void Button::ToolTipText(const std::string& v) {
  toolTip_ = v;
  Changed();
}
void Button::Enabled(bool v) {
  enabled_ = v;
  Changed();
}
void Button::Visible(bool v) {
  visible_ = v;
  Changed();
}
void Button::Value(int16_t v) {
  // Only tbrUnpressed and tbrPressed are accepted.
  if (v != tbrUnpressed && v != tbrPressed) ::Raise(vbErrInvalidPropertyValue);
  value_ = v;
  Changed();
}
void Button::Width(float v) {
  // A negative width raises and zero is allowed. Show uses this width, through PixelsOf, only for
  // a placeholder's blank widget.
  if (v < 0) ::Raise(vbErrInvalidPropertyValue);
  width_ = v;
  Changed();
}

Button& Buttons::Add(const Variant& index, const std::string& key, const std::string& caption, int16_t style,
                     const Variant& image) {
  // The style is checked before the button is made, so a bad style adds nothing to the collection.
  if (style < tbrDefault || style > tbrPlaceholder) ::Raise(vbErrInvalidPropertyValue);
  ComPtr<Button> b(new Button);
  b->caption_ = caption;
  b->style_ = style;
  // The new button takes the collection's checker, so a later Image set on it is checked the same
  // way. The image is checked before Insert, so an image that fails leaves the collection as it
  // was.
  b->checkImage_ = checkImage_;
  Variant img = image.Deref();
  if (img.vt() != VT_EMPTY && checkImage_) checkImage_(*b.Get(), img);
  b->image_ = img;
  return Insert(IndexArg(index), key, b);
}

// Keeps one Qt action per button on the bar, in step with the buttons collection it owns, and
// turns the actions' triggers into ButtonClick events.
struct Toolbar::Impl : ItemOwner {
  // What a button is on the bar: an action Qt makes a tool button for, a separator, or a gap.
  enum class Kind { button, separator, placeholder };
  struct Entry {
    // The QPointer reads null once Qt has deleted the action, so a stale entry is detected rather
    // than used.
    QPointer<QAction> action;
    Kind kind;
  };

  Toolbar* self = nullptr;
  Buttons buttons{this};
  QPointer<QToolBar> bar;
  // Not owned. While it is null, buttons show no icon and no image can be given to a button.
  ImageList* imageList = nullptr;
  int16_t align = vbAlignTop;
  std::vector<Entry> entries;  // one a button, in the buttons' order

  // A change of one button changes its action in place: the other buttons, and the tool button of
  // one whose click is running, stay as they are. Only an added or removed button adds or takes
  // an action (and with it the tool button Qt made for it).
  void ItemChanged(CollectionItem& item) override { Update(static_cast<Button&>(item)); }
  void ItemAdded(CollectionItem& item) override { Insert(static_cast<Button&>(item)); }
  // oldIndex is 1-based. For example, removing the third button takes entries[2].
  void ItemRemoved(CollectionItem&, int16_t oldIndex) override { Take(static_cast<size_t>(oldIndex - 1)); }
  void ItemsChanged() override { Rebuild(); }

  // Separators and placeholders get their own kinds. Every other style, check and button-group
  // included, is a clickable button.
  static Kind KindOf(const Button& b) {
    return b.Style() == tbrSeparator     ? Kind::separator
           : b.Style() == tbrPlaceholder ? Kind::placeholder
                                         : Kind::button;
  }

  QIcon IconOf(const Button& b) const {
    // With no list or no image, the button gets a null icon and shows no picture.
    if (!imageList || b.Image().vt() == VT_EMPTY) return {};
    Picture p;
    try {
      p = imageList->PictureOf(b.Image());
    } catch (const VBError&) {
      return {};  // the image went from the list after it was given
    }
    // The list's Picture is converted to a QImage by ImageOf and then to a pixmap for the icon.
    return QIcon(QPixmap::fromImage(ImageOf(p)));
  }

  // Gives a button's action (of the button's kind) the button's state.
  void Show(const Button& b, Kind kind, QAction& a) const {
    // A placeholder's action is the QWidgetAction made by insertWidget. Its blank widget is set to
    // the button's Width.
    if (kind == Kind::placeholder) {
      if (auto* wa = qobject_cast<QWidgetAction*>(&a); wa && wa->defaultWidget())
        wa->defaultWidget()->setFixedWidth(PixelsOf(b.Width()));
    } else if (kind == Kind::button) {
      // The bar's icon size is reset from the list each time a button is shown, so it follows the
      // list's image size.
      if (imageList) bar->setIconSize(QSize(imageList->ImageWidth(), imageList->ImageHeight()));
      a.setIcon(IconOf(b));
      a.setText(MnemonicText(b.Caption()));
      a.setToolTip(Q(b.ToolTipText()));
      // Only check and button-group buttons are checkable, and the checked state always mirrors
      // Value.
      a.setCheckable(b.Style() == tbrCheck || b.Style() == tbrButtonGroup);
      a.setChecked(b.Value() == tbrPressed);
      a.setEnabled(b.Enabled());
    }
    // Visibility applies to all three kinds, separators and placeholders included.
    a.setVisible(b.Visible());
  }

  // Puts a new action for a button at the button's place.
  void Insert(Button& b) {
    // Index() is 1-based, so at is the button's slot in entries. A slot equal to entries.size()
    // means the button goes at the end.
    const auto at = static_cast<size_t>(b.Index() - 1);
    // Without a bar, or with a slot past the end, nothing is added. For example, with 2 entries,
    // slot 2 appends and slot 3 returns.
    if (!bar || at > entries.size()) return;
    // The new action goes in front of the one now at that slot; a null action makes Qt append it.
    QAction* before = at < entries.size() ? entries[at].action.data() : nullptr;
    const Kind kind = KindOf(b);
    QAction* a = nullptr;
    if (kind == Kind::separator) {
      // insertSeparator and insertWidget already put their action on the bar. Only a plain QAction
      // needs the insertAction below.
      a = bar->insertSeparator(before);
    } else if (kind == Kind::placeholder) {
      a = bar->insertWidget(before, new QWidget);
    } else {
      a = new QAction(bar);
      // The weak pointer makes a trigger after the Impl is gone do nothing. keep holds a reference
      // to the Button, so the handler still has a live object after the button is removed, which
      // Clicked detects by Index() being 0.
      std::weak_ptr<Impl> weak = self->d_;
      ComPtr<Button> keep(&b);
      // The action is the connection's context, so the connection ends when the action is deleted.
      QObject::connect(a, &QAction::triggered, a, [weak, keep](bool checked) {
        auto d = weak.lock();
        if (!d || Ended()) return;
        Guard([&] { d->Clicked(*keep.Get(), checked); });
      });
    }
    // The state is set before insertAction, so Qt makes the tool button from an action that is
    // already complete.
    Show(b, kind, *a);
    if (kind == Kind::button) bar->insertAction(before, a);
    // Inserting at the same slot keeps entries[i] matched to the button with Index i+1.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{a, kind});
  }

  // Takes the action at a place away. It goes later: its own click may be what removes it.
  void Take(size_t at) {
    // A slot out of range is ignored.
    if (at >= entries.size()) return;
    // The pointer is copied first because erase destroys the entry that holds it.
    QPointer<QAction> a = entries[at].action;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
    // If Qt has already deleted the action, only the entry needs to go.
    if (!a) return;
    if (bar) bar->removeAction(a);
    // removeAction takes the action off the bar now; the QAction object is freed once control
    // returns to the event loop.
    a->deleteLater();
  }

  void Update(Button& b) {
    // at is the slot of this button's entry, as in Insert.
    const auto at = static_cast<size_t>(b.Index() - 1);
    if (!bar || at >= entries.size()) return;
    Entry& e = entries[at];
    // A live action of the same kind is updated in place, so the tool button keeps its identity.
    if (e.action && e.kind == KindOf(b)) return Show(b, e.kind, *e.action);
    // A new style of another kind (a button made a separator) needs an action of that kind.
    Take(at);
    // Insert uses the button's Index, so the new action takes the place the old one left.
    Insert(b);
  }

  // Every button anew (after Clear).
  void Rebuild() {
    // Entries are taken from the end, so each Take erases the last one. Then every button is
    // inserted in collection order, and each Insert appends because Index()-1 equals
    // entries.size().
    if (!bar) return;
    while (!entries.empty()) Take(entries.size() - 1);
    for (Button* b : buttons.Items()) Insert(*b);
  }

  void Clicked(Button& b, bool checked) {
    // A button taken out of the collection reports Index 0, so its click is dropped.
    if (b.Index() == 0) return;  // removed meanwhile
    if (b.Style() == tbrCheck) {
      // A check button's value follows the checked state Qt has just toggled.
      b.value_ = checked ? tbrPressed : tbrUnpressed;
    } else if (b.Style() == tbrButtonGroup) {
      // One pressed button in a run of adjacent group buttons.
      auto all = buttons.Items();
      // i is the 0-based slot; the loops widen the range over neighbours that are also group
      // buttons. For example, with styles default, group, group, group, separator and a click on
      // Index 3 (i=2), first=1 and last=3, so slots 1 to 3 are set and only slot 2 is pressed.
      int i = b.Index() - 1;
      int first = i, last = i;
      while (first > 0 && all[first - 1]->Style() == tbrButtonGroup) --first;
      while (last + 1 < static_cast<int>(all.size()) && all[last + 1]->Style() == tbrButtonGroup) ++last;
      for (int k = first; k <= last; ++k) {
        // The value is written directly rather than through Value(), and Update then re-shows each
        // action, so Qt's checked states agree with the run.
        all[k]->value_ = k == i ? tbrPressed : tbrUnpressed;
        Update(*all[k]);
      }
    }
    // Raised for every clickable style after the values change, so a handler reads the new Value.
    self->Raise("ButtonClick", {ItemArg(b)});
  }
};

Toolbar::Toolbar(const ControlSite& site) : Control(site), d_(std::make_shared<Impl>()) {
  d_->self = this;
  // The bar cannot be moved or floated, and its buttons show icons only, with the caption used as
  // the action text.
  auto* w = new QToolBar;
  w->setMovable(false);
  w->setFloatable(false);
  w->setToolButtonStyle(Qt::ToolButtonIconOnly);
  d_->bar = w;
  AttachWidget(*this, w);
  // The bar paints its whole face: controls it lies in front of do not show through it.
  w->setAutoFillBackground(true);
  // Only the height is set, to 420 through PixelsOf; the width stays as it is.
  w->resize(w->width(), PixelsOf(420));
  std::weak_ptr<Impl> weak = d_;
  // This checker raises ccErrNoImageList when there is no list or the Impl is gone. Otherwise
  // PictureOf is called only as a check: if it fails, the error reaches the caller, and the Image
  // set or Add is abandoned.
  d_->buttons.checkImage_ = [weak](Button&, const Variant& image) {
    auto d = weak.lock();
    if (!d || !d->imageList) ::Raise(ccErrNoImageList, "ImageList must be initialized before it can be used");
    d->imageList->PictureOf(image);
  };
  // The bar starts aligned to the top, the align field's default.
  ApplyAlign(*this, d_->align);
}
Toolbar::~Toolbar() = default;

Buttons& Toolbar::ButtonsOf() const { return d_->buttons; }
ImageList* Toolbar::GetImageList() const { return d_->imageList; }
// The list is not owned. Every button is re-shown so its icon and the icon size follow the new
// list; a null list clears all icons.
void Toolbar::SetImageList(ImageList* list) {
  d_->imageList = list;
  for (Button* b : d_->buttons.Items()) d_->Update(*b);
}
int16_t Toolbar::Align() const { return d_->align; }
void Toolbar::Align(int16_t v) {
  // ApplyAlign runs before the field is stored, so a value it rejects leaves Align unchanged.
  ApplyAlign(*this, v);
  d_->align = v;
}
void Toolbar::SetProperty(const std::string& n, const Variant& v) {
  if (Is(n, "Align")) return Align(Int16Of(v));
  if (Is(n, "ImageList")) {
    std::string name = StringOf(v);
    // An empty name detaches the list.
    if (name.empty()) return SetImageList(nullptr);
    // The name is looked up on the parent form. A control that is not an ImageList fails the
    // dynamic_cast and raises the same error as a missing name.
    auto* list = dynamic_cast<ImageList*>(Parent().FindControl(name));
    if (!list) ::Raise(vbErrInvalidPropertyValue, "No image list named '" + name + "'");
    return SetImageList(list);
  }
  Control::SetProperty(n, v);
}
Variant Toolbar::GetProperty(const std::string& n) const {
  if (Is(n, "Align")) return Variant(Align());
  // Returns the list's name, or an empty string when there is none, matching what the setter
  // accepts.
  if (Is(n, "ImageList")) return Variant(d_->imageList ? d_->imageList->Name() : std::string());
  return Control::GetProperty(n);
}

// ---- ProgressBar -----------------------------------------------------------------------------

namespace {
// The Qt bar works in integers, so the float range is mapped onto 0 to this many steps.
constexpr int kProgressSteps = 10000;
}

struct ProgressBar::Impl {
  QPointer<QProgressBar> bar;
  float min = 0, max = 100, value = 0;
  void Show() {
    if (!bar) return;
    // share is the value's fraction of the range. For example, min 0, max 200 and value 50 give
    // 0.25, which shows as 2500. A range that is not positive shows 0.
    double share = max > min ? (static_cast<double>(value) - min) / (static_cast<double>(max) - min) : 0;
    bar->setValue(static_cast<int>(std::lround(share * kProgressSteps)));
  }
};

ProgressBar::ProgressBar(const ControlSite& site) : Control(site), d_(std::make_shared<Impl>()) {
  auto* w = new QProgressBar;
  // The Qt range never changes; only setValue in Show moves the bar.
  w->setRange(0, kProgressSteps);
  w->setTextVisible(false);
  d_->bar = w;
  AttachWidget(*this, w);
  w->resize(PixelsOf(1935), PixelsOf(255));
  native().clickOnRelease = true;
  d_->Show();
}
float ProgressBar::Min() const { return d_->min; }
void ProgressBar::Min(float v) {
  // Written as !(v < max) so that NaN is rejected as well.
  if (!(v < d_->max)) ::Raise(vbErrInvalidPropertyValue, "Min must be less than Max");
  d_->min = v;
  // Raising Min pulls a lower value up to it, so Value stays in range.
  if (d_->value < v) d_->value = v;
  d_->Show();
}
float ProgressBar::Max() const { return d_->max; }
void ProgressBar::Max(float v) {
  if (!(v > d_->min)) ::Raise(vbErrInvalidPropertyValue, "Max must be greater than Min");
  d_->max = v;
  // Lowering Max pulls a higher value down to it.
  if (d_->value > v) d_->value = v;
  d_->Show();
}
float ProgressBar::Value() const { return d_->value; }
void ProgressBar::Value(float v) {
  // The value must lie in [min, max], both ends included; NaN fails the test.
  if (!(v >= d_->min && v <= d_->max)) ::Raise(vbErrInvalidPropertyValue);
  d_->value = v;
  d_->Show();
}
void ProgressBar::SetProperty(const std::string& n, const Variant& v) {
  // The Variant is read as a double and then narrowed to float.
  if (Is(n, "Min")) return Min(static_cast<float>(DoubleOf(v)));
  if (Is(n, "Max")) return Max(static_cast<float>(DoubleOf(v)));
  if (Is(n, "Value")) return Value(static_cast<float>(DoubleOf(v)));
  Control::SetProperty(n, v);
}
Variant ProgressBar::GetProperty(const std::string& n) const {
  if (Is(n, "Min")) return Variant(Min());
  if (Is(n, "Max")) return Variant(Max());
  if (Is(n, "Value")) return Variant(Value());
  return Control::GetProperty(n);
}

// ---- Slider ----------------------------------------------------------------------------------

namespace {

// A slider that draws its selected range on the channel and its own tick marks.
class RangeSlider : public QSlider {
 public:
  using QSlider::QSlider;
  // Both are in slider values, not pixels. A length of 0 draws no band.
  int selStart = 0, selLength = 0;
  bool selectRange = true;
  // With 0 only the two end ticks are drawn.
  int tickFrequency = 1;

  // The runtime's slider keys: Right, Down and Page Down move towards Max in both orientations.
  void keyPressEvent(QKeyEvent* e) override {
    // Keys not mapped here fall through to QSlider's own handling. Mapped keys are accepted so
    // they go no further.
    SliderAction action = SliderNoAction;
    switch (e->key()) {
      case Qt::Key_Right:
      case Qt::Key_Down: action = SliderSingleStepAdd; break;
      case Qt::Key_Left:
      case Qt::Key_Up: action = SliderSingleStepSub; break;
      case Qt::Key_PageDown: action = SliderPageStepAdd; break;
      case Qt::Key_PageUp: action = SliderPageStepSub; break;
      case Qt::Key_Home: action = SliderToMinimum; break;
      case Qt::Key_End: action = SliderToMaximum; break;
      default: QSlider::keyPressEvent(e); return;
    }
    triggerAction(action);
    e->accept();
  }

  // The channel positions (pixels along the slider) of a value.
  int PositionOf(const QStyleOptionSlider& opt, const QRect& groove, int value) const {
    // The handle's rectangle is needed for its length along the channel.
    QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    bool horizontal = orientation() == Qt::Horizontal;
    int handleLen = horizontal ? handle.width() : handle.height();
    // The handle's centre can travel only the groove length minus the handle length. For example,
    // a 200-pixel groove and a 20-pixel handle give a span of 180. Value 5 in 0..10 is then at 90,
    // which returns left+90+10.
    int span = (horizontal ? groove.width() : groove.height()) - handleLen;
    // The value is clamped and the span kept at least 0, so a selection reaching past Max is drawn
    // pinned at the end. upsideDown follows the inverted appearance.
    int pos = QStyle::sliderPositionFromValue(minimum(), maximum(), std::clamp(value, minimum(), maximum()),
                                              std::max(span, 0), opt.upsideDown);
    return (horizontal ? groove.left() : groove.top()) + pos + handleLen / 2;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QPainter p(this);
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    bool horizontal = orientation() == Qt::Horizontal;
    // The style draws the channel and the thumb (leaving room for the ticks); the ticks are
    // drawn here, at the ends and every TickFrequency between them.
    if (tickPosition() != QSlider::NoTicks) {
      p.setPen(palette().color(QPalette::WindowText));
      // The ends always get ticks.
      std::vector<int> values{minimum(), maximum()};
      if (tickFrequency > 0) {
        // The loop counts in 64 bits so that adding the frequency near the int limit cannot
        // overflow. For example, min 0, max 10 and frequency 3 tick at 0, 10, 3, 6 and 9.
        for (int64_t v = static_cast<int64_t>(minimum()) + tickFrequency; v < maximum(); v += tickFrequency) {
          values.push_back(static_cast<int>(v));
        }
      }
      for (int v : values) {
        int at = PositionOf(opt, groove, v);
        if (horizontal) {
          // Each tick is a 4-pixel line at the widget's edge on the chosen side.
          if (tickPosition() & QSlider::TicksAbove) p.drawLine(at, 0, at, 3);
          if (tickPosition() & QSlider::TicksBelow) p.drawLine(at, height() - 4, at, height() - 1);
        } else {
          if (tickPosition() & QSlider::TicksLeft) p.drawLine(0, at, 3, at);
          if (tickPosition() & QSlider::TicksRight) p.drawLine(width() - 4, at, width() - 1, at);
        }
      }
    }
    // The channel, the selected range on it, then the thumb over both.
    opt.subControls = QStyle::SC_SliderGroove;
    // Only the channel is drawn here, so the band can go over it.
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
    // The band is drawn only while SelectRange is on and the length is positive.
    if (selectRange && selLength > 0) {
      int a = PositionOf(opt, groove, selStart);
      int b = PositionOf(opt, groove, selStart + selLength);
      // A band in the channel, with a mark beside the channel at each end of the range.
      QColor c = palette().color(QPalette::Highlight);
      // The band is 7 pixels thick, centred on the groove, and at least 1 pixel long.
      QRect r = horizontal ? QRect(a, groove.center().y() - 3, std::max(b - a, 1), 7)
                           : QRect(groove.center().x() - 3, a, 7, std::max(b - a, 1));
      p.fillRect(r, c);
      p.setPen(c.darker(150));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      // The end marks are 4-pixel lines just outside the band: above it when horizontal, left of
      // it when vertical.
      for (int end : {a, b}) {
        if (horizontal) {
          p.drawLine(end, r.top() - 4, end, r.top() - 1);
        } else {
          p.drawLine(r.left() - 4, end, r.left() - 1, end);
        }
      }
    }
    // The handle is drawn last, over the band, and is drawn sunken while it is held.
    opt.subControls = QStyle::SC_SliderHandle;
    if (isSliderDown()) {
      opt.activeSubControls = QStyle::SC_SliderHandle;
      opt.state |= QStyle::State_Sunken;
    }
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
  }
};

}  // namespace

struct Slider::Impl {
  QPointer<RangeSlider> slider;
  // Set only while a property setter changes the Qt slider, so the value change it causes is not
  // counted as the user's.
  bool fromCode = false;
  // Set by actionTriggered, which a mouse or key move emits before the value changes; cleared at
  // every valueChanged.
  bool userAction = false;
  // Read on release to decide whether a drag ended on a new value.
  int valueAtPress = 0;
  int16_t tickStyle = sldBottomRight;
  void ApplyTicks() {
    if (!slider) return;
    bool horizontal = slider->orientation() == Qt::Horizontal;
    // The tick side depends on orientation. Any style not matched, sldBottomRight included, puts
    // ticks below or to the right.
    switch (tickStyle) {
      case sldTopLeft: slider->setTickPosition(horizontal ? QSlider::TicksAbove : QSlider::TicksLeft); break;
      case sldBoth: slider->setTickPosition(QSlider::TicksBothSides); break;
      case sldNoTicks: slider->setTickPosition(QSlider::NoTicks); break;
      default: slider->setTickPosition(horizontal ? QSlider::TicksBelow : QSlider::TicksRight); break;
    }
    // Ticks are drawn by RangeSlider::paintEvent, so a repaint is needed.
    slider->update();
  }
};

Slider::Slider(const ControlSite& site) : Control(site), d_(std::make_shared<Impl>()) {
  auto* w = new RangeSlider(Qt::Horizontal);
  d_->slider = w;
  // The defaults are a range of 0 to 10, a small change of 1 and a large change of 5.
  w->setRange(0, 10);
  w->setSingleStep(1);
  w->setPageStep(5);
  AttachWidget(*this, w);
  w->resize(PixelsOf(2400), PixelsOf(630));
  native().clickOnRelease = true;
  d_->ApplyTicks();
  std::weak_ptr<Impl> weak = d_;
  // A user's move (mouse or keys) announces itself before the value changes.
  QObject::connect(w, &QSlider::actionTriggered, w, [weak](int action) {
    // SliderNoAction is ignored so that it marks no move.
    if (auto d = weak.lock(); d && action != QAbstractSlider::SliderNoAction) d->userAction = true;
  });
  QObject::connect(w, &QSlider::sliderPressed, w, [weak] {
    // Records the value when the thumb is grabbed.
    if (auto d = weak.lock()) d->valueAtPress = d->slider->value();
  });
  QObject::connect(w, &QSlider::valueChanged, w, [this, weak](int) {
    auto d = weak.lock();
    if (!d || Ended()) return;
    // The flag is read and cleared before any event is raised, so a change a handler makes starts
    // clean.
    bool user = d->userAction && !d->fromCode;
    d->userAction = false;
    Guard([&] {
      if (user) Raise("Scroll");
      // While the thumb is held, Change waits for its release.
      if (!d->slider->isSliderDown()) Raise("Change");
    });
  });
  QObject::connect(w, &QSlider::sliderReleased, w, [this, weak] {
    auto d = weak.lock();
    // Change is raised on release only if the value differs from its value at the press. For
    // example, dragging from 3 to 7 and back to 3 raises none.
    if (!d || Ended() || d->slider->value() == d->valueAtPress) return;
    Guard([&] { Raise("Change"); });
  });
}
int32_t Slider::Min() const { return d_->slider->minimum(); }
void Slider::Min(int32_t v) {
  // setMinimum can clamp the value and emit valueChanged. fromCode keeps that from raising Scroll,
  // while Change is still raised.
  d_->fromCode = true;
  d_->slider->setMinimum(v);
  d_->fromCode = false;
  d_->slider->update();
}
int32_t Slider::Max() const { return d_->slider->maximum(); }
void Slider::Max(int32_t v) {
  d_->fromCode = true;
  d_->slider->setMaximum(v);
  d_->fromCode = false;
  d_->slider->update();
}
int32_t Slider::Value() const { return d_->slider->value(); }
void Slider::Value(int32_t v) {
  // The value must lie in [Min, Max] inclusive.
  if (v < Min() || v > Max()) ::Raise(vbErrInvalidPropertyValue);
  d_->fromCode = true;
  // A flag left over from an earlier action is cleared, so this set never raises Scroll.
  d_->userAction = false;
  d_->slider->setValue(v);
  d_->fromCode = false;
}
int32_t Slider::SelStart() const { return d_->slider->selStart; }
void Slider::SelStart(int32_t v) {
  // Only SelStart is checked against the range. A length reaching past Max is accepted, and
  // PositionOf clamps it when drawing.
  if (v < Min() || v > Max()) ::Raise(vbErrInvalidPropertyValue);
  d_->slider->selStart = v;
  d_->slider->update();
}
int32_t Slider::SelLength() const { return d_->slider->selLength; }
void Slider::SelLength(int32_t v) {
  // A negative length raises; 0 hides the band.
  if (v < 0) ::Raise(vbErrInvalidPropertyValue);
  d_->slider->selLength = v;
  d_->slider->update();
}
int32_t Slider::SmallChange() const { return d_->slider->singleStep(); }
void Slider::SmallChange(int32_t v) {
  // Zero is accepted.
  if (v < 0) ::Raise(vbErrInvalidPropertyValue);
  d_->slider->setSingleStep(v);
}
int32_t Slider::LargeChange() const { return d_->slider->pageStep(); }
void Slider::LargeChange(int32_t v) {
  if (v < 0) ::Raise(vbErrInvalidPropertyValue);
  d_->slider->setPageStep(v);
}
int32_t Slider::TickFrequency() const { return d_->slider->tickFrequency; }
void Slider::TickFrequency(int32_t v) {
  // Zero is accepted and draws only the end ticks.
  if (v < 0) ::Raise(vbErrInvalidPropertyValue);
  d_->slider->tickFrequency = v;
  d_->slider->update();
}
int16_t Slider::TickStyle() const { return d_->tickStyle; }
void Slider::TickStyle(int16_t v) {
  // The style must lie from sldBottomRight to sldNoTicks inclusive.
  if (v < sldBottomRight || v > sldNoTicks) ::Raise(vbErrInvalidPropertyValue);
  d_->tickStyle = v;
  d_->ApplyTicks();
}
int16_t Slider::Orientation() const {
  return d_->slider->orientation() == Qt::Horizontal ? ccOrientationHorizontal : ccOrientationVertical;
}
void Slider::Orientation(int16_t v) {
  if (v != ccOrientationHorizontal && v != ccOrientationVertical) ::Raise(vbErrInvalidPropertyValue);
  // The ticks are re-applied last, because which side they go on depends on the new orientation.
  d_->slider->setOrientation(v == ccOrientationHorizontal ? Qt::Horizontal : Qt::Vertical);
  // A vertical slider has its Min at the top.
  d_->slider->setInvertedAppearance(v == ccOrientationVertical);
  d_->ApplyTicks();
}
bool Slider::SelectRange() const { return d_->slider->selectRange; }
void Slider::SelectRange(bool v) {
  d_->slider->selectRange = v;
  d_->slider->update();
}
void Slider::SetProperty(const std::string& n, const Variant& v) {
  if (Is(n, "Min")) return Min(LongOf(v));
  if (Is(n, "Max")) return Max(LongOf(v));
  if (Is(n, "Value")) return Value(LongOf(v));
  if (Is(n, "SelStart")) return SelStart(LongOf(v));
  if (Is(n, "SelLength")) return SelLength(LongOf(v));
  if (Is(n, "SmallChange")) return SmallChange(LongOf(v));
  if (Is(n, "LargeChange")) return LargeChange(LongOf(v));
  if (Is(n, "TickFrequency")) return TickFrequency(LongOf(v));
  if (Is(n, "TickStyle")) return TickStyle(Int16Of(v));
  if (Is(n, "Orientation")) return Orientation(Int16Of(v));
  if (Is(n, "SelectRange")) return SelectRange(BoolOf(v));
  Control::SetProperty(n, v);
}
Variant Slider::GetProperty(const std::string& n) const {
  if (Is(n, "Min")) return Variant(Min());
  if (Is(n, "Max")) return Variant(Max());
  if (Is(n, "Value")) return Variant(Value());
  if (Is(n, "SelStart")) return Variant(SelStart());
  if (Is(n, "SelLength")) return Variant(SelLength());
  if (Is(n, "SmallChange")) return Variant(SmallChange());
  if (Is(n, "LargeChange")) return Variant(LargeChange());
  if (Is(n, "TickFrequency")) return Variant(TickFrequency());
  if (Is(n, "TickStyle")) return Variant(TickStyle());
  if (Is(n, "Orientation")) return Variant(Orientation());
  if (Is(n, "SelectRange")) return Variant(SelectRange());
  return Control::GetProperty(n);
}

// ---- StatusBar -------------------------------------------------------------------------------

void Panel::Text(const std::string& v) {
  text_ = v;
  Changed();
}
void Panel::Width(float v) {
  if (v < 0) ::Raise(vbErrInvalidPropertyValue);
  width_ = v;
  Changed();
}
void Panel::Alignment(int16_t v) {
  if (v < vbLeftJustify || v > vbCenter) ::Raise(vbErrInvalidPropertyValue);
  alignment_ = v;
  Changed();
}

Panel& Panels::Add(const Variant& index, const std::string& key, const std::string& text) {
  // The new panel takes only its text; its width and alignment keep their defaults.
  ComPtr<Panel> p(new Panel);
  p->text_ = text;
  return Insert(IndexArg(index), key, p);
}

namespace {

// Raises PanelClick for a click on a panel's label.
class PanelClicks : public QObject {
 public:
  using QObject::QObject;
  // Called with the label that got the click.
  std::function<void(QObject*)> clicked;
  bool eventFilter(QObject* obj, QEvent* e) override {
    // Fires on the release of any mouse button. It returns false, so the label still receives the
    // event.
    if (e->type() == QEvent::MouseButtonRelease && clicked) clicked(obj);
    return false;
  }
};

}  // namespace

// Keeps one label per panel in a horizontal layout, or one wide label in simple style, and turns
// label clicks into PanelClick events.
struct StatusBar::Impl : ItemOwner {
  StatusBar* self = nullptr;
  Panels panels{this};
  QPointer<QWidget> bar;
  // The one label used in simple style; it is hidden in normal style.
  QPointer<QLabel> simple;
  // Each panel's label, paired with a reference to its panel and kept in panel order.
  std::vector<std::pair<QPointer<QLabel>, ComPtr<Panel>>> labels;
  // Owned by the bar widget, its parent, and installed as the event filter on every panel label.
  PanelClicks* clicks = nullptr;
  int16_t style = sbrNormal;
  std::string simpleText;
  int16_t align = vbAlignBottom;
  // The bar's own panel clicks running, and the labels taken meanwhile: the label whose click
  // runs must outlive its handler (Qt delivers the click to it once the handler returns, and a
  // handler that lets messages run would run its deletion), so they go when the click returns.
  int clicking = 0;
  std::vector<QPointer<QLabel>> taken;

  // A change of one panel changes its label in place; added or removed panels make them anew.
  void ItemChanged(CollectionItem& item) override {
    // Finds the label by the panel's identity. An unknown panel, or one whose label is gone,
    // changes nothing.
    for (auto& [label, panel] : labels) {
      if (panel.Get() == &item && label) return Show(*panel, *label);
    }
  }
  void ItemsChanged() override { Rebuild(); }

  static void Show(const Panel& p, QLabel& label) {
    label.setText(Q(p.Text()));
    label.setFixedWidth(PixelsOf(p.Width()));
    // Right and centre alignment map to their Qt flags; any other value aligns left.
    label.setAlignment(Qt::AlignVCenter | (p.Alignment() == vbRightJustify ? Qt::AlignRight
                                           : p.Alignment() == vbCenter   ? Qt::AlignHCenter
                                                                          : Qt::AlignLeft));
  }

  void Rebuild() {
    if (!bar) return;
    // The cast relies on the bar's layout being the QHBoxLayout made in the constructor.
    auto* layout = static_cast<QHBoxLayout*>(bar->layout());
    for (auto& [label, panel] : labels) {
      if (label) {
        layout->removeWidget(label);
        label->hide();
        // While a click is running, the label is parked in taken rather than queued for deletion.
        if (clicking > 0) {
          taken.emplace_back(label);
        } else {
          label->deleteLater();
        }
      }
    }
    labels.clear();
    // In simple style only the simple label shows and no panel labels are made.
    simple->setText(Q(simpleText));
    simple->setVisible(style == sbrSimple);
    if (style == sbrSimple) return;
    for (Panel* p : panels.Items()) {
      auto* label = new QLabel(bar);
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      Show(*p, *label);
      // The filter is what lets clicks on this label reach PanelClicks.
      label->installEventFilter(clicks);
      label->show();
      // Each label is inserted before the simple label and the stretch. For example, two panels
      // give the order panel 1, panel 2, simple (hidden), stretch, so the panels pack from the
      // left.
      layout->insertWidget(static_cast<int>(labels.size()), label);
      labels.emplace_back(label, ComPtr<Panel>(p));
    }
  }
};

StatusBar::StatusBar(const ControlSite& site) : Control(site), d_(std::make_shared<Impl>()) {
  d_->self = this;
  auto* w = new QWidget;
  auto* layout = new QHBoxLayout(w);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  d_->simple = new QLabel(w);
  d_->simple->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The stretch factor of 1 lets the simple label fill the bar when it is shown.
  layout->addWidget(d_->simple, 1);
  layout->addStretch(0);
  d_->bar = w;
  d_->clicks = new PanelClicks(w);
  std::weak_ptr<Impl> weak = d_;
  // The clicked label is matched against labels to find its panel. A label not in the list, such
  // as one already taken, raises nothing.
  d_->clicks->clicked = [this, weak](QObject* label) {
    auto d = weak.lock();
    if (!d || Ended()) return;
    for (auto& [l, panel] : d->labels) {
      if (l.data() == label) {
        // keep holds the panel so the event's argument stays alive even if the handler removes it.
        ComPtr<Panel> keep = panel;
        ++d->clicking;
        Guard([&] { Raise("PanelClick", {ItemArg(*keep.Get())}); });
        // Only when the outermost click returns are the parked labels deleted. exchange empties
        // taken before the loop runs.
        if (--d->clicking == 0) {
          for (QPointer<QLabel>& gone : std::exchange(d->taken, {}))
            if (gone) gone->deleteLater();
        }
        return;
      }
    }
  };
  AttachWidget(*this, w);
  w->setAutoFillBackground(true);  // as the tool bar: opaque over the controls behind it
  native().clickOnRelease = true;
  // Only the height is set, to 375 through PixelsOf.
  w->resize(w->width(), PixelsOf(375));
  // The bar starts with one panel.
  d_->panels.Add();
  ApplyAlign(*this, d_->align);
}
StatusBar::~StatusBar() = default;
Panels& StatusBar::PanelsOf() const { return d_->panels; }
int16_t StatusBar::Style() const { return d_->style; }
// The style must be sbrNormal or sbrSimple, and every label is then rebuilt for it.
void StatusBar::Style(int16_t v) {
  if (v != sbrNormal && v != sbrSimple) ::Raise(vbErrInvalidPropertyValue);
  d_->style = v;
  d_->Rebuild();
}
std::string StatusBar::SimpleText() const { return d_->simpleText; }
void StatusBar::SimpleText(const std::string& v) {
  d_->simpleText = v;
  // Only the text changes; whether the simple label shows is still set by Style.
  d_->simple->setText(Q(v));
}
int16_t StatusBar::Align() const { return d_->align; }
void StatusBar::Align(int16_t v) {
  // As for the tool bar, ApplyAlign runs before the field is stored.
  ApplyAlign(*this, v);
  d_->align = v;
}
void StatusBar::SetProperty(const std::string& n, const Variant& v) {
  if (Is(n, "Style")) return Style(Int16Of(v));
  if (Is(n, "SimpleText")) return SimpleText(StringOf(v));
  if (Is(n, "Align")) return Align(Int16Of(v));
  Control::SetProperty(n, v);
}
Variant StatusBar::GetProperty(const std::string& n) const {
  if (Is(n, "Style")) return Variant(Style());
  if (Is(n, "SimpleText")) return Variant(SimpleText());
  if (Is(n, "Align")) return Variant(Align());
  return Control::GetProperty(n);
}

namespace {
// Registers the five classes under these names during static initialisation. The && chain stops at
// the first registration that returns false.
const bool kBarsRegistered = RegisterControlClass<ImageList>("ImageList") && RegisterControlClass<Toolbar>("Toolbar") &&
                         RegisterControlClass<ProgressBar>("ProgressBar") && RegisterControlClass<Slider>("Slider") &&
                         RegisterControlClass<StatusBar>("StatusBar");
}  // namespace
