#pragma once
// Unattended runs: when set (ashclient --auto-confirm), the dialogs that would wait for a person
// (user agreement, update and retry dialogs) answer themselves with "confirm" on their first frame.

namespace Ashframe {

/// True when dialogs must confirm themselves. Main thread.
bool AutoConfirmDialogs();
/// Switches the unattended mode on or off for this process. Main thread.
void SetAutoConfirmDialogs(bool on);

}  // namespace Ashframe
