#include "script/util_call.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>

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

// Equal texts; names are short, so up to 16 bytes are compared as two overlapping words.
inline bool SameText(const std::string& kept, std::string_view s) {
    const size_t n = s.size();
    if (kept.size() != n) return false;
    const char* a = kept.data();
    const char* b = s.data();
    if (n >= 8 && n <= 16) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
        uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(a, b, n) == 0;
}

void Unref(lua_State* L, int& ref) {
    if (ref != LUA_NOREF) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

// Fills `n` with the interned names of a plain `module` (no dots) and `func`.
const ScriptCallCache::Names& Fill(lua_State* L, ScriptCallCache::Names& n, std::string_view module,
                                   std::string_view func) {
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

// Pushes the module table of `names` and its function: the usual case, a plain global table
// holding the function, read raw. False (the stack as it was) for anything else.
inline bool PushPlain(lua_State* L, const ScriptCallCache::Names& names) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, names.moduleRef);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, names.funcRef);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TFUNCTION) return true;
        lua_pop(L, 2);
        return false;
    }
    lua_pop(L, 1);
    return false;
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
        cache.token = ash::bind::State::Get(L).Token();
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache.handlerRef);
    call->L = L;
    call->base = base;
    call->token = cache.token;
    // A call site seen before finds its names in its slot (only plain module names are kept
    // there). The module table stays on the stack below the function: the call does not need it
    // removed, and the stack goes back to `base` afterwards.
    ScriptCallCache::Names& slot = cache.names[SlotOf(module, func)];
    const bool known = slot.moduleRef != LUA_NOREF && SameText(slot.module, module) && SameText(slot.func, func);
    if (known || module.find('.') == std::string_view::npos) {
        if (PushPlain(L, known ? slot : Fill(L, slot, module, func))) {
            call->function = base + 3;
            return true;
        }
    }
    std::string name = Dotted(module, func);
    if (lua_runtime::PushGlobalFunction(L, name)) {
        call->function = base + 2;
        return true;
    }
    lua_settop(L, base);
    ash::Log::Warning("script function not found: " + name);
    return false;
}

Util::ScriptResults Run(const Prepared& call, int nargs, std::string_view module, std::string_view func) {
    lua_State* L = call.L;
    if (lua_pcall(L, nargs, LUA_MULTRET, call.base + 1) != 0) {
        if (!lua_runtime::IsExitRequest(L, -1)) {
            const char* m = lua_tostring(L, -1);
            ash::Log::Error("script error in " + Dotted(module, func) + ": " + (m ? m : "(no error message)"));
        }
        lua_settop(L, call.base);
        return std::nullopt;
    }
    Util::ScriptResults results(std::in_place);
    if (lua_gettop(L) >= call.function) ash::bind::detail::PopValues(L, call.function, *results, call.token);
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
    Util::ScriptResults results(std::in_place);
    ash::bind::detail::PopValues(L, base + 1, *results);
    return results;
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
