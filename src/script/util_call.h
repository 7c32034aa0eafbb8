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

}  // namespace Ashframe::script_call

namespace Ashframe {

template <class... A>
Util::ScriptResults Util::CallMethod(std::string_view module, std::string_view func, const A&... args) {
    lua_State* L = script_call::HostState();
    if (!L) return std::nullopt;
    const int base = lua_gettop(L);
    if (!script_call::PushFunction(L, module, func, static_cast<int>(sizeof...(A)))) return std::nullopt;
    try {
        (ash::bind::Push(L, args), ...);
    } catch (const std::exception& e) {
        script_call::ArgumentFailed(L, base, module, func, e.what());
        return std::nullopt;
    }
    return script_call::Finish(L, base, static_cast<int>(sizeof...(A)), module, func);
}

}  // namespace Ashframe
