/*
 * Turns Lua values into JSON and back through two recursive functions, and reports a Lua stack
 * that ends a scope at the wrong height. Reading starts at depth zero and throws TypeError for
 * what JSON cannot hold; writing leaves one value on the stack per call. The imbalance handler is
 * shared by the whole process and kept in an atomic, so it can be swapped while checks run.
 */
#include "script/bind/convert.h"

#include <atomic>
#include <cstdlib>

#include "engine/core/log.h"
#include "script/bind/stack_check.h"

namespace ash::bind {

namespace {

constexpr int kMaxJsonDepth = 64;

nlohmann::json ToJson(lua_State* L, int idx, int depth) {
    // The pushes below would shift a relative index, so it is fixed first.
    idx = AbsIndex(L, idx);
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL: return nullptr;
        case LUA_TBOOLEAN: return lua_toboolean(L, idx) != 0;
        case LUA_TNUMBER: {
            double d = lua_tonumber(L, idx);
            // Whole numbers within 2^53 become JSON integers: 3.0 gives 3, while 2.5 stays a
            // double. NaN fails the first test and infinity the range test, so neither reaches the
            // cast.
            if (d == std::trunc(d) && d >= -9007199254740992.0 && d <= 9007199254740992.0)
                return static_cast<int64_t>(d);
            return d;
        }
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            return std::string(s, len);
        }
        case LUA_TTABLE: break;
        default: throw TypeError(std::string("cannot convert a ") + lua_typename(L, lua_type(L, idx)) + " to JSON");
    }
    // Only tables get here, and the root has depth 0, so 65 nested tables pass and the 66th
    // throws. This also ends the recursion on a table that contains itself.
    if (depth > kMaxJsonDepth) throw TypeError("table nesting too deep (or cyclic) for JSON");
    // An array when the keys are exactly 1..n.
    size_t n = lua_objlen(L, idx);
    size_t count = 0;
    bool allInts = true;
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        ++count;
        if (lua_type(L, -2) != LUA_TNUMBER) allInts = false;
        // Drops the value but keeps the key, which lua_next needs to find the next entry.
        lua_pop(L, 1);
    }
    // An empty table has n == 0 and so becomes an object, not an array.
    if (n > 0 && allInts && count == n) {
        nlohmann::json arr = nlohmann::json::array();
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, static_cast<int>(i));
            arr.push_back(ToJson(L, -1, depth + 1));
            lua_pop(L, 1);
        }
        return arr;
    }
    nlohmann::json obj = nlohmann::json::object();
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        std::string key;
        int kt = lua_type(L, -2);
        if (kt == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, -2, &len);
            key.assign(s, len);
        } else if (kt == LUA_TNUMBER) {
            // Formatting the number in C++ leaves the key on the stack untouched; lua_tolstring
            // would turn it into a string in place and break lua_next. Keys 1 and "1" both become
            // "1", and the one visited later wins.
            key = detail::FormatNumber(lua_tonumber(L, -2));
        } else {
            lua_pop(L, 2);
            throw TypeError("JSON object keys must be strings or numbers");
        }
        obj[key] = ToJson(L, -1, depth + 1);
        lua_pop(L, 1);
    }
    return obj;
}

void FromJson(lua_State* L, const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded: lua_pushnil(L); break;
        case nlohmann::json::value_t::boolean: lua_pushboolean(L, v.get<bool>()); break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: lua_pushnumber(L, v.get<double>()); break;
        case nlohmann::json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case nlohmann::json::value_t::binary: {
            const auto& b = v.get_binary();
            lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
            break;
        }
        case nlohmann::json::value_t::array: {
            lua_createtable(L, static_cast<int>(v.size()), 0);
            int i = 0;
            for (const auto& e : v) {
                FromJson(L, e);
                // The index advances for null elements too, so [1, null, 3] fills keys 1 and 3 and
                // later elements keep their positions.
                lua_rawseti(L, -2, ++i);
            }
            break;
        }
        case nlohmann::json::value_t::object: {
            lua_createtable(L, 0, static_cast<int>(v.size()));
            for (const auto& [k, e] : v.items()) {
                if (e.is_null()) continue;  // a nil value would not be stored anyway
                lua_pushlstring(L, k.data(), k.size());
                FromJson(L, e);
                lua_rawset(L, -3);
            }
            break;
        }
    }
}

void DefaultStackCheckHandler(const char* file, int line, int expected, int actual) {
    ash::Log::Error(std::string("Lua stack imbalance at ") + file + ":" + std::to_string(line) +
                    ": expected " + std::to_string(expected) + ", got " + std::to_string(actual));
    std::abort();
}

std::atomic<StackCheckHandler> g_stackHandler{&DefaultStackCheckHandler};

}  // namespace

nlohmann::json Convert<nlohmann::json>::check(lua_State* L, int idx) { return ToJson(L, idx, 0); }
void Convert<nlohmann::json>::push(lua_State* L, const nlohmann::json& v) { FromJson(L, v); }

StackCheckHandler SetStackCheckHandler(StackCheckHandler handler) {
    // Returns the previous handler so a caller can put it back; null selects the default, so the
    // stored pointer is never null.
    return g_stackHandler.exchange(handler ? handler : &DefaultStackCheckHandler);
}

StackCheck::~StackCheck() {
    // An exception that leaves the scope skips the pushes and pops still to come, so the height
    // means nothing then.
    if (std::uncaught_exceptions() > exceptions_) return;
    // The change since top_, not the absolute height: from 3 to 4 is 1, and a net pop is negative.
    int actual = lua_gettop(L_) - top_;
    if (actual != expected_) g_stackHandler.load()(file_, line_, expected_, actual);
}

}  // namespace ash::bind
