/*
 * Wraps XCB requests that tests use to read and drive window-manager state on a display: atoms,
 * 32-bit and text properties, window titles, owning pids, WM_STATE, the client list, and close
 * requests. Each property read sends a request and blocks on its reply, freeing the reply itself.
 * WindowManagerCaughtUp and WaitUntil wait for the window manager's answers within kServerGuard;
 * NextEvent waits for the next event on the connection until a given deadline.
 */
#include "x11_server.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace x11test {

namespace {

// The bound of a wait for the server or the window manager: a guard against hangs only.
constexpr auto kServerGuard = std::chrono::seconds(30);

}  // namespace

// The Connection is built from the xcb connection together with xcb_disconnect.
Connection Connect(const std::string& display) { return {xcb_connect(display.c_str(), nullptr), &xcb_disconnect}; }

// The root window of the setup's first screen.
xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  // only_if_exists is 0, so the server creates the atom if needed. A failed reply gives 0.
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

std::vector<uint32_t> Values32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  std::vector<uint32_t> out;
  // Asks for at most 4096 32-bit units. The value length is counted in bytes, hence the division
  // by 4; a property of another format gives an empty result.
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 4096), nullptr);
  if (r && r->format == 32) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

std::string Text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  std::string out;
  // The length is in 32-bit units, so at most 4096 bytes of 8-bit text are read.
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr);
  if (r && r->format == 8)
    out.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<size_t>(xcb_get_property_value_length(r)));
  std::free(r);
  return out;
}

std::string Title(xcb_connection_t* c, xcb_window_t w) {
  const std::string t = Text(c, w, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"));
  // Falls back to WM_NAME when _NET_WM_NAME is missing or empty.
  return t.empty() ? Text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : t;
}

pid_t ProcessOf(xcb_connection_t* c, xcb_window_t w) {
  // 0 when the window has no _NET_WM_PID.
  const std::vector<uint32_t> pid = Values32(c, w, Atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
  return pid.empty() ? 0 : static_cast<pid_t>(pid[0]);
}

uint32_t WmState(xcb_connection_t* c, xcb_window_t w) {
  const xcb_atom_t state = Atom(c, "WM_STATE");
  // The property's type is WM_STATE itself. Its first value is the state; 0 means the property is
  // absent.
  const std::vector<uint32_t> v = Values32(c, w, state, state);
  return v.empty() ? 0 : v.front();
}

std::vector<uint32_t> ClientList(xcb_connection_t* c) {
  return Values32(c, Root(c), Atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
}

void CloseBox(xcb_connection_t* c, xcb_window_t w) {
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = w;
  m.type = Atom(c, "WM_PROTOCOLS");
  m.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  m.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the message goes to the client that created the window, just as a
  // window manager's close request would.
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
  xcb_flush(c);
}

// Creates an unmapped window that selects property changes and asks the window manager for its
// frame extents. Once the window manager sets _NET_FRAME_EXTENTS on that window, it has reached
// this request.
bool WindowManagerCaughtUp(xcb_connection_t* c) {
  // The answer's property change on our window wakes the wait.
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, Root(c), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = w;
  m.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  // Client messages to the root reach the window manager only through the substructure masks it
  // selects.
  xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&m));
  xcb_flush(c);
  const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
  const auto deadline = std::chrono::steady_clock::now() + kServerGuard;
  bool answered = false;
  // Checks the property first, then waits for any event before checking again. The loop ends on an
  // answer, a deadline, or a broken connection.
  while (!(answered = !Values32(c, w, extents, XCB_ATOM_CARDINAL).empty()) && NextEvent(c, deadline)) {
  }
  xcb_destroy_window(c, w);
  xcb_flush(c);
  return answered;
}

// True once one queued event is taken and discarded; false on a broken connection or at the
// deadline. poll only waits for the socket, and the loop then reads the event.
bool NextEvent(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      std::free(e);
      return true;
    }
    if (xcb_connection_has_error(c)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}

// Checks the condition every 10 ms, giving up after kServerGuard.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kServerGuard;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace x11test
