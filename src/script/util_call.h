#pragma once
// Util::CallMethod: native code calling a script function by module and function name.
//
//   #include "script/util_call.h"
//   Util::CallMethod("Network", "OnSocket", id, buffer);   // calls Network.OnSocket(id, buffer)
//
// Any argument type the binding layer converts may be passed (numbers, strings, booleans,
// scene objects and components, std::shared_ptr<ByteBuffer>, ...).
// Threading: main thread only, like every call into the scripts.

#include <exception>
#include <string_view>
#include <vector>

#include "base/util.h"
#include "script/bind/lua_ref.h"

namespace Ashframe::script_call {

/// The state of the started script host registered as "LuaManager", or nullptr.
lua_State* HostState();
/// Pushes the function `module`.`func` with stack room for `nargs` arguments; false (the miss
/// logged as "script function not found: module.func") when there is none.
bool PushFunction(lua_State* L, std::string_view module, std::string_view func, int nargs);
/// Makes the call set up above `base` and returns its results (see lua_runtime::FinishCall).
Util::ScriptResults Finish(lua_State* L, int base, int nargs, std::string_view module, std::string_view func);
/// Logs an argument that could not be converted and restores the stack to `base`.
void ArgumentFailed(lua_State* L, int base, std::string_view module, std::string_view func, const char* what);

/// A call being set up: the host's state, the stack top before it (the message handler is at
/// base + 1) and the slot of the function, where the results will start.
struct Prepared {
    lua_State* L = nullptr;
    int base = 0;
    int function = 0;
    ash::bind::StateToken* token = nullptr;
};
/// Finds the started host, makes room for `nargs` arguments and pushes the message handler and
/// the function `module`.`func`. False (the stack as it was) when there is no host, or, logged as
/// PushFunction logs, when the stack is full or there is no such function.
bool Prepare(std::string_view module, std::string_view func, int nargs, Prepared* call);
/// Makes the call set up by Prepare with the `nargs` arguments pushed since; as Finish.
Util::ScriptResults Run(const Prepared& call, int nargs, std::string_view module, std::string_view func);

}  // namespace Ashframe::script_call

namespace Ashframe {

template <class... A>
Util::ScriptResults Util::CallMethod(std::string_view module, std::string_view func, const A&... args) {
    constexpr int kArgs = static_cast<int>(sizeof...(A));
    script_call::Prepared call;
    if (!script_call::Prepare(module, func, kArgs, &call)) return std::nullopt;
    if constexpr (kArgs > 0) {
        try {
            (ash::bind::Push(call.L, args), ...);
        } catch (const std::exception& e) {
            script_call::ArgumentFailed(call.L, call.base, module, func, e.what());
            return std::nullopt;
        }
    }
    return script_call::Run(call, kArgs, module, func);
}

}  // namespace Ashframe
