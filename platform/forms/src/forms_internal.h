#pragma once
// Shared pieces of the forms runtime's sources.
#include <QCursor>
#include <QMargins>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "core/hresult.h"
#include "forms/qt/hwnd_qt.h"

class Form;
class QWidget;
class QColor;

namespace forms_detail {
// The loaded forms in load order (the Forms collection).
std::vector<Form*>& LoadedForms();
int LoadedFormCount();
// The form whose window is the given top-level widget, nullptr for other widgets.
Form* FormOfWindow(QWidget* window);
// The cursor of a mouse pointer code (vbDefault: no cursor of its own).
QCursor CursorOf(int16_t pointer);
// The colour an OLE colour stands for (system colours with the top bit set are translated).
QColor ColorFromOle(OLE_COLOR c);
OLE_COLOR OleFromColor(const QColor& c);
// Unloads a form as a close request of the given unload mode does (QueryUnload, then Unload);
// answers false when a handler cancelled.
bool UnloadForm(Form& form, int16_t unloadMode);
// The user's close of a form's window (its close box, Alt+F4, the window taken away by the
// display): QueryUnload and Unload with the control-menu mode, as a handler Qt called.
void CloseByUser(Form& form);
// Whether RunMessageLoop runs: it ends by itself once no form is loaded.
bool MessageLoopRuns();
// Whether a form is inside its own unload (QueryUnload or Unload runs).
bool IsUnloading(Form& form);
// A DoEvents turn running inside the running code, for as long as it lives. WaitDepth counts
// them with Qt's nested event loops (modal shows, boxes, dialogs): an Unload met deeper than the
// innermost handler started ran while that handler waited, and is not its own (see form.cpp).
struct EventTurn {
  EventTurn();
  ~EventTurn();
  EventTurn(const EventTurn&) = delete;
  EventTurn& operator=(const EventTurn&) = delete;
};
int WaitDepth();
// End requests (end_requests.cpp). A termination request waits while a modal window of the
// runtime is open or the form it stops at is busy unloading itself; EndRequestWaits tells so.
bool EndRequestWaits();
// Serves a waiting termination request from the event loop (nothing when none waits).
void ServeEndRequestSoon();
// Serves a waiting termination request at once when the message loop does not run yet (a modal
// start window's show returns: the program ends there rather than going on with its start).
void ServeEndRequestBeforeLoop();
// The end signals are taken as the program starts (before main). At each point of the start where
// the program may end (the application object made, a form loaded or about to show, a modal
// window about to show) a request that came meanwhile is served there: the forms loaded so far close with vbAppTaskManager and the program ends (End, status 0)
// before its first window shows. StartIsOver marks a window shown or the loop running: from then
// on the window thread's event loop serves the requests.
void EndIfRequestedDuringStart();
void StartIsOver();
// Once the application object is made and before the first message box: a refused settings
// folder (core's SettingsFolderRefusal) is said in a box, before anything else the program shows,
// and the program ends with status 1.
void EndIfSettingsFolderRefused();
// The modal windows open (modal.cpp): those of ExecModal and ExecMenu and the forms shown
// modally (RunModalShow runs a form's modal loop in the list). OpenModalCount counts them all;
// CloseModalsForEndRequest closes the runtime's own as their Cancel does. ModalsHoldEndRequest
// answers whether a waiting end request must wait for a modal window's return: one of the
// runtime's is innermost, or the innermost form's show ends now that it was closed as its Cancel
// does (CancelModalShow, once: its Cancel button clicked as Esc clicks it, else its close box;
// it answers whether the form still shows). A form that kept its show lets the forms be asked at
// once; EndKeptModalShow hides it if it still shows after them, which ends its show.
int OpenModalCount();
void CloseModalsForEndRequest();
bool ModalsHoldEndRequest();
void EndKeptModalShow();
bool CancelModalShow(Form& form);
bool ShowsModally(Form& form);
void RunModalShow(QWidget& window, const std::function<void()>& exec);
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }
// The program's first non-modal Show takes the show style the program was started with
// (StartupWindowStyle): answers whether it showed the window that way.
bool ShowFirstWindow(QWidget* window);
// The form's own code sets its size (Width, Height, Size, Move) to this many pixels: a form
// whose window is a control's surface in a container's site asks the container to take that
// size, and answers true when the container did; otherwise the form sizes its window itself.
void SetSizeByContainer(Form& form, std::function<bool(int width, int height)> ask);
// The frame the window manager puts around a top-level window of this one's kind (its window
// flags), as it answers a frame-extents request for a window of the program's own made with the
// same flags and never shown (asked once per kind, the answer and a miss kept; the answer is
// waited for as the property's change notification, within a bound against a hang);
// none without such a manager or an answer.
QMargins AnnouncedFrameExtents(QWidget* window);
}  // namespace forms_detail
