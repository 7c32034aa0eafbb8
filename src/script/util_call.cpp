#include "script/util_call.h"

#include "base/facade.h"
#include "base/manager_name.h"
#include "script/lua_manager.h"
#include "script/lua_runtime.h"

namespace Ashframe {
namespace script_call {
namespace {

std::string Dotted(std::string_view module, std::string_view func) {
    std::string name;
    name.reserve(module.size() + 1 + func.size());
    name.append(module).append(".").append(func);
    return name;
}

}  // namespace

lua_State* HostState() {
    static const std::string kName = ManagerName::Lua;
    // The registry decides which host is current; the cache only saves the type check.
    // A live object with the same generational id is the same object.
    static ash::ObjectId lastId;
    static LuaManager* lastHost = nullptr;
    Manager* m = AppFacade::Instance().GetManagerByName(kName);
    if (!m) return nullptr;
    if (!(m->Id() == lastId)) {
        lastHost = dynamic_cast<LuaManager*>(m);
        lastId = m->Id();
    }
    return lastHost ? lastHost->state() : nullptr;
}

bool PushFunction(lua_State* L, std::string_view module, std::string_view func, int nargs) {
    if (!lua_checkstack(L, nargs + 8)) {
        ash::Log::Error("script call " + Dotted(module, func) + " failed: the Lua stack is full");
        return false;
    }
    // The usual case, a plain global table holding the function, is read raw without building
    // the dotted name; anything else goes through the general lookup.
    const int top = lua_gettop(L);
    if (module.find('.') == std::string_view::npos) {
        lua_pushlstring(L, module.data(), module.size());
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1)) {
            lua_pushlstring(L, func.data(), func.size());
            lua_rawget(L, -2);
            if (lua_type(L, -1) == LUA_TFUNCTION) {
                lua_remove(L, -2);
                return true;
            }
        }
        lua_settop(L, top);
    }
    std::string name = Dotted(module, func);
    if (lua_runtime::PushGlobalFunction(L, name)) return true;
    ash::Log::Warning("script function not found: " + name);
    return false;
}

Util::ScriptResults Finish(lua_State* L, int base, int nargs, std::string_view module, std::string_view func) {
    std::string error;
    if (!lua_runtime::ProtectedCall(L, nargs, LUA_MULTRET, &error)) {
        if (!error.empty()) ash::Log::Error("script error in " + Dotted(module, func) + ": " + error);
        lua_settop(L, base);
        return std::nullopt;
    }
    return ash::bind::detail::PopResults(L, base + 1);
}

void ArgumentFailed(lua_State* L, int base, std::string_view module, std::string_view func, const char* what) {
    lua_settop(L, base);
    ash::Log::Error("script call " + Dotted(module, func) + " failed: " + what);
}

}  // namespace script_call

Util::ScriptResults Util::CallMethodArgs(std::string_view module, std::string_view func,
                                         const std::vector<ash::bind::DynamicArg>& args) {
    lua_State* L = script_call::HostState();
    if (!L) return std::nullopt;
    const int base = lua_gettop(L);
    const int nargs = static_cast<int>(args.size());
    if (!script_call::PushFunction(L, module, func, nargs)) return std::nullopt;
    try {
        for (const ash::bind::DynamicArg& a : args) a.Push(L);
    } catch (const std::exception& e) {
        script_call::ArgumentFailed(L, base, module, func, e.what());
        return std::nullopt;
    }
    return script_call::Finish(L, base, nargs, module, func);
}

}  // namespace Ashframe
