/*
 * Creates and recognises the byte buffer userdata and converts 64-bit integers between C++ and
 * Lua. PushInt64 hands out a plain number up to 2^53 in magnitude and a string with a leading '#'
 * beyond that, and ToInt64 takes both forms back. Unsigned values travel as the same 64 bits in an
 * int64_t, and the caller says how to read them.
 */
#include "script/protocol/lua_util.h"

#include <cmath>
#include <cstdio>

namespace ash::proto {

void SetupByteBufMeta(lua_State* L);

ByteBuf* PushByteBuf(lua_State* L) {
    auto* b = static_cast<ByteBuf*>(lua_newuserdata(L, sizeof(ByteBuf)));
    b->data = nullptr;
    b->len = b->cap = 0;
    if (luaL_newmetatable(L, kByteBufMeta)) SetupByteBufMeta(L);
    lua_setmetatable(L, -2);
    return b;
}

// Compares metatables by identity, so a userdata of another kind yields nullptr instead of a wrong
// cast. Both metatables are popped again on the path that pushed them.
ByteBuf* ToByteBuf(lua_State* L, int idx) {
    void* p = lua_touserdata(L, idx);
    if (!p || !lua_getmetatable(L, idx)) return nullptr;
    luaL_getmetatable(L, kByteBufMeta);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same ? static_cast<ByteBuf*>(p) : nullptr;
}

bool ToInt64(lua_State* L, int idx, int64_t* out) {
    int t = lua_type(L, idx);
    if (t == LUA_TNUMBER) {
        double d = lua_tonumber(L, idx);
        if (!std::isfinite(d)) return false;
        d = std::trunc(d);
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            *out = static_cast<int64_t>(d);
            return true;
        }
        // Values from 2^63 up to 2^64 keep their unsigned bit pattern, so 2^63 is stored as
        // INT64_MIN.
        if (d >= 0 && d < 18446744073709551616.0) {
            *out = static_cast<int64_t>(static_cast<uint64_t>(d));
            return true;
        }
        return false;
    }
    if (t != LUA_TSTRING) return false;
    size_t n;
    const char* s = lua_tolstring(L, idx, &n);
    const char* e = s + n;
    while (s < e && (*s == ' ' || *s == '\t')) ++s;
    while (e > s && (e[-1] == ' ' || e[-1] == '\t')) --e;
    if (s < e && *s == '#') ++s;
    bool neg = false;
    if (s < e && (*s == '-' || *s == '+')) neg = *s++ == '-';
    if (s == e) return false;
    uint64_t v = 0;
    if (e - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2;
        for (; s < e; ++s) {
            int c = *s, d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            // A set bit among the top four would be shifted out, so a 17th significant hex digit
            // fails.
            if (v >> 60) return false;
            v = v << 4 | static_cast<uint64_t>(d);
        }
    } else {
        for (; s < e; ++s) {
            if (*s < '0' || *s > '9') {
                // Accept a plain decimal number such as "1.0" or "1e3" through the Lua conversion.
                if (!lua_isnumber(L, idx)) return false;
                double d = lua_tonumber(L, idx);
                if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 18446744073709551616.0) return false;
                *out = d < 0 ? static_cast<int64_t>(d) : static_cast<int64_t>(static_cast<uint64_t>(d));
                return true;
            }
            uint64_t d = static_cast<uint64_t>(*s - '0');
            // Tests for overflow before multiplying. With d = 5 the largest v allowed is
            // 1844674407370955161, which gives 18446744073709551615, the maximum.
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
        }
    }
    *out = static_cast<int64_t>(neg ? 0 - v : v);
    return true;
}

void PushInt64(lua_State* L, int64_t v, bool is_unsigned) {
    constexpr uint64_t kExact = 1ull << 53;
    if (is_unsigned) {
        uint64_t u = static_cast<uint64_t>(v);
        if (u <= kExact) {
            lua_pushnumber(L, static_cast<double>(u));
            return;
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "#%llu", static_cast<unsigned long long>(u));
        lua_pushstring(L, buf);
        return;
    }
    if (v >= -static_cast<int64_t>(kExact) && v <= static_cast<int64_t>(kExact)) {
        lua_pushnumber(L, static_cast<double>(v));
        return;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "#%lld", static_cast<long long>(v));
    lua_pushstring(L, buf);
}

}  // namespace ash::proto
