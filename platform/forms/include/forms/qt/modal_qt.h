#pragma once
// Internal to the platform: how the runtime's own modal windows run (message boxes, the common
// dialogs, the input box, template dialogs, the property frame, the compressors' dialogs, pop-up
// menus). Every one of them runs through ExecModal, so that an end request (SIGTERM, SIGINT,
// SIGHUP) closes it as its Cancel does before any form is asked to close, and a window that goes
// while one of them is open (its owner unloaded) never takes the dialog with it.
#include <QDialog>
#include <QMenu>
#include <QPoint>

namespace forms_detail {

// Runs the dialog's exec(). While an end request waits, the dialog is not shown and the answer is
// QDialog::Rejected; an end request that arrives while it is open rejects it (as its Cancel, or
// the close box where it has no Cancel); a dialog whose X window another client destroys is
// rejected the same way, with the modal windows opened over it. A window of the program deleted
// while the dialog is open gives the dialog up first (it becomes a window of its own and is
// rejected), so the dialog is deleted only by its owner in the caller (a stack object or a
// pointer of its own).
int ExecModal(QDialog& dialog);

// Owned by `owner` (when there is one) as an application-modal dialog, then
// ExecModal; answers whether it was accepted.
bool RunModalDialog(QDialog& dialog, QWidget* owner);

// A pop-up menu's exec at `at`, closed by an end request like a dialog; nullptr when none was
// chosen (or an end request waits).
QAction* ExecMenu(QMenu& menu, const QPoint& at);

// Lets every modal window of ExecModal/ExecMenu inside `window` (or owned by it) go before the
// window itself is deleted: each becomes a window of its own and is rejected.
void ReleaseModalsOf(QWidget* window);

}  // namespace forms_detail
