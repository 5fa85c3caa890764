#pragma once
// Requests to end the program that come from the desktop rather than from one window. Each asks
// the loaded forms, in the order of the Forms collection, to close with its unload mode:
//   vbAppWindows (2)     the desktop session ends (the session manager's quit request);
//   vbAppTaskManager (3) a termination request (SIGTERM, SIGINT or SIGHUP), handled on the window
//                        thread; forms close then without asking anything (a running job is
//                        stopped and its unfinished file removed), and when every form has
//                        unloaded the program ends (End), also from inside a loop of its own.
// A form's QueryUnload or Unload that cancels stops the round: the forms after it stay loaded
// (and the session manager is told the quit was cancelled). The close box gives
// vbFormControlMenu (0), Unload from code vbFormCode (1).
// A termination request first closes every modal window the runtime has open (message boxes,
// the input box, the common and template dialogs, the property frame, pop-up menus) as their
// Cancel does, and every form shown modally, innermost first, as its Cancel does (its Cancel
// button clicked as Esc clicks it, else its close box); the forms are asked once the last of them
// has returned to its caller (at once when a form's Cancel keeps it shown; one still shown after
// them is hidden, which ends its show), and modal windows of the runtime asked for meanwhile
// answer Cancel without showing. A request whose round stops at a
// form busy with its own unload (its QueryUnload asks a question) is kept and served again when
// that unload is over. The signals are taken as a program of the suite starts (before main; held
// from its first code until then); a request that comes before the first window ends the
// program at the next point of its start where it can end (the forms loaded so far close first),
// status 0. The session manager's request is taken once the application object is made (the
// first form, box or dialog); InstallEndRequests makes it earlier. A second signal while the
// first is still waiting for the window thread ends the process at once.
#include <cstdint>

// Runs one such round; answers whether every form unloaded.
bool AskFormsToClose(int16_t unloadMode);

// Whether a termination request's round is closing the forms: a form that another form's close
// unloads by code in that round ends without asking anything as well.
bool TerminationRequested();

// Takes SIGTERM, SIGINT and SIGHUP (from the start already), and the session manager's quit
// request, onto the window thread as above (makes the application object). Installed once; later
// calls do nothing.
void InstallEndRequests();
