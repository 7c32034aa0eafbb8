/*
 * Keeps Lua values alive in C++ after they leave the stack, and supplies the steps for calling
 * script functions. Numbers and booleans are stored in the reference itself, other non-nil values
 * in a registry slot, and a shared token tells whether the Lua state still exists. A call goes
 * through BeginCall, then the caller's argument pushes, then FinishCall, after which PopResults or
 * PopValues can turn the results into references.
 */
#include "script/bind/lua_ref.h"

#include <cstdio>

namespace ash::bind {

LuaRef::LuaRef(lua_State* L, int idx) {
    State& st = State::Get(L);
    token_ = st.Token();
    const int t = lua_type(L, idx);
    // Nil, numbers and booleans take no registry slot, so they skip the flush.
    if (t != LUA_TNIL && t != LUA_TNONE && t != LUA_TNUMBER && t != LUA_TBOOLEAN) st.FlushPendingUnrefs();
    Hold(L, idx);
}

// Does not flush queued releases; PopResults and PopValues do that once for a whole batch and then
// pass the token in.
LuaRef::LuaRef(lua_State* L, int idx, StateToken* token) : token_(token) { Hold(L, idx); }

// Overwrites ref_ without releasing it, so it is only for a reference under construction. The
// stack ends at the height it started with.
void LuaRef::Hold(lua_State* L, int idx) {
    switch (lua_type(L, idx)) {
        case LUA_TNIL:
        case LUA_TNONE: ref_ = LUA_REFNIL; return;
        case LUA_TNUMBER:
            ref_ = kNumberValue;
            scalar_ = lua_tonumber(L, idx);
            return;
        case LUA_TBOOLEAN:
            ref_ = kBooleanValue;
            scalar_ = lua_toboolean(L, idx) ? 1 : 0;
            return;
        default:
            // luaL_ref pops what it stores, so it is given a copy and the caller's value stays in
            // place.
            lua_pushvalue(L, idx);
            ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

LuaRef::~LuaRef() { Reset(); }

// The copy takes a registry slot of its own, so either reference can be released without affecting
// the other. When the source's state is gone, the copy stays empty.
LuaRef::LuaRef(const LuaRef& other) {
    if (lua_State* L = other.StateOf()) {
        token_ = other.token_;
        if (other.HoldsRegistryRef()) {
            other.Push(L);
            ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
        } else {
            ref_ = other.ref_ == LUA_NOREF ? LUA_REFNIL : other.ref_;
            scalar_ = other.scalar_;
        }
    }
}

LuaRef& LuaRef::operator=(const LuaRef& other) {
    if (this != &other) {
        // Copying first means the old value is released only once the new one is held.
        LuaRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LuaRef::LuaRef(LuaRef&& other) noexcept : token_(other.token_), ref_(other.ref_), scalar_(other.scalar_) {
    // Without its token the source's destructor releases nothing, so the slot is freed once, by
    // the new holder.
    other.token_ = nullptr;
    other.ref_ = LUA_NOREF;
}

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept {
    if (this != &other) {
        Reset();
        token_ = other.token_;
        ref_ = other.ref_;
        scalar_ = other.scalar_;
        other.token_ = nullptr;
        other.ref_ = LUA_NOREF;
    }
    return *this;
}

// Frees the slot directly on the thread that owns the state. Other threads must not touch Lua, so
// they queue the slot number for a later flush. If the state is gone there is nothing to free.
// Calling it twice is harmless, since the token is cleared.
void LuaRef::Reset() {
    if (token_ && HoldsRegistryRef()) {
        if (std::this_thread::get_id() == token_->owner) {
            if (token_->alive) luaL_unref(token_->L, LUA_REGISTRYINDEX, ref_);
        } else {
            std::lock_guard<std::mutex> lock(token_->pendingMutex);
            if (token_->alive) {
                token_->pendingUnrefs.push_back(ref_);
                // Set after the push and with release order, so PopValues, which loads the flag
                // with acquire, sees it without taking the lock.
                token_->hasPending.store(true, std::memory_order_release);
            }
        }
    }
    token_ = nullptr;
    ref_ = LUA_NOREF;
}

// A stored false or 0 counts as present; only nil, an empty reference or a closed state does not.
bool LuaRef::IsPresent() const { return StateOf() != nullptr && ref_ != LUA_NOREF && ref_ != LUA_REFNIL; }

lua_State* LuaRef::StateOf() const {
    if (!token_ || !token_->alive) return nullptr;
    return token_->L;
}

// Pushes one value in every case, nil when nothing is present, so callers can count on the stack
// height.
void LuaRef::Push(lua_State* L) const {
    if (!IsPresent()) lua_pushnil(L);
    else if (ref_ == kNumberValue) lua_pushnumber(L, scalar_);
    else if (ref_ == kBooleanValue) lua_pushboolean(L, scalar_ != 0);
    else lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
}

int LuaRef::Type() const {
    if (!IsPresent()) return LUA_TNIL;
    if (ref_ == kNumberValue) return LUA_TNUMBER;
    if (ref_ == kBooleanValue) return LUA_TBOOLEAN;
    lua_State* L = token_->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    int t = lua_type(L, -1);
    lua_pop(L, 1);
    return t;
}

// Anything but a function gives an empty reference instead of an error.
LuaFunction::LuaFunction(lua_State* L, int idx)
    : LuaRef(lua_type(L, idx) == LUA_TFUNCTION ? LuaRef(L, idx) : LuaRef()) {}

namespace detail {
namespace {

// Message handler: the error message with the stack traceback appended.
int Traceback(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        // A __tostring result that is not a string is ignored in favour of the generic text below.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            msg = lua_tostring(L, -1);
        } else {
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
            msg = lua_tostring(L, -1);
        }
    }
    // Level 1 starts the trace at the function that raised the error, leaving out this handler.
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// Resolves a dotted name, run protected: ( name -- value ).
int LookupDotted(lua_State* L) {
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    std::string_view name(s, len);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        // For "ui.show" the first pass takes "ui" (start 0, dot 2) and the second "show" (start
        // 3); with no dot left, npos takes the rest.
        std::string_view part = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, part.data(), part.size());
        // Honours __index, which may run script code and raise an error, hence the protected call
        // in PushGlobalFunction.
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (dot == std::string_view::npos) return 1;
        start = dot + 1;
    }
}

}  // namespace

// The handler has to sit below the function and its arguments. The returned index is absolute, so
// it stays right while the caller pushes arguments, and FinishCall needs it.
int BeginCall(lua_State* L, const LuaRef& fn) {
    State::Get(L).FlushPendingUnrefs();
    lua_pushcfunction(L, &Traceback);
    int handler = lua_gettop(L);
    fn.Push(L);
    return handler;
}

bool FinishCall(lua_State* L, int handler, int nargs, int nresults, std::string_view what) {
    int status = lua_pcall(L, nargs, nresults, handler);
    if (status != 0) {
        // Copied before the stack is cut, since the pointer from Lua is only good while the
        // message is on it.
        std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no error message)";
        lua_settop(L, handler - 1);
        ash::Log::Error("script error in " + std::string(what) + ": " + msg);
        return false;
    }
    // Taking out the handler moves the results down by one, so they begin at index handler: with
    // handler 5, results at 6 and 7 end up at 5 and 6.
    lua_remove(L, handler);
    return true;
}

void LogCallFailure(std::string_view what, std::string_view message) {
    ash::Log::Error("script call " + std::string(what) + " failed: " + std::string(message));
}

// Leaves the function on the stack only when it returns true. A lookup error and a value that is
// not a function both restore the old height and return false, with nothing logged.
bool PushGlobalFunction(lua_State* L, std::string_view name) {
    int top = lua_gettop(L);
    lua_pushcfunction(L, &LookupDotted);
    lua_pushlstring(L, name.data(), name.size());
    if (lua_pcall(L, 1, 1, 0) != 0 || lua_type(L, -1) != LUA_TFUNCTION) {
        lua_settop(L, top);
        return false;
    }
    return true;
}

// Takes everything from index from to the top: from 5 with top 7 gives three references. The
// references are made before the stack is cut, because until then only the stack may keep the
// values alive.
std::vector<LuaRef> PopResults(lua_State* L, int from) {
    std::vector<LuaRef> out;
    const int top = lua_gettop(L);
    if (top >= from) {
        State& st = State::Get(L);
        st.FlushPendingUnrefs();
        out.reserve(static_cast<size_t>(top - from + 1));
        for (int i = from; i <= top; ++i) out.emplace_back(L, i, st.Token());
    }
    lua_settop(L, from - 1);
    return out;
}

void PopValues(lua_State* L, int from, ScriptValues& out, StateToken* token) {
    const int top = lua_gettop(L);
    if (top >= from) {
        // A caller that passes a token avoids the state lookup unless releases are waiting.
        if (!token || token->hasPending.load(std::memory_order_acquire)) {
            State& st = State::Get(L);
            st.FlushPendingUnrefs();
            token = st.Token();
        }
        out.reserve(out.size() + static_cast<size_t>(top - from + 1));
        for (int i = from; i <= top; ++i) out.emplace_back(L, i, token);
    }
    lua_settop(L, from - 1);
}

std::string FormatNumber(double d) {
    char buf[64];
    // Fourteen significant digits, with no trailing zeros: 3.0 prints as "3" and 0.1 as "0.1".
    std::snprintf(buf, sizeof buf, "%.14g", d);
    return buf;
}

}  // namespace detail
}  // namespace ash::bind
