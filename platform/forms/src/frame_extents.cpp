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
//
// The answer is waited for as the property's change notification, on a connection of its own:
// Qt's event reader takes every event of Qt's connection. The answer, and a manager that gave
// none, is kept per kind of window, so the window thread waits at most once per kind.
#include <poll.h>
#include <unistd.h>

#include <QMargins>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>

#include "forms_internal.h"
#include "xcb_calls.h"

namespace forms_detail {

#ifdef FORMS_HAVE_XCB
namespace {

using namespace forms_detail::xcb;

// A manager that lists the request but has not answered within this bound is taken for one that
// never will (a guard against a hang of the window thread, not a measure of speed).
constexpr std::chrono::seconds kAnswerBound(5);

struct OwnConnection {
  const Calls& x = XcbCalls();
  xcb_connection_t* c = x.connect(nullptr, nullptr);
  ~OwnConnection() { x.disconnect(c); }
  OwnConnection() = default;
  OwnConnection(const OwnConnection&) = delete;
  OwnConnection& operator=(const OwnConnection&) = delete;
};

// Asks the manager for the extents of the window w (made by Qt, on the server already) and waits
// for its answer: the four values (left, right, top, bottom), or none when no answer came.
std::vector<uint32_t> AskExtents(xcb_window_t w, xcb_atom_t request, xcb_atom_t extents) {
  OwnConnection own;
  const Calls& x = own.x;
  if (x.connection_has_error(own.c)) return {};
  // The same display as Qt's: the window there is this process's own.
  const std::vector<uint32_t> pid = Values32(own.c, w, Atom(own.c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
  if (pid.size() != 1 || pid[0] != static_cast<uint32_t>(getpid())) return {};
  // Events go to each client as it selected them: this connection's choice leaves Qt's alone.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  x.change_window_attributes(own.c, w, XCB_CW_EVENT_MASK, &mask);
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = w;
  m.type = request;
  x.send_event(own.c, 0, Root(own.c),
               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
               reinterpret_cast<const char*>(&m));
  // Selected before the request went: an answer after this look comes as a notification.
  std::vector<uint32_t> v = Values32(own.c, w, extents, XCB_ATOM_CARDINAL);
  const auto limit = std::chrono::steady_clock::now() + kAnswerBound;
  while (v.size() < 4) {
    bool changed = false;
    while (xcb_generic_event_t* e = x.poll_for_event(own.c)) {
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        changed = changed || (p->window == w && p->atom == extents && p->state == XCB_PROPERTY_NEW_VALUE);
      }
      std::free(e);
    }
    if (changed) {
      v = Values32(own.c, w, extents, XCB_ATOM_CARDINAL);
      continue;
    }
    if (x.connection_has_error(own.c)) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{x.get_file_descriptor(own.c), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
  }
  return v;
}

}  // namespace
#endif

QMargins AnnouncedFrameExtents(QWidget* window) {
#ifdef FORMS_HAVE_XCB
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
  static std::map<int, std::optional<QMargins>> known;  // by window flags; none: no answer came
  if (auto k = known.find(flags.toInt()); k != known.end()) return k->second.value_or(QMargins());

  QWindow asked;
  asked.setFlags(flags);
  asked.create();
  const auto w = static_cast<xcb_window_t>(asked.winId());
  if (!w) return {};
  // A round trip on Qt's connection: the window and its properties are on the server before the
  // other connection looks at them.
  std::vector<uint32_t> v = Values32(c, w, atoms.extents, XCB_ATOM_CARDINAL);
  if (v.size() < 4) v = AskExtents(w, atoms.request, atoms.extents);
  if (v.size() < 4) {
    known[flags.toInt()] = std::nullopt;
    return {};
  }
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
