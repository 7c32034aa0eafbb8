/*
 * Gives the script host its guarded calls from C++ into Lua. Each call path ends in ProtectedCall,
 * which puts a message handler under the function and cleans the stack up after an error. An
 * os.exit travels as an error whose value is one particular table kept in the registry, so handler
 * and callers can tell it from a real failure and log nothing. Install must run first on a state:
 * it creates that table, replaces os.exit and stores the coroutine tick function that
 * TickCoroutines later fetches. What is kept per state lives in the registry under the addresses
 * of four static chars.
 */
#include "script/lua_runtime.h"

#include <lua.hpp>

#include <cstdlib>

#include "base/run_state.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "script/bind/lua_ref.h"

namespace Ashframe::lua_runtime {
namespace {

// Registry keys (addresses are unique per process).
char kExitSentinel;
// Holds a number once a script has called os.exit, and nothing before that; ExitRequested relies
// on the difference.
char kExitStatus;
// The function returned by the coroutine source; absent when that source failed to load, and
// TickCoroutines then does nothing.
char kTick;
char kTracebackFn;

// Compares by identity with the table Install stored, so a script's own table never matches,
// whatever its contents or metatable. On a state without Install the registry gives nil and the
// answer is false.
bool IsExitSentinel(lua_State* L, int idx) {
    if (!lua_istable(L, idx)) return false;
    // A relative index such as -1 would point at the key pushed next, so it is made absolute
    // first.
    idx = ash::bind::AbsIndex(L, idx);
    lua_pushlightuserdata(L, &kExitSentinel);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool same = lua_rawequal(L, idx, -1) != 0;
    lua_pop(L, 1);
    return same;
}

// Message handler: os.exit requests pass unchanged; other errors get their traceback.
int Traceback(lua_State* L) {
    // Turning the request into text would lose the table's identity, and ProtectedCall would then
    // report it as an error.
    if (IsExitSentinel(L, 1)) return 1;
    // Yields text for strings and numbers only; tables, nil, booleans and the like give null and
    // go through __tostring or the type name.
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) msg = lua_tostring(L, -1);
        else msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Level 1 leaves this handler itself out of the traceback.
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// Pushes the message handler, made once per state: a new C closure per call would be garbage.
void PushTraceback(lua_State* L) {
    lua_pushlightuserdata(L, &kTracebackFn);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TFUNCTION) return;
    lua_pop(L, 1);
    lua_pushcfunction(L, &Traceback);
    lua_pushlightuserdata(L, &kTracebackFn);
    // The copy is consumed by the rawset together with the key, which leaves the closure itself on
    // top for the caller.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// os.exit([status]): ends the client run at the end of this frame. true or nothing is success,
// false failure, a number that status. Raises an error that only unwinds the script (pcall in
// scripts sees it as an error "os.exit") so that nothing after the call runs.
int OsExit(lua_State* L) {
    // A call without an argument, or with nil, keeps this value.
    int status = EXIT_SUCCESS;
    if (lua_type(L, 1) == LUA_TBOOLEAN) status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else if (!lua_isnoneornil(L, 1)) status = static_cast<int>(luaL_checkinteger(L, 1));
    // The status is recorded before the error is raised, so the exit still happens when a script's
    // pcall swallows that error. A wrong argument type raises in luaL_checkinteger above, before
    // anything is recorded.
    lua_pushlightuserdata(L, &kExitStatus);
    lua_pushinteger(L, status);
    lua_rawset(L, LUA_REGISTRYINDEX);
    RequestClientExit(status);
    if (ash::World* w = ash::World::Current()) w->RequestQuit();
    lua_pushlightuserdata(L, &kExitSentinel);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return lua_error(L);
}

// report(co, err): logs a coroutine's error with the coroutine's traceback.
int ReportCoroutineError(lua_State* L) {
    // A coroutine that called os.exit ends here silently; the request is already recorded.
    if (IsExitSentinel(L, 2)) return 0;
    lua_State* co = lua_tothread(L, 1);
    const char* msg = lua_tostring(L, 2);
    std::string text = msg ? msg : "(error object is not a string)";
    if (co) {
        // Level 0, because the traceback is of another thread's stack, where no handler frame
        // needs skipping. A failed coroutine keeps its stack, so the place of the error can still
        // be read.
        luaL_traceback(L, co, text.c_str(), 0);
        text = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    ash::Log::Error("script error in coroutine: " + text);
    return 0;
}

// Gives the coroutine source the number it stores as an entry's start, which the tick compares
// with the frame passed to TickCoroutines; both must count the same frames.
int FrameCount(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(ash::Time::frameCount()));
    return 1;
}

// The suspendable functions. A waiting coroutine is resumed by the looper's tick, from the frame
// after the one in which it began to wait: step(n) after n frames, wait(s) once s seconds of game
// time have passed. Resumes happen in the order the waits began.
const char kCoroutineSource[] = R"lua(
local report, frameCount = ...
local create, resume, yield, running, status = coroutine.create, coroutine.resume, coroutine.yield, coroutine.running, coroutine.status
local pending = {}      -- entries in the order they were added
local byCo = setmetatable({}, {__mode = "k"})
local stopped = setmetatable({}, {__mode = "k"})

local function run(co, ...)
    local ok, err = resume(co, ...)
    if not ok then report(co, err) end
end

local function park(co, entry)
    if co == nil then error("this must be called inside a coroutine", 3) end
    entry.co = co
    entry.since = frameCount()
    byCo[co] = entry
    pending[#pending + 1] = entry
end

function coroutine.start(f, ...)
    local co = create(f)
    if running() == nil then
        run(co, ...)
    else
        -- Started from inside a coroutine: run it on the next frame, like the caller's own steps.
        local args = {n = select("#", ...), ...}
        park(co, {frames = 0, args = args})
    end
    return co
end

function coroutine.wait(t, co, ...)
    local args = {n = select("#", ...), ...}
    co = co or running()
    park(co, {time = tonumber(t) or 0, args = args})
    if co == running() then return yield() end
end

function coroutine.step(t, co, ...)
    local args = {n = select("#", ...), ...}
    co = co or running()
    park(co, {frames = math.max((tonumber(t) or 1) - 1, 0), args = args})
    if co == running() then return yield() end
end

function coroutine.stop(co)
    if co == nil then return end
    stopped[co] = true
    local e = byCo[co]
    if e then e.dead = true; byCo[co] = nil end
end

return function(frame, dt)
    local list = pending
    if #list == 0 then return end
    pending = {}
    for i = 1, #list do
        local e = list[i]
        if not e.dead then
            local due
            if e.since >= frame then
                due = false
            elseif e.time then
                e.time = e.time - dt
                due = e.time <= 1e-9
            else
                due = e.frames <= 0
                e.frames = e.frames - 1
            end
            if due then
                byCo[e.co] = nil
                if not stopped[e.co] and status(e.co) == "suspended" then
                    local a = e.args
                    run(e.co, unpack(a, 1, a.n))
                end
            else
                pending[#pending + 1] = e
            end
        end
    end
end
)lua";

}  // namespace

// Leaves the stack as it found it on every path. If the coroutine source fails, os.exit is already
// in place and stays, but no tick function is stored.
void Install(lua_State* L) {
    int top = lua_gettop(L);
    lua_pushlightuserdata(L, &kExitSentinel);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "os.exit");
    lua_pushcclosure(L, [](lua_State* S) -> int {
        lua_pushvalue(S, lua_upvalueindex(1));
        return 1;
    }, 1);
    // Makes tostring() of the caught value give "os.exit" when a script's pcall receives it.
    lua_setfield(L, -2, "__tostring");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_getglobal(L, "os");
    lua_pushcfunction(L, &OsExit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);

    // The size leaves out the literal's closing zero byte. The "=" makes Lua show the chunk name
    // as written in messages.
    if (luaL_loadbuffer(L, kCoroutineSource, sizeof kCoroutineSource - 1, "=coroutine support") != 0) {
        ash::Log::Error(std::string("coroutine support does not compile: ") + lua_tostring(L, -1));
        lua_settop(L, top);
        return;
    }
    // These two become the chunk's "..." values, report and frameCount, in this order; its single
    // result is the tick function.
    lua_pushcfunction(L, &ReportCoroutineError);
    lua_pushcfunction(L, &FrameCount);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        ash::Log::Error(std::string("coroutine support failed: ") + lua_tostring(L, -1));
        lua_settop(L, top);
        return;
    }
    lua_pushlightuserdata(L, &kTick);
    // rawset wants the key below the value, and the function was on the stack first.
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_settop(L, top);
}

void PushMessageHandler(lua_State* L) { PushTraceback(L); }

bool IsExitRequest(lua_State* L, int idx) { return IsExitSentinel(L, idx); }

// With 5 values on the stack and nargs 2, the function is at 3. The handler takes slot 3 and moves
// the function to 4; on failure the stack is cut to 2, on success removing the handler brings the
// results down to start at 3.
bool ProtectedCall(lua_State* L, int nargs, int nresults, std::string* error) {
    int fn = lua_gettop(L) - nargs;
    PushTraceback(L);
    lua_insert(L, fn);
    int status = lua_pcall(L, nargs, nresults, fn);
    if (status != 0) {
        if (error) {
            // False with an empty text is how callers recognise an exit request and skip the log.
            if (IsExitSentinel(L, -1)) error->clear();
            else if (const char* m = lua_tostring(L, -1)) *error = m;
            else *error = "(no error message)";
        }
        lua_settop(L, fn - 1);
        return false;
    }
    lua_remove(L, fn);
    return true;
}

int CallByNamePushResults(lua_State* L, const std::string& name, int firstArg) {
    const int top = lua_gettop(L);
    if (!PushGlobalFunction(L, name)) {
        ash::Log::Warning("script function not found: " + name);
        lua_pushnil(L);
        return 1;
    }
    // Copies the arguments above the function and leaves the originals in place. With firstArg 2
    // and top 4, slots 2 to 4 are passed, three arguments; firstArg equal to top + 1 passes none.
    for (int i = firstArg; i <= top; ++i) lua_pushvalue(L, i);
    std::string error;
    if (!ProtectedCall(L, top - firstArg + 1, LUA_MULTRET, &error)) {
        if (!error.empty()) ash::Log::Error("script error in " + name + ": " + error);
        lua_settop(L, top);
        lua_pushnil(L);
        return 1;
    }
    const int n = lua_gettop(L) - top;
    lua_createtable(L, n, 0);
    for (int i = 1; i <= n; ++i) {
        // The results sit at top + 1 to top + n, under the new table, so each is copied up before
        // being stored. A nil result leaves its index empty.
        lua_pushvalue(L, top + i);
        lua_rawseti(L, -2, i);
    }
    return 1;
}

// For "Mod.fn" the first round reads "Mod" from the globals, the second reads "fn" from that
// table. Each round replaces the table by the value found, so a hit leaves exactly one value above
// the old top.
bool PushGlobalFunction(lua_State* L, std::string_view name) {
    int top = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        std::string_view part = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // A nil or userdata on the way cannot be read raw; the protected lookup below decides.
        if (!lua_istable(L, -1)) break;
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        if (lua_isnil(L, -1) && lua_getmetatable(L, -2)) break;  // may come from __index
        lua_remove(L, -2);
        if (dot == std::string_view::npos) {
            if (lua_type(L, -1) == LUA_TFUNCTION) return true;
            // No __index was involved, so the slower lookup is not tried. A callable table also
            // counts as a miss here.
            lua_settop(L, top);
            return false;
        }
        start = dot + 1;
    }
    lua_settop(L, top);
    return ash::bind::detail::PushGlobalFunction(L, name);
}

Util::ScriptResults FinishCall(lua_State* L, int base, int nargs, std::string_view what) {
    std::string error;
    if (!ProtectedCall(L, nargs, LUA_MULTRET, &error)) {
        if (!error.empty()) ash::Log::Error("script error in " + std::string(what) + ": " + error);
        lua_settop(L, base);
        return std::nullopt;
    }
    Util::ScriptResults results(std::in_place);
    // ProtectedCall has moved the results to where the function was, base + 1.
    ash::bind::detail::PopValues(L, base + 1, *results);
    return results;
}

Util::ScriptResults CallGlobal(lua_State* L, std::string_view name, const std::vector<ash::bind::DynamicArg>& args) {
    int top = lua_gettop(L);
    // Room for the arguments plus the function, the handler and lookup temporaries.
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 8)) {
        ash::Log::Error("script call " + std::string(name) + " failed: the Lua stack is full");
        return std::nullopt;
    }
    if (!PushGlobalFunction(L, name)) {
        ash::Log::Warning("script function not found: " + std::string(name));
        return std::nullopt;
    }
    try {
        for (const ash::bind::DynamicArg& a : args) a.Push(L);
    } catch (const std::exception& e) {
        // Drops the function and the arguments pushed before the one that threw.
        lua_settop(L, top);
        ash::Log::Error("script call " + std::string(name) + " failed: " + e.what());
        return std::nullopt;
    }
    return FinishCall(L, top, static_cast<int>(args.size()), name);
}

// The name is a single global key, not split at dots as in PushGlobalFunction.
void CallIfDefined(lua_State* L, const char* name, const double* args, int nargs) {
    int top = lua_gettop(L);
    lua_getglobal(L, name);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_settop(L, top);
        return;
    }
    for (int i = 0; i < nargs; ++i) lua_pushnumber(L, args[i]);
    std::string error;
    if (!ProtectedCall(L, nargs, 0, &error) && !error.empty())
        ash::Log::Error("script error in " + std::string(name) + ": " + error);
    lua_settop(L, top);
}

// An entry is never due in the frame it was parked. After step(3) in frame 10 the stored count is
// 2, falls to 1 and 0 in frames 11 and 12, and the coroutine resumes in 13. A wait(0.05) with a
// delta of 0.02 resumes on the third later tick.
void TickCoroutines(lua_State* L, double frame, double deltaTime) {
    int top = lua_gettop(L);
    lua_pushlightuserdata(L, &kTick);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_settop(L, top);
        return;
    }
    lua_pushnumber(L, frame);
    lua_pushnumber(L, deltaTime);
    std::string error;
    // Errors inside a coroutine are caught by resume and go to ReportCoroutineError, so only
    // failures of the tick function itself arrive here.
    if (!ProtectedCall(L, 2, 0, &error) && !error.empty()) ash::Log::Error("coroutine tick failed: " + error);
    lua_settop(L, top);
}

// `status` may be null, and is left untouched when there was no request.
bool ExitRequested(lua_State* L, int* status) {
    lua_pushlightuserdata(L, &kExitStatus);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool requested = lua_isnumber(L, -1) != 0;
    if (requested && status) *status = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return requested;
}

}  // namespace Ashframe::lua_runtime
