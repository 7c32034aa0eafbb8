// Script binding of the script host ("LuaManager").
//
//   LuaManager:DoFile("Logic/Boot")            -- through the loader; raises on error
//   local a, b = LuaManager:CallFunction("Mod.fn", 1, "x")
//   LuaManager.encryptBundleName               -- a copy of the list; assign a table to change it
//   LuaManager:Close()                         -- takes effect at the end of the next frame

#include <lua.hpp>

#include "script/bind/bind.h"
#include "script/lua_manager.h"
#include "script/lua_runtime.h"

namespace {

// host:CallFunction(name, ...): ( self name ... -- results ... ). Nothing when the function is
// missing (logged) or raised an error (logged).
int CallFunctionRaw(lua_State* L) {
    size_t len = 0;
    const char* name = luaL_checklstring(L, 2, &len);
    int top = lua_gettop(L);
    std::string fn(name, len);
    if (!Ashframe::lua_runtime::PushGlobalFunction(L, fn)) {
        ash::Log::Warning("script function not found: " + fn);
        return 0;
    }
    for (int i = 3; i <= top; ++i) lua_pushvalue(L, i);
    std::string error;
    if (!Ashframe::lua_runtime::ProtectedCall(L, top - 2, LUA_MULTRET, &error)) {
        if (!error.empty()) ash::Log::Error("script error in " + fn + ": " + error);
        lua_settop(L, top);
        return 0;
    }
    return lua_gettop(L) - top;
}

}  // namespace

ASH_BIND_MODULE(LuaManager) {
    using Ashframe::LuaManager;
    reg.Class<LuaManager, Ashframe::Manager>("Ashframe.LuaManager")
        .Method("InitStart", &LuaManager::InitStart)
        .Method("DoFile", [](LuaManager& m, const std::string& file) { return m.DoFile(file); })
        .RawMethod("CallFunction", &CallFunctionRaw)
        .Method("LuaGC", [](LuaManager& m) { m.LuaGC(); })
        .Method("Close", &LuaManager::CloseLater)
        .StaticField("encryptBundleName", &LuaManager::encryptBundleName);
}
