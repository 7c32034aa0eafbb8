#include "script/util_call.h"

#include <lua.hpp>

#include <cstdint>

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

namespace {

// The host registered as "LuaManager". The lookup is kept while the registry's generation stays
// the same: until then the name means the same manager, and the handle reads as absent once it
// is destroyed, as the registry's own entry does.
LuaManager* Host() {
    static uint64_t generation = 0;
    static ash::Handle<LuaManager> host;
    const uint64_t now = AppFacade::RegistryGeneration();
    if (now != generation) {
        static const std::string kName = ManagerName::Lua;
        Manager* m = AppFacade::Instance().GetManagerByName(kName);
        host = m ? dynamic_cast<LuaManager*>(m) : nullptr;
        generation = AppFacade::RegistryGeneration();  // the lookup may have created the facade
    }
    return host.Get();
}

// The cache slot of a call site: names are mostly literals, so their addresses tell sites apart;
// the slot still compares the text.
size_t SlotOf(std::string_view module, std::string_view func) {
    auto a = reinterpret_cast<uintptr_t>(module.data());
    auto b = reinterpret_cast<uintptr_t>(func.data());
    return ((a >> 3) ^ (b >> 3) ^ (b >> 9)) % ScriptCallCache::kSlots;
}

void Unref(lua_State* L, int& ref) {
    if (ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

const ScriptCallCache::Names& NamesFor(lua_State* L, ScriptCallCache& cache, std::string_view module,
                                       std::string_view func) {
    ScriptCallCache::Names& n = cache.names[SlotOf(module, func)];
    if (n.moduleRef != LUA_NOREF && n.module == module && n.func == func) return n;
    Unref(L, n.moduleRef);
    Unref(L, n.funcRef);
    n.module.assign(module);
    n.func.assign(func);
    lua_pushlstring(L, module.data(), module.size());
    n.moduleRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlstring(L, func.data(), func.size());
    n.funcRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return n;
}

}  // namespace

lua_State* HostState() {
    LuaManager* host = Host();
    return host ? host->state() : nullptr;
}

bool Prepare(std::string_view module, std::string_view func, int nargs, Prepared* call) {
    LuaManager* host = Host();
    lua_State* L = host ? host->state() : nullptr;
    if (!L) return false;
    if (!lua_checkstack(L, nargs + 8)) {
        ash::Log::Error("script call " + Dotted(module, func) + " failed: the Lua stack is full");
        return false;
    }
    ScriptCallCache& cache = host->callCache();
    const int base = lua_gettop(L);
    if (cache.handlerRef == LUA_NOREF) {
        lua_runtime::PushMessageHandler(L);
        cache.handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache.handlerRef);
    // The usual case, a plain global table holding the function, is read raw with the names
    // the cache keeps; anything else goes through the general lookup.
    if (module.find('.') == std::string_view::npos) {
        const ScriptCallCache::Names& names = NamesFor(L, cache, module, func);
        lua_rawgeti(L, LUA_REGISTRYINDEX, names.moduleRef);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, names.funcRef);
            lua_rawget(L, -2);
            if (lua_type(L, -1) == LUA_TFUNCTION) {
                lua_replace(L, -2);
                call->L = L;
                call->base = base;
                return true;
            }
        }
        lua_settop(L, base + 1);
    }
    std::string name = Dotted(module, func);
    if (lua_runtime::PushGlobalFunction(L, name)) {
        call->L = L;
        call->base = base;
        return true;
    }
    lua_settop(L, base);
    ash::Log::Warning("script function not found: " + name);
    return false;
}

Util::ScriptResults Run(const Prepared& call, int nargs, std::string_view module, std::string_view func) {
    lua_State* L = call.L;
    const int handler = call.base + 1;
    if (lua_pcall(L, nargs, LUA_MULTRET, handler) != 0) {
        if (!lua_runtime::IsExitRequest(L, -1)) {
            const char* m = lua_tostring(L, -1);
            ash::Log::Error("script error in " + Dotted(module, func) + ": " + (m ? m : "(no error message)"));
        }
        lua_settop(L, call.base);
        return std::nullopt;
    }
    if (lua_gettop(L) == handler) {
        lua_settop(L, call.base);
        return Util::ScriptResults(std::in_place);
    }
    Util::ScriptResults results = ash::bind::detail::PopResults(L, handler + 1);
    lua_settop(L, call.base);
    return results;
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
    const int nargs = static_cast<int>(args.size());
    script_call::Prepared call;
    if (!script_call::Prepare(module, func, nargs, &call)) return std::nullopt;
    try {
        for (const ash::bind::DynamicArg& a : args) a.Push(call.L);
    } catch (const std::exception& e) {
        script_call::ArgumentFailed(call.L, call.base, module, func, e.what());
        return std::nullopt;
    }
    return script_call::Run(call, nargs, module, func);
}

}  // namespace Ashframe
