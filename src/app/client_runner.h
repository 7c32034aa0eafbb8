#pragma once
// Runs the client: sets up the folders, the device and the World, creates "GameManager" with
// `Main` and runs the frame loop until a stop condition or a quit request.

#include "app/client_options.h"
#include "base/run_state.h"

namespace Ashframe {

/// Exit statuses of a run besides 0 (clean) and the scripts' own os.exit status: 1 a --script
/// error or an unwritable --screenshot, 2 a usage error, 3 --timeout reached, 4 the boot failed
/// (the scripts did not start, or the boot flow stopped on an error) in an unattended run.
inline constexpr int kExitScriptError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitTimeout = 3;
inline constexpr int kExitBootFailed = 4;

/// Runs one client session with `options`. Returns the process exit code (0 on a clean run).
/// Main thread; one session at a time.
int RunClient(const ClientOptions& options);

}  // namespace Ashframe
