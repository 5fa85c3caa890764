// Hosting ActiveX controls: creation from a control-table row, the client site with its ambient
// properties, the extender, events raised as form events, and the container's drag.
#include "forms/activex.h"

#include <QApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>
#include <map>
#include <set>

#include "com/com.h"
#include "com/connectionpoint.h"
#include "com/dispatch.h"
#include "com/typeinfo.h"
#include "core/error.h"
#include "forms/font_object.h"
#include "forms/form.h"
#include "forms/qt/control_qt.h"
#include "forms/qt/hwnd_qt.h"
#include "forms_internal.h"

using namespace forms_detail;

namespace {

// One member the container answers itself: the name a script uses and the DISPID that both
// GetIDsOfNames hands out and Invoke routes on.
struct ExtenderMember {
  const char* name;
  DISPID id;
};
// The one list that name lookup (ExtenderByName, IsExtenderName) and Extender::Invoke both
// consult. A DISPID listed here goes to InvokeOwn and never to the control, so a member added here
// also needs its case in InvokeOwn; without one it falls to the default and answers S_OK with an
// empty result.
constexpr ExtenderMember kExtenderMembers[] = {
    {"Name", kExtName},       {"Index", kExtIndex},       {"Tag", kExtTag},
    {"Left", kExtLeft},       {"Top", kExtTop},           {"Width", kExtWidth},
    {"Height", kExtHeight},   {"Visible", kExtVisible},   {"TabIndex", kExtTabIndex},
    {"ToolTipText", kExtToolTipText}, {"Container", kExtContainer}, {"DragMode", kExtDragMode},
    {"Drag", kExtDrag},       {"ZOrder", kExtZOrder},
};

// A linear scan that converts each table name to UTF-16 on every call and compares it with
// SameName; nullptr when the name is none of the container's.
const ExtenderMember* ExtenderByName(std::u16string_view name) {
  for (const auto& m : kExtenderMembers)
    if (SameName(Utf8ToUtf16(m.name), name)) return &m;
  return nullptr;
}

// Splits a control-table row, and each property call by name, between the container (extender
// names) and the control itself.
bool IsExtenderName(const std::string& name) { return ExtenderByName(Utf8ToUtf16(name)) != nullptr; }

// Prefers the description in the thread's error object (GetErrorInfo also takes it off the
// thread). With none, or an empty description, the HRESULT is given in hex: hr 0x80004005 becomes
// "error 0x80004005".
std::string ErrorText(HRESULT hr) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    Bstr d;
    info->GetDescription(&d);
    if (!d.Utf8().empty()) return d.Utf8();
  }
  // Sixteen bytes hold "0x", eight hex digits and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return std::string("error ") + buf;
}

}  // namespace

// ---- the host's shared state -----------------------------------------------------------------

class HostSite;
class HostSink;
class Extender;

// Shared by the host and every COM object and widget it hands out (site, sink, extender,
// SiteWidget). Those hold only weak_ptrs, so a call that comes after the State has gone fails
// softly, and a call that locks it keeps it alive until the call returns. While it lives on that
// way, host is null once ~ActiveXHost has run.
struct ActiveXHost::State {
  ActiveXHost* host = nullptr;  // null once the host is gone
  Form* form = nullptr;
  std::string progId;
  ComPtr<IUnknown> object;
  ComPtr<IDispatch> dispatch;
  ComPtr<IOleObject> ole;
  // The control's OLEMISC flags, read once at creation; they choose when the client site is set
  // and whether the control is activated or kept hidden.
  DWORD misc = 0;
  ComPtr<IOleClientSite> site;
  ComPtr<IDispatch> extender;
  ComPtr<IDispatch> sink;
  IID sourceIid{};
  // A zero cookie means no connection was made; the destructor undoes only the nonzero ones.
  DWORD sinkCookie = 0;
  DWORD notifyCookie = 0;
  // DISPIDs of the default source's members mapped to their names; an event whose DISPID is
  // missing here is dropped by HostSink.
  std::map<DISPID, std::string> eventNames;
  // The Visible value of a control that is invisible at run time, whose widget stays hidden
  // whatever is set.
  bool visible = true;

  // Gives the control the size both as its in-place rectangles (pixels, at 0,0 inside the site
  // widget) and as its extent in HIMETRIC. The local reference keeps the control alive if a call
  // re-enters and the host releases it.
  void Resize(QSize size) {
    ComPtr<IUnknown> hold = object;
    if (!hold) return;
    ComPtr<IOleInPlaceObject> ip;
    if (SUCCEEDED(hold->QueryInterface(IOleInPlaceObject::iid, ip.put_void()))) {
      RECT r{0, 0, size.width(), size.height()};
      ip->SetObjectRects(&r, &r);
    }
    if (ole) {
      SIZEL s{PixelsToHimetric(size.width()), PixelsToHimetric(size.height())};
      ole->SetExtent(DVASPECT_CONTENT, &s);
    }
  }
};

namespace {

// The site widget: the control's parent window; its size is the control's.
class SiteWidget : public QWidget {
 public:
  // Only a weak reference, so a widget that outlives the State no longer resizes anything.
  explicit SiteWidget(std::weak_ptr<ActiveXHost::State> state) : state_(std::move(state)) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // The size goes to the control inside Guard, after the widget's own resize handling.
    if (auto s = state_.lock()) Guard([&] { s->Resize(e->size()); });
  }

 private:
  std::weak_ptr<ActiveXHost::State> state_;
};

}  // namespace

// The client site: IOleClientSite, IOleControlSite, the ambient properties (IDispatch) and the
// property-change sink (notifications are ignored at run time).
class HostSite : public ComObject<IOleClientSite, IOleControlSite, IDispatch, IPropertyNotifySink> {
 public:
  explicit HostSite(std::weak_ptr<ActiveXHost::State> state) : state_(std::move(state)) {}

  HRESULT SaveObject() override { return S_OK; }
  // No container object is offered, so the control cannot walk to other controls through its site.
  HRESULT GetContainer(IUnknown** c) override {
    if (c) *c = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(bool) override { return S_OK; }
  // The control asks for the size it set itself: the site takes the control's extent, as the
  // extender's Width and Height do, and gives it to the control as the container's resize.
  HRESULT RequestNewObjectLayout() override {
    auto s = state_.lock();
    // E_UNEXPECTED once the host is gone or when the control has no IOleObject.
    if (!s || !s->host || !s->ole) return E_UNEXPECTED;
    ComPtr<IOleObject> ole = s->ole;
    SIZEL extent{};
    // The extent is in HIMETRIC. After conversion to pixels a negative size is clamped to 0.
    const HRESULT hr = ole->GetExtent(DVASPECT_CONTENT, &extent);
    if (FAILED(hr)) return hr;
    // An error raised inside (the host without a widget gives object-not-loaded) comes back as
    // ComCall's HRESULT.
    return ComCall([&] {
      QWidget* site = WidgetOf(*s->host);
      if (!site) ::Raise(vbErrObjectNotLoaded);
      site->resize(std::max(0, HimetricToPixels(extent.cx)), std::max(0, HimetricToPixels(extent.cy)));
      // (a hidden site's resize event waits for its show; the control takes the size now)
      s->Resize(site->size());
    });
  }

  HRESULT OnControlInfoChanged() override { return S_OK; }
  HRESULT LockInPlaceActive(bool) override { return S_OK; }
  HRESULT GetExtendedControl(IDispatch** out) override {
    if (!out) return E_POINTER;
    auto s = state_.lock();
    *out = s ? ComPtr<IDispatch>(s->extender).Detach() : nullptr;
    return *out ? S_OK : E_UNEXPECTED;
  }
  HRESULT OnFocus(bool) override { return S_OK; }

  HRESULT OnChanged(DISPID) override { return S_OK; }
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }

  // The ambient dispatch has no type information or names; controls reach it only by the standard
  // ambient DISPIDs.
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const char16_t**, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Only property gets are answered, and only six ambient DISPIDs; any other gives
  // DISP_E_MEMBERNOTFOUND, so the control keeps its own default.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, uint32_t*) override {
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    auto s = state_.lock();
    if (!s || !s->form) return DISP_E_MEMBERNOTFOUND;
    Variant v;
    // Set inside the lambda so an unknown DISPID is told apart from a failed read; the unknown
    // answer wins over hr.
    bool known = true;
    HRESULT hr = ComCall([&] {
      switch (id) {
        case DISPID_AMBIENT_USERMODE: v = Variant(AmbientUserMode(*s->form)); break;
        case DISPID_AMBIENT_BACKCOLOR: v = Variant(static_cast<int32_t>(s->form->BackColor())); break;
        case DISPID_AMBIENT_FORECOLOR: v = Variant(static_cast<int32_t>(s->form->ForeColor())); break;
        case DISPID_AMBIENT_FONT: v = FontVariant(s->form->Font()); break;
        case DISPID_AMBIENT_LOCALEID: v = Variant(UserLocaleID()); break;
        case DISPID_AMBIENT_DISPLAYNAME:
          if (s->host) {
            // A control-array member's name carries its index, so Name "Grid1" with Index 2 gives
            // "Grid1(2)". With the host gone the answer is an empty Variant with S_OK.
            std::string n = s->host->Name();
            if (s->host->Index() >= 0) n += "(" + std::to_string(s->host->Index()) + ")";
            v = Variant(n);
          }
          break;
        default: known = false;
      }
    });
    if (!known) return DISP_E_MEMBERNOTFOUND;
    if (FAILED(hr)) return hr;
    if (result) *result = v;
    return S_OK;
  }

 private:
  std::weak_ptr<ActiveXHost::State> state_;
};

// The event sink on the control's default source: every event becomes the form event
// "<control>_<member>" with the arguments as the control passed them (by-reference ones write
// back to the control).
class HostSink : public ComObject<IDispatch> {
 public:
  // iid_ is the default source interface, which the connection point asks the sink for.
  HostSink(std::weak_ptr<ActiveXHost::State> state, IID iid) : state_(std::move(state)), iid_(iid) {}

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const char16_t**, uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Every event is answered S_OK, including one with no host or no known name, which is ignored.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, uint32_t*) override {
    auto s = state_.lock();
    if (!s || !s->host) return S_OK;
    auto it = s->eventNames.find(id);
    if (it == s->eventNames.end()) return S_OK;
    // The control lives until its event has returned.
    ComPtr<IUnknown> hold = s->object;
    EventArgs args;
    if (params)
      for (uint32_t i = params->cArgs; i > 0; --i) args.push_back(params->rgvarg[i - 1]);
    ActiveXHost* host = s->host;
    LiftQuiet loud(*s->form);
    // Whatever the handler does, its errors stay inside Guard and the control is answered S_OK.
    Guard([&] { host->Raise(it->second, std::move(args)); });
    return S_OK;
  }

 protected:
  // The connection point asks the sink for the source interface, so that IID answers with this
  // IDispatch; other unknown IIDs fail.
  HRESULT QueryOther(REFIID riid, void** ppv) override {
    if (riid != iid_) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }

 private:
  std::weak_ptr<ActiveXHost::State> state_;
  IID iid_;
};

// The extender: Name, Index, position, visibility and the container's other members; any other
// DISPID or name goes unchanged to the control's IDispatch (by-reference arguments, the failure
// HRESULT and the thread's error object come back as the control left them).
class Extender : public ComObject<IDispatch> {
 public:
  explicit Extender(std::weak_ptr<ActiveXHost::State> state) : state_(std::move(state)) {}

  // Type information is the control's, so browsing by type sees the control's members and none of
  // the extender's.
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    auto d = Target();
    if (d) return d->GetTypeInfoCount(count);
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** out) override {
    auto d = Target();
    return d ? d->GetTypeInfo(index, lcid, out) : E_NOTIMPL;
  }
  // Only the first name can be a member; the rest are argument names. Extender members take no
  // named arguments, so they get DISPID_UNKNOWN and DISP_E_UNKNOWNNAME when count is above 1. An
  // extender name shadows a control member of the same name.
  HRESULT GetIDsOfNames(REFIID riid, const char16_t** names, uint32_t count, LCID lcid, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (const ExtenderMember* m = names[0] ? ExtenderByName(names[0]) : nullptr) {
      ids[0] = m->id;
      for (uint32_t i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    auto d = Target();
    if (!d) return DISP_E_UNKNOWNNAME;
    return d->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, uint32_t* argErr) override {
    // Routing is by DISPID alone, so a control DISPID equal to one in the table is answered by the
    // container.
    for (const auto& m : kExtenderMembers)
      if (m.id == id) return InvokeOwn(id, flags, params, result, excepInfo);
    // The control lives until the call returns, even if the call unloads its host.
    ComPtr<IDispatch> d = Target();
    if (!d) return E_UNEXPECTED;
    return d->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
  }

 private:
  // Null once the State has gone, or when the destructor has cleared dispatch; calls then answer
  // E_UNEXPECTED or DISP_E_UNKNOWNNAME.
  ComPtr<IDispatch> Target() const {
    auto s = state_.lock();
    return s ? s->dispatch : nullptr;
  }
  HRESULT InvokeOwn(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo) {
    auto s = state_.lock();
    if (!s || !s->host) return E_UNEXPECTED;
    ActiveXHost& h = *s->host;
    const uint32_t argc = params ? params->cArgs : 0;
    // natural 0 is the first argument in declared order; rgvarg is reversed, hence argc-1-natural;
    // Deref follows a by-reference argument. Callers check argc first (a put needs at least one;
    // Drag and ZOrder test argc > 0).
    auto arg = [&](uint32_t natural) -> Variant { return params->rgvarg[argc - 1 - natural].Deref(); };
    Variant out;
    HRESULT hr = ComCall([&] {
      // A put by reference is treated as a put.
      const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
      if (put && argc < 1) ::Raise(DISP_E_BADPARAMCOUNT);
      switch (id) {
        case kExtName:
          if (put) ::Raise(383, "'Name' property is read-only");
          out = Variant(h.Name());
          break;
        case kExtIndex:
          if (put) ::Raise(383, "'Index' property is read-only");
          out = Variant(h.Index());
          break;
        case kExtLeft:
        case kExtTop:
        case kExtWidth:
        case kExtHeight: {
          // These go through the Control's own properties. A put rounds to the nearest whole value
          // (lround: 12.5 gives 13) and a get returns that long as a float.
          const char* n = id == kExtLeft ? "Left" : id == kExtTop ? "Top" : id == kExtWidth ? "Width" : "Height";
          if (put) {
            h.Control::SetProperty(n, Variant(static_cast<int32_t>(std::lround(DoubleOf(arg(0))))));
          } else {
            out = Variant(static_cast<float>(LongOf(h.Control::GetProperty(n))));
          }
          break;
        }
        case kExtVisible:
          if (put) h.Visible(BoolOf(arg(0)));
          else out = Variant(h.Visible());
          break;
        case kExtTabIndex:
          if (put) h.TabIndex(static_cast<int16_t>(LongOf(arg(0))));
          else out = Variant(h.TabIndex());
          break;
        case kExtTag:
          if (put) h.Tag(StringOf(arg(0)));
          else out = Variant(h.Tag());
          break;
        case kExtToolTipText:
          if (put) h.ToolTipText(StringOf(arg(0)));
          else out = Variant(h.ToolTipText());
          break;
        case kExtDragMode:
          if (put) h.DragMode(static_cast<int16_t>(LongOf(arg(0))));
          else out = Variant(h.DragMode());
          break;
        case kExtContainer:
          if (put) ::Raise(383, "'Container' property is read-only");
          // The container's dispatch object, or a null IDispatch when there is no container.
          out = Variant(h.Container() ? h.Container()->DispatchObject() : static_cast<IDispatch*>(nullptr));
          break;
        case kExtDrag:
          // The action defaults to 1 when the argument is absent or missing; ZOrder below defaults
          // to 0.
          h.Drag(argc > 0 && !arg(0).IsMissing() ? static_cast<int16_t>(LongOf(arg(0))) : int16_t{1});
          break;
        case kExtZOrder:
          h.ZOrder(argc > 0 && !arg(0).IsMissing() ? static_cast<int16_t>(LongOf(arg(0))) : int16_t{0});
          break;
        default:
          break;
      }
    });
    // When there is an EXCEPINFO, it is filled from the thread's error object, and that object is
    // put back, since GetErrorInfo took it, so callers still find it. The call then answers
    // DISP_E_EXCEPTION; without an EXCEPINFO the raw HRESULT comes back.
    if (FAILED(hr)) {
      if (excepInfo) {
        excepInfo->scode = hr;
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) == S_OK && info) {
          info->GetDescription(&excepInfo->bstrDescription);
          info->GetSource(&excepInfo->bstrSource);
          SetErrorInfo(0, info.Get());
        }
        return DISP_E_EXCEPTION;
      }
      return hr;
    }
    // Puts and the two methods leave out empty.
    if (result) *result = out;
    return S_OK;
  }
  std::weak_ptr<ActiveXHost::State> state_;
};

// ---- the container's drag: DragMode 1 starts once the pointer moved past the drag distance ----

namespace {

// Walks up from the widget under the press to the nearest one that is a host's own site widget, so
// a press on a child window inside the control still counts for its host.
ActiveXHost* HostAt(QWidget* w) {
  for (; w; w = w->parentWidget()) {
    if (auto* h = dynamic_cast<ActiveXHost*>(ControlOfWidget(w)); h && WidgetOf(*h) == w) return h;
  }
  return nullptr;
}

class DragStarter : public QObject {
 public:
  // One filter for the whole application, created by the first host (a function-local static,
  // initialised once) and never removed.
  static void Install() {
    static DragStarter* starter = [] {
      auto* d = new DragStarter;
      qApp->installEventFilter(d);
      return d;
    }();
    (void)starter;
  }

 protected:
  // A press records the candidate host, a move past the drag distance begins the drag, and a
  // release or another press forgets it. Events pass on (false) except the move that began a drag.
  bool eventFilter(QObject* obj, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        // Each press starts afresh, so a press elsewhere cancels a pending drag.
        pending_ = nullptr;
        if (me->button() != Qt::LeftButton || !obj->isWidgetType()) break;
        // A disabled control (or one in a disabled container) starts no drag.
        if (!static_cast<QWidget*>(obj)->isEnabled()) break;
        ActiveXHost* h = HostAt(static_cast<QWidget*>(obj));
        if (h && h->DragMode() == 1) {
          pending_ = WidgetOf(*h);
          start_ = me->globalPosition().toPoint();
        }
        break;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (!pending_ || !(me->buttons() & Qt::LeftButton)) break;
        // Manhattan distance: with a drag distance of 10, a move from (100,100) to (106,105)
        // measures 11 and starts the drag.
        if ((me->globalPosition().toPoint() - start_).manhattanLength() < QApplication::startDragDistance()) break;
        // pending_ is a QPointer, so a widget deleted since the press reads as null here. DragMode
        // is read again because it may have changed since the press.
        QPointer<QWidget> w = pending_;
        pending_ = nullptr;
        if (auto* h = dynamic_cast<ActiveXHost*>(ControlOfWidget(w)); h && h->DragMode() == 1) {
          Guard([&] { BeginDrag(*h); });
          // The move that started the drag is the drag's first.
          QMouseEvent again(me->type(), me->position(), me->globalPosition(), me->button(), me->buttons(),
                            me->modifiers());
          // The move is sent again after BeginDrag so the drag's handling sees it, and the
          // original is eaten.
          QApplication::sendEvent(obj, &again);
          return true;
        }
        break;
      }
      case QEvent::MouseButtonRelease:
        pending_ = nullptr;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QPointer<QWidget> pending_;
  QPoint start_;
};

}  // namespace

// ---- ActiveXHost --------------------------------------------------------------------------------

ActiveXHost::ActiveXHost(const ControlSite& site) : Control(site), state_(std::make_shared<State>()) {
  State& s = *state_;
  s.host = this;
  s.form = site.form;
  s.progId = site.typeName;
  DragStarter::Install();
  // Set before the row's properties are applied below.
  native().dragPastDistance = true;
  native().rowPropsTaken = true;

  // Creation.
  HRESULT hr = CreateObjectByName(s.progId, IID_IUnknown, s.object.put_void());
  if (FAILED(hr) || !s.object) {
    ::Raise(vbErrCantCreateObject, "ActiveX component can't create object '" + s.progId + "': " + ErrorText(hr));
  }
  // Both interfaces are optional. Without IDispatch, property access by name raises; without
  // IOleObject, the site, extent and activation are skipped.
  s.object->QueryInterface(IDispatch::iid, s.dispatch.put_void());
  s.object->QueryInterface(IOleObject::iid, s.ole.put_void());
  // Read before anything else, because it decides the order of SetClientSite and whether
  // activation happens.
  if (s.ole) s.ole->GetMiscStatus(DVASPECT_CONTENT, &s.misc);

  auto* widget = new SiteWidget(state_);
  AttachWidget(*this, widget);
  if (site.row) {
    const ControlDef& row = *site.row;
    // A width or height of zero or less in the row is passed as -1.
    Move(row.left, row.top, row.width > 0 ? row.width : -1, row.height > 0 ? row.height : -1);
    // The row's extender properties are the container's; the rest make the control's bag.
    for (const auto& [name, value] : row.props)
      if (IsExtenderName(name)) Control::SetProperty(name, value);
  }

  s.site = MakeComObject<HostSite>(state_);
  s.extender = MakeComObject<Extender>(state_);
  // A control that sets OLEMISC_SETCLIENTSITEFIRST gets its site before it loads, so it can read
  // ambient properties while loading; any other gets it after the load.
  const bool siteFirst = (s.misc & OLEMISC_SETCLIENTSITEFIRST) != 0;
  if (s.ole && siteFirst) Check(s.ole->SetClientSite(s.site.Get()));

  // Events (before the load: loading may raise them): the default source, named by the class's
  // type information.
  ComPtr<IProvideClassInfo2> pci;
  // Without class information or a default source there is no sink, and the control raises no form
  // events.
  if (SUCCEEDED(s.object->QueryInterface(IProvideClassInfo2::iid, pci.put_void())) &&
      SUCCEEDED(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &s.sourceIid))) {
    ComPtr<ITypeInfo> cls;
    if (SUCCEEDED(pci->GetClassInfo(cls.put()))) {
      ComPtr<ITypeLib> lib;
      uint32_t index = 0;
      ComPtr<ITypeInfo> src;
      if (SUCCEEDED(cls->GetContainingTypeLib(lib.put(), &index)) &&
          SUCCEEDED(lib->GetTypeInfoOfGuid(s.sourceIid, src.put()))) {
        // When the type library lookup fails, the sink is still connected but eventNames stays
        // empty, so each event is ignored.
        for (const MemberDesc& m : src->Description().members) s.eventNames[m.id] = m.name;
      }
    }
    s.sink = MakeComObject<HostSink>(state_, s.sourceIid);
    s.sinkCookie = ConnectEvents(s.object.Get(), s.sourceIid, s.sink.Get());
  }
  ComPtr<IConnectionPointContainer> cpc;
  ComPtr<IConnectionPoint> cp;
  // Failure to advise the property-change sink is ignored and notifyCookie stays 0.
  if (SUCCEEDED(s.object->QueryInterface(IConnectionPointContainer::iid, cpc.put_void())) &&
      SUCCEEDED(cpc->FindConnectionPoint(IPropertyNotifySink::iid, cp.put())))
    cp->Advise(s.site.Get(), &s.notifyCookie);

  // Persistence: the row's bag (even an empty one), else a new instance.
  const bool fromBag = site.row && !site.row->newInstance;
  PropertyList bag;
  if (site.row) {
    for (const auto& [name, value] : site.row->props)
      if (!IsExtenderName(name)) bag.emplace_back(name, value);
  }
  ComPtr<IPersistPropertyBag> ppb;
  ComPtr<IPersistStreamInit> psi;
  s.object->QueryInterface(IPersistPropertyBag::iid, ppb.put_void());
  // A property bag is preferred; the stream is tried only without one.
  if (!ppb) s.object->QueryInterface(IPersistStreamInit::iid, psi.put_void());
  if (fromBag) {
    if (ppb) {
      CheckWithInfo(ppb->Load(CreateMemoryPropertyBag(bag).Get(), nullptr));
    } else if (psi) {
      ComPtr<IStream> stream = CreateMemoryStream();
      // The bag is written to a memory stream and rewound before Load, because Load reads from the
      // stream's current position.
      Check(WritePropertyListToStream(stream.Get(), bag));
      Check(stream->Seek(0, STREAM_SEEK_SET, nullptr));
      CheckWithInfo(psi->Load(stream.Get()));
    }
  } else if (ppb) {
    CheckWithInfo(ppb->InitNew());
  } else if (psi) {
    CheckWithInfo(psi->InitNew());
  }
  if (s.ole && !siteFirst) Check(s.ole->SetClientSite(s.site.Get()));

  // Activation into the site's window.
  if (s.misc & OLEMISC_INVISIBLEATRUNTIME) {
    widget->hide();
  } else if (s.ole) {
    RECT r{0, 0, widget->width(), widget->height()};
    // In-place activation into the site widget's native window with a rectangle of its current
    // size, then Resize hands the size over again.
    CheckWithInfo(s.ole->DoVerb(OLEIVERB_INPLACEACTIVATE, s.site.Get(), HwndFromWidget(widget), &r));
    s.Resize(widget->size());
  }
}

ActiveXHost::~ActiveXHost() {
  State& s = *state_;
  // Cleared first, so calls arriving during teardown through the site, sink or extender see the
  // host gone.
  s.host = nullptr;
  // Moved out, so State::object is null from here: Resize does nothing and SaveProperties raises
  // object-not-loaded.
  ComPtr<IUnknown> object = std::move(s.object);
  if (!object) return;
  if (s.sinkCookie) {
    // An error while disconnecting is swallowed so the destructor does not throw.
    try {
      DisconnectEvents(object.Get(), s.sourceIid, s.sinkCookie);
    } catch (const VBError&) {
    }
  }
  if (s.notifyCookie) {
    ComPtr<IConnectionPointContainer> cpc;
    ComPtr<IConnectionPoint> cp;
    if (SUCCEEDED(object->QueryInterface(IConnectionPointContainer::iid, cpc.put_void())) &&
        SUCCEEDED(cpc->FindConnectionPoint(IPropertyNotifySink::iid, cp.put())))
      cp->Unadvise(s.notifyCookie);
  }
  if (s.ole) {
    // The site is taken away before Close, so the control does not call back into a host that is
    // going.
    s.ole->SetClientSite(nullptr);
    s.ole->Close(OLECLOSE_NOSAVE);
  }
  s.ole = nullptr;
  s.dispatch = nullptr;
  s.sink = nullptr;
  s.site = nullptr;
  s.extender = nullptr;
  object = nullptr;  // Release; calls still running keep their own reference
}

// Scripts get the extender, not the control, so container members answer first. The pointer is
// returned without AddRef.
IDispatch* ActiveXHost::DispatchObject() const { return state_->extender.Get(); }
ComPtr<IUnknown> ActiveXHost::Object() const { return state_->object; }
ComPtr<IDispatch> ActiveXHost::ObjectDispatch() const { return state_->dispatch; }
DWORD ActiveXHost::MiscStatus() const { return state_->misc; }

// A property bag is preferred, with a stream as fallback; both saves clear the dirty flag, and the
// bag save is not asked to write all properties. A control with neither raises.
PropertyList ActiveXHost::SaveProperties() {
  ComPtr<IUnknown> object = state_->object;
  if (!object) ::Raise(vbErrObjectNotLoaded);
  ComPtr<IPersistPropertyBag> ppb;
  if (SUCCEEDED(object->QueryInterface(IPersistPropertyBag::iid, ppb.put_void()))) {
    ComPtr<IPropertyBag> bag = CreateMemoryPropertyBag();
    CheckWithInfo(ppb->Save(bag.Get(), true, false));
    return MemoryPropertyBagContents(bag.Get());
  }
  ComPtr<IPersistStreamInit> psi;
  if (SUCCEEDED(object->QueryInterface(IPersistStreamInit::iid, psi.put_void()))) {
    ComPtr<IStream> stream = CreateMemoryStream();
    CheckWithInfo(psi->Save(stream.Get(), true));
    // Rewound so the property list is read from the start of what was saved.
    Check(stream->Seek(0, STREAM_SEEK_SET, nullptr));
    PropertyList list;
    Check(ReadPropertyListFromStream(stream.Get(), &list));
    return list;
  }
  ::Raise(vbErrObjectDoesntSupport, "The control does not save its properties");
}

// For invisible-at-run-time controls the stored value is reported, since their widget is always
// hidden.
bool ActiveXHost::Visible() const {
  if (state_->misc & OLEMISC_INVISIBLEATRUNTIME) return state_->visible;
  return Control::Visible();
}

// Always stored, so a later get on an invisible-at-run-time control returns what was set.
void ActiveXHost::Visible(bool v) {
  state_->visible = v;
  if (state_->misc & OLEMISC_INVISIBLEATRUNTIME) return;
  Control::Visible(v);
}

// Extender names go to the Control, any other name goes as a property put by name on the control's
// own IDispatch.
void ActiveXHost::SetProperty(const std::string& name, const Variant& value) {
  if (IsExtenderName(name)) return Control::SetProperty(name, value);
  ComPtr<IDispatch> d = state_->dispatch;
  if (!d) ::Raise(vbErrObjectDoesntSupport);
  CallByName(d.Get(), name, DISPATCH_PROPERTYPUT, {value});
}

Variant ActiveXHost::GetProperty(const std::string& name) const {
  if (IsExtenderName(name)) return Control::GetProperty(name);
  ComPtr<IDispatch> d = state_->dispatch;
  if (!d) ::Raise(vbErrObjectDoesntSupport);
  return CallByName(d.Get(), name, DISPATCH_PROPERTYGET);
}

// ---- ambient UserMode --------------------------------------------------------------------------

void SetAmbientUserMode(Form& form, bool userMode) {
  // The flag is always stored; only a loaded form's hosted controls are told, through
  // OnAmbientPropertyChange, so each one can read UserMode again from its site.
  AmbientUserModeOf(form) = userMode;
  if (!form.IsLoaded()) return;
  for (Control* c : form.Controls()) {
    auto* h = dynamic_cast<ActiveXHost*>(c);
    if (!h) continue;
    ComPtr<IOleControl> oc;
    // Controls without IOleControl are skipped.
    if (h->Object() && SUCCEEDED(h->Object()->QueryInterface(IOleControl::iid, oc.put_void())))
      oc->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE);
  }
}

bool AmbientUserMode(Form& form) { return AmbientUserModeOf(form); }

// ---- ambient LocaleID --------------------------------------------------------------------------

int32_t UserLocaleID() {
  struct Lcid {
    const char* name;  // "ll_TT" or, for a language's primary locale, "ll"
    int32_t id;
  };
  static constexpr Lcid kLocales[] = {
      {"en", 0x0409},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
      {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"en_SG", 0x4809},
      {"de", 0x0407},    {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
      {"fr", 0x040C},    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
      {"es", 0x0C0A},    {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"es_CO", 0x240A}, {"es_CL", 0x340A},
      {"es_US", 0x540A}, {"it", 0x0410},    {"it_CH", 0x0810}, {"nl", 0x0413},    {"nl_BE", 0x0813},
      {"pt", 0x0816},    {"pt_BR", 0x0416}, {"sv", 0x041D},    {"sv_FI", 0x081D}, {"da", 0x0406},
      {"nb", 0x0414},    {"nn", 0x0814},    {"fi", 0x040B},    {"is", 0x040F},    {"pl", 0x0415},
      {"cs", 0x0405},    {"sk", 0x041B},    {"hu", 0x040E},    {"ro", 0x0418},    {"bg", 0x0402},
      {"hr", 0x041A},    {"sl", 0x0424},    {"el", 0x0408},    {"tr", 0x041F},    {"ru", 0x0419},
      {"uk", 0x0422},    {"ja", 0x0411},    {"ko", 0x0412},    {"zh", 0x0804},    {"zh_TW", 0x0404},
      {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"he", 0x040D},    {"ar", 0x0401},    {"hi", 0x0439},
      {"th", 0x041E},    {"vi", 0x042A},    {"id", 0x0421},    {"ca", 0x0403},    {"et", 0x0425},
      {"lv", 0x0426},    {"lt", 0x0427},
  };
  // The full "ll_TT" key is tried before the bare language: a de_AT locale matches "de_AT", while
  // a de_BE locale, not in the table, falls to "de". With neither matching, the answer is the
  // default below.
  const QLocale locale;
  const std::string language = QLocale::languageToCode(locale.language()).toStdString();
  const std::string full = language + "_" + QLocale::territoryToCode(locale.territory()).toStdString();
  for (const std::string& key : {full, language})
    for (const Lcid& l : kLocales)
      if (key == l.name) return l.id;
  return 0x0409;
}

namespace forms_detail {
// Rows whose type is no control type of the runtime name a class to host.
std::unique_ptr<Control> CreateHostedControl(const ControlSite& site) {
  // Any error raised while the control is created or loaded comes out of the constructor to the
  // caller.
  return std::make_unique<ActiveXHost>(site);
}
}  // namespace forms_detail
