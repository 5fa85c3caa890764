// The frame a window manager puts around a top-level window, known before the window shows.
//
// Qt learns a window's frame only once the window manager has framed the shown window; until
// then a form's outer size (Width, Height) would count no frame, and a size set then would give
// the window a client area as large as the outer size asked for. A manager that lists
// _NET_REQUEST_FRAME_EXTENTS answers which extents it would give a window with that window's
// _NET_FRAME_EXTENTS property. The request goes for a window of the program's own with the same
// flags (so the same decorations), made for the question and never shown: a manager may send
// the window it is asked about a configure notification with the window's geometry on the
// server, which for a form's hidden window is not yet the size the form set, and Qt would take
// that size back.
#include <QMargins>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "forms_internal.h"
#include "xcb_calls.h"

namespace forms_detail {

QMargins AnnouncedFrameExtents(QWidget* window) {
#ifdef FORMS_HAVE_XCB
  using namespace forms_detail::xcb;
  if (!window || !window->isWindow()) return {};
  xcb_connection_t* c = Connection();
  if (!c) return {};
  struct Atoms {
    xcb_atom_t request = 0, extents = 0;
    bool answered = false;  // the window manager takes frame-extents requests
  };
  // The window manager does not change while the program runs, as far as its forms are concerned.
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
  if (!atoms.answered) return {};
  const Qt::WindowFlags flags = window->windowFlags();
  static std::map<int, QMargins> known;  // by window flags
  if (auto k = known.find(flags.toInt()); k != known.end()) return k->second;

  QWindow asked;
  asked.setFlags(flags);
  asked.create();
  const auto w = static_cast<xcb_window_t>(asked.winId());
  if (!w) return {};
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = w;
  m.type = atoms.request;
  const Calls& x = XcbCalls();
  x.send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
               reinterpret_cast<const char*>(&m));
  x.flush(c);
  // The answer comes once the manager has read the request; each look is a round trip to the
  // server. A manager that has not answered within the bound leaves the frame unknown (none),
  // and is asked again next time.
  std::vector<uint32_t> v;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    v = Values32(c, w, atoms.extents, XCB_ATOM_CARDINAL);
    if (v.size() >= 4 || std::chrono::steady_clock::now() > limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (v.size() < 4) return {};
  // left, right, top, bottom
  const QMargins extents(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                         static_cast<int>(v[3]));
  known[flags.toInt()] = extents;
  return extents;
#else
  (void)window;
  return {};
#endif
}

}  // namespace forms_detail
