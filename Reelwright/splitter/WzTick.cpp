/*
 * A user control that draws a row of frame ticks as a Label control array. Element 0 of Line1 is
 * placed at design time, CreateTicks loads elements 1..n evenly across the control, ResizeTicks
 * respaces them and ClearTicks unloads them. The dispatch table maps the type library's DISPIDs
 * onto these methods and onto the TickSpace and AutoRedraw properties. RegisterWzTick publishes
 * that library once and registers the class. A mouse-up on any tick raises TickClick with the
 * button, the tick's index and the tick's left position, all by reference.
 */
#include "splitter/WzTick.h"

#include <string>

#include "com/typeinfo.h"
#include "core/error.h"
#include "core/runtime_convert.h"
#include "forms/app.h"
#include "forms/controls.h"
#include "forms/usercontrol.h"

namespace {

// Carries the control's IID for UserControlObject; its members are reached only through the
// dispatch table.
class IWzTick : public IDispatch {
 public:
  static constexpr IID iid = wztick::kIid;
};

// Tail of each tick's tooltip; Tip puts "Frame (" and the frame number in front of it.
constexpr const char* kTipTail = ") - Left click to set start, right to set end";

class WzTick : public UserControlObject<IWzTick> {
 public:
  WzTick()
      : UserControlObject({"WzTick", wztick::kLibId, 1, 0, wztick::kClsid, wztick::kIid, {}, wztick::kDiidEvents,
                           {}, OLEMISC_SETCLIENTSITEFIRST}) {
    using namespace wztick;
    Dispatch()
        .Method(kCreateTicks, [this](DispatchArgs& a) {
          // TickCount is in/out: the count CreateTicks actually used, which can be lower than
          // asked, is written back into the caller's argument.
          int32_t count = a.Long(0);
          CreateTicks(count);
          a.Set(0, Variant(count));
          return Variant();
        })
        .Method(kResizeTicks, [this](DispatchArgs&) {
          ResizeTicks();
          return Variant();
        })
        .Method(kClearTicks, [this](DispatchArgs&) {
          ClearTicks();
          return Variant();
        })
        .Get(kAutoRedraw, [this](DispatchArgs&) { return Variant(autoRedraw_); })
        .Put(kAutoRedraw, [this](DispatchArgs& a) {
          autoRedraw_ = a.Bool(0);
          // Marks the property as changed so the container saves it through WriteProperties.
          PropertyChanged("AutoRedraw");
          return Variant();
        })
        .Method(kRefresh, [this](DispatchArgs&) {
          Refresh();
          return Variant();
        })
        .Get(kTickSpace, [this](DispatchArgs&) { return Variant(TickSpace); })
        .Put(kTickSpace, [this](DispatchArgs& a) {
          // Stored without respacing the ticks; the next CreateTicks or ResizeTicks recomputes it.
          TickSpace = a.Long(0);
          return Variant();
        });
    On("UserControl_Resize", [this] { ResizeTicks(); });
    On("UserControl_ReadProperties", [this](Variant PropBag) {
      // A bag without the value gives false; a read that fails is skipped and keeps the current
      // value.
      Step([&] { autoRedraw_ = CBool(PropertyBag(PropBag).ReadProperty("AutoRedraw", Variant(false))); });
    });
    On("UserControl_WriteProperties", [this](Variant PropBag) {
      // false is passed as the default, the same default ReadProperties uses.
      Step([&] { PropertyBag(PropBag).WriteProperty("AutoRedraw", Variant(autoRedraw_), Variant(false)); });
    });
    // Index and Button are copied into locals so the by-reference event arguments point at storage
    // that lives until RaiseEvent returns; nothing is raised when the tick cannot be found.
    On("Line1_MouseUp", [this](int16_t Index, int16_t Button, int16_t, float, float) {
      int16_t button = Button;
      int16_t index = Index;
      float x = 0;
      if (!Step([&] { x = static_cast<float>(Tick(Index).Left()); })) return;
      RaiseEvent(kTickClick, {Variant::ByRef(VT_I2, &button), Variant::ByRef(VT_I2, &index),
                              Variant::ByRef(VT_R4, &x)});
    });
  }

  // Distance between tick positions in the control's scale units, set by CreateTicks and
  // ResizeTicks; frmSplitter reads it as the smallest gap between its markers.
  int32_t TickSpace = 0;

 protected:
  void Design() override {
    // Places only element 0 of Line1, which CreateTicks shows as the first tick and ClearTicks
    // hides rather than unloads.
    Place({{"Label", "Line1", 0, "", 90, 0, 60, 360, "",
            {{"BackColor", Variant(int32_t{0})},
             {"BackStyle", Variant(int16_t{1})},
             {"ToolTipText", Variant("Left click to set start, right to set end")}}}});
  }

 private:
  Label& Tick(int16_t i) { return dynamic_cast<Label&>(*FindControl("Line1", i)); }
  // The last listed index of Line1, or 0 when none is listed, so 0 also stands for "only element
  // 0".
  int16_t HighestTick() {
    std::vector<int16_t> indexes = ElementIndexes("Line1");
    return indexes.empty() ? int16_t{0} : indexes.back();
  }
  static std::string Tip(int64_t frame) { return "Frame (" + std::to_string(frame) + kTipTail; }

  // Worked example: width 9000, tick width 60 and 200 requested. Since 60*200 exceeds 9000,
  // TickCount becomes CLng(9000/75) = 120 and step = CLng(200/120) = 2, with TickSpace = 75. Tick
  // i sits at i*75-60 and its tip names frame (i+1)*2, while tick 0 names frame 1. With 100
  // requested the count stays 100 and step stays 1.
  void CreateTicks(int32_t& TickCount) {
    Step([&] { ClearTicks(); });
    int32_t step = 1;
    const int32_t requested = TickCount;
    const double width = ScaleWidth();
    Step([&] {
      const int32_t tickWidth = Tick(0).Width();
      if (static_cast<double>(tickWidth) * TickCount > width) {
        TickCount = CLng(width / (tickWidth + 15));
        // A control narrower than one tick plus 15 gives 0 ticks. Raising skips this step, the
        // next step raises too, TickSpace keeps its old value and no ticks are loaded.
        if (TickCount == 0) Raise(vbErrDivisionByZero);
        step = CLng(static_cast<double>(requested) / TickCount);
      }
    });
    Step([&] {
      if (TickCount == 0) Raise(vbErrDivisionByZero);
      TickSpace = CLng(width / TickCount);
    });
    Step([&] {
      Label& t0 = Tick(0);
      t0.Top(0);
      t0.Height(CLng(ScaleHeight()));
      t0.ToolTipText(Tip(1));  // tick 0 always names the first frame
      t0.Visible(true);
    });
    // Indexes are int16, so at most 32767 ticks load; DoEvents after each one lets the window
    // handle events during a long load.
    for (int32_t i = 1; i <= TickCount && i <= 32767; ++i) {
      Step([&] {
        Label& t = dynamic_cast<Label&>(LoadElement("Line1", static_cast<int16_t>(i)));
        t.Top(0);
        t.Height(CLng(ScaleHeight()));
        t.Left(i * TickSpace - t.Width());
        t.ToolTipText(Tip(static_cast<int64_t>(i + 1) * step));
        t.Visible(true);
      });
      DoEvents();
    }
  }

  // Respaces the loaded ticks across the current width by the highest index, so n ticks give
  // TickSpace = width/n; a tick that fails is skipped without stopping the rest.
  void ResizeTicks() {
    Step([&] {
      const int16_t n = HighestTick();
      if (n == 0) return;
      TickSpace = CLng(static_cast<double>(ScaleWidth()) / n);
      Label& t0 = Tick(0);
      t0.Top(0);
      t0.Height(CLng(ScaleHeight()));
      t0.Left(0);
      t0.Visible(true);
      for (int16_t i = 1; i <= n; ++i) {
        Step([&] {
          Label& t = Tick(i);
          t.Top(0);
          t.Height(CLng(ScaleHeight()));
          t.Left(i * TickSpace - t.Width());
          t.Visible(true);
        });
        DoEvents();
      }
    });
  }

  // Unloads elements 1..n one by one, where a failure skips only that element, and hides element 0
  // instead of unloading it.
  void ClearTicks() {
    const int16_t n = HighestTick();
    for (int16_t i = 1; i <= n; ++i) Step([&] { UnloadElement("Line1", i); });
    Step([&] { Tick(0).Visible(false); });
  }

  bool autoRedraw_ = false;
};

}  // namespace

void RegisterWzTick() {
  // The static's initializer runs once per process, so only the first call publishes the library
  // and registers the class. The library holds the dual interface, the event dispinterface whose
  // TickClick takes three by-reference arguments, and the coclass that joins them.
  static const bool registered = [] {
    using namespace desc;
    TypeLibDesc lib;
    lib.libid = wztick::kLibId;
    lib.name = "Reelwright";
    lib.types = {
        DualInterface(wztick::kIid, "_WzTick",
                      {PropertyGet("TickSpace", wztick::kTickSpace, VT_I4),
                       PropertyPut("TickSpace", wztick::kTickSpace, VT_I4),
                       Method("CreateTicks", wztick::kCreateTicks, {InOut("TickCount", VT_I4), Retval(VT_VARIANT)}),
                       Method("ResizeTicks", wztick::kResizeTicks),
                       Method("ClearTicks", wztick::kClearTicks, {Retval(VT_VARIANT)}),
                       PropertyGet("AutoRedraw", wztick::kAutoRedraw, VT_BOOL),
                       PropertyPut("AutoRedraw", wztick::kAutoRedraw, VT_BOOL),
                       Method("Refresh", wztick::kRefresh)}),
        DispInterface(wztick::kDiidEvents, "__WzTick",
                      {Method("TickClick", wztick::kTickClick,
                              {InOut("Button", VT_I2), InOut("Index", VT_I2), InOut("X", VT_R4)})}),
        ControlClass(wztick::kClsid, "WzTick",
                     {{wztick::kIid, IMPLTYPEFLAG_FDEFAULT},
                      {wztick::kDiidEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}})};
    PublishTypeLib(lib);
    RegisterUserControlClass<WzTick>(wztick::kClsid, wztick::kProgId);
    return true;
  }();
  (void)registered;
}
