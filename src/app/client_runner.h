#pragma once
// Runs the client: sets up the folders, the device and the World, creates "GameManager" with
// `Main` and runs the frame loop until a stop condition or a quit request.

#include "app/client_options.h"
#include "base/run_state.h"

namespace Ashframe {

/// Runs one client session with `options`. Returns the process exit code (0 on a clean run).
/// Main thread; one session at a time.
int RunClient(const ClientOptions& options);

}  // namespace Ashframe
