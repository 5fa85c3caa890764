// The window driver on real forms, from a test that includes no Qt header: clicks (with Ctrl and
// Shift on lists), a drag from one control onto another, a file drop, a pop-up menu's item and an
// action on a modal form.
#include "window_driver.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "forms/app.h"
#include "forms/controls.h"
#include "fixtures.h"
#include "forms/form.h"
#include "scripted_responder.h"

using Log = std::vector<std::string>;

namespace {

// Each handler this form registers appends its event's name to log, so a test checks which events
// the driver raised and in what order.
class DriverForm : public Form {
 public:
  DriverForm() : Form("frmDriver") {
    // The lambda captures name by value, so each handler logs its own event name after the loop
    // variable has moved on.
    for (const char* h : {"cmdGo_Click", "lblFrom_MouseDown", "lblTo_DragDrop", "lstItems_DblClick", "mnuDelete_Click",
                          "mnuMove_Click", "mnuUp_Click", "cmdInner_Click", "cmbPick_Click"}) {
      std::string name = h;
      SetHandler(name, [this, name](EventArgs&) { log.push_back(name); });
    }
    // Button and Shift go into the log, so a test can check the modifier mask a click carries.
    On("cmdGo_MouseUp", [this](int16_t Button, int16_t Shift, float, float) {
      log.push_back("cmdGo_MouseUp " + std::to_string(Button) + " " + std::to_string(Shift));
    });
  }
  Log log;

 protected:
  void Design() override {
    Size(7200, 6000);
    // The fourth field names the container or parent menu: cmdInner and cmbPick sit in fraHost,
    // and mnuUp sits below mnuMove. mnuHidden is invisible, so its items appear only through
    // PopupMenu. lstItems' MultiSelect 2 is what lets Ctrl and Shift clicks build a selection.
    Place({{"CommandButton", "cmdGo", -1, "", 120, 120, 1200, 400, "&Go"},
           {"Label", "lblFrom", -1, "", 120, 700, 1500, 600, "from", {{"DragMode", Variant(int16_t{1})}}},
           {"Label", "lblTo", -1, "", 3000, 700, 1500, 600, "to"},
           {"Label", "lblManual", -1, "", 120, 1000, 1500, 300, "manual"},
           {"ListBox", "lstItems", -1, "", 120, 1500, 2400, 2400, "", {{"MultiSelect", Variant(int16_t{2})}}},
           {"TextBox", "txtDrop", -1, "", 3000, 1500, 3000, 1500, "", {{"MultiLine", Variant(true)}}},
           {"Menu", "mnuHidden", -1, "", 0, 0, 0, 0, "Tile", {{"Visible", Variant(false)}}},
           {"Menu", "mnuDelete", -1, "mnuHidden", 0, 0, 0, 0, "&Delete"},
           {"Menu", "mnuMove", -1, "mnuHidden", 0, 0, 0, 0, "&Move"},
           {"Menu", "mnuUp", -1, "mnuMove", 0, 0, 0, 0, "Move &Up"},
           {"Frame", "fraHost", -1, "", 120, 4100, 4500, 1200, "host"},
           {"CommandButton", "cmdInner", -1, "fraHost", 120, 300, 1200, 400, "Inner"},
           {"ComboBox", "cmbPick", -1, "fraHost", 1500, 300, 2400, 315, ""}});
    // The items are added after Place has made the controls; dynamic_cast on a reference throws
    // std::bad_cast if the control has another type.
    auto& list = dynamic_cast<ListBox&>(*FindControl("lstItems"));
    for (const char* s : {"zero", "one", "two", "three", "four", "five"}) list.AddItem(s);
    auto& pick = dynamic_cast<ComboBox&>(*FindControl("cmbPick"));
    for (const char* s : {"None", "Barn", "Fade", "Wipe"}) pick.AddItem(s);
  }
};

// Pressing OK sets answered and hides the form, and that is what lets a modal Show return.
class Dialog : public Form {
 public:
  Dialog() : Form("frmAsk") {
    On("cmdOK_Click", [this] {
      answered = true;
      Hide();
    });
  }
  bool answered = false;

 protected:
  void Design() override { Place({{"CommandButton", "cmdOK", -1, "", 120, 120, 1200, 400, "OK"}}); }
};

// Lists the selected indexes in ascending order, so the results compare directly with the expected
// vectors.
std::vector<int16_t> SelectedOf(ListBox& l) {
  std::vector<int16_t> s;
  for (int16_t i = 0; i < l.ListCount(); ++i) {
    if (l.Selected(i)) s.push_back(i);
  }
  return s;
}

}  // namespace

// Each click raises MouseUp before Click. With Shift and Ctrl held, the Shift argument logs as 3.
TEST(WindowDriver, ClicksReachTheControlsHandlers) {
  DriverForm f;
  f.Show();
  driver::Click(*f.FindControl("cmdGo"));
  driver::Click(*f.FindControl("cmdGo"), vbShiftMask | vbCtrlMask);
  EXPECT_EQ(f.log, (Log{"cmdGo_MouseUp 1 0", "cmdGo_Click", "cmdGo_MouseUp 1 3", "cmdGo_Click"}));
  f.Unload();
}

TEST(WindowDriver, ListClicksSelectWithCtrlAndShift) {
  DriverForm f;
  f.Show();
  auto& list = dynamic_cast<ListBox&>(*f.FindControl("lstItems"));
  struct Step {
    int16_t index, shift;
    std::vector<int16_t> selected;
  };
  // Trace: a plain click on 1 gives {1}. A Shift-click on 3 extends the selection from 1 to give
  // {1,2,3}. A Ctrl-click on 5 adds 5, and a Ctrl-click on 2 drops 2. A plain click on 0 leaves
  // {0} alone.
  const Step steps[] = {{1, 0, {1}}, {3, vbShiftMask, {1, 2, 3}}, {5, vbCtrlMask, {1, 2, 3, 5}},
                        {2, vbCtrlMask, {1, 3, 5}}, {0, 0, {0}}};
  for (const Step& s : steps) {
    driver::ClickListItem(list, s.index, s.shift);
    EXPECT_EQ(SelectedOf(list), s.selected) << "after item " << s.index << " shift " << s.shift;
  }
  // The double click leaves item 2 as the only selection. The log holds only DblClick because the
  // form registers no lstItems_Click handler.
  driver::DblClickListItem(list, 2);
  EXPECT_EQ(f.log, (Log{"lstItems_DblClick"}));
  EXPECT_EQ(SelectedOf(list), (std::vector<int16_t>{2}));
  f.Unload();
}

TEST(WindowDriver, DragOntoAnotherControlDropsThere) {
  DriverForm f;
  f.Show();
  std::string source;
  // The log is expected to hold lblTo_DragDrop once, so this handler takes the place of the one
  // the constructor set. It also records which control the drag came from.
  f.On("lblTo_DragDrop", [&](const Variant&, float, float) {
    source = DragSource() ? DragSource()->Name() : "";
    f.log.push_back("lblTo_DragDrop");
  });
  // Automatic drag mode: the press starts the drag, the control sees no mouse events.
  driver::DragOnto(*f.FindControl("lblFrom"), *f.FindControl("lblTo"));
  EXPECT_EQ(f.log, (Log{"lblTo_DragDrop"}));
  EXPECT_EQ(source, "lblFrom");
  // Manual: the control's own MouseMove starts the drag once the button is held.
  f.log.clear();
  Control* manual = f.FindControl("lblManual");
  // The !DragSource() guard starts the drag only once, so later moves during the drag log nothing.
  f.On("lblManual_MouseMove", [&](int16_t Button, int16_t, float, float) {
    if (Button == vbLeftButton && !DragSource()) {
      f.log.push_back("lblManual_MouseMove");
      manual->Drag(1);
    }
  });
  driver::DragOnto(*manual, *f.FindControl("lblTo"));
  EXPECT_EQ(f.log, (Log{"lblManual_MouseMove", "lblTo_DragDrop"}));
  EXPECT_EQ(source, "lblManual");
  f.Unload();
}

TEST(WindowDriver, FilesDropAsAFileManagerDropsThem) {
  DriverForm f;
  f.Show();
  // The drop reports success, and both paths reach the multi-line text box, the one with a blank
  // included.
  EXPECT_TRUE(driver::DropFiles(*f.FindControl("txtDrop"), {"/tmp/a clip.avi", "/tmp/b.bmp"}));
  std::string text = dynamic_cast<TextBox&>(*f.FindControl("txtDrop")).Text();
  EXPECT_NE(text.find("/tmp/a clip.avi"), std::string::npos) << text;
  EXPECT_NE(text.find("b.bmp"), std::string::npos) << text;
  // A control that takes no drop makes DropFiles return false instead of placing the files.
  EXPECT_FALSE(driver::DropFiles(*f.FindControl("lblTo"), {"/tmp/a.avi"})) << "a label takes no drop";
  f.Unload();
}

TEST(WindowDriver, ChoosesTheItemOfAPoppedUpMenu) {
  DriverForm f;
  f.Show();
  Control* hidden = f.FindControl("mnuHidden");
  // The choice is queued before PopupMenu because PopupMenu returns only after the item's handler
  // has run; the "returned" entry shows that order.
  driver::ChooseNextPopupItem("&Delete");
  f.PopupMenu(dynamic_cast<Menu&>(*hidden));
  f.log.push_back("returned");
  // Submenu items are named by their captions joined with "|", the access-key ampersands left out.
  driver::ChooseNextPopupItem("Move|Move Up");
  f.PopupMenu(dynamic_cast<Menu&>(*hidden));
  // Opening the submenu raises its parent item's Click, as the runtime does.
  EXPECT_EQ(f.log, (Log{"mnuDelete_Click", "returned", "mnuMove_Click", "mnuUp_Click"}));
  f.Unload();
}

TEST(WindowDriver, ReachesTheControlsAContainerHolds) {
  DriverForm f;
  f.Show();
  Control& host = *f.FindControl("fraHost");
  // Controls inside fraHost are reached through their container by name, and the combo is set by
  // its item's text.
  driver::ClickInner(host, "cmdInner");
  driver::ChooseInnerComboItem(host, "cmbPick", "Fade");
  EXPECT_EQ(f.log, (Log{"cmdInner_Click", "cmbPick_Click"}));
  auto& pick = dynamic_cast<ComboBox&>(*f.FindControl("cmbPick"));
  EXPECT_EQ(pick.Text(), "Fade");
  // "Fade" is the third item added, so ListIndex is 2.
  EXPECT_EQ(pick.ListIndex(), 2);
  f.Unload();
}

TEST(WindowDriver, ActsWhenANamedFormIsShownModally) {
  DriverForm f;
  Dialog d;
  f.Show();
  // The watch runs its callback, and bumps Count, each time a form named frmAsk is shown modally.
  // Clicking OK hides the form, which ends the modal Show.
  auto watch = driver::WhenShownModally("frmAsk", [](Form& shown) { driver::Click(*shown.FindControl("cmdOK")); });
  // The modeless show and hide, with DoEvents to let pending events run, must leave the watch
  // untouched.
  d.Show(vbModeless);
  d.Hide();
  DoEvents();
  EXPECT_EQ(watch.Count(), 0) << "a modeless show is not watched";
  d.Show(vbModal, &f);
  EXPECT_TRUE(d.answered);
  EXPECT_EQ(watch.Count(), 1);
  // answered is reset, so the second modal show proves the callback ran again.
  d.answered = false;
  d.Show(vbModal, &f);
  EXPECT_TRUE(d.answered);
  EXPECT_EQ(watch.Count(), 2);
  d.Unload();
  f.Unload();
}

// The fixtures' scratch folder of a test program run by hand, outside CTest: the run below makes
// it and writes its name to SCRATCH_REPORT.
TEST(ScratchFolder, DISABLED_MadeByARunByHand) {
  const std::string folder = fixtures::ScratchFolder("made");
  std::ofstream(folder + "/file") << "work";
  ASSERT_TRUE(std::filesystem::exists(folder + "/file"));
  const char* report = std::getenv("SCRATCH_REPORT");
  ASSERT_TRUE(report && *report);
  std::ofstream(report) << folder;
}

TEST(ScratchFolder, ARunByHandRemovesItsFolderAndThoseOfKilledRuns) {
  namespace fs = std::filesystem;
  // The by_hand folder is cleared first, so stale folders from an earlier run cannot decide the
  // checks.
  const fs::path temp = fixtures::ScratchFolder("by_hand");
  fs::remove_all(temp);
  fs::create_directories(temp);
  auto folderOf = [&](const std::string& id) { return temp / ("suite-test-" + id); };
  // killed carries the id of a process that has ended, running carries this process's id, and
  // notOurs has a suffix that is not a number; only killed may be removed.
  const fs::path killed = folderOf(std::to_string(fixtures::EndedProcessId()));
  const fs::path running = folderOf(std::to_string(::getpid()));
  const fs::path notOurs = folderOf("notes");
  for (const fs::path& f : {killed, running, notOurs}) {
    fs::create_directories(f);
    std::ofstream(f / "file") << "work";
  }
  const fs::path report = temp / "report.txt";
  // The child reruns this same test binary with only the disabled test selected. TMPDIR points at
  // temp and SUITE_TEST_SCRATCH is empty, so the child acts as a run by hand and makes
  // suite-test-<its pid> inside temp.
  const int child = fixtures::StartWithArguments(
      "/proc/self/exe", {"--gtest_filter=ScratchFolder.DISABLED_MadeByARunByHand", "--gtest_also_run_disabled_tests"},
      {{"TMPDIR", temp.string()}, {"SUITE_TEST_SCRATCH", ""}, {"SCRATCH_REPORT", report.string()}});
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The child's folder is named by its process id, the id StartWithArguments returned, with "made"
  // appended.
  EXPECT_EQ(fixtures::ReadText(report.string()), (folderOf(std::to_string(child)) / "made").string());
  EXPECT_FALSE(fs::exists(folderOf(std::to_string(child)))) << "the run's own folder was left";
  EXPECT_FALSE(fs::exists(killed)) << "a killed run's folder was left";
  // The folder of a process that still runs (this one) must survive the child's cleanup, like the
  // folder whose name is no process id.
  EXPECT_TRUE(fs::exists(running / "file")) << "the folder of a process that runs was removed";
  EXPECT_TRUE(fs::exists(notOurs / "file"));
  fs::remove_all(temp);
}
