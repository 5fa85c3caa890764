// TabStrip and the tabbed dialog SSTab.
#include <QChildEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include "comctl_internal.h"
#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms_internal.h"

using namespace forms_detail;

namespace {

// A row of tabs over a framed client area.
class TabFrame : public QWidget {
 public:
  explicit TabFrame(QWidget* parent = nullptr) : QWidget(parent) {
    // While internal_ is set, childEvent leaves the new child in place, so the bar stays on the
    // frame.
    internal_ = true;
    bar = new QTabBar(this);
    // No base line is drawn; paintEvent draws the frame below the bar instead.
    bar->setDrawBase(false);
    bar->setExpanding(false);
    internal_ = false;
  }
  QTabBar* bar = nullptr;

  // The bar's preferred height sets both the bar's height and where the client area starts.
  int BarHeight() const { return bar->sizeHint().height(); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    // The bar spans the full width at the top; Layout then places whatever lies below it.
    bar->setGeometry(0, 0, width(), BarHeight());
    Layout();
    QWidget::resizeEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    // The frame starts one pixel above the bar's bottom edge, so the tabs overlap its top border.
    opt.rect = QRect(0, BarHeight() - 1, width(), height() - BarHeight() + 1);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
  }
  // Hook for subclasses to place their content after a resize; does nothing here.
  virtual void Layout() {}
  bool internal_ = false;
};

}  // namespace

// ---- TabStrip --------------------------------------------------------------------------------

void Tab::Caption(const std::string& v) {
  caption_ = v;
  Changed();
}
void Tab::ToolTipText(const std::string& v) {
  toolTip_ = v;
  Changed();
}
bool Tab::Selected() const { return isSelected_ && isSelected_(*this); }
void Tab::Selected(bool v) {
  // Only selecting is forwarded; setting false, or acting on a removed tab, does nothing.
  if (v && select_ && Index() > 0) select_(*this);
}

Tab& Tabs::Add(const Variant& index, const std::string& key, const std::string& caption) {
  ComPtr<Tab> t(new Tab);
  t->caption_ = caption;
  t->isSelected_ = isSelected_;
  t->select_ = select_;
  return Insert(IndexArg(index), key, t);
}

struct TabStrip::Impl : ItemOwner {
  TabStrip* self = nullptr;
  Tabs tabs{this};
  QPointer<TabFrame> frame;
  ComPtr<Tab> selected;
  bool fromCode = false;

  // Any change to one tab rebuilds the whole bar.
  void ItemChanged(CollectionItem&) override { Rebuild(); }
  void ItemsChanged() override {
    if (selected && selected->Index() == 0) selected = nullptr;  // removed
    // When the selected tab is gone, the first remaining tab becomes selected.
    if (!selected && tabs.Count() > 0) selected = &tabs.Item(1);
    Rebuild();
  }
  void Rebuild() {
    if (!frame) return;
    QTabBar* bar = frame->bar;
    // Removing and adding tabs moves the bar's current index; fromCode keeps that from raising
    // Click.
    fromCode = true;
    while (bar->count() > 0) bar->removeTab(bar->count() - 1);
    for (Tab* t : tabs.Items()) {
      int i = bar->addTab(MnemonicText(t->Caption()));
      bar->setTabToolTip(i, Q(t->ToolTipText()));
    }
    if (selected) bar->setCurrentIndex(selected->Index() - 1);
    fromCode = false;
  }
  void Select(Tab& t) {
    // Selecting the already selected tab raises no Click.
    if (selected.Get() == &t) return;
    selected = &t;
    fromCode = true;
    if (frame) frame->bar->setCurrentIndex(t.Index() - 1);
    fromCode = false;
    // Click is raised after the bar shows the new tab; user clicks raise it from the
    // currentChanged handler instead.
    self->Raise("Click");
  }
};

TabStrip::TabStrip(const ControlSite& site) : Control(site), d_(std::make_shared<Impl>()) {
  d_->self = this;
  auto* w = new TabFrame;
  d_->frame = w;
  std::weak_ptr<Impl> weak = d_;
  d_->tabs.isSelected_ = [weak](const Tab& t) {
    auto d = weak.lock();
    return d && d->selected.Get() == &t;
  };
  d_->tabs.select_ = [weak](Tab& t) {
    if (auto d = weak.lock()) d->Select(t);
  };
  QObject::connect(w->bar, &QTabBar::currentChanged, w, [weak](int index) {
    auto d = weak.lock();
    if (!d || d->fromCode || Ended() || index < 0 || index >= d->tabs.Count()) return;
    Guard([&] {
      // The bar's index is 0-based and the collection's is 1-based.
      d->selected = &d->tabs.Item(index + 1);
      d->self->Raise("Click");
    });
  });
  AttachWidget(*this, w);
  w->resize(PixelsOf(3600), PixelsOf(2400));
}
TabStrip::~TabStrip() = default;
Tabs& TabStrip::TabsOf() const { return d_->tabs; }
Tab* TabStrip::SelectedItem() const { return d_->selected.Get(); }
void TabStrip::SelectedItem(Tab& tab) {
  // The tab must belong to this strip's collection, checked as in ListView::SelectedItem.
  if (tab.Index() == 0 || &d_->tabs.Item(tab.Index()) != &tab) ::Raise(vbErrInvalidPropertyValue);
  d_->Select(tab);
}
void TabStrip::SetProperty(const std::string& n, const Variant& v) { Control::SetProperty(n, v); }
Variant TabStrip::GetProperty(const std::string& n) const {
  // An empty Variant stands for no selected tab.
  if (Is(n, "SelectedItem")) return d_->selected ? Variant(static_cast<IUnknown*>(d_->selected.Get())) : Variant();
  return Control::GetProperty(n);
}

// ---- SSTab -----------------------------------------------------------------------------------

namespace {

// The SSTab's window: the tab row, then one page per tab that holds the tab's controls. A control
// the form places into the SSTab arrives as a child of this widget and moves onto the current page.
class SSTabFrame : public TabFrame {
 public:
  SSTabFrame() = default;
  // One page per tab, in the same order as Impl::tabs; current is the 0-based visible page.
  std::vector<QWidget*> pages;
  int current = 0;

  QWidget* AddPage() {
    // internal_ stops childEvent from moving the new page onto another page, since it is not yet
    // in pages.
    internal_ = true;
    auto* page = new QWidget(this);
    internal_ = false;
    page->setAttribute(Qt::WA_NoSystemBackground);
    pages.push_back(page);
    Layout();
    // A new page is visible only if it is the current one.
    page->setVisible(static_cast<int>(pages.size()) - 1 == current);
    return page;
  }
  void ShowPage(int index) {
    current = index;
    for (size_t i = 0; i < pages.size(); ++i) pages[i]->setVisible(static_cast<int>(i) == index);
  }
  void Layout() override {
    // Each page fills the area below the bar; the height never goes below 0.
    for (QWidget* p : pages) p->setGeometry(0, BarHeight(), width(), std::max(0, height() - BarHeight()));
  }

 protected:
  void childEvent(QChildEvent* e) override {
    TabFrame::childEvent(e);
    // Only widgets added from outside, after the first page exists, are moved onto a page.
    if (e->type() != QEvent::ChildAdded || internal_ || !e->child()->isWidgetType() || pages.empty()) return;
    auto* w = static_cast<QWidget*>(e->child());
    if (w == bar) return;
    for (QWidget* p : pages) {
      if (p == w) return;
    }
    // Coordinates stay relative to the SSTab: the page starts below the tab row.
    QRect g = w->geometry();
    w->setParent(pages[static_cast<size_t>(current)]);
    // A control at y=100 with a 25-pixel bar lands at y=75 on the page, the same spot on screen.
    w->setGeometry(g.translated(0, -BarHeight()));
  }
};

}  // namespace

struct SSTab::Impl {
  SSTab* self = nullptr;
  QPointer<SSTabFrame> frame;
  bool fromCode = false;
  struct TabInfo {
    std::string caption;
    bool enabled = true;
    bool visible = true;
  };
  std::vector<TabInfo> tabs;

  // SSTab tab indexes are 0-based, unlike the 1-based collections.
  void Check(int16_t index) const {
    if (index < 0 || index >= static_cast<int16_t>(tabs.size())) ::Raise(vbErrInvalidPropertyValue);
  }
  void ShowTabs() {
    QTabBar* bar = frame->bar;
    fromCode = true;
    while (bar->count() > static_cast<int>(tabs.size())) bar->removeTab(bar->count() - 1);
    while (bar->count() < static_cast<int>(tabs.size())) bar->addTab(QString());
    // The bar's tab count is matched to tabs first, then every tab's text, enabled and visible
    // state is rewritten.
    for (size_t i = 0; i < tabs.size(); ++i) {
      int ix = static_cast<int>(i);
      bar->setTabText(ix, MnemonicText(tabs[i].caption));
      bar->setTabEnabled(ix, tabs[i].enabled);
      bar->setTabVisible(ix, tabs[i].visible);
    }
    bar->setCurrentIndex(frame->current);
    fromCode = false;
  }
  void Switch(int16_t to) {
    // Click receives the tab that was shown before the switch.
    int16_t previous = static_cast<int16_t>(frame->current);
    if (to == previous) return;
    frame->ShowPage(to);
    fromCode = true;
    // fromCode keeps the bar's currentChanged from calling Switch again.
    frame->bar->setCurrentIndex(to);
    fromCode = false;
    self->Raise("Click", {Variant(previous)});
  }
};

SSTab::SSTab(const ControlSite& site) : Control(site), d_(std::make_shared<Impl>()) {
  d_->self = this;
  auto* w = new SSTabFrame;
  d_->frame = w;
  std::weak_ptr<Impl> weak = d_;
  QObject::connect(w->bar, &QTabBar::currentChanged, w, [weak](int index) {
    auto d = weak.lock();
    if (!d || d->fromCode || Ended() || index < 0) return;
    Guard([&] { d->Switch(static_cast<int16_t>(index)); });
  });
  AttachWidget(*this, w);
  w->resize(PixelsOf(4800), PixelsOf(3000));
  // Contained controls measure from the SSTab's corner while they sit on a page below the tabs.
  SetContainerScale(*this, [weak] {
    ScaleInfo s;
    // The offset is the bar height scaled by 15, the same factor TabHeight uses.
    if (auto d = weak.lock(); d && d->frame) s.top = d->frame->BarHeight() * 15.0;
    return s;
  });
  // A new SSTab starts with three tabs.
  Tabs(3);
}
SSTab::~SSTab() = default;

int16_t SSTab::Tabs() const { return static_cast<int16_t>(d_->tabs.size()); }
void SSTab::Tabs(int16_t n) {
  if (n < 1) ::Raise(vbErrInvalidPropertyValue);
  SSTabFrame* f = d_->frame;
  while (static_cast<int16_t>(d_->tabs.size()) < n) {
    // Default captions count from 0, since size is read before the push: "Tab 0", "Tab 1", "Tab
    // 2".
    d_->tabs.push_back({"Tab " + std::to_string(d_->tabs.size()), true, true});
    f->AddPage();
  }
  while (static_cast<int16_t>(d_->tabs.size()) > n) {
    QWidget* gone = f->pages.back();
    f->pages.pop_back();
    d_->tabs.pop_back();
    // n is at least 1, so a page always remains to take the removed page's controls.
    QWidget* last = f->pages.back();
    for (QWidget* child : gone->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      QRect g = child->geometry();
      bool shown = !child->isHidden();
      child->setParent(last);
      child->setGeometry(g);
      // Reparenting hides a widget, so each control's earlier hidden state is restored.
      child->setVisible(shown);
    }
    gone->deleteLater();
  }
  // When the current tab is removed, the last remaining tab becomes current.
  if (f->current >= n) {
    f->current = n - 1;
  }
  f->ShowPage(f->current);
  d_->ShowTabs();
}
int16_t SSTab::Tab() const { return static_cast<int16_t>(d_->frame->current); }
void SSTab::Tab(int16_t v) {
  d_->Check(v);
  d_->Switch(v);
}
std::string SSTab::TabCaption(int16_t index) const {
  d_->Check(index);
  return d_->tabs[static_cast<size_t>(index)].caption;
}
void SSTab::TabCaption(int16_t index, const std::string& v) {
  d_->Check(index);
  d_->tabs[static_cast<size_t>(index)].caption = v;
  d_->ShowTabs();
}
bool SSTab::TabEnabled(int16_t index) const {
  d_->Check(index);
  return d_->tabs[static_cast<size_t>(index)].enabled;
}
void SSTab::TabEnabled(int16_t index, bool v) {
  d_->Check(index);
  d_->tabs[static_cast<size_t>(index)].enabled = v;
  d_->ShowTabs();
}
bool SSTab::TabVisible(int16_t index) const {
  d_->Check(index);
  return d_->tabs[static_cast<size_t>(index)].visible;
}
void SSTab::TabVisible(int16_t index, bool v) {
  d_->Check(index);
  d_->tabs[static_cast<size_t>(index)].visible = v;
  d_->ShowTabs();
}
float SSTab::TabHeight() const { return static_cast<float>(d_->frame->BarHeight() * 15); }
int16_t SSTab::TabOf(const Control& control) const {
  QWidget* w = WidgetOf(control);
  // A control without a widget belongs to no tab.
  if (!w) return -1;
  const auto& pages = d_->frame->pages;
  for (size_t i = 0; i < pages.size(); ++i) {
    // Only direct children of a page count; a control nested in another container there gives -1.
    if (w->parentWidget() == pages[i]) return static_cast<int16_t>(i);
  }
  return -1;
}
void SSTab::MoveToTab(Control& control, int16_t tab) {
  d_->Check(tab);
  // Only controls already on one of this SSTab's pages can be moved.
  if (TabOf(control) < 0) ::Raise(vbErrInvalidPropertyValue, "The control is not in this tabbed dialog");
  QWidget* w = WidgetOf(control);
  QRect g = w->geometry();
  w->setParent(d_->frame->pages[static_cast<size_t>(tab)]);
  w->setGeometry(g);
  // Reparenting hides the widget, so visibility is restored from the control's Visible property.
  w->setVisible(control.Visible());
}
void SSTab::SetProperty(const std::string& n, const Variant& v) {
  if (Is(n, "Tabs")) return Tabs(Int16Of(v));
  if (Is(n, "Tab")) return Tab(Int16Of(v));
  // Caption reads and writes the current tab's caption.
  if (Is(n, "Caption")) return TabCaption(Tab(), StringOf(v));
  Control::SetProperty(n, v);
}
Variant SSTab::GetProperty(const std::string& n) const {
  if (Is(n, "Tabs")) return Variant(Tabs());
  if (Is(n, "Tab")) return Variant(Tab());
  if (Is(n, "Caption")) return Variant(TabCaption(Tab()));
  if (Is(n, "TabHeight")) return Variant(TabHeight());
  return Control::GetProperty(n);
}

namespace {
// Both classes register during static initialization; the flag exists only to run the calls.
const bool kTabsRegistered = RegisterControlClass<TabStrip>("TabStrip") && RegisterControlClass<SSTab>("SSTab");
}  // namespace
