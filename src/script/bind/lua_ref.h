#pragma once
// References from native code to Lua values, and the protected calls native code makes into Lua.
//
// Every native-to-script call runs protected with a traceback: a script error is logged through
// ash::Log (with the traceback) and never reaches the native caller, which only learns that the
// call failed from the return value.
//
// Threading: create, call and copy references on the thread that runs the Lua state. A reference
// may be destroyed on any thread; off that thread its release is deferred to the next call made
// on it. References outlive their state safely: once the state is closed they are simply absent.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "script/bind/convert.h"

namespace ash::bind {

/// A registry reference to any Lua value. Copying makes a second reference to the same value.
/// Numbers and booleans are held by value (they have no identity), without a registry slot.
class LuaRef {
public:
    LuaRef() = default;
    /// References the value at `idx` of `L` (nil gives an empty reference).
    LuaRef(lua_State* L, int idx);
    /// The same with the state's token at hand (`token` is State::Get(L).Token()); pending
    /// releases are not flushed here.
    LuaRef(lua_State* L, int idx, StateToken* token);
    ~LuaRef();
    LuaRef(const LuaRef& other);
    LuaRef& operator=(const LuaRef& other);
    LuaRef(LuaRef&& other) noexcept;
    LuaRef& operator=(LuaRef&& other) noexcept;

    /// True while the reference holds a non-nil value of a state that is still open.
    bool IsPresent() const;
    /// The state's main thread, or nullptr when unset or once the state is closed.
    lua_State* StateOf() const;
    /// Pushes the value onto `L` (a thread of the same state), or nil when absent.
    void Push(lua_State* L) const;
    /// The Lua type (LUA_TNIL when absent).
    int Type() const;
    /// Drops the reference.
    void Reset();

    /// The value converted to T; throws TypeError when it does not convert.
    template <class T>
    T As() const {
        lua_State* L = StateOf();
        if (!L) throw Error("the script state is closed");
        int top = lua_gettop(L);
        Push(L);
        try {
            T v = Check<T>(L, -1);
            lua_settop(L, top);
            return v;
        } catch (...) {
            lua_settop(L, top);
            throw;
        }
    }

protected:
    // ref_ is a registry reference (>= 0), LUA_NOREF, LUA_REFNIL, or one of these for a value
    // held in scalar_.
    static constexpr int kNumberValue = -3;
    static constexpr int kBooleanValue = -4;
    bool HoldsRegistryRef() const { return ref_ >= 0; }
    void Hold(lua_State* L, int idx);

    StateToken* token_ = nullptr;
    int ref_ = LUA_NOREF;
    double scalar_ = 0;
};

/// The values a call into the scripts returned, in order: a sequence of LuaRef with room for a
/// few of them inline, so that the usual one to four results need no heap block. Read like a
/// std::vector (size, empty, [], at, front, back, iteration).
class ScriptValues {
public:
    static constexpr size_t kInline = 4;

    ScriptValues() noexcept = default;
    ~ScriptValues() {
        clear();
        if (data_ != Inline()) ::operator delete(data_);
    }
    ScriptValues(const ScriptValues& other) {
        reserve(other.size_);
        for (const LuaRef& r : other) push_back(r);
    }
    ScriptValues(ScriptValues&& other) noexcept { Take(other); }
    ScriptValues& operator=(const ScriptValues& other) {
        if (this != &other) {
            ScriptValues copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    ScriptValues& operator=(ScriptValues&& other) noexcept {
        if (this != &other) {
            clear();
            if (data_ != Inline()) ::operator delete(data_);
            data_ = Inline();
            capacity_ = kInline;
            Take(other);
        }
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    LuaRef& operator[](size_t i) { return data_[i]; }
    const LuaRef& operator[](size_t i) const { return data_[i]; }
    const LuaRef& at(size_t i) const {
        if (i >= size_) throw std::out_of_range("ScriptValues::at");
        return data_[i];
    }
    LuaRef& front() { return data_[0]; }
    const LuaRef& front() const { return data_[0]; }
    LuaRef& back() { return data_[size_ - 1]; }
    const LuaRef& back() const { return data_[size_ - 1]; }
    LuaRef* begin() { return data_; }
    LuaRef* end() { return data_ + size_; }
    const LuaRef* begin() const { return data_; }
    const LuaRef* end() const { return data_ + size_; }
    const LuaRef* data() const { return data_; }

    void reserve(size_t n) {
        if (n <= capacity_) return;
        auto* fresh = static_cast<LuaRef*>(::operator new(n * sizeof(LuaRef)));
        for (size_t i = 0; i < size_; ++i) {
            new (fresh + i) LuaRef(std::move(data_[i]));
            data_[i].~LuaRef();
        }
        if (data_ != Inline()) ::operator delete(data_);
        data_ = fresh;
        capacity_ = n;
    }
    template <class... Args>
    LuaRef& emplace_back(Args&&... args) {
        if (size_ == capacity_) reserve(capacity_ * 2);
        LuaRef* r = new (data_ + size_) LuaRef(std::forward<Args>(args)...);
        ++size_;
        return *r;
    }
    void push_back(const LuaRef& r) { emplace_back(r); }
    void push_back(LuaRef&& r) { emplace_back(std::move(r)); }
    void clear() {
        for (size_t i = size_; i > 0; --i) data_[i - 1].~LuaRef();
        size_ = 0;
    }
    /// A copy as a vector, for code that keeps results beside other vectors.
    std::vector<LuaRef> ToVector() const { return std::vector<LuaRef>(begin(), end()); }

private:
    LuaRef* Inline() { return reinterpret_cast<LuaRef*>(inline_); }
    // Moves `other`'s values in (this is empty and on its inline room) and leaves `other` empty.
    void Take(ScriptValues& other) noexcept {
        if (other.data_ != other.Inline()) {
            data_ = other.data_;
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.data_ = other.Inline();
            other.capacity_ = kInline;
            other.size_ = 0;
            return;
        }
        for (size_t i = 0; i < other.size_; ++i) {
            new (data_ + i) LuaRef(std::move(other.data_[i]));
            other.data_[i].~LuaRef();
        }
        size_ = other.size_;
        other.size_ = 0;
    }

    LuaRef* data_ = Inline();
    size_t size_ = 0;
    size_t capacity_ = kInline;
    alignas(LuaRef) unsigned char inline_[kInline * sizeof(LuaRef)];
};

namespace detail {
/// Pushes the traceback handler and then the referenced value; returns the handler's index.
int BeginCall(lua_State* L, const LuaRef& fn);
/// Runs the protected call set up by BeginCall. On error logs "script error in <what>: ..." with
/// the traceback and returns false. On success leaves `nresults` results above `handler - 1`
/// (all of them for LUA_MULTRET); on failure restores the stack to `handler - 1`.
bool FinishCall(lua_State* L, int handler, int nargs, int nresults, std::string_view what);
/// Logs a failure that happened before the call could be made (converting the arguments).
void LogCallFailure(std::string_view what, std::string_view message);
/// Pushes the function named by a dotted global path ("Network.OnSocket"); on a miss pushes
/// nothing and returns false. Metamethods run protected; an error there counts as a miss.
bool PushGlobalFunction(lua_State* L, std::string_view name);
/// Collects the values from `from` to the top as references and pops them.
std::vector<LuaRef> PopResults(lua_State* L, int from);
/// The same, appended to `out`. `token`, when given, is the state's (State::Get(L).Token()),
/// which saves looking the binding state up while no release is pending.
void PopValues(lua_State* L, int from, ScriptValues& out, StateToken* token = nullptr);
}  // namespace detail

/// One argument of a call whose arguments are only known at run time (Util.CallMethod's array):
/// any value that has a Convert, captured by value.
class DynamicArg {
public:
    DynamicArg() : push_([](lua_State* L) { lua_pushnil(L); }) {}
    template <class T, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<T>, DynamicArg>>>
    DynamicArg(T&& v)  // NOLINT: implicit so that {1, "a", obj} builds an argument list
        : push_([v = std::remove_cvref_t<T>(std::forward<T>(v))](lua_State* L) { ash::bind::Push(L, v); }) {}
    void Push(lua_State* L) const { push_(L); }

private:
    std::function<void(lua_State*)> push_;
};

/// A reference to a script function (a callback handed in by a script).
class LuaFunction : public LuaRef {
public:
    LuaFunction() = default;
    /// References the function at `idx`; any other value gives an absent callback.
    LuaFunction(lua_State* L, int idx);

    /// Label used in error logs ("callback" unless set).
    void SetDescription(std::string what) { what_ = std::move(what); }

    /// Calls the function with the arguments, protected. Returns false when the callback is absent
    /// or the call failed (the failure is logged).
    template <class... A>
    bool Call(const A&... args) const {
        return Run(0, [&]([[maybe_unused]] lua_State* L) { (ash::bind::Push(L, args), ...); }, sizeof...(A), [](lua_State*, int) {});
    }

    /// Calls and converts the first result to R; nullopt when absent, failed or not convertible.
    template <class R, class... A>
    std::optional<R> CallFor(const A&... args) const {
        std::optional<R> out;
        Run(1, [&]([[maybe_unused]] lua_State* L) { (ash::bind::Push(L, args), ...); }, sizeof...(A), [&](lua_State* L, int first) {
            try {
                out.emplace(Check<R>(L, first));
            } catch (const std::exception& e) {
                detail::LogCallFailure(what_, std::string("bad result: ") + e.what());
            }
        });
        return out;
    }

    /// Calls and returns every result; nullopt when absent or failed.
    template <class... A>
    std::optional<std::vector<LuaRef>> CallResults(const A&... args) const {
        std::optional<std::vector<LuaRef>> out;
        Run(LUA_MULTRET, [&]([[maybe_unused]] lua_State* L) { (ash::bind::Push(L, args), ...); }, sizeof...(A),
            [&](lua_State* L, int first) { out = detail::PopResults(L, first); });
        return out;
    }

    /// Calls with a run-time list of arguments and returns every result; nullopt when absent or
    /// failed.
    std::optional<std::vector<LuaRef>> CallDynamic(const std::vector<DynamicArg>& args) const {
        std::optional<std::vector<LuaRef>> out;
        Run(LUA_MULTRET, [&](lua_State* L) { for (const DynamicArg& a : args) a.Push(L); },
            static_cast<int>(args.size()), [&](lua_State* L, int first) { out = detail::PopResults(L, first); });
        return out;
    }

private:
    template <class PushArgs, class Read>
    bool Run(int nresults, PushArgs&& pushArgs, int nargs, Read&& read) const {
        lua_State* L = StateOf();
        if (!L || Type() != LUA_TFUNCTION) return false;
        int top = lua_gettop(L);
        if (!lua_checkstack(L, nargs + 8)) {
            detail::LogCallFailure(what_, "the Lua stack is full");
            return false;
        }
        int handler = detail::BeginCall(L, *this);
        try {
            pushArgs(L);
        } catch (const std::exception& e) {
            lua_settop(L, top);
            detail::LogCallFailure(what_, e.what());
            return false;
        }
        if (!detail::FinishCall(L, handler, nargs, nresults, what_)) return false;
        read(L, top + 1);
        lua_settop(L, top);
        return true;
    }

    std::string what_ = "callback";
};

/// Calls the global function `name` (dotted paths allowed) with the arguments, protected.
/// Returns its results, or nullopt when the function does not exist (the miss is logged as a
/// warning) or the call failed (logged as an error).
template <class... A>
std::optional<std::vector<LuaRef>> CallGlobal(lua_State* L, std::string_view name, const A&... args) {
    int top = lua_gettop(L);
    if (!detail::PushGlobalFunction(L, name)) {
        ash::Log::Warning("script function not found: " + std::string(name));
        return std::nullopt;
    }
    LuaFunction fn(L, -1);
    lua_settop(L, top);
    fn.SetDescription(std::string(name));
    return fn.CallResults(args...);
}

/// CallGlobal with a run-time list of arguments.
inline std::optional<std::vector<LuaRef>> CallGlobalDynamic(lua_State* L, std::string_view name,
                                                           const std::vector<DynamicArg>& args) {
    int top = lua_gettop(L);
    if (!detail::PushGlobalFunction(L, name)) {
        ash::Log::Warning("script function not found: " + std::string(name));
        return std::nullopt;
    }
    LuaFunction fn(L, -1);
    lua_settop(L, top);
    fn.SetDescription(std::string(name));
    return fn.CallDynamic(args);
}

template <>
struct Convert<LuaRef> {
    static constexpr bool optional = true;
    static TypeDesc type() { return {"any", {}}; }
    static int is(lua_State*, int) { return 1; }
    static LuaRef check(lua_State* L, int idx) { return LuaRef(L, idx); }
    static void push(lua_State* L, const LuaRef& v) { v.Push(L); }
};

/// Callbacks: a function, or nil / nothing for an absent callback.
template <>
struct Convert<LuaFunction> {
    static constexpr bool optional = true;
    static TypeDesc type() { return {"function?", {}}; }
    static int is(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        return t == LUA_TFUNCTION ? 2 : ((t == LUA_TNIL || t == LUA_TNONE) ? 1 : 0);
    }
    static LuaFunction check(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        if (t == LUA_TNIL || t == LUA_TNONE) return {};
        if (t != LUA_TFUNCTION) throw TypeError("function expected, got " + TypeNameAt(L, idx));
        return LuaFunction(L, idx);
    }
    static void push(lua_State* L, const LuaFunction& f) { f.Push(L); }
};

/// A script function as a std::function: calling it makes a protected call; an absent or failed
/// call returns R{}.
template <class R, class... A>
struct Convert<std::function<R(A...)>> {
    static constexpr bool optional = true;
    static TypeDesc type() { return {"function?", {}}; }
    static int is(lua_State* L, int idx) { return Convert<LuaFunction>::is(L, idx); }
    static std::function<R(A...)> check(lua_State* L, int idx) {
        LuaFunction fn = Convert<LuaFunction>::check(L, idx);
        if (!fn.IsPresent()) return {};
        return [fn = std::move(fn)](A... args) -> R {
            if constexpr (std::is_void_v<R>) fn.Call(args...);
            else return fn.template CallFor<R>(args...).value_or(R{});
        };
    }
};

}  // namespace ash::bind
