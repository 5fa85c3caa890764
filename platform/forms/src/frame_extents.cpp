// The frame a window manager puts around a top-level window, known before the window shows.
//
// Qt learns a window's frame only once the window manager has framed the shown window; until
// then a form's outer size (Width, Height) would count no frame, and a size set then would give
// the window a client area as large as the outer size asked for. A manager that lists
// _NET_REQUEST_FRAME_EXTENTS is asked, as soon as the native window exists, which extents it
// will give that window, and answers with the window's _NET_FRAME_EXTENTS property, the same
// property it keeps up to date once the window is framed.
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <thread>

#include "forms_internal.h"
#include "xcb_calls.h"

namespace {

constexpr const char* kAskedProperty = "_forms_frame_extents_asked";  // the native window asked about

#ifdef FORMS_HAVE_XCB
using namespace forms_detail::xcb;

struct Atoms {
  xcb_atom_t request = 0, extents = 0;
  bool answered = false;  // the window manager answers frame-extents requests
};

// Asked once per program: the window manager does not change while it runs, as far as the
// program's forms are concerned.
const Atoms& ManagerAtoms(xcb_connection_t* c) {
  static const Atoms atoms = [c] {
    Atoms a;
    a.request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    a.extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (a.request && a.extents) {
      std::vector<uint32_t> supported = Values32(c, Root(c), Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
      a.answered = std::find(supported.begin(), supported.end(), a.request) != supported.end();
    }
    return a;
  }();
  return atoms;
}
#endif

}  // namespace

namespace forms_detail {

void AskFrameExtents(QWidget* window) {
#ifdef FORMS_HAVE_XCB
  if (!window || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created)) return;
  xcb_connection_t* c = Connection();
  if (!c) return;
  const Atoms& atoms = ManagerAtoms(c);
  if (!atoms.answered) return;
  const auto w = static_cast<xcb_window_t>(window->internalWinId());
  if (!w || window->property(kAskedProperty).toULongLong() == w) return;
  window->setProperty(kAskedProperty, static_cast<qulonglong>(w));
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = w;
  m.type = atoms.request;
  const Calls& x = XcbCalls();
  x.send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
               reinterpret_cast<const char*>(&m));
  x.flush(c);
#else
  (void)window;
#endif
}

QMargins AnnouncedFrameExtents(QWidget* window) {
#ifdef FORMS_HAVE_XCB
  if (!window || !window->isWindow() || !window->testAttribute(Qt::WA_WState_Created)) return {};
  const auto w = static_cast<xcb_window_t>(window->internalWinId());
  xcb_connection_t* c = Connection();
  if (!w || !c) return {};
  const Atoms& atoms = ManagerAtoms(c);
  if (!atoms.answered) return {};
  AskFrameExtents(window);  // a native window made again since (new window flags) is asked too
  // The answer comes once the manager has read the request; each look is a round trip to the
  // server. A manager that has not answered within the bound leaves the frame unknown (none).
  std::vector<uint32_t> v;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    v = Values32(c, w, atoms.extents, XCB_ATOM_CARDINAL);
    if (v.size() >= 4 || std::chrono::steady_clock::now() > limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (v.size() < 4) return {};
  // left, right, top, bottom
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
#else
  (void)window;
  return {};
#endif
}

}  // namespace forms_detail
