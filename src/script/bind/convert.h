#pragma once
// Conversion traits: how a native value crosses to Lua and back.
//
// Convert<T> has four static members:
//   TypeDesc type()                     the script-facing type, for errors and the catalogue
//   int is(lua_State*, int idx)         0 when the value cannot become a T; 2 for an exact fit,
//                                       1 for a loose one (overload resolution prefers higher)
//   X check(lua_State*, int idx)        the value as a T (or T& for bound classes); throws TypeError
//   void push(lua_State*, const T&)     pushes exactly one value
// and may declare `static constexpr bool optional = true` when the argument can be left out.
//
// Any class type without its own specialisation is a bound class: engine objects (derived from
// ash::Object) cross as generational handles, other classes by value (a copy owned by Lua).
// The engine specialises Convert for its value types when it wants another form (a table, say).

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "script/bind/class_info.h"

namespace ash::bind {

/// Turns a relative stack index into an absolute one.
inline int AbsIndex(lua_State* L, int idx) {
    return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : lua_gettop(L) + idx + 1;
}

template <class T, class Enable = void>
struct Convert;

namespace detail {
template <class T>
concept HasOptional = requires { T::optional; };
template <class T>
struct IsTuple : std::false_type {};
template <class... A>
struct IsTuple<std::tuple<A...>> : std::true_type {};
}  // namespace detail

/// True when an argument of type T may be left out by the script.
template <class T>
constexpr bool IsOptionalArg() {
    using C = Convert<std::remove_cvref_t<T>>;
    if constexpr (detail::HasOptional<C>) return C::optional;
    else return false;
}

template <class T>
void Push(lua_State* L, T&& v) {
    Convert<std::remove_cvref_t<T>>::push(L, std::forward<T>(v));
}

/// Pushes a call's result: tuples become several values. Returns the count pushed.
template <class T>
int PushResult(lua_State* L, T&& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (detail::IsTuple<D>::value) {
        std::apply([L](auto&&... e) { (Push(L, std::forward<decltype(e)>(e)), ...); }, std::forward<T>(v));
        return static_cast<int>(std::tuple_size_v<D>);
    } else {
        Push(L, std::forward<T>(v));
        return 1;
    }
}

template <class T>
decltype(auto) Check(lua_State* L, int idx) {
    return Convert<std::remove_cvref_t<T>>::check(L, idx);
}

template <class T>
TypeDesc TypeOf() {
    if constexpr (std::is_void_v<T>) return {"nil", {}};
    else if constexpr (detail::IsTuple<std::remove_cvref_t<T>>::value) return {"values", {}};
    else return Convert<std::remove_cvref_t<T>>::type();
}

// --- scalars -----------------------------------------------------------------------------------

template <>
struct Convert<bool> {
    static TypeDesc type() { return {"boolean", {}}; }
    static int is(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        return t == LUA_TBOOLEAN ? 2 : (t == LUA_TNIL ? 1 : 0);
    }
    /// nil counts as false; anything else but a boolean is refused.
    static bool check(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        if (t == LUA_TBOOLEAN) return lua_toboolean(L, idx) != 0;
        if (t == LUA_TNIL || t == LUA_TNONE) return false;
        throw TypeError("boolean expected, got " + TypeNameAt(L, idx));
    }
    static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

namespace detail {
// Integral range as doubles: [lo, hiExclusive). Both are exact powers of two (or zero).
template <class T>
inline double IntLo() {
    return std::is_signed_v<T> ? -std::ldexp(1.0, std::numeric_limits<T>::digits) : 0.0;
}
template <class T>
inline double IntHi() {
    return std::ldexp(1.0, std::numeric_limits<T>::digits);
}
std::string FormatNumber(double d);
}  // namespace detail

/// Integers: Lua numbers are doubles. A fractional value is truncated toward zero; a value out
/// of the type's range (or NaN) is refused rather than wrapped.
template <class T>
struct Convert<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static TypeDesc type() { return {"integer", {}}; }
    static int is(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TNUMBER) return 0;
        double d = lua_tonumber(L, idx);
        double t = std::trunc(d);
        if (!(t >= detail::IntLo<T>() && t < detail::IntHi<T>())) return 0;
        return t == d ? 2 : 1;
    }
    static T check(lua_State* L, int idx) {
        // lua_tonumber gives 0 for what is no number; only then is asking worth a second call.
        double raw = lua_tonumber(L, idx);
        if (raw == 0 && !lua_isnumber(L, idx)) throw TypeError("number expected, got " + TypeNameAt(L, idx));
        double d = std::trunc(raw);
        if (!(d >= detail::IntLo<T>() && d < detail::IntHi<T>()))
            throw TypeError("number " + detail::FormatNumber(raw) + " is out of range for this integer");
        return static_cast<T>(d);
    }
    static void push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

template <class T>
struct Convert<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static TypeDesc type() { return {"number", {}}; }
    static int is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER ? 2 : 0; }
    static T check(lua_State* L, int idx) {
        double raw = lua_tonumber(L, idx);
        if (raw == 0 && !lua_isnumber(L, idx)) throw TypeError("number expected, got " + TypeNameAt(L, idx));
        return static_cast<T>(raw);
    }
    static void push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

/// Enums cross as their integer value; any integer of the underlying type is accepted.
template <class T>
struct Convert<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static TypeDesc type() { return {"integer", {}}; }
    static int is(lua_State* L, int idx) { return Convert<U>::is(L, idx); }
    static T check(lua_State* L, int idx) { return static_cast<T>(Convert<U>::check(L, idx)); }
    static void push(lua_State* L, T v) { Convert<U>::push(L, static_cast<U>(v)); }
};

// --- strings and bytes -------------------------------------------------------------------------

namespace detail {
// The string at idx (numbers are converted, as Lua itself does); throws for other types.
inline std::string_view CheckStringView(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER)
        throw TypeError("string expected, got " + TypeNameAt(L, idx));
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    return {s, len};
}
inline int IsString(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    return t == LUA_TSTRING ? 2 : (t == LUA_TNUMBER ? 1 : 0);
}
}  // namespace detail

template <>
struct Convert<std::string> {
    static TypeDesc type() { return {"string", {}}; }
    static int is(lua_State* L, int idx) { return detail::IsString(L, idx); }
    static std::string check(lua_State* L, int idx) { return std::string(detail::CheckStringView(L, idx)); }
    static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

/// A view into the Lua string; valid while the value stays on the stack (the bound call).
template <>
struct Convert<std::string_view> {
    static TypeDesc type() { return {"string", {}}; }
    static int is(lua_State* L, int idx) { return detail::IsString(L, idx); }
    static std::string_view check(lua_State* L, int idx) { return detail::CheckStringView(L, idx); }
    static void push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct Convert<const char*> {
    static TypeDesc type() { return {"string", {}}; }
    static int is(lua_State* L, int idx) { return detail::IsString(L, idx); }
    static const char* check(lua_State* L, int idx) { return detail::CheckStringView(L, idx).data(); }
    static void push(lua_State* L, const char* v) {
        if (v) lua_pushstring(L, v);
        else lua_pushnil(L);
    }
};

/// Byte arrays are Lua strings (which may hold any byte). A table of byte values is accepted too.
template <>
struct Convert<std::vector<uint8_t>> {
    static TypeDesc type() { return {"bytes", {}}; }
    static int is(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        return t == LUA_TSTRING ? 2 : (t == LUA_TTABLE ? 1 : 0);
    }
    static std::vector<uint8_t> check(lua_State* L, int idx) {
        if (lua_type(L, idx) == LUA_TTABLE) {
            idx = AbsIndex(L, idx);
            size_t n = lua_objlen(L, idx);
            std::vector<uint8_t> out;
            out.reserve(n);
            for (size_t i = 1; i <= n; ++i) {
                lua_rawgeti(L, idx, static_cast<int>(i));
                int is = Convert<uint8_t>::is(L, -1);
                double d = lua_tonumber(L, -1);
                lua_pop(L, 1);
                if (is != 2) throw TypeError("byte table element [" + std::to_string(i) + "] is not a byte");
                out.push_back(static_cast<uint8_t>(d));
            }
            return out;
        }
        if (lua_type(L, idx) != LUA_TSTRING) throw TypeError("bytes expected, got " + TypeNameAt(L, idx));
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return std::vector<uint8_t>(s, s + len);
    }
    static void push(lua_State* L, const std::vector<uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};

/// A view of a Lua string's bytes; valid while the value stays on the stack (the bound call).
template <>
struct Convert<std::span<const uint8_t>> {
    static TypeDesc type() { return {"bytes", {}}; }
    static int is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING ? 2 : 0; }
    static std::span<const uint8_t> check(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TSTRING) throw TypeError("bytes expected, got " + TypeNameAt(L, idx));
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return {reinterpret_cast<const uint8_t*>(s), len};
    }
    static void push(lua_State* L, std::span<const uint8_t> v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};

// --- wrappers and containers -------------------------------------------------------------------

/// nil (or a left-out argument) is std::nullopt.
template <class T>
struct Convert<std::optional<T>> {
    static constexpr bool optional = true;
    static TypeDesc type() {
        TypeDesc d = Convert<T>::type();
        if (!d.cls) d.name += "?";
        return d;
    }
    static int is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? 2 : Convert<T>::is(L, idx); }
    static std::optional<T> check(lua_State* L, int idx) {
        if (lua_isnoneornil(L, idx)) return std::nullopt;
        return std::optional<T>(Convert<T>::check(L, idx));
    }
    static void push(lua_State* L, const std::optional<T>& v) {
        if (v) Convert<T>::push(L, *v);
        else lua_pushnil(L);
    }
};

/// Arrays are tables with keys 1..n.
template <class T, class A>
struct Convert<std::vector<T, A>> {
    static TypeDesc type() { return {"table", {}}; }
    static int is(lua_State* L, int idx) { return lua_istable(L, idx) ? 2 : 0; }
    static std::vector<T, A> check(lua_State* L, int idx) {
        if (!lua_istable(L, idx)) throw TypeError("table expected, got " + TypeNameAt(L, idx));
        idx = AbsIndex(L, idx);
        size_t n = lua_objlen(L, idx);
        std::vector<T, A> out;
        out.reserve(n);
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, static_cast<int>(i));
            try {
                out.push_back(Convert<T>::check(L, -1));
            } catch (const TypeError& e) {
                lua_pop(L, 1);
                throw TypeError("table element [" + std::to_string(i) + "]: " + e.what());
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static void push(lua_State* L, const std::vector<T, A>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        int i = 0;
        for (const auto& e : v) {
            Push(L, e);
            lua_rawseti(L, -2, ++i);
        }
    }
};

namespace detail {
template <class M>
struct MapConvert {
    using K = typename M::key_type;
    using V = typename M::mapped_type;
    static TypeDesc type() { return {"table", {}}; }
    static int is(lua_State* L, int idx) { return lua_istable(L, idx) ? 2 : 0; }
    static M check(lua_State* L, int idx) {
        if (!lua_istable(L, idx)) throw TypeError("table expected, got " + TypeNameAt(L, idx));
        idx = AbsIndex(L, idx);
        M out;
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            // Convert a copy of the key: converting it in place would confuse lua_next.
            lua_pushvalue(L, -2);
            try {
                K k = Convert<K>::check(L, -1);
                V v = Convert<V>::check(L, -2);
                out.emplace(std::move(k), std::move(v));
            } catch (const TypeError& e) {
                lua_pop(L, 3);
                throw TypeError(std::string("table entry: ") + e.what());
            }
            lua_pop(L, 2);
        }
        return out;
    }
    static void push(lua_State* L, const M& m) {
        lua_createtable(L, 0, static_cast<int>(m.size()));
        for (const auto& [k, v] : m) {
            Push(L, k);
            Push(L, v);
            lua_rawset(L, -3);
        }
    }
};
}  // namespace detail

template <class K, class V, class C, class A>
struct Convert<std::map<K, V, C, A>> : detail::MapConvert<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Convert<std::unordered_map<K, V, H, E, A>> : detail::MapConvert<std::unordered_map<K, V, H, E, A>> {};

/// JSON values as plain Lua data: objects and arrays become tables, null becomes nil.
/// A table whose keys are exactly 1..n (n > 0) becomes an array, any other table an object.
template <>
struct Convert<nlohmann::json> {
    static TypeDesc type() { return {"any", {}}; }
    static int is(lua_State* L, int idx) {
        int t = lua_type(L, idx);
        return (t == LUA_TNIL || t == LUA_TNONE || t == LUA_TBOOLEAN || t == LUA_TNUMBER ||
                t == LUA_TSTRING || t == LUA_TTABLE) ? 1 : 0;
    }
    static nlohmann::json check(lua_State* L, int idx);
    static void push(lua_State* L, const nlohmann::json& v);
};

// --- bound classes -----------------------------------------------------------------------------

/// Any other class: a bound class. check() returns a reference into the live object or into the
/// Lua-owned copy; it stays valid for the bound call.
template <class T, class Enable>
struct Convert {
    static_assert(std::is_class_v<T>, "no script conversion is defined for this type");
    static constexpr bool bound = true;  ///< crosses as a userdata box of its registered class
    static TypeDesc type() { return {"", std::type_index(typeid(T))}; }
    static int is(lua_State* L, int idx) {
        bool dead = false;
        return (TestInstance(L, idx, State::Get(L).Info<T>(), &dead) || dead) ? 2 : 0;
    }
    static T& check(lua_State* L, int idx) { return CheckBound<T>(L, idx); }
    template <class U>
    static void push(lua_State* L, U&& v) {
        ClassInfo& cls = State::Get(L).Info<T>();
        if constexpr (std::is_base_of_v<ash::Object, T>) {
            PushObject(L, const_cast<T*>(&v), cls);
        } else {
            static_assert(std::is_copy_constructible_v<T> || std::is_move_constructible_v<T>,
                          "a bound value type must be copyable or movable to cross by value");
            auto owned = std::make_shared<T>(std::forward<U>(v));
            T* raw = owned.get();
            PushOwned(L, std::move(owned), raw, cls, false);
        }
    }
};

/// Pointers to bound classes: nil is nullptr. Only engine objects can be pushed by pointer
/// (they cross as handles); other classes cross by value or by shared_ptr.
template <class T>
struct Convert<T*, std::enable_if_t<std::is_class_v<T>>> {
    using B = std::remove_const_t<T>;
    static TypeDesc type() { return {"", std::type_index(typeid(B))}; }
    static int is(lua_State* L, int idx) { return lua_isnil(L, idx) ? 1 : Convert<B>::is(L, idx); }
    static T* check(lua_State* L, int idx) {
        if (lua_isnil(L, idx)) return nullptr;
        return &Convert<B>::check(L, idx);
    }
    static void push(lua_State* L, T* v) {
        static_assert(std::is_base_of_v<ash::Object, B>,
                      "only engine objects cross by pointer; return a value or a shared_ptr");
        PushObject(L, const_cast<B*>(v), State::Get(L).Info<B>());
    }
};

/// Shared ownership of a bound (non-engine) class: the same pointer gives the same userdata.
template <class T>
struct Convert<std::shared_ptr<T>> {
    using B = std::remove_const_t<T>;
    static TypeDesc type() { return {"", std::type_index(typeid(B))}; }
    static int is(lua_State* L, int idx) {
        if (lua_isnil(L, idx)) return 1;
        return SharedOf(L, idx, State::Get(L).Info<B>()) ? 2 : 0;
    }
    static std::shared_ptr<T> check(lua_State* L, int idx) {
        if (lua_isnil(L, idx)) return nullptr;
        auto p = SharedOf(L, idx, State::Get(L).Info<B>());
        if (!p) throw TypeError(State::Get(L).Info<B>().DisplayName() + " expected, got " + TypeNameAt(L, idx));
        return std::static_pointer_cast<T>(p);
    }
    static void push(lua_State* L, const std::shared_ptr<T>& v) {
        static_assert(!std::is_base_of_v<ash::Object, B>, "engine objects cross as handles");
        B* raw = const_cast<B*>(v.get());
        PushOwned(L, std::const_pointer_cast<B>(v), raw, State::Get(L).Info<B>(), true);
    }
};

/// Generational handles: a handle to a destroyed object reaches scripts as a destroyed object.
template <class T>
struct Convert<ash::Handle<T>> {
    static TypeDesc type() { return {"", std::type_index(typeid(T))}; }
    static int is(lua_State* L, int idx) { return lua_isnil(L, idx) ? 1 : Convert<T>::is(L, idx); }
    static ash::Handle<T> check(lua_State* L, int idx) {
        if (lua_isnil(L, idx)) return {};
        bool dead = false;
        ClassInfo& cls = State::Get(L).Info<T>();
        if (void* p = TestInstance(L, idx, cls, &dead)) return ash::Handle<T>(static_cast<T*>(p));
        if (dead) return ash::Handle<T>(ToBox(L, idx)->id);  // a dead handle stays a dead handle
        throw TypeError(cls.DisplayName() + " expected, got " + TypeNameAt(L, idx));
    }
    static void push(lua_State* L, const ash::Handle<T>& h) {
        ClassInfo& cls = State::Get(L).Info<T>();
        if (T* obj = h.Get()) PushObject(L, obj, cls);
        else PushObjectId(L, h.Id(), cls);
    }
};

}  // namespace ash::bind
