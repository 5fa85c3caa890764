// The common controls: keyed collections, the toolbar and its image list, progress bar, slider,
// status bar, tab strip, tabbed dialog and list view, with the rules of their events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "forms/comctl.h"
#include "forms/controls.h"
#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms/qt/picture_qt.h"
#include "forms_test_support.h"

namespace {

using forms_detail::WidgetOf;

// Each picture is one plain colour, so a button's picture can be told by its centre pixel: Shown
// reads pixel (8, 8) of the 16 by 16 icon, and Qt::red comes out as "#ff0000".
Picture Square(QColor color) {
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(color);
  return PictureFromImage(img);
}

// A form with one of each common control, built from a control table.
class frmCommon : public Form {
 public:
  frmCommon() : Form("frmCommon") {}
  // Filled by the handlers SetUp installs, as "event" or "event:argument", and emptied by
  // TakeEvents.
  std::vector<std::string> events;  // "control_event:argument"

 protected:
  // 9600 by 7200 units is 640 by 480 pixels at the 15 units a pixel the SSTab test divides by. The
  // fourth field of a row names a container: picToolCaption is placed inside Toolbar1, which the
  // toolbar alignment test checks through Container().
  void Design() override {
    Width(9600);
    Height(7200);
    Place({
        {"ImageList", "ImageList1", -1, "", 0, 0, 0, 0, ""},
        {"Toolbar", "Toolbar1", -1, "", 0, 0, 9480, 420, ""},
        {"PictureBox", "picToolCaption", -1, "Toolbar1", 7665, 0, 1620, 270, ""},
        {"ProgressBar", "ProgressBar1", -1, "", 0, 6000, 9435, 300, ""},
        {"Slider", "ctrlSlider", -1, "", 45, 600, 3000, 630, ""},
        {"StatusBar", "StaEncoderStat", -1, "", 0, 0, 0, 375, ""},
        {"TabStrip", "TabStripCodecs", -1, "", 120, 1500, 3600, 2400, ""},
        {"SSTab", "SSTab1", -1, "", 4000, 1500, 5000, 3600, "Configure", {{"Tabs", Variant(int16_t{2})}}},
        {"ListView", "LvwKilnhand", -1, "", 120, 4000, 4800, 1800, "", {{"View", Variant(int16_t{lvwReport})}}},
    });
  }
};

class CommonControls : public ::testing::Test {
 protected:
  // The form is loaded but not shown. Tests that paint or click with the mouse call Show
  // themselves; tests that only drive the objects run without a window.
  void SetUp() override {
    form = MakeForm<frmCommon>();
    form->Load();
    for (const char* ev : {"Toolbar1_ButtonClick", "ctrlSlider_Scroll", "ctrlSlider_Change", "StaEncoderStat_PanelClick",
                           "TabStripCodecs_Click", "SSTab1_Click", "LvwKilnhand_ItemClick", "LvwKilnhand_ColumnClick"}) {
      std::string name = ev;
      // name is captured by copy because ev points into the loop's list and the handler runs long
      // after the loop has ended.
      form->SetHandler(name, [this, name](EventArgs& args) {
        std::string arg;
        // A handler with no arguments records the bare name, as in "ctrlSlider_Change". Otherwise
        // only the first argument counts.
        if (!args.empty()) {
          Variant v = args[0].Deref();
          // An object argument is recorded by its collection key, so a click on the panel keyed
          // "State" gives "StaEncoderStat_PanelClick:State". Any other value is recorded as its
          // string form. An empty key or string leaves no colon.
          if (v.IsObject()) {
            arg = ItemOf<CollectionItem>(v).Key();
          } else {
            arg = forms_detail::StringOf(v);
          }
        }
        form->events.push_back(name + (arg.empty() ? "" : ":" + arg));
      });
    }
  }
  // The form is destroyed inside TearDown, while the ScriptScope declared before it still catches
  // any message box that its unload raises.
  void TearDown() override { form.reset(); }
  template <class T>
  T& C(const char* name) {
    // The cast is to a reference, so a named control of another type throws std::bad_cast and
    // fails the test instead of going on with a wrong object.
    return dynamic_cast<T&>(*form->FindControl(name));
  }
  // Each check sees only the events since the previous TakeEvents. Calls whose result is dropped
  // just clear what setup raised.
  std::vector<std::string> TakeEvents() { return std::exchange(form->events, {}); }

  ScriptScope script;  // an unexpected message box fails the test
  // Declared after script, so it is destroyed before the ScriptScope.
  FormPtr<frmCommon> form;
};

// ---- collections -----------------------------------------------------------------------------

TEST_F(CommonControls, CollectionsFindItemsByIndexAndKeyAndRefuseBadKeys) {
  // An empty index appends, and index 1 inserts in front. New then Open gives [New, Open], and
  // adding First at 1 gives [First, New, Open]. That is why Open is 3 and New is 2, both by key
  // and by a Variant index.
  ListImages& images = C<ImageList>("ImageList1").ListImagesOf();
  images.Add({}, "New", Square(Qt::red));
  images.Add({}, "Open", Square(Qt::green));
  images.Add(1, "First", Square(Qt::blue));  // inserted in front
  EXPECT_EQ(images.Count(), 3);
  EXPECT_EQ(images(1).Key(), "First");
  EXPECT_EQ(images("Open").Index(), 3);
  EXPECT_EQ(images.ItemOf(Variant("New")).Index(), 2);
  EXPECT_EQ(images.ItemOf(Variant(int16_t{3})).Key(), "Open");

  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t error;
  } cases[] = {
      {"duplicate key", [&] { images.Add({}, "New", Square(Qt::red)); }, ccErrKeyNotUnique},
      {"numeric key", [&] { images.Add({}, "12", Square(Qt::red)); }, ccErrInvalidKey},
      {"empty picture", [&] { images.Add({}, "Blank", Picture()); }, vbErrInvalidPropertyValue},
      {"missing key", [&] { images("Nope"); }, ccErrElementNotFound},
      {"keys are exact", [&] { images("new"); }, ccErrElementNotFound},
      {"index 0", [&] { images(0); }, ccErrIndexOutOfBounds},
      {"index past the end", [&] { images(4); }, ccErrIndexOutOfBounds},
      {"insert past the end", [&] { images.Add(9, "Far", Square(Qt::red)); }, ccErrIndexOutOfBounds},
  };
  // Each call must raise exactly its own error. 12 is refused as a key because it reads as a
  // number, and keys match case by case, so "new" is not "New".
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
  EXPECT_EQ(images.Count(), 3) << "failed adds add nothing";

  // A removed item keeps living for whoever holds it, outside the collection.
  ListImage& open = images("Open");
  // The ComPtr keeps the item alive after Remove. Index 0 marks an item no collection holds any
  // more.
  ComPtr<ListImage> held(&open);
  images.Remove("Open");
  EXPECT_EQ(held->Index(), 0);
  EXPECT_EQ(images.Count(), 2);
  // Index 1 is First, so New moves up to index 1 and its Index follows.
  images.Remove(1);
  EXPECT_EQ(images(1).Key(), "New");
  EXPECT_EQ(images(1).Index(), 1);
}

// ---- toolbar ---------------------------------------------------------------------------------

class ToolbarTest : public CommonControls {
 protected:
  // Six one-colour pictures keyed as the buttons will be. Shown later names them by colour: Add
  // #ff0000, Join #00ff00, Save #0000ff, Help #00ffff, Exit #ff00ff, Options #ffff00.
  void SetUp() override {
    CommonControls::SetUp();
    ListImages& images = C<ImageList>("ImageList1").ListImagesOf();
    const std::pair<const char*, QColor> pictures[] = {{"Add", Qt::red},    {"Join", Qt::green},   {"Save", Qt::blue},
                                                       {"Help", Qt::cyan},   {"Exit", Qt::magenta}, {"Options", Qt::yellow}};
    for (const auto& [key, colour] : pictures) images.Add({}, key, Square(colour));
  }
  Toolbar& Bar() { return C<Toolbar>("Toolbar1"); }
  // Counts the bar's actions from 1 until the count equals the button's 1-based Index, so it
  // relies on buttons and actions being in the same order. It gives nullptr past the last action,
  // or when the action's widget is not a QToolButton.
  QToolButton* ButtonWidget(Button& b) {
    auto* bar = static_cast<QToolBar*>(WidgetOf(Bar()));
    int n = 0;
    for (QAction* a : bar->actions()) {
      if (++n == b.Index()) return qobject_cast<QToolButton*>(bar->widgetForAction(a));
    }
    return nullptr;
  }
  // The form shown with a bar of three buttons with pictures and tips: Add, Join and the check
  // button Options.
  Buttons& ShowBar() {
    // Each call rebuilds the bar from empty, so every case of a loop starts from the same three
    // buttons, whatever the previous case did to them.
    form->Show();
    Bar().SetImageList(&C<ImageList>("ImageList1"));
    Buttons& buttons = Bar().ButtonsOf();
    buttons.Clear();
    for (const char* key : {"Add", "Join", "Options"}) {
      // Only the key beginning with 'O' (Options) gets the check style. The image is given by key
      // through the Variant.
      buttons.Add({}, key, "", *key == 'O' ? tbrCheck : tbrDefault, Variant(key)).ToolTipText(std::string("Tip ") + key);
    }
    // Lets the bar's pending updates run before the caller looks for the buttons' widgets.
    DoEvents();
    return buttons;
  }
  // What the bar shows, a line a button: its tip, its picture's colour and the states a plain
  // button has not.
  std::vector<std::string> Shown() {
    auto* bar = static_cast<QToolBar*>(WidgetOf(Bar()));
    std::vector<std::string> lines;
    for (QAction* a : bar->actions()) {
      auto* w = qobject_cast<QToolButton*>(bar->widgetForAction(a));
      // Actions without a tool button widget, such as separators, give no line.
      if (!w) continue;
      QImage picture = w->icon().pixmap(16, 16).toImage();
      std::string line = w->toolTip().toStdString() + " " +
                         (picture.isNull() ? std::string("none") : picture.pixelColor(8, 8).name().toStdString());
      // Hidden is tested first because a hidden button also reads as disabled, which would
      // otherwise show both.
      if (!w->isVisible()) {
        line += " hidden";  // (Qt disables what it hides)
      } else if (!w->isEnabled()) {
        line += " disabled";
      }
      if (w->isChecked()) line += " pressed";
      lines.push_back(line);
    }
    return lines;
  }
  // A user's click on a tool button: its handler runs inside the mouse release.
  static void Click(QToolButton* button) {
    // The events go straight to the button through sendEvent, not through the event queue. The
    // press holds the left button and the release holds none, so the button sees a full click, and
    // the handler has run when Click returns.
    const QPoint c = button->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, c, button->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, c, button->mapToGlobal(c), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
  }
};

TEST_F(ToolbarTest, ButtonsTakeImagesFromTheImageListByKey) {
  Buttons& buttons = Bar().ButtonsOf();
  // Image by key needs an image list first. The Add itself succeeds, and the Clear that follows
  // removes that button before the real build.
  EXPECT_EQ(ErrorOf([&] { buttons.Add({}, "Add").Image(Variant("Add")); }), ccErrNoImageList);
  buttons.Clear();
  Bar().SetImageList(&C<ImageList>("ImageList1"));
  // Built as the main window builds its bar: key and style, then picture and tool tip.
  for (const char* key : {"Add", "Join", "", "Help", "Exit"}) {
    // An empty key builds a separator, which still takes an index. That puts Help at 4 instead of
    // 3.
    Button& b = buttons.Add({}, key, "", *key ? tbrDefault : tbrSeparator);
    if (*key) {
      b.Image(Variant(key));
      b.ToolTipText(std::string("Tip ") + key);
    }
  }
  EXPECT_EQ(buttons.Count(), 5);
  EXPECT_EQ(buttons(3).Style(), tbrSeparator);
  EXPECT_EQ(buttons("Help").Index(), 4);
  // Title is no key of the image list, so the lookup fails just as an unknown button key does.
  EXPECT_EQ(ErrorOf([&] { buttons("Help").Image(Variant("Title")); }), ccErrElementNotFound);
  EXPECT_EQ(ErrorOf([&] { buttons("Save"); }), ccErrElementNotFound);
  // Style 9 is not one of the button styles, so the Add is refused.
  EXPECT_EQ(ErrorOf([&] { buttons.Add({}, "Odd", "", 9); }), vbErrInvalidPropertyValue);

  QToolButton* join = ButtonWidget(buttons("Join"));
  ASSERT_NE(join, nullptr);
  EXPECT_EQ(join->toolTip(), "Tip Join");
  EXPECT_FALSE(join->icon().isNull());
  buttons("Join").Enabled(false);
  EXPECT_FALSE(ButtonWidget(buttons("Join"))->isEnabled());
}

TEST_F(ToolbarTest, ButtonClickComesFromTheUserOnlyAndCheckButtonsToggleFirst) {
  Bar().SetImageList(&C<ImageList>("ImageList1"));
  Buttons& buttons = Bar().ButtonsOf();
  buttons.Add({}, "Add", "", tbrDefault, Variant("Add"));
  buttons.Add({}, "", "", tbrSeparator);
  buttons.Add({}, "Options", "", tbrCheck, Variant("Options"));
  buttons.Add({}, "Gap", "", tbrPlaceholder);
  std::vector<int16_t> valueAtClick;
  // Value is read inside the handler. The sequence unpressed, pressed, unpressed shows that a
  // check button has already toggled when ButtonClick runs, while a default button stays
  // unpressed.
  form->On("Toolbar1_ButtonClick", [&](Variant Button) {
    form->events.push_back("click:" + ItemOf<::Button>(Button).Key());
    valueAtClick.push_back(ItemOf<::Button>(Button).Value());
  });

  // click() on the widget counts as the user's click, so it raises ButtonClick. The property
  // changes below come from code and must raise nothing.
  ButtonWidget(buttons("Add"))->click();
  ButtonWidget(buttons("Options"))->click();
  ButtonWidget(buttons("Options"))->click();
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"click:Add", "click:Options", "click:Options"}));
  EXPECT_EQ(valueAtClick, (std::vector<int16_t>{tbrUnpressed, tbrPressed, tbrUnpressed}));

  // From code: the state changes, no event.
  buttons("Options").Value(tbrPressed);
  EXPECT_TRUE(ButtonWidget(buttons("Options"))->isChecked());
  buttons("Add").Visible(false);
  // Add is the first button, so the first action is its own.
  EXPECT_FALSE(static_cast<QToolBar*>(WidgetOf(Bar()))->actions().at(0)->isVisible());
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(ErrorOf([&] { buttons("Options").Value(2); }), vbErrInvalidPropertyValue);
}

TEST_F(ToolbarTest, AHandlerMayRebuildTheBarFromInsideAClick) {
  Bar().SetImageList(&C<ImageList>("ImageList1"));
  Buttons& buttons = Bar().ButtonsOf();
  buttons.Add({}, "Options", "", tbrDefault, Variant("Options"));
  int clicks = 0;
  form->On("Toolbar1_ButtonClick", [&](Variant Button) {
    ++clicks;
    EXPECT_EQ(ItemOf<::Button>(Button).Key(), "Options");
    // The button being clicked is removed from inside its own click. Afterwards the bar must hold
    // exactly the two new actions, and the click must be counted once.
    buttons.Clear();
    buttons.Add({}, "Save", "", tbrDefault, Variant("Save"));
    buttons.Add({}, "Exit", "", tbrDefault, Variant("Exit"));
  });
  ButtonWidget(buttons("Options"))->click();
  DoEvents();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(buttons.Count(), 2);
  EXPECT_EQ(static_cast<QToolBar*>(WidgetOf(Bar()))->actions().size(), 2);
}

// A user's click whose handler changes the bar, the clicked button included, then lets messages
// run while it works (the main window disables its buttons before a join and lets the join's
// progress show): the bar shows the buttons as the handler left them, and the buttons the handler
// did not remove keep their widgets (a change of one button changes it in place). Under the
// sanitizers nothing is used after it went.
TEST_F(ToolbarTest, AClickWhoseHandlerChangesTheBarLeavesItShowingTheButtonsAsChanged) {
  struct Case {
    const char* what;
    std::function<void(Buttons&)> change;  // what the handler of a click on Join does
    std::vector<std::string> shown;        // what the bar shows afterwards
    std::vector<std::string> kept;         // the buttons whose widgets stay the ones they had
  } cases[] = {
      {"disable Add and Join",
       [](Buttons& b) {
         b("Add").Enabled(false);
         b("Join").Enabled(false);
       },
       {"Tip Add #ff0000 disabled", "Tip Join #00ff00 disabled", "Tip Options #ffff00"},
       {"Add", "Join", "Options"}},
      {"hide Join", [](Buttons& b) { b("Join").Visible(false); },
       {"Tip Add #ff0000", "Tip Join #00ff00 hidden", "Tip Options #ffff00"},
       {"Add", "Join", "Options"}},
      {"give Join another picture", [](Buttons& b) { b("Join").Image(Variant("Save")); },
       {"Tip Add #ff0000", "Tip Join #0000ff", "Tip Options #ffff00"},
       {"Add", "Join", "Options"}},
      {"new tips and a pressed Options",
       [](Buttons& b) {
         b("Join").ToolTipText("Joining");
         b("Options").ToolTipText("Set");
         b("Options").Value(tbrPressed);
       },
       {"Tip Add #ff0000", "Joining #00ff00", "Set #ffff00 pressed"},
       {"Add", "Join", "Options"}},
      {"remove Join", [](Buttons& b) { b.Remove("Join"); }, {"Tip Add #ff0000", "Tip Options #ffff00"}, {"Add", "Options"}},
      {"remove Join and Add, then put Save first",
       [](Buttons& b) {
         b.Remove("Join");
         b.Remove("Add");
         b.Add(1, "Save", "", tbrDefault, Variant("Save")).ToolTipText("Tip Save");
       },
       {"Tip Save #0000ff", "Tip Options #ffff00"},
       {"Options"}},
      {"clear and build anew",
       [](Buttons& b) {
         b.Clear();
         b.Add({}, "Help", "", tbrDefault, Variant("Help")).ToolTipText("Tip Help");
         b.Add({}, "Exit", "", tbrDefault, Variant("Exit")).ToolTipText("Tip Exit");
       },
       {"Tip Help #00ffff", "Tip Exit #ff00ff"},
       {}},
  };
  // ShowBar clears and rebuilds the bar each turn, and On replaces the previous case's handler, so
  // no case sees another's changes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Buttons& buttons = ShowBar();
    // QPointer turns null when Qt deletes the widget, so a widget removed by the handler is
    // detected instead of left dangling.
    std::vector<std::pair<std::string, QPointer<QToolButton>>> before;
    for (Button* b : buttons.Items()) before.emplace_back(b->Key(), ButtonWidget(*b));
    QPointer<QToolButton> join = ButtonWidget(buttons("Join"));
    ASSERT_TRUE(join);
    int clicks = 0;
    // The handler runs inside Click's mouse release. Its DoEvents turns let deferred deletions and
    // updates run while the clicked button's event is still being handled.
    form->On("Toolbar1_ButtonClick", [&](Variant) {
      ++clicks;
      c.change(buttons);
      for (int i = 0; i < 3; ++i) DoEvents();
    });
    Click(join);
    DoEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Shown(), c.shown);
    std::vector<std::string> kept;
    // A key counts as kept only if the button still exists, its old widget is alive, and that
    // widget is the one the button has now. A rebuilt widget fails the last test.
    for (const auto& [key, widget] : before) {
      if (Button* b = buttons.Find(key); b && widget && ButtonWidget(*b) == widget.data()) kept.push_back(key);
    }
    EXPECT_EQ(kept, c.kept);
  }
}

// A long handler that removes and adds buttons while it lets messages run (a big project's open
// adds tiles and updates the bar for each) keeps none of the widgets it removed until it ends.
TEST_F(ToolbarTest, WhatALongHandlerRemovesGoesWhileItRuns) {
  Buttons& buttons = ShowBar();
  std::vector<bool> gone;
  // Each round adds Save, lets the bar build its widget, removes Save and takes one more turn. The
  // removed widget must already be gone after that turn, before the handler ends, so all four
  // entries are true.
  form->On("Toolbar1_ButtonClick", [&](Variant) {
    for (int i = 0; i < 4; ++i) {
      buttons.Add({}, "Save", "", tbrDefault, Variant("Save"));
      DoEvents();
      QPointer<QToolButton> save = ButtonWidget(buttons("Save"));
      buttons.Remove("Save");
      DoEvents();
      gone.push_back(save.isNull());
    }
  });
  Click(ButtonWidget(buttons("Add")));
  EXPECT_EQ(gone, std::vector<bool>(4, true));
  // Every Save was removed again, so the bar is left as ShowBar built it.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Tip Add #ff0000", "Tip Join #00ff00", "Tip Options #ffff00"}));
}

TEST_F(ToolbarTest, AlignedToTheTopItSpansTheFormAndHoldsControls) {
  form->Show();
  form->Width(12000);
  DoEvents();
  Toolbar& bar = Bar();
  EXPECT_EQ(bar.Top(), 0);
  EXPECT_EQ(bar.Left(), 0);
  EXPECT_EQ(bar.Height(), 420);
  // The tolerance of 15 units is one pixel.
  EXPECT_NEAR(bar.Width(), form->ScaleWidth(), 15);
  Control& caption = *form->FindControl("picToolCaption");
  EXPECT_EQ(caption.Container(), &bar);
  // The caption's Left stays 7665, counted from the bar it sits in rather than from the form.
  EXPECT_EQ(caption.Left(), 7665);
  // Without alignment the bar keeps the width set by code when the form is resized.
  bar.Align(vbAlignNone);
  bar.Width(3000);
  form->Width(9600);
  DoEvents();
  EXPECT_EQ(bar.Width(), 3000);
  EXPECT_EQ(ErrorOf([&] { bar.Align(7); }), vbErrInvalidPropertyValue);
}

TEST_F(ToolbarTest, ItCoversWhatLiesBeneathIt) {
  form->Show();
  DoEvents();
  // A red picture box under the bar's left part, the bar brought to the front over it.
  Control& under = form->Add({"PictureBox", "picUnder", -1, "", 0, 0, 4500, 420, "",
                              {{"BackColor", Variant(int32_t{0x0000FF})}, {"BorderStyle", Variant(int16_t{0})}}});
  Bar().ZOrder(0);
  DoEvents();
  QWidget* bar = WidgetOf(Bar());
  // The grab is taken from the parent, where the picture box and the bar overlap. The point lies
  // 150 pixels into the bar at half its height, and the assertion checks that it is inside the red
  // box.
  QImage shot = bar->parentWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint inside = bar->geometry().topLeft() + QPoint(150, bar->height() / 2);
  ASSERT_TRUE(WidgetOf(under)->geometry().contains(inside));
  EXPECT_NE(shot.pixelColor(inside), QColor(255, 0, 0)) << "the bar paints its own background";
  EXPECT_EQ(shot.pixelColor(inside), bar->palette().color(QPalette::Window));
}

// ---- progress bar ----------------------------------------------------------------------------

TEST_F(CommonControls, ProgressBarRefusesValuesOutsideItsRangeAndKeepsItsState) {
  ProgressBar& bar = C<ProgressBar>("ProgressBar1");
  // The widget's scale need not be the control's: Max 40 with Value 10 must show a quarter of
  // whatever maximum the widget uses.
  auto* widget = static_cast<QProgressBar*>(WidgetOf(bar));
  bar.Max(40.0f);
  bar.Value(10.0f);
  int shown = widget->value();
  EXPECT_EQ(shown, widget->maximum() / 4);
  struct Case {
    const char* what;
    std::function<void()> call;
  } refused[] = {
      {"above Max", [&] { bar.Value(40.5f); }},
      {"below Min", [&] { bar.Value(-0.01f); }},
      {"Max at Min", [&] { bar.Max(0.0f); }},
      {"Min at Max", [&] { bar.Min(40.0f); }},
      {"late-bound", [&] { bar.SetProperty("Value", Variant(99.0)); }},
  };
  // A refused call leaves everything as it was: Value 10, Min 0, Max 40, and the same widget
  // value. The setter given by name with a Double refuses 99 as well.
  for (const Case& c : refused) {
    EXPECT_EQ(ErrorOf(c.call), vbErrInvalidPropertyValue) << c.what;
    EXPECT_EQ(bar.Value(), 10.0f) << c.what;
    EXPECT_EQ(bar.Min(), 0.0f) << c.what;
    EXPECT_EQ(bar.Max(), 40.0f) << c.what;
    EXPECT_EQ(widget->value(), shown) << c.what;
  }
  bar.Value(40.0f);
  EXPECT_EQ(widget->value(), widget->maximum());
  bar.Value(0.5f);
  EXPECT_EQ(bar.Value(), 0.5f);
  // A narrower range takes the value along instead of leaving it outside.
  bar.Min(2.0f);
  EXPECT_EQ(bar.Value(), 2.0f);
  bar.Value(30.0f);
  bar.Max(20.0f);
  EXPECT_EQ(bar.Value(), 20.0f);
}

// ---- slider ----------------------------------------------------------------------------------

class SliderTest : public CommonControls {
 protected:
  Slider& S() { return C<Slider>("ctrlSlider"); }
  QSlider* W() { return static_cast<QSlider*>(WidgetOf(S())); }
  // Only a key press is sent. The slider moves on the press.
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(W(), &press);
  }
};

TEST_F(SliderTest, CodeRaisesChangeOnlyAndTheUserScrollToo) {
  S().Max(1000);
  S().SmallChange(10);
  S().LargeChange(100);
  TakeEvents();
  // The second Value(500) changes nothing and raises nothing, so only one Change is recorded.
  S().Value(500);
  S().Value(500);  // no change, no event
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"ctrlSlider_Change"});

  W()->setFocus();
  // SmallChange 10 and LargeChange 100 trace the keys. Right gives 510 and Page Down 610, each
  // raising Scroll then Change. Down gives 620, then Up 610 and Page Up 510. End goes to Max 1000
  // and Home to Min 0.
  Key(Qt::Key_Right);
  EXPECT_EQ(S().Value(), 510);
  // The keys move as on the runtime's slider: Page Down and Down towards Max, Home to Min.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(S().Value(), 610);
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"ctrlSlider_Scroll", "ctrlSlider_Change", "ctrlSlider_Scroll",
                                                    "ctrlSlider_Change"}));
  Key(Qt::Key_Down);
  EXPECT_EQ(S().Value(), 620);
  Key(Qt::Key_Up);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(S().Value(), 510);
  Key(Qt::Key_End);
  EXPECT_EQ(S().Value(), 1000);
  Key(Qt::Key_Home);
  EXPECT_EQ(S().Value(), 0);
  TakeEvents();
  S().Value(610);
  TakeEvents();
  // After Value(610), 1001 is past Max and -1 is below Min. Both are refused, leave 610 and raise
  // no event.
  EXPECT_EQ(ErrorOf([&] { S().Value(1001); }), vbErrInvalidPropertyValue);
  EXPECT_EQ(ErrorOf([&] { S().Value(-1); }), vbErrInvalidPropertyValue);
  EXPECT_EQ(S().Value(), 610);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(SliderTest, DraggingScrollsAllTheWayAndChangesOnceAtTheEnd) {
  form->Show();
  DoEvents();
  S().Max(100);
  S().Value(0);
  TakeEvents();
  QSlider* w = W();
  // The thumb of the value 0 sits at the left end.
  int thumb = w->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, w);
  QPoint at(thumb / 2 + 1, w->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  ASSERT_TRUE(w->isSliderDown());
  for (int dx : {20, 40, 60}) {
    QPoint p = at + QPoint(dx, 0);
    QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }
  QPoint end = at + QPoint(60, 0);
  QMouseEvent release(QEvent::MouseButtonRelease, end, w->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  // The moves give one or more Scroll events, and the release gives exactly one Change, last.
  std::vector<std::string> ev = TakeEvents();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev.back(), "ctrlSlider_Change");
  ev.pop_back();
  for (const std::string& e : ev) EXPECT_EQ(e, "ctrlSlider_Scroll");
  EXPECT_GT(S().Value(), 0);
}

TEST_F(SliderTest, TheSelectedRangeIsDrawnAndChecked) {
  form->Show();
  S().Max(100);
  S().TickFrequency(10);
  S().Value(0);
  DoEvents();
  QImage before = W()->grab().toImage();
  // SelStart 20 with SelLength 50 marks 20 to 70 on a 0 to 100 channel. Turning SelectRange off
  // must paint the exact image from before the selection.
  S().SelStart(20);
  S().SelLength(50);
  QImage with = W()->grab().toImage();
  EXPECT_NE(before, with) << "the selection shows on the channel";
  S().SelectRange(false);
  EXPECT_EQ(W()->grab().toImage(), before);
  S().SelectRange(true);

  // 101 is past Max 100, -1 is a negative length, and 4 is no tick style. None of them touches the
  // selection kept from before.
  EXPECT_EQ(ErrorOf([&] { S().SelStart(101); }), vbErrInvalidPropertyValue);
  EXPECT_EQ(ErrorOf([&] { S().SelLength(-1); }), vbErrInvalidPropertyValue);
  EXPECT_EQ(ErrorOf([&] { S().TickStyle(4); }), vbErrInvalidPropertyValue);
  EXPECT_EQ(S().SelStart(), 20);
  EXPECT_EQ(S().SelLength(), 50);
  // Small movies: steps and ticks of 0 are allowed.
  S().SmallChange(0);
  S().TickFrequency(0);
  EXPECT_EQ(S().TickFrequency(), 0);
  // Painting with a tick frequency of 0 must work.
  W()->grab();
}

// The edge bars are opaque: a control lying behind one (a storyboard tile scrolled up under the
// tool bar) does not show through between its buttons or panels.
TEST(CommonControlBars, EdgeBarsHideTheControlsBehindThem) {
  struct Case {
    const char* type;
    int16_t align;
  };
  // Each case builds its own form: a red box over the whole client area and one bar aligned to the
  // top or the bottom, brought to the front.
  for (const Case& c : {Case{"Toolbar", vbAlignTop}, Case{"StatusBar", vbAlignBottom}}) {
    SCOPED_TRACE(c.type);
    TestForm f("frmBars", [&](TestForm& f) {
      f.Add({"PictureBox", "picBehind", -1, "", 0, 0, 4800, 3600, "", {{"BackColor", Variant(int32_t{0x0000FF})}}});
      f.Add({c.type, "bar", -1, "", 0, 0, 0, 420, "", {{"Align", Variant(c.align)}}});
    });
    f.Size(4800, 3600);
    f.Show();
    f.FindControl("bar")->ZOrder(0);
    DoEvents();
    QWidget* bar = WidgetOf(*f.FindControl("bar"));
    const QImage shot = bar->window()->grab().toImage();
    const QPoint inside = bar->mapTo(bar->window(), QPoint(bar->width() - 4, bar->height() / 2));
    // OR-ing in 0xFF000000 sets the alpha byte, so only the colour is compared. The point 4 pixels
    // inside the bar's right end must not be red.
    EXPECT_NE(shot.pixel(inside) | 0xFF000000u, qRgb(255, 0, 0)) << "the control behind shows through";
    // 8 pixels below a top bar, or above a bottom bar, the red box must show, so the bar hides
    // only what lies under it.
    const QPoint outside = bar->mapTo(bar->window(), QPoint(bar->width() / 2, c.align == vbAlignTop ? bar->height() + 8 : -8));
    EXPECT_EQ(shot.pixel(outside) | 0xFF000000u, qRgb(255, 0, 0)) << "the control behind shows beside the bar";
    f.Unload();
  }
}

TEST(CommonControlTables, PropertiesSetByNameInATable) {
  ScriptScope script;
  class frmPreview : public Form {
   public:
    frmPreview() : Form("frmPreview") {}

   protected:
    void Design() override {
      // Properties are set by name in the table's last field. The toolbar's ImageList is given as
      // the name of a control that the same table places before it.
      Place({
          {"ImageList", "ImageList1", -1, "", 0, 0, 0, 0, ""},
          {"Toolbar", "Toolbar1", -1, "", 0, 0, 0, 420, "", {{"ImageList", Variant("ImageList1")}}},
          {"Slider", "slVolume", -1, "", 120, 600, 2400, 450, "",
           {{"Min", Variant(-10000)}, {"Max", Variant(0)}, {"LargeChange", Variant(1000)},
            {"SmallChange", Variant(500)}, {"TickFrequency", Variant(1000)}, {"Value", Variant(0)}}},
          {"ProgressBar", "ProgressBar1", -1, "", 120, 1200, 2400, 255, "", {{"Max", Variant(7.5)}}},
          {"StatusBar", "StaEncoderStat", -1, "", 0, 0, 0, 375, "",
           {{"Style", Variant(int16_t{sbrSimple})}, {"SimpleText", Variant("Encoder Stopped")}}},
      });
    }
  };
  auto form = MakeForm<frmPreview>();
  Ctl<Slider> slVolume(form.get(), "slVolume");
  EXPECT_EQ(slVolume->Min(), -10000);
  EXPECT_EQ(slVolume->Max(), 0);
  EXPECT_EQ(slVolume->LargeChange(), 1000);
  EXPECT_EQ(slVolume->SmallChange(), 500);
  EXPECT_EQ(slVolume->TickFrequency(), 1000);
  // The lowercase name reads the same property that the table set as "Value".
  EXPECT_EQ(slVolume->GetProperty("value").i4(), 0);
  Ctl<Toolbar> toolbar(form.get(), "Toolbar1");
  EXPECT_EQ(toolbar->GetImageList(), form->FindControl("ImageList1"));
  EXPECT_EQ(Ctl<ProgressBar>(form.get(), "ProgressBar1")->Max(), 7.5f);
  EXPECT_EQ(Ctl<StatusBar>(form.get(), "StaEncoderStat")->SimpleText(), "Encoder Stopped");
  // An ImageList name matching no control makes the whole Add fail.
  EXPECT_EQ(ErrorOf([&] { form->Add({"Toolbar", "Toolbar2", -1, "", 0, 0, 0, 0, "", {{"ImageList", Variant("Nope")}}}); }),
            vbErrInvalidPropertyValue);
  // 1 is above the slider's Max of 0, so setting it by name is refused.
  EXPECT_EQ(ErrorOf([&] { slVolume->SetProperty("Value", Variant(1)); }), vbErrInvalidPropertyValue);
  EXPECT_EQ(ErrorOf([&] { slVolume->SetProperty("NoSuchProperty", Variant(1)); }), vbErrObjectDoesntSupport);
}

// ---- status bar ------------------------------------------------------------------------------

TEST_F(CommonControls, StatusBarShowsSimpleTextOrPanels) {
  form->Show();
  DoEvents();
  StatusBar& bar = C<StatusBar>("StaEncoderStat");
  // A status bar starts with one panel, and alignment to the bottom puts its lower edge within a
  // pixel of ScaleHeight.
  EXPECT_EQ(bar.PanelsOf().Count(), 1);
  EXPECT_NEAR(bar.Top() + bar.Height(), form->ScaleHeight(), 15) << "aligned to the bottom";
  bar.Style(sbrSimple);
  bar.SimpleText("Encoder Stopped");
  auto labels = WidgetOf(bar)->findChildren<QLabel*>();
  bool shown = false;
  // The simple text counts only when a label visible within the bar shows it.
  for (QLabel* l : labels) shown |= l->isVisibleTo(WidgetOf(bar)) && l->text() == "Encoder Stopped";
  EXPECT_TRUE(shown);

  bar.Style(sbrNormal);
  Panel& state = bar.PanelsOf().Add({}, "State", "Idle");
  bar.PanelsOf()(1).Text("Ready");
  // Only a release is sent to the visible "Idle" label, and that is enough for PanelClick, which
  // passes the panel keyed State. The SimpleText set under the simple style survives the return to
  // panels.
  for (QLabel* l : WidgetOf(bar)->findChildren<QLabel*>()) {
    if (l->text() == "Idle" && l->isVisibleTo(WidgetOf(bar))) {
      QPoint c = l->rect().center();
      QMouseEvent release(QEvent::MouseButtonRelease, c, l->mapToGlobal(c), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(l, &release);
    }
  }
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"StaEncoderStat_PanelClick:State"});
  EXPECT_EQ(state.Index(), 2);
  EXPECT_EQ(bar.SimpleText(), "Encoder Stopped");
  EXPECT_EQ(ErrorOf([&] { bar.Style(2); }), vbErrInvalidPropertyValue);
}

// A click on a panel whose handler changes the bar's panels, that one included, then lets messages
// run: the bar shows the panels as the handler left them, a panel changed in place keeps its label,
// and under the sanitizers nothing is used after it went.
TEST_F(CommonControls, APanelClickWhoseHandlerChangesThePanelsLeavesThemShown) {
  form->Show();
  StatusBar& bar = C<StatusBar>("StaEncoderStat");
  struct Case {
    const char* what;
    std::function<void(Panels&)> change;  // what the handler of a click on the panel "State" does
    std::vector<std::string> shown;       // the texts of the panels afterwards
    std::vector<std::string> kept;        // the panels whose labels stay the ones they had
  } cases[] = {
      {"new text", [](Panels& p) { p("State").Text("Busy"); }, {"Ready", "Busy"}, {"Main", "State"}},
      {"remove it", [](Panels& p) { p.Remove("State"); }, {"Ready"}, {}},
      {"clear and add",
       [](Panels& p) {
         p.Clear();
         p.Add({}, "Job", "Joining");
       },
       {"Joining"},
       {}},
  };
  // The visible labels of the bar, in child order, which is taken as panel order.
  const auto labels = [&] {
    std::vector<QLabel*> shown;
    for (QLabel* l : WidgetOf(bar)->findChildren<QLabel*>())
      if (l->isVisibleTo(WidgetOf(bar))) shown.push_back(l);
    return shown;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panels& panels = bar.PanelsOf();
    // Each case starts from the same two panels, Main showing Ready and State showing Idle, and
    // takes QPointers to their labels so deleted labels turn null.
    panels.Clear();
    panels.Add({}, "Main", "Ready");
    panels.Add({}, "State", "Idle");
    DoEvents();
    const std::vector<QLabel*> first = labels();
    const std::vector<QPointer<QLabel>> before(first.begin(), first.end());
    ASSERT_EQ(before.size(), 2u);
    form->On("StaEncoderStat_PanelClick", [&](Variant) {
      c.change(panels);
      for (int i = 0; i < 3; ++i) DoEvents();
    });
    // before[1] is the label of State, the panel the handler changes.
    QLabel* clicked = before[1];
    const QPoint at = clicked->rect().center();
    QMouseEvent release(QEvent::MouseButtonRelease, at, clicked->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(clicked, &release);
    DoEvents();
    std::vector<std::string> shown, kept;
    for (QLabel* l : labels()) shown.push_back(l->text().toStdString());
    EXPECT_EQ(shown, c.shown);
    const std::vector<QLabel*> after = labels();
    // Index 0 stands for Main and 1 for State. A label is kept only if it is still alive and still
    // among the visible labels. The table expects both kept after a text change and none after a
    // removal or a clear.
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] && std::find(after.begin(), after.end(), before[i].data()) != after.end())
        kept.push_back(i == 0 ? "Main" : "State");
    }
    EXPECT_EQ(kept, c.kept);
  }
}

// ---- tab strip -------------------------------------------------------------------------------

TEST_F(CommonControls, TabStripClickFollowsEveryChangeOfTheSelectedTab) {
  TabStrip& strip = C<TabStrip>("TabStripCodecs");
  // A strip with no tabs has no selection, and the first tab added is selected without raising
  // Click.
  EXPECT_EQ(strip.SelectedItem(), nullptr);
  Tabs& tabs = strip.TabsOf();
  tabs.Add({}, "Video", "Video Codec");
  tabs.Add({}, "Audio", "Audio Codec");
  EXPECT_EQ(strip.SelectedItem(), &tabs(1)) << "the first tab starts selected";
  EXPECT_TRUE(tabs("Video").Selected());
  EXPECT_TRUE(TakeEvents().empty());

  tabs("Audio").Selected(true);
  tabs("Audio").Selected(true);  // already selected: no event
  EXPECT_EQ(strip.SelectedItem()->Caption(), "Audio Codec");
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"TabStripCodecs_Click"});

  auto* bar = WidgetOf(strip)->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->currentIndex(), 1);
  // A change of the Qt tab bar's current index is treated as the user's, so it raises Click just
  // as selection by code does.
  bar->setCurrentIndex(0);  // as a user's click does
  EXPECT_EQ(strip.SelectedItem()->Key(), "Video");
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"TabStripCodecs_Click"});

  // Removing the selected tab moves the selection to the one left, and Clear leaves none. Neither
  // raises Click.
  tabs.Remove("Video");
  EXPECT_EQ(strip.SelectedItem()->Key(), "Audio");
  EXPECT_EQ(bar->count(), 1);
  tabs.Clear();
  EXPECT_EQ(strip.SelectedItem(), nullptr);
  EXPECT_TRUE(TakeEvents().empty());
}

// ---- SSTab -----------------------------------------------------------------------------------

TEST_F(CommonControls, SSTabKeepsEachTabsControlsToItself) {
  SSTab& tab = C<SSTab>("SSTab1");
  form->Show();
  EXPECT_EQ(tab.Tabs(), 2);
  EXPECT_EQ(tab.TabCaption(0), "Configure");
  tab.TabCaption(1, "Encoder");
  // Controls go onto the tab that is current when they are placed.
  Control& ok = form->Add({"CommandButton", "CmdOk", -1, "SSTab1", 7770, 1725, 1155, 375, "OK"});
  Control& start = form->Add({"CommandButton", "CmdStart", -1, "SSTab1", 5205, 1000, 1155, 375, "&Start"});
  tab.MoveToTab(start, 1);
  EXPECT_EQ(tab.TabOf(ok), 0);
  EXPECT_EQ(tab.TabOf(start), 1);
  EXPECT_EQ(ok.Left(), 7770);
  EXPECT_EQ(ok.Top(), 1725) << "positions count from the SSTab's corner, tab row included";
  // 7770 / 15 = 518 and 1725 / 15 = 115 pixels from the tab control's own corner, above the tab
  // row.
  EXPECT_EQ(WidgetOf(ok)->mapTo(WidgetOf(tab), QPoint(0, 0)), QPoint(7770 / 15, 1725 / 15));
  EXPECT_TRUE(WidgetOf(ok)->isVisible());
  EXPECT_FALSE(WidgetOf(start)->isVisible());
  start.Visible(true);  // its own Visible does not show it on a hidden tab
  EXPECT_FALSE(WidgetOf(start)->isVisible());

  std::vector<int16_t> previous;
  // Tab(1) from code raises Click with 0. The repeated Tab(1) raises nothing. The user's move to 0
  // raises Click with 1, and the handler then selects 1 again, which raises Click with 0. In that
  // nested call Tab() is already 1, so it stops there, giving {0, 1, 0}.
  form->On("SSTab1_Click", [&](int16_t PreviousTab) {
    previous.push_back(PreviousTab);
    // Selecting the current tab again from inside the handler changes nothing.
    if (tab.Tab() != 1) tab.Tab(1);
  });
  tab.Tab(1);
  tab.Tab(1);
  EXPECT_EQ(previous, std::vector<int16_t>{0});
  EXPECT_TRUE(WidgetOf(start)->isVisible());
  EXPECT_FALSE(WidgetOf(ok)->isVisible());
  EXPECT_EQ(ok.Visible(), true);

  auto* bar = WidgetOf(tab)->findChild<QTabBar*>();
  bar->setCurrentIndex(0);  // the user
  EXPECT_EQ(previous, (std::vector<int16_t>{0, 1, 0})) << "the handler moved on to tab 1 again";
  EXPECT_EQ(tab.Tab(), 1);
  EXPECT_EQ(ErrorOf([&] { tab.Tab(2); }), vbErrInvalidPropertyValue);
  EXPECT_EQ(ErrorOf([&] { tab.Tabs(0); }), vbErrInvalidPropertyValue);

  // Fewer tabs: the controls of the tabs that go move to the last one left.
  tab.Tabs(1);
  EXPECT_EQ(tab.TabOf(start), 0);
  EXPECT_EQ(tab.Tab(), 0);
  EXPECT_EQ(start.Left(), 5205);
}

// ---- list view -------------------------------------------------------------------------------

class ListViewTest : public CommonControls {
 protected:
  ListView& L() { return C<ListView>("LvwKilnhand"); }
  QTreeWidget* W() { return static_cast<QTreeWidget*>(WidgetOf(L())); }
  // Appends at Count() + 1 with an empty key and the file as the row's text. The three keyed
  // sub-items fill columns 1 to 3.
  ListItem& AddRow(const std::string& input) {
    ListItem& item = L().ListItemsOf().Add(L().ListItemsOf().Count() + 1, "", input);
    item.ListSubItemsOf().Add({}, "OutputFile", input + ".wmv");
    item.ListSubItemsOf().Add({}, "Profile", "Wz Movie Tools 320X240");
    item.ListSubItemsOf().Add({}, "Result", "");
    return item;
  }
  void SetUp() override {
    CommonControls::SetUp();
    // Widths of 1200 units give 80 pixels a column, as the row test checks for column 0.
    ColumnHeaders& cols = L().ColumnHeadersOf();
    cols.Add({}, "Input", "Input File", 1200);
    cols.Add({}, "Output", "Output File", 1200);
    cols.Add({}, "Profile", "Profile", 1200);
    cols.Add({}, "Result", "Result", 1200);
  }
};

TEST_F(ListViewTest, RowsShowTheirSubItemsUnderTheColumns) {
  form->Show();
  ListItem& first = AddRow("/media/song.mp3");
  AddRow("/media/clip.avi");
  DoEvents();
  QImage plain = W()->viewport()->grab().toImage();
  L().DropHighlight(&first);
  EXPECT_NE(W()->viewport()->grab().toImage(), plain) << "the drop-highlighted row is marked";
  L().DropHighlight(nullptr);
  EXPECT_EQ(W()->viewport()->grab().toImage(), plain);
  EXPECT_EQ(W()->columnCount(), 4);
  EXPECT_EQ(W()->headerItem()->text(1), "Output File");
  EXPECT_EQ(W()->topLevelItemCount(), 2);
  EXPECT_EQ(W()->topLevelItem(1)->text(2), "Wz Movie Tools 320X240");
  // Sub-item 3 is the Result column. SubItems(n) reads and writes the same sub-items as
  // ListSubItemsOf. A number past the last sub-item reads as an empty string, while 0 is refused.
  first.ListSubItemsOf()("Result").Text("Error:5B");
  EXPECT_EQ(W()->topLevelItem(0)->text(3), "Error:5B");
  EXPECT_EQ(first.SubItems(3), "Error:5B");
  first.SubItems(1, "/out/a.wmv");
  EXPECT_EQ(first.ListSubItemsOf()("OutputFile").Text(), "/out/a.wmv");
  EXPECT_EQ(first.SubItems(7), "");
  EXPECT_EQ(L().ColumnHeadersOf()("Result").SubItemIndex(), 3);
  EXPECT_EQ(W()->columnWidth(0), 80);
  EXPECT_EQ(ErrorOf([&] { first.ListSubItemsOf().Add({}, "Result", ""); }), ccErrKeyNotUnique);
  EXPECT_EQ(ErrorOf([&] { first.SubItems(0); }), ccErrIndexOutOfBounds);
}

TEST_F(ListViewTest, SelectionFromCodeIsSilentAndTheUsersRaisesItemClick) {
  ListItems& items = L().ListItemsOf();
  ListItem& first = AddRow("/a.avi");
  ListItem& second = AddRow("/b.avi");
  AddRow("/c.avi");
  EXPECT_EQ(L().SelectedItem(), nullptr);
  L().SelectedItem(&first);
  L().DropHighlight(&first);
  EXPECT_TRUE(first.Selected());
  EXPECT_EQ(W()->currentItem(), W()->topLevelItem(0));
  EXPECT_TRUE(TakeEvents().empty());

  // Setting the current widget item stands for the user and raises one ItemClick. The drop
  // highlight set by code does not follow the selection.
  W()->setCurrentItem(W()->topLevelItem(2));  // as a user's click or arrow key does
  EXPECT_EQ(L().SelectedItem(), &items(3));
  EXPECT_EQ(L().DropHighlight(), &first) << "the drop highlight stays where the code put it";
  std::vector<std::string> ev = TakeEvents();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], "LvwKilnhand_ItemClick");

  second.Selected(true);
  EXPECT_EQ(L().SelectedItem(), &second);
  // Removing the selected row leaves no selection, and the third row moves up to index 2.
  items.Remove(2);
  EXPECT_EQ(L().SelectedItem(), nullptr) << "the selected row went";
  EXPECT_EQ(items(2).Text(), "/c.avi");
  EXPECT_EQ(W()->topLevelItemCount(), 2);
  // Rows are removed from the last to the first until none is left.
  while (items.Count() > 0) items.Remove(items.Count());
  EXPECT_EQ(L().DropHighlight(), nullptr);
  EXPECT_EQ(W()->topLevelItemCount(), 0);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ListViewTest, AMouseClickOnARowRaisesItemClickThenClick) {
  form->Show();
  AddRow("/a.avi");
  AddRow("/b.avi");
  DoEvents();
  form->On("LvwKilnhand_Click", [&] { form->events.push_back("LvwKilnhand_Click"); });
  form->On("LvwKilnhand_DblClick", [&] { form->events.push_back("LvwKilnhand_DblClick"); });
  QWidget* viewport = W()->viewport();
  // The press and release go to the viewport at the centre of the second row, as a real mouse
  // click arrives. The row is selected and ItemClick comes before Click.
  QPoint at = W()->visualItemRect(W()->topLevelItem(1)).center();
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    Qt::MouseButtons held = t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(t, at, viewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
  }
  EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"LvwKilnhand_ItemClick", "LvwKilnhand_Click"}));
  EXPECT_EQ(L().SelectedItem()->Text(), "/b.avi");
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  // A double-click event by itself raises only DblClick.
  QApplication::sendEvent(viewport, &dbl);
  EXPECT_EQ(TakeEvents(), std::vector<std::string>{"LvwKilnhand_DblClick"});
}

// A batch list of a few thousand files is filled one row at a time: each change touches only its
// own row (a mark put on a row's widget item survives the others' changes), and the rows show
// the items in order throughout.
TEST_F(ListViewTest, AddingAndChangingRowsLeavesTheOtherRowsAlone) {
  // A custom data role marks a widget row, so a row that is rebuilt loses its mark.
  constexpr int kMark = Qt::UserRole + 77;
  ListItems& items = L().ListItemsOf();
  AddRow("/drop/0.avi");
  W()->topLevelItem(0)->setData(0, kMark, 1);
  for (int i = 1; i < 3000; ++i) AddRow("/drop/" + std::to_string(i) + ".avi");
  ASSERT_EQ(items.Count(), 3000);
  EXPECT_EQ(W()->topLevelItem(0)->data(0, kMark).toInt(), 1) << "the first row was rebuilt";
  W()->topLevelItem(1)->setData(0, kMark, 2);
  L().SelectedItem(&items(1500));
  L().DropHighlight(&items(20));
  items(2).SubItems(3, "Error:5B");
  // The insertion shifts every row down by one: the marks move to rows 1 and 2, and items(2),
  // /drop/1.avi with its Error:5B, lands on row 2. Remove(4) then takes /drop/2.avi, so items(4)
  // is /drop/3.avi.
  items.Add(1, "first", "/drop/new.avi");  // before every other row
  items.Remove(4);
  items.Add(3001, "", "/drop/last.avi");
  EXPECT_EQ(W()->topLevelItem(1)->data(0, kMark).toInt(), 1);
  EXPECT_EQ(W()->topLevelItem(2)->data(0, kMark).toInt(), 2);
  ASSERT_EQ(W()->topLevelItemCount(), items.Count());
  for (int r = 0; r < items.Count(); ++r) {
    ListItem& item = items(r + 1);
    QTreeWidgetItem* row = W()->topLevelItem(r);
    ASSERT_EQ(row->text(0).toStdString(), item.Text()) << r;
    for (int s = 1; s < 4; ++s) ASSERT_EQ(row->text(s).toStdString(), item.SubItems(static_cast<int16_t>(s))) << r;
  }
  EXPECT_EQ(W()->topLevelItem(2)->text(3), "Error:5B");
  EXPECT_EQ(items(4).Text(), "/drop/3.avi");
  EXPECT_EQ(items(3001).Text(), "/drop/last.avi");
  // The selected /drop/1499.avi went from index 1500 to 1501 after the insertion, then back to
  // 1500 after Remove(4). Its widget row is 1499.
  EXPECT_EQ(L().SelectedItem()->Text(), "/drop/1499.avi");
  EXPECT_EQ(L().SelectedItem()->Index(), 1500);
  EXPECT_EQ(W()->currentItem(), W()->topLevelItem(1499)) << "the selection follows its row";
  EXPECT_EQ(L().DropHighlight()->Text(), "/drop/19.avi");
  // Removing the selected row clears the selection. The count goes back from 3001 to 3000.
  items.Remove(1500);
  EXPECT_EQ(L().SelectedItem(), nullptr);
  EXPECT_EQ(W()->topLevelItemCount(), 3000);
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ListViewTest, ItemClickPassesTheRowItself) {
  AddRow("/a.avi");
  L().ListItemsOf().Add({}, "keyed", "/k.avi");
  std::string clicked;
  form->On("LvwKilnhand_ItemClick", [&](Variant Item) { clicked = ItemOf<ListItem>(Item).Text(); });
  W()->setCurrentItem(W()->topLevelItem(1));
  EXPECT_EQ(clicked, "/k.avi");
  // A ListItem is not a ColumnHeader, and a string is no item at all, so both raise a type
  // mismatch.
  EXPECT_EQ(ErrorOf([&] { ItemOf<ColumnHeader>(Variant(static_cast<IUnknown*>(L().SelectedItem()))); }),
            vbErrTypeMismatch);
  EXPECT_EQ(ErrorOf([&] { ItemOf<ListItem>(Variant("text")); }), vbErrTypeMismatch);
}

}  // namespace
