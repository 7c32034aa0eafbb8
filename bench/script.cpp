// The script bridge's two crossing costs, each against the bare Lua C API doing the same work:
//
//   BoundMethod / HandWrittenMethod   a native method called from a Lua loop through the binding
//                                     layer, against a hand-written lua_CFunction
//   BoundMethodLookedUp               the bound method fetched once before the loop: the call
//                                     without the method lookup through the instances' __index
//   FfiFunction                       the same native work as a plain C function called through
//                                     LuaJIT's FFI from the same loop (what a pure native such as
//                                     a math or byte-buffer read would cost that way)
//   CallMethod / BareGlobalCall       Util::CallMethod("Bench", "Tick", n) from C++, against
//                                     lua_getglobal + lua_getfield + lua_pcall; the function
//                                     returns nothing, as the per-event calls do
//   CallMethodResult / BareGlobalCallResult   the same with one result, which CallMethod hands
//                                     back as a reference the caller owns
//   RegistryRefCall(Result)           the anchors for CallMethod: the same function held by a
//                                     registry reference, pushed with lua_rawgeti and called
//                                     with a bare lua_pcall (no message handler)
//   RegistryRefCallHandler(Result)    the same with the traceback handler CallMethod uses, held
//                                     by a second registry reference and pushed below the
//                                     function: what a careful hand-written caller does
//   ByNameFloor                       the least the C API does for a call by name that sees
//                                     reassignments: the handler, both names by registry
//                                     reference, two raw reads with their type checks, the call
//
// Read each pair's "ns/call" counters side by side: their quotient is the bridge's overhead.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <string_view>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "script/bind/bind.h"
#include "script/lua_manager.h"
#include "script/lua_runtime.h"
#include "script/util_call.h"

namespace {

constexpr int kCalls = 10000;

struct Accumulator {
    int64_t total = 0;
    int64_t Add(int32_t v) { return total += v; }
};

ASH_BIND_MODULE(BenchAccumulator) {
    reg.Class<Accumulator>("BenchAccumulator").Constructor<>().Method("Add", &Accumulator::Add);
}

const char kMeta[] = "HandAccumulator";

// The same method written by hand: self check, integer argument, result.
int HandAdd(lua_State* L) {
    auto* a = static_cast<Accumulator*>(luaL_checkudata(L, 1, kMeta));
    lua_Integer v = luaL_checkinteger(L, 2);
    lua_pushnumber(L, static_cast<lua_Number>(a->Add(static_cast<int32_t>(v))));
    return 1;
}

int HandNew(lua_State* L) {
    new (lua_newuserdata(L, sizeof(Accumulator))) Accumulator();
    luaL_getmetatable(L, kMeta);
    lua_setmetatable(L, -2);
    return 1;
}

// The same method as a plain C function, for a call through LuaJIT's FFI.
extern "C" int64_t BenchAccumulatorAdd(Accumulator* a, int32_t v) { return a->Add(v); }

// A started host on "GameManager", as the client has it.
struct Host {
    Host() {
        ash::Log::SetStderrEnabled(false);
        world = std::make_unique<ash::World>();
        Ashframe::AppFacade::Reset();
        ash::SceneObject::Create("GameManager");
        host = Ashframe::AppFacade::Instance().AddManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
        L = host->state();
        luaL_newmetatable(L, kMeta);
        lua_pushvalue(L, -1);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &HandAdd);
        lua_setfield(L, -2, "Add");
        lua_pop(L, 1);
        lua_pushcfunction(L, &HandNew);
        lua_setglobal(L, "HandNew");
        lua_pushlightuserdata(L, reinterpret_cast<void*>(&BenchAccumulatorAdd));
        lua_setglobal(L, "FfiAdd");
        lua_pushlightuserdata(L, &ffiObject);
        lua_setglobal(L, "FfiObject");
        host->DoString("Bench = {n = 0}\nfunction Bench.Add(v) Bench.n = Bench.n + v return Bench.n end\n"
                       "function Bench.Tick(v) Bench.n = Bench.n + v end\n"
                       "function RunBound(n) local a = BenchAccumulator.New() for i = 1, n do a:Add(i) end return a end\n"
                       "function RunBoundLookedUp(n) local a = BenchAccumulator.New() local add = a.Add for i = 1, n do add(a, i) end return a end\n"
                       "function RunHand(n) local a = HandNew() for i = 1, n do a:Add(i) end return a end\n"
                       "local ffi = require('ffi')\n"
                       "local add = ffi.cast('int64_t (*)(void *, int32_t)', FfiAdd)\n"
                       "local obj = ffi.cast('void *', FfiObject)\n"
                       "function RunFfi(n) local a = obj for i = 1, n do add(a, i) end return a end",
                       "=bench");
    }
    ~Host() {
        Ashframe::AppFacade::Reset();
        world.reset();
    }
    std::unique_ptr<ash::World> world;
    Accumulator ffiObject;
    Ashframe::LuaManager* host = nullptr;
    lua_State* L = nullptr;
};

Host& TheHost() {
    static Host h;
    return h;
}

void RunLoop(benchmark::State& state, const char* fn) {
    lua_State* L = TheHost().L;
    for (auto _ : state) {
        lua_getglobal(L, fn);
        lua_pushinteger(L, kCalls);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
    }
    state.counters["ns/call"] = benchmark::Counter(double(state.iterations()) * kCalls,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BoundMethod(benchmark::State& state) { RunLoop(state, "RunBound"); }
// The bound method looked up once: the call alone, without the instances' __index.
void BM_BoundMethodLookedUp(benchmark::State& state) { RunLoop(state, "RunBoundLookedUp"); }
void BM_HandWrittenMethod(benchmark::State& state) { RunLoop(state, "RunHand"); }
void BM_FfiFunction(benchmark::State& state) { RunLoop(state, "RunFfi"); }

// The names are known to the compiler, as at the client's call sites (literals).
void CallMethodLoop(benchmark::State& state, std::string_view func) {
    TheHost();
    int32_t v = 0;
    for (auto _ : state) {
        Ashframe::Util::ScriptResults r = Ashframe::Util::CallMethod("Bench", func, ++v & 0xff);
        benchmark::DoNotOptimize(r);
    }
    state.counters["ns/call"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BareLoop(benchmark::State& state, const char* func) {
    lua_State* L = TheHost().L;
    int32_t v = 0;
    for (auto _ : state) {
        lua_getglobal(L, "Bench");
        lua_getfield(L, -1, func);
        lua_pushinteger(L, ++v & 0xff);
        if (lua_pcall(L, 1, LUA_MULTRET, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_settop(L, 0);
    }
    state.counters["ns/call"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The function by registry reference: ( -- ) for Tick, one number read back for Add. With
// `handler`, the host's traceback handler (also by reference) goes below the function.
void RegistryRefLoop(benchmark::State& state, const char* func, int nresults, bool handler) {
    lua_State* L = TheHost().L;
    lua_getglobal(L, "Bench");
    lua_getfield(L, -1, func);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    Ashframe::lua_runtime::PushMessageHandler(L);
    const int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    const int top = lua_gettop(L);
    int32_t v = 0;
    for (auto _ : state) {
        if (handler) lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, ++v & 0xff);
        if (lua_pcall(L, 1, nresults, handler ? top + 1 : 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        if (nresults) benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_settop(L, top);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    luaL_unref(L, LUA_REGISTRYINDEX, handlerRef);
    state.counters["ns/call"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ByNameFloor(benchmark::State& state) {
    lua_State* L = TheHost().L;
    Ashframe::lua_runtime::PushMessageHandler(L);
    const int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushliteral(L, "Bench");
    const int moduleRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushliteral(L, "Tick");
    const int funcRef = luaL_ref(L, LUA_REGISTRYINDEX);
    const int top = lua_gettop(L);
    int32_t v = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, moduleRef);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_type(L, -1) != LUA_TTABLE) break;
        lua_rawgeti(L, LUA_REGISTRYINDEX, funcRef);
        lua_rawget(L, -2);
        if (lua_type(L, -1) != LUA_TFUNCTION) break;
        lua_pushinteger(L, ++v & 0xff);
        if (lua_pcall(L, 1, 0, top + 1) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_settop(L, top);
    }
    lua_settop(L, top);
    for (int ref : {handlerRef, moduleRef, funcRef}) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.counters["ns/call"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RegistryRefCall(benchmark::State& state) { RegistryRefLoop(state, "Tick", 0, false); }
void BM_RegistryRefCallResult(benchmark::State& state) { RegistryRefLoop(state, "Add", 1, false); }
void BM_RegistryRefCallHandler(benchmark::State& state) { RegistryRefLoop(state, "Tick", 0, true); }
void BM_RegistryRefCallHandlerResult(benchmark::State& state) { RegistryRefLoop(state, "Add", 1, true); }

void BM_CallMethod(benchmark::State& state) { CallMethodLoop(state, "Tick"); }
void BM_BareGlobalCall(benchmark::State& state) { BareLoop(state, "Tick"); }
void BM_CallMethodResult(benchmark::State& state) { CallMethodLoop(state, "Add"); }
void BM_BareGlobalCallResult(benchmark::State& state) { BareLoop(state, "Add"); }

}  // namespace

BENCHMARK(BM_BoundMethod);
BENCHMARK(BM_BoundMethodLookedUp);
BENCHMARK(BM_HandWrittenMethod);
BENCHMARK(BM_FfiFunction);
BENCHMARK(BM_CallMethod);
BENCHMARK(BM_BareGlobalCall);
BENCHMARK(BM_CallMethodResult);
BENCHMARK(BM_BareGlobalCallResult);
BENCHMARK(BM_RegistryRefCall);
BENCHMARK(BM_RegistryRefCallResult);
BENCHMARK(BM_RegistryRefCallHandler);
BENCHMARK(BM_RegistryRefCallHandlerResult);
BENCHMARK(BM_ByNameFloor);
