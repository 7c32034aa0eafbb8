#pragma once
// Runtime support the script host installs in its Lua state: protected calls that know about
// os.exit, calls of global functions by dotted name, and the suspendable functions
// coroutine.start / wait / step / stop that the per-frame looper resumes.

#include <string>
#include <string_view>
#include <vector>

#include "base/util.h"

struct lua_State;

namespace Ashframe::lua_runtime {

/// Installs coroutine.start/wait/step/stop and the host's os.exit into `L`.
void Install(lua_State* L);

/// lua_pcall of the function below the `nargs` arguments on top, with a traceback handler. On an
/// error returns false and, unless the error is an os.exit request, sets `error` to the message
/// with its traceback (an os.exit request leaves `error` empty). The stack is then at the
/// function's slot minus one; on success the results are there.
bool ProtectedCall(lua_State* L, int nargs, int nresults, std::string* error);

/// Pushes the message handler ProtectedCall uses (made once per state): it passes os.exit
/// requests unchanged and gives other errors their traceback.
void PushMessageHandler(lua_State* L);
/// True when the value at `idx` is an os.exit request rather than an error.
bool IsExitRequest(lua_State* L, int idx);

/// Pushes the global function named by the dotted path `name` and returns true; on a miss pushes
/// nothing and returns false (not logged). Plain tables are read raw; anything with metamethods
/// (a strict _G, class tables) is read through a protected lookup, so it never raises.
bool PushGlobalFunction(lua_State* L, std::string_view name);

/// Runs the call of the function at `base + 1` with the `nargs` arguments above it and returns
/// every result; nullopt when it raised an error (logged as "script error in <what>: ..." with
/// the traceback; an os.exit request is not logged). Leaves the stack at `base`.
Util::ScriptResults FinishCall(lua_State* L, int base, int nargs, std::string_view what);

/// Calls the global function `name` (dotted) with `args`: nullopt when it is missing (logged as
/// a warning "script function not found: <name>") or raised an error (logged with traceback).
Util::ScriptResults CallGlobal(lua_State* L, std::string_view name, const std::vector<ash::bind::DynamicArg>& args);

/// The script-side CallMethod forms: calls the global function `name` (dotted) with the stack
/// values from `firstArg` to the top, in the calling state, and pushes a table of its results, or
/// nil when the function is missing (warning) or raised an error (logged with traceback).
/// Returns 1 (the number of values pushed), so a lua_CFunction can return it directly.
int CallByNamePushResults(lua_State* L, const std::string& name, int firstArg);

/// Calls the global function `name` with the numbers in `args` if it exists; a missing function
/// is skipped silently; errors are logged. For the looper's per-frame calls.
void CallIfDefined(lua_State* L, const char* name, const double* args, int nargs);

/// Resumes the coroutines whose wait or step count is over (the looper calls it once a frame
/// with the frame's serial number and scaled delta time).
void TickCoroutines(lua_State* L, double frame, double deltaTime);

/// True when `L`'s scripts asked to exit with os.exit; `status` receives the status.
bool ExitRequested(lua_State* L, int* status);

}  // namespace Ashframe::lua_runtime
