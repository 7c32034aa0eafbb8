#pragma once
// Runs the client: sets up the folders, the device and the World, creates "GameManager" with
// `Main` and runs the frame loop until a stop condition or a quit request.

#include "app/client_options.h"

namespace Ashframe {

/// Runs one client session with `options`. Returns the process exit code (0 on a clean run).
/// Main thread; one session at a time.
int RunClient(const ClientOptions& options);

/// Asks a running session to quit at the end of the current frame (safe from a signal handler).
void RequestClientQuit();
/// True while a --script run holds the boot flow back: whatever starts the boot flow on its own
/// (the panel manager's first frame) checks this first. Main thread.
bool BootFlowHeldBack();

/// Asks a running session to quit at the end of the current frame and exit with `status`
/// (scripts' os.exit).
void RequestClientExit(int status);

}  // namespace Ashframe
