#pragma once
// What the X11 tests read from and send to an x11test::Desktop's server on a connection of the
// test's own: atoms, window properties, the window manager's client list and close request.
// Waits end at their event and are bounded only as a guard against hangs.
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace x11test {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;
// A connection to the display; check it with xcb_connection_has_error.
Connection Connect(const std::string& display);

xcb_window_t Root(xcb_connection_t* c);
// The atom of the name; 0 when the server does not answer.
xcb_atom_t Atom(xcb_connection_t* c, const char* name);
// A property of 32-bit values (windows, atoms, cardinals); empty when the window has none of
// that type.
std::vector<uint32_t> Values32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type);
// A property of 8-bit text; "" when the window has none of that type.
std::string Text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type);
// The window's title: its _NET_WM_NAME, or its WM_NAME when it has none.
std::string Title(xcb_connection_t* c, xcb_window_t w);
// The process that made the window (_NET_WM_PID); 0 when the window does not say.
pid_t ProcessOf(xcb_connection_t* c, xcb_window_t w);
// The window's WM_STATE; 0 while the window manager has not taken the window (or has let it go).
constexpr uint32_t kNormalState = 1;
constexpr uint32_t kIconicState = 3;
uint32_t WmState(xcb_connection_t* c, xcb_window_t w);
// The top-level windows the window manager lists (_NET_CLIENT_LIST), in the list's order.
std::vector<uint32_t> ClientList(xcb_connection_t* c);

// The window manager's close request, as its close box sends it (WM_DELETE_WINDOW).
void CloseBox(xcb_connection_t* c, xcb_window_t w);
// Returns once the window manager has handled everything that reached it before: it answers a
// frame-extents request (the answer is a property on a window of our own) in its order, and
// takes the connection's events meanwhile. False when it has not answered within the hang guard.
bool WindowManagerCaughtUp(xcb_connection_t* c);

// Waits for the connection's next event (taken and dropped); false when none comes before the
// deadline or the connection breaks.
bool NextEvent(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline);
// Looks every 10 ms until the condition holds, for what no event on the test's connection
// announces (the focus, a window's pixels); false when it still does not after 30 s.
bool WaitUntil(const std::function<bool()>& condition);

}  // namespace x11test
