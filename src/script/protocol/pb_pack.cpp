// Pack formats and the companion modules "pb.slice", "pb.buffer", "pb.conv" and "pb.io".
//
// Format characters (pack takes one argument per character, unpack returns one value each):
//   v varint, d fixed32, q fixed64, s length-delimited bytes, c raw bytes (unpack: count argument),
//   b bool, f float, F double, i int32, j sint32, u uint32, x fixed32, y sfixed32,
//   I int64, J sint64, U uint64, X fixed64, Y sfixed64.
// pack also knows "(" and ")" around a length-delimited group and "#" (prefix everything from the
// 1-based buffer position given as argument with its varint length); unpack knows "@" (push the
// current 1-based position), "*" (seek to the position given as argument) and "+" (skip argument
// bytes). Unpack stops at the end of the data: values asked for past it are not returned (nil),
// while a value cut short raises an error.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/protocol/lua_util.h"
#include "script/protocol/pb_state.h"
#include "script/protocol/protocol.h"

namespace ash::proto {

// Turns Lua values into protobuf wire bytes and back, driven by format strings. Pack appends to a
// ByteBuf and Unpack reads through a Reader; the Lua functions around them differ in where the
// bytes come from and what they hand back. A Slice is a userdata holding a stack of byte windows
// over one block of memory: a read copies the current window into a Reader and stores the position
// back afterwards. Buffers and slices are recognised by their metatables, so those must exist
// before the first object is made, which the luaopen functions and PushByteBuf see to.
void SetupByteBufMeta(lua_State* L);
void* luaL_testudata_compat(lua_State* L, int idx, const char* meta);
void MakeCallable(lua_State* L, lua_CFunction ctor);

namespace {

constexpr const char* kSliceMeta = "pb.Slice";
// Bounds both the groups open at once in a Pack call and the window stack inside a Slice, where it
// also fixes the size of the userdata.
constexpr int kMaxLevels = 64;

// Raises a Lua argument error for anything ToInt64 refuses, so callers use the result unchecked.
// They narrow it with casts, which keep the low bits.
int64_t ArgInt(lua_State* L, int idx) {
    int64_t v;
    if (!ToInt64(L, idx, &v)) luaL_argerror(L, idx, "integer expected");
    return v;
}

// Packs arguments from `arg` on according to `fmt`; returns the index after the last one used.
int Pack(lua_State* L, ByteBuf* b, const char* fmt, int arg) {
    // Holds buffer offsets rather than pointers, because appending can move the buffer's memory.
    size_t opens[kMaxLevels];
    int level = 0;
    for (const char* c = fmt; *c; ++c) {
        switch (*c) {
        case ' ': case '\t': case '\n': break;
        case '(':
            if (level == kMaxLevels) luaL_error(L, "too many nested '('");
            opens[level++] = b->len;
            break;
        case ')':
            if (level == 0) luaL_error(L, "unbalanced ')' in format");
            // Groups close innermost first, so the length inserted for an inner group lies behind
            // the offsets still open and is counted by the outer group. Packing "(s)" with "ab"
            // first writes 02 61 62; the closing character then puts 03 in front, giving 03 02 61
            // 62.
            PatchLength(L, b, opens[--level]);
            break;
        case '#': {
            int64_t pos = ArgInt(L, arg++);
            // One past the last byte is a valid position and prefixes an empty range. With 3 bytes
            // in the buffer, 1 to 4 are accepted.
            if (pos < 1 || static_cast<uint64_t>(pos) > b->len + 1) luaL_error(L, "position %d out of range", static_cast<int>(pos));
            PatchLength(L, b, static_cast<size_t>(pos - 1));
            break;
        }
        // Signed and unsigned 64-bit values share one bit pattern, so a single path serves all
        // three characters. A negative value has its top bit set and takes ten bytes.
        case 'v': case 'I': case 'U': PutVarint(L, b, static_cast<uint64_t>(ArgInt(L, arg++))); break;
        // An int32 is sign-extended to 64 bits before encoding, as the protobuf wire format
        // requires, so -1 takes ten bytes. The 'u' case drops the upper half instead and writes
        // the same -1 as 4294967295 in five bytes.
        case 'i': PutVarint(L, b, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ArgInt(L, arg++))))); break;
        case 'u': PutVarint(L, b, static_cast<uint32_t>(ArgInt(L, arg++))); break;
        // Zigzag gives small negative numbers small codes: 0, -1, 1, -2 become 0, 1, 2, 3, so -1
        // fits in one byte.
        case 'j': PutVarint(L, b, ZigZag32(static_cast<int32_t>(ArgInt(L, arg++)))); break;
        case 'J': PutVarint(L, b, ZigZag64(ArgInt(L, arg++))); break;
        // Lua truth decides here, so the number 0 packs as 1; only false and nil pack as 0.
        case 'b': PutVarint(L, b, lua_toboolean(L, arg++) ? 1 : 0); break;
        // Signedness plays no part in writing a fixed-width value: the low 32 bits are stored, and
        // the character used for reading decides how they are understood.
        case 'd': case 'x': case 'y': PutFixed32(L, b, static_cast<uint32_t>(ArgInt(L, arg++))); break;
        case 'q': case 'X': case 'Y': PutFixed64(L, b, static_cast<uint64_t>(ArgInt(L, arg++))); break;
        case 'f': PutFixed32(L, b, FloatBits(static_cast<float>(luaL_checknumber(L, arg++)))); break;
        case 'F': PutFixed64(L, b, DoubleBits(luaL_checknumber(L, arg++))); break;
        case 's': case 'c': {
            size_t n;
            const char* s = luaL_checklstring(L, arg++, &n);
            // Only 's' writes a length. Bytes written with 'c' can be read back only by a caller
            // that knows their count.
            if (*c == 's') PutVarint(L, b, n);
            PutBytes(L, b, s, n);
            break;
        }
        default: luaL_error(L, "invalid format character '%c'", *c);
        }
    }
    // This can be judged only after the whole format was seen. A group left open would have its
    // bytes in the buffer without the length that should precede them.
    if (level != 0) luaL_error(L, "unbalanced '(' in format");
    return arg;
}

// Reads values described by `fmt` from `r` (positions are relative to r.begin) and pushes them.
int Unpack(lua_State* L, Reader& r, const char* fmt, int arg) {
    // Counts the results, which is what a C function has to return to Lua. Characters that merely
    // move the position add nothing to it.
    int pushed = 0;
    for (const char* c = fmt; *c; ++c) {
        uint64_t v = 0;
        uint32_t v32 = 0;
        // Remembered so that a failed read can report where its value began rather than where
        // decoding stopped.
        const uint8_t* at = r.p;
        bool ok = true;
        // Stack room is requested for each character, because the length of the format, and so the
        // number of results, is up to the script.
        luaL_checkstack(L, 2, "too many results");
        switch (*c) {
        case ' ': case '\t': case '\n': continue;
        case '@':
            lua_pushnumber(L, static_cast<double>(r.Offset() + 1));
            ++pushed;
            continue;
        case '*': {
            int64_t pos = ArgInt(L, arg++);
            // The position one past the last byte is allowed and means the end of the data: for 5
            // bytes, 1 to 6 pass.
            if (pos < 1 || pos > r.end - r.begin + 1) luaL_error(L, "position %d out of range", static_cast<int>(pos));
            r.p = r.begin + (pos - 1);
            continue;
        }
        case '+': {
            int64_t n = ArgInt(L, arg++);
            if (n < 0 || n > r.end - r.p) luaL_error(L, "skip of %d bytes past the end", static_cast<int>(n));
            r.p += n;
            continue;
        }
        case 'v': case 'i': case 'u': case 'j': case 'J': case 'I': case 'U': case 'b':
        case 'd': case 'x': case 'y': case 'f': case 'q': case 'X': case 'Y': case 'F': case 's': case 'c':
            // Returning here also leaves any later '@', '*' or '+' unprocessed. The test comes
            // before 'c' takes its count, so even a zero count gives no value at the end of the
            // data.
            if (r.AtEnd()) return pushed;  // end of data: the rest reads as nil
            break;
        default: luaL_error(L, "invalid format character '%c'", *c);
        }
        switch (*c) {
        case 'v': case 'i': case 'u': case 'j': case 'J': case 'I': case 'U': case 'b':
            ok = r.Varint(&v);
            // Leaves the outer switch only, so the common failure check behind it still runs.
            if (!ok) break;
            switch (*c) {
            // The varint may carry 64 bits and the cast keeps the low 32, so an int32 of -1 stored
            // in ten bytes comes back as -1.
            case 'i': lua_pushnumber(L, static_cast<int32_t>(v)); break;
            case 'u': lua_pushnumber(L, static_cast<uint32_t>(v)); break;
            case 'j': lua_pushnumber(L, UnZigZag32(static_cast<uint32_t>(v))); break;
            case 'J': PushInt64(L, UnZigZag64(v), false); break;
            case 'b': lua_pushboolean(L, v != 0); break;
            // The flag marks the value as unsigned. 'v' and 'I' pass false, so the same bits with
            // the top one set come out negative there.
            case 'U': PushInt64(L, static_cast<int64_t>(v), true); break;
            default: PushInt64(L, static_cast<int64_t>(v), false); break;
            }
            break;
        case 'd': case 'x': case 'y': case 'f':
            ok = r.Fixed32(&v32);
            if (!ok) break;
            // The same four bytes can be read three ways: FF FF FF FF is -1 for 'y', 4294967295
            // for 'd' and 'x', and not a number for 'f'.
            if (*c == 'f') lua_pushnumber(L, BitsFloat(v32));
            else if (*c == 'y') lua_pushnumber(L, static_cast<int32_t>(v32));
            else lua_pushnumber(L, v32);
            break;
        case 'q': case 'X': case 'Y': case 'F':
            ok = r.Fixed64(&v);
            if (!ok) break;
            if (*c == 'F') lua_pushnumber(L, BitsDouble(v));
            else PushInt64(L, static_cast<int64_t>(v), *c == 'X');
            break;
        case 's': {
            const uint8_t* p;
            size_t n;
            ok = r.Bytes(&p, &n);
            if (ok) lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
            break;
        }
        case 'c': {
            int64_t n = ArgInt(L, arg++);
            // A negative count and one larger than the remaining data both end in the shared error
            // below. The comparison comes before the move, so r.p stays inside the data.
            ok = n >= 0 && n <= r.end - r.p;
            if (ok) {
                lua_pushlstring(L, reinterpret_cast<const char*>(r.p), static_cast<size_t>(n));
                r.p += n;
            }
            break;
        }
        default: luaL_error(L, "invalid format character '%c'", *c);
        }
        if (!ok) {
            // Goes back to the first byte of the value so that the reported 1-based offset points
            // at it. luaL_error does not return, so the count below is not reached for a failed
            // value.
            r.p = at;
            luaL_error(L, "invalid or truncated value for format '%c' at offset %d", *c, static_cast<int>(r.Offset() + 1));
        }
        ++pushed;
    }
    return pushed;
}

// ---------------------------------------------------------------------------------------------
// pb.slice

struct Slice {
    // The offsets in `levels` all count from here, not from the start of their own level.
    const uint8_t* base;  ///< bytes of the anchored string (kept alive through the userdata's env)
    size_t size;
    int level;            ///< index of the current level in `levels`
    // Every level keeps start <= pos <= end. Reading moves pos while start stays put, so positions
    // can be given relative to the level. Level 0 is filled when the slice is made and cannot be
    // left.
    struct Level { size_t start, pos, end; } levels[kMaxLevels];
};

Slice* CheckSlice(lua_State* L, int idx) { return static_cast<Slice*>(luaL_checkudata(L, idx, kSliceMeta)); }

// The reader begins at the start of the level, so positions seen by Unpack are relative to it.
// With start 4 and pos 6, '@' gives 3.
Reader CurrentReader(Slice* s) {
    auto& lv = s->levels[s->level];
    return Reader{s->base + lv.start, s->base + lv.pos, s->base + lv.end};
}
// The reader must stem from the level that is current now. Entering or leaving a level between
// CurrentReader and this call would store the position in the wrong one.
void StoreReader(Slice* s, const Reader& r) { s->levels[s->level].pos = static_cast<size_t>(r.p - s->base); }

// Clamps Lua-style 1-based [i, j] to [0, len) and returns the start and end offsets.
void Range(lua_State* L, int ai, int aj, size_t len, size_t* from, size_t* to) {
    // Negative indexes count from the end, as in string.sub. With len 10, i = -3 and j absent, i
    // becomes 8 and j becomes 10, so the offsets are 7 and 10: the last three bytes.
    double n = static_cast<double>(len);
    double i = luaL_optnumber(L, ai, 1), j = luaL_optnumber(L, aj, n);
    if (i < 0) i = n + i + 1;
    if (j < 0) j = n + j + 1;
    if (i < 1) i = 1;
    if (j > n) j = n;
    // An empty range, which includes every range over zero bytes, becomes 0, 0. Callers subtract
    // the two offsets as unsigned values, so the end must not lie before the start.
    if (i > j) {
        *from = *to = 0;
        return;
    }
    *from = static_cast<size_t>(i) - 1;
    *to = static_cast<size_t>(j);
}

// Takes the string at `sidx` and its optional range from the two arguments after it. The indexes
// have to be absolute, since values are pushed before they are used. The fields are assigned after
// the last call that can raise, so a reset with bad arguments leaves the slice as it was.
void ResetSlice(lua_State* L, Slice* s, int udidx, int sidx) {
    size_t len = 0;
    const char* data = lua_isnoneornil(L, sidx) ? "" : luaL_checklstring(L, sidx, &len);
    size_t from, to;
    Range(L, sidx + 1, sidx + 2, len, &from, &to);
    // A Lua 5.1 userdata can refer to other Lua values only through its metatable and environment,
    // so the string goes into a one-element table set as the environment. Without it the collector
    // could free the bytes `base` points to.
    lua_createtable(L, 1, 0);
    if (lua_isnoneornil(L, sidx)) lua_pushliteral(L, "");
    else lua_pushvalue(L, sidx);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, udidx);
    s->base = reinterpret_cast<const uint8_t*>(data);
    s->size = len;
    s->level = 0;
    // Level 0 is the chosen range rather than the whole string, so position 1 is the byte at
    // `from`.
    s->levels[0] = {from, from, to};
}

int Slice_new(lua_State* L) {
    // Fixes the argument slots at three: missing arguments read as nil and the userdata lands at
    // index 4.
    lua_settop(L, 3);
    auto* s = static_cast<Slice*>(lua_newuserdata(L, sizeof(Slice)));
    int ud = lua_gettop(L);
    luaL_getmetatable(L, kSliceMeta);
    lua_setmetatable(L, ud);
    // The memory is still uninitialised at this point. If the call raises, the userdata is simply
    // collected, as slices have no __gc that would look into it.
    ResetSlice(L, s, ud, 1);
    lua_settop(L, ud);
    return 1;
}

}  // namespace

int UnsafeSlice(lua_State* L) {
    luaL_checktype(L, 1, LUA_TLIGHTUSERDATA);
    const auto* p = static_cast<const uint8_t*>(lua_touserdata(L, 1));
    double n = luaL_checknumber(L, 2);
    if (n < 0 || (!p && n > 0)) return luaL_argerror(L, 2, "invalid length");
    // No environment table is attached, unlike in ResetSlice: Lua does not own this memory, so the
    // slice cannot prolong its life.
    auto* s = static_cast<Slice*>(lua_newuserdata(L, sizeof(Slice)));
    luaL_getmetatable(L, kSliceMeta);
    lua_setmetatable(L, -2);
    size_t len = static_cast<size_t>(n);
    // A null pointer gets here only with length 0. It is replaced by a real address so that
    // readers can be built over the empty slice like over any other.
    s->base = p ? p : reinterpret_cast<const uint8_t*>("");
    s->size = len;
    s->level = 0;
    s->levels[0] = {0, 0, len};
    return 1;
}

namespace {

int Slice_reset(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    // Drops all entered levels as well. The slice itself is returned, so calls can be chained.
    ResetSlice(L, s, 1, 2);
    lua_settop(L, 1);
    return 1;
}

int Slice_unpack(lua_State* L) {
    // A plain string has nowhere to keep a position, so each call starts at its first byte.
    if (lua_type(L, 1) == LUA_TSTRING) {  // slice.unpack(str, fmt, ...): the static form
        size_t len;
        const char* data = lua_tolstring(L, 1, &len);
        const char* fmt = luaL_checkstring(L, 2);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
        Reader r{p, p, p + len};
        return Unpack(L, r, fmt, 3);
    }
    Slice* s = CheckSlice(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    Reader r = CurrentReader(s);
    // The position is stored only after every value was read, so a failed read leaves it alone.
    int n = Unpack(L, r, fmt, 3);
    StoreReader(s, r);
    return n;
}

// Without an argument gives the number of levels, 1 for a fresh slice. With one, gives the
// position within that level, then the level's first and last byte counted from `base`: start 4,
// pos 6 and end 10 give 3, 5, 10. A level that does not exist gives no results.
int Slice_level(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    if (lua_isnoneornil(L, 2)) {
        lua_pushnumber(L, s->level + 1);
        return 1;
    }
    int lv = static_cast<int>(luaL_checknumber(L, 2));
    // Negative numbers count from the innermost level. With three levels s->level is 2, so -1
    // becomes 3 and -3 becomes 1.
    if (lv < 0) lv = s->level + 2 + lv;
    if (lv < 1 || lv > s->level + 1) return 0;
    auto& l = s->levels[lv - 1];
    lua_pushnumber(L, static_cast<double>(l.pos - l.start + 1));
    lua_pushnumber(L, static_cast<double>(l.start + 1));
    lua_pushnumber(L, static_cast<double>(l.end));
    return 3;
}

int Slice_enter(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    // s->level is an index, so the level about to be added has index s->level + 1, which must stay
    // below the array size.
    if (s->level + 1 >= kMaxLevels) return luaL_error(L, "slice nesting too deep");
    auto& cur = s->levels[s->level];
    size_t from, to;
    if (lua_isnoneornil(L, 2)) {
        Reader r = CurrentReader(s);
        const uint8_t* p;
        size_t n;
        if (!r.Bytes(&p, &n)) return luaL_error(L, "invalid length-delimited value at offset %d", static_cast<int>(cur.pos - cur.start + 1));
        // The outer level moves past the whole value before the inner one starts, so after
        // Slice_leave reading goes on with what follows it.
        StoreReader(s, r);
        from = static_cast<size_t>(p - s->base);
        to = from + n;
    } else {
        size_t a, b;
        // An explicit range counts from the start of the current level, not from its read
        // position, and leaves that position where it was.
        Range(L, 2, 3, cur.end - cur.start, &a, &b);
        from = cur.start + a;
        to = cur.start + b;
    }
    ++s->level;
    s->levels[s->level] = {from, from, to};
    lua_settop(L, 1);
    return 1;
}

// Goes up by one level unless told otherwise. A count beyond the depth ends at level 0 and a
// negative one counts as 0. Returns the slice and the 1-based number of the level reached.
int Slice_leave(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    int n = static_cast<int>(luaL_optnumber(L, 2, 1));
    if (n < 0) n = 0;
    s->level = n > s->level ? 0 : s->level - n;
    lua_settop(L, 1);
    lua_pushnumber(L, s->level + 1);
    return 2;
}

// Gives the bytes not yet read in the current level, whereas Slice_result and Slice_tohex work on
// the whole level whatever was read.
int Slice_len(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    auto& lv = s->levels[s->level];
    lua_pushnumber(L, static_cast<double>(lv.end - lv.pos));
    return 1;
}

int Slice_result(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    auto& lv = s->levels[s->level];
    size_t a, b;
    Range(L, 2, 3, lv.end - lv.start, &a, &b);
    lua_pushlstring(L, reinterpret_cast<const char*>(s->base + lv.start + a), b - a);
    return 1;
}

int Slice_tohex(lua_State* L) {
    Slice* s = CheckSlice(L, 1);
    auto& lv = s->levels[s->level];
    size_t a, b;
    Range(L, 2, 3, lv.end - lv.start, &a, &b);
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t k = a; k < b; ++k) {
        uint8_t c = s->base[lv.start + k];
        // Spaces go between bytes only, so the bytes 10 and 31 give "0A 1F".
        if (k > a) luaL_addchar(&out, ' ');
        luaL_addchar(&out, digits[c >> 4]);
        luaL_addchar(&out, digits[c & 15]);
    }
    luaL_pushresult(&out);
    return 1;
}

int Slice_tostring(lua_State* L) {
    lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// pb.buffer

ByteBuf* CheckBuf(lua_State* L, int idx) { return static_cast<ByteBuf*>(luaL_checkudata(L, idx, kByteBufMeta)); }

void AppendStrings(lua_State* L, ByteBuf* b, int from) {
    // Taken once, before the loop pushes temporary strings of its own.
    int top = lua_gettop(L);
    for (int i = from; i <= top; ++i) {
        if (ByteBuf* o = ToByteBuf(L, i)) {
            // Copy through a temporary string: appending a buffer to itself would read freed memory.
            lua_pushlstring(L, reinterpret_cast<const char*>(o->data), o->len);
            size_t n;
            const char* s = lua_tolstring(L, -1, &n);
            PutBytes(L, b, s, n);
            lua_pop(L, 1);
            continue;
        }
        size_t n;
        const char* s = luaL_checklstring(L, i, &n);
        PutBytes(L, b, s, n);
    }
}

int Buf_new(lua_State* L) {
    ByteBuf* b = PushByteBuf(L);
    int ud = lua_gettop(L);
    // Moves the new buffer below the arguments, which then start at index 2. The final settop
    // drops them and leaves the buffer as the result.
    lua_insert(L, 1);
    AppendStrings(L, b, 2);
    lua_settop(L, 1);
    (void)ud;
    return 1;
}

int Buf_pack(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) {  // buffer.pack(fmt, ...): the static form gives a string
        const char* fmt = lua_tostring(L, 1);
        ByteBuf* b = PushByteBuf(L);
        // Shifts the format to index 2 and its arguments to 3, the layout of the method form.
        // `fmt` stays valid because the string remains on the stack.
        lua_insert(L, 1);
        Pack(L, b, fmt, 3);
        lua_pushlstring(L, reinterpret_cast<const char*>(b->data), b->len);
        return 1;
    }
    ByteBuf* b = CheckBuf(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    // Appends to what the buffer already holds. If the format or an argument raises, the values
    // packed before it stay in the buffer.
    Pack(L, b, fmt, 3);
    lua_settop(L, 1);
    return 1;
}

int Buf_reset(lua_State* L) {
    ByteBuf* b = CheckBuf(L, 1);
    // Keeps the allocation for reuse, also when called as "delete", which is bound to this
    // function. Since the length drops first, a buffer passed to its own reset appends nothing.
    b->len = 0;
    AppendStrings(L, b, 2);
    lua_settop(L, 1);
    return 1;
}

int Buf_result(lua_State* L) {
    ByteBuf* b = CheckBuf(L, 1);
    size_t from, to;
    Range(L, 2, 3, b->len, &from, &to);
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data) + from, to - from);
    return 1;
}

int Buf_len(lua_State* L) {
    lua_pushnumber(L, static_cast<double>(CheckBuf(L, 1)->len));
    return 1;
}

int Buf_tostring(lua_State* L) {
    lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
    return 1;
}

int Buf_tohex(lua_State* L) {
    ByteBuf* b = CheckBuf(L, 1);
    size_t from, to;
    Range(L, 2, 3, b->len, &from, &to);
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t k = from; k < to; ++k) {
        if (k > from) luaL_addchar(&out, ' ');
        luaL_addchar(&out, digits[b->data[k] >> 4]);
        luaL_addchar(&out, digits[b->data[k] & 15]);
    }
    luaL_pushresult(&out);
    return 1;
}

int Buf_gc(lua_State* L) {
    auto* b = static_cast<ByteBuf*>(lua_touserdata(L, 1));
    std::free(b->data);
    // Leaves a valid empty buffer behind: a second call would free null, which does nothing.
    b->data = nullptr;
    b->len = b->cap = 0;
    return 0;
}

const luaL_Reg kBufMethods[] = {{"pack", Buf_pack},     {"reset", Buf_reset}, {"result", Buf_result},
                                {"len", Buf_len},       {"tohex", Buf_tohex}, {"delete", Buf_reset},
                                {nullptr, nullptr}};

// ---------------------------------------------------------------------------------------------
// pb.pack / pb.unpack

int Pb_pack(lua_State* L) {
    const char* fmt = luaL_checkstring(L, 1);
    // The working buffer is a userdata, so when Pack raises, its memory is left to the collector.
    ByteBuf* b = PushByteBuf(L);
    int ud = lua_gettop(L);
    Pack(L, b, fmt, 2);
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data), b->len);
    (void)ud;
    return 1;
}

int Pb_unpack(lua_State* L) {
    // Tested without raising, because a string is welcome too. Reading from a slice moves its
    // position, while a string is read from the start each time.
    if (Slice* s = static_cast<Slice*>(luaL_testudata_compat(L, 1, kSliceMeta))) {
        const char* fmt = luaL_checkstring(L, 2);
        Reader r = CurrentReader(s);
        int n = Unpack(L, r, fmt, 3);
        StoreReader(s, r);
        return n;
    }
    size_t len;
    const char* data = luaL_checklstring(L, 1, &len);
    const char* fmt = luaL_checkstring(L, 2);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    Reader r{p, p, p + len};
    return Unpack(L, r, fmt, 3);
}

// ---------------------------------------------------------------------------------------------
// pb.conv

int Conv_encode_int32(lua_State* L) { lua_pushnumber(L, static_cast<int32_t>(ArgInt(L, 1))); return 1; }
// Bound to both the encode and the decode name, as cutting to 32 bits needs no inverse: -1 gives
// 4294967295 here, and encode_int32 turns that back into -1.
int Conv_encode_uint32(lua_State* L) { lua_pushnumber(L, static_cast<uint32_t>(ArgInt(L, 1))); return 1; }
int Conv_encode_sint32(lua_State* L) { lua_pushnumber(L, ZigZag32(static_cast<int32_t>(ArgInt(L, 1)))); return 1; }
int Conv_decode_sint32(lua_State* L) { lua_pushnumber(L, UnZigZag32(static_cast<uint32_t>(ArgInt(L, 1)))); return 1; }
// 64-bit results follow the int64_as_* option of pb; arguments may be integer strings.
const PbState* ConvState(lua_State* L) { return static_cast<const PbState*>(lua_touserdata(L, lua_upvalueindex(1))); }
// Codes of large numbers use the top bit, so the result is pushed as unsigned; decoding gives a
// signed value.
int Conv_encode_sint64(lua_State* L) { PushInt64Mode(L, ConvState(L), static_cast<int64_t>(ZigZag64(ArgInt(L, 1))), true); return 1; }
int Conv_decode_sint64(lua_State* L) { PushInt64Mode(L, ConvState(L), UnZigZag64(static_cast<uint64_t>(ArgInt(L, 1))), false); return 1; }
// Gives the bit pattern as a number, not a rounded value: 1.0 becomes 1065353216, hex 3F800000.
int Conv_encode_float(lua_State* L) { lua_pushnumber(L, FloatBits(static_cast<float>(luaL_checknumber(L, 1)))); return 1; }
int Conv_decode_float(lua_State* L) { lua_pushnumber(L, BitsFloat(static_cast<uint32_t>(ArgInt(L, 1)))); return 1; }
// A 64-bit pattern need not fit a Lua number exactly, so it follows the integer option, while the
// 32 bits of a float always fit.
int Conv_encode_double(lua_State* L) { PushInt64Mode(L, ConvState(L), static_cast<int64_t>(DoubleBits(luaL_checknumber(L, 1))), true); return 1; }
int Conv_decode_double(lua_State* L) { lua_pushnumber(L, BitsDouble(static_cast<uint64_t>(ArgInt(L, 1)))); return 1; }

// ---------------------------------------------------------------------------------------------
// pb.io

int Io_read(lua_State* L) {
    // Without a path stdin is read, and it is left open afterwards.
    const char* path = luaL_optstring(L, 1, nullptr);
    FILE* fp = path ? std::fopen(path, "rb") : stdin;
    if (!fp) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", path, std::strerror(errno));
        return 2;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    char* chunk = luaL_prepbuffer(&b);
    size_t n;
    // fread fills the buffer's own chunk of LUAL_BUFFERSIZE bytes. luaL_addsize commits them and
    // luaL_prepbuffer hands out the next chunk, so the pointer is fetched anew in each round. A
    // result of 0 means either the end or an error.
    while ((n = std::fread(chunk, 1, LUAL_BUFFERSIZE, fp)) > 0) {
        luaL_addsize(&b, n);
        chunk = luaL_prepbuffer(&b);
    }
    // Asked before fclose, after which the stream may no longer be used.
    bool failed = std::ferror(fp) != 0;
    if (path) std::fclose(fp);
    luaL_pushresult(&b);
    if (failed) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: read error", path ? path : "stdin");
        return 2;
    }
    return 1;
}

int WriteAll(lua_State* L, FILE* fp, int from) {
    int top = lua_gettop(L);
    for (int i = from; i <= top; ++i) {
        size_t n;
        const char* s = luaL_checklstring(L, i, &n);
        if (std::fwrite(s, 1, n, fp) != n) return 0;
    }
    return 1;
}

int Io_write(lua_State* L) {
    // Checks all arguments first, so that a bad one raises before anything was written.
    for (int i = 1; i <= lua_gettop(L); ++i) luaL_checkstring(L, i);
    bool ok = WriteAll(L, stdout, 1) && std::fflush(stdout) == 0;
    lua_pushboolean(L, ok);
    return 1;
}

int Io_dump(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    for (int i = 2; i <= lua_gettop(L); ++i) luaL_checkstring(L, i);  // check before opening
    // Opening empties an existing file, so a bad argument has to raise before this. A Lua error
    // raised later would also jump past the fclose.
    FILE* fp = std::fopen(path, "wb");
    if (!fp) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", path, std::strerror(errno));
        return 2;
    }
    bool ok = WriteAll(L, fp, 2);
    // fclose stands first so that it runs after a failed write too. Its own result counts, as
    // buffered bytes may be written only then.
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: write error", path);
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace

// module(...) calls `ctor` without the module itself.
int CallCtor(lua_State* L) {
    // Lua passes the called table as argument 1 of __call. Overwriting it with the constructor
    // gives the order lua_call needs: module, a, b becomes ctor, a, b, called with two arguments.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_replace(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Expects the module table on top of the stack and leaves it there. The constructor becomes
// upvalue 1 of CallCtor.
void MakeCallable(lua_State* L, lua_CFunction ctor) {
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, ctor);
    lua_pushcclosure(L, CallCtor, 1);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
}

// Returns null where luaL_checkudata would raise, which lets a caller try another type. The stack
// is left as it was on every path.
void* luaL_testudata_compat(lua_State* L, int idx, const char* meta) {
    void* p = lua_touserdata(L, idx);
    if (!p || !lua_getmetatable(L, idx)) return nullptr;
    luaL_getmetatable(L, meta);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same ? p : nullptr;
}

void SetupByteBufMeta(lua_State* L) {
    // Called with the fresh metatable on top of the stack.
    lua_pushcfunction(L, Buf_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, Buf_len);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, Buf_tostring);
    lua_setfield(L, -2, "__tostring");
    // The methods get a table of their own instead of the metatable, so a script cannot reach __gc
    // through a buffer.
    lua_newtable(L);
    luaL_register(L, nullptr, kBufMethods);
    lua_setfield(L, -2, "__index");
}

// `mod` must be an absolute index, because the function pushed before each lua_setfield would
// shift a relative one.
void RegisterPackFunctions(lua_State* L, int mod) {
    lua_pushcfunction(L, Pb_pack);
    lua_setfield(L, mod, "pack");
    lua_pushcfunction(L, Pb_unpack);
    lua_setfield(L, mod, "unpack");
    // Slices are accepted by pb.unpack even before "pb.slice" is required.
    luaopen_pb_slice(L);
    lua_pop(L, 1);
}

}  // namespace ash::proto

using namespace ash::proto;

extern "C" int luaopen_pb_slice(lua_State* L) {
    static const luaL_Reg methods[] = {{"unpack", Slice_unpack}, {"level", Slice_level}, {"enter", Slice_enter},
                                       {"leave", Slice_leave},   {"reset", Slice_reset}, {"result", Slice_result},
                                       {"len", Slice_len},       {"tohex", Slice_tohex},
                                       {nullptr, nullptr}};
    // True only the first time in a Lua state. A later load reuses the metatable, so slices made
    // before it still pass CheckSlice.
    if (luaL_newmetatable(L, kSliceMeta)) {
        lua_pushcfunction(L, Slice_len);
        lua_setfield(L, -2, "__len");
        lua_pushcfunction(L, Slice_tostring);
        lua_setfield(L, -2, "__tostring");
        lua_newtable(L);
        luaL_register(L, nullptr, methods);
        lua_setfield(L, -2, "__index");
    }
    lua_pop(L, 1);
    lua_newtable(L);
    // The methods are put into the module table as well, which makes static calls such as
    // slice.unpack(str, fmt) work.
    luaL_register(L, nullptr, methods);
    lua_pushcfunction(L, Slice_new);
    lua_setfield(L, -2, "new");
    MakeCallable(L, Slice_new);
    return 1;
}

extern "C" int luaopen_pb_buffer(lua_State* L) {
    PushByteBuf(L);  // makes sure the metatable exists
    lua_pop(L, 1);
    lua_newtable(L);
    luaL_register(L, nullptr, kBufMethods);
    lua_pushcfunction(L, Buf_new);
    lua_setfield(L, -2, "new");
    MakeCallable(L, Buf_new);
    return 1;
}

extern "C" int luaopen_pb_conv(lua_State* L) {
    static const luaL_Reg funcs[] = {
        {"encode_int32", Conv_encode_int32},   {"decode_int32", Conv_encode_int32},
        {"encode_uint32", Conv_encode_uint32}, {"decode_uint32", Conv_encode_uint32},
        {"encode_sint32", Conv_encode_sint32}, {"decode_sint32", Conv_decode_sint32},
        {"encode_sint64", Conv_encode_sint64}, {"decode_sint64", Conv_decode_sint64},
        {"encode_float", Conv_encode_float},   {"decode_float", Conv_decode_float},
        {"encode_double", Conv_encode_double}, {"decode_double", Conv_decode_double},
        {nullptr, nullptr}};
    lua_newtable(L);
    int mod = lua_gettop(L);
    GetPbState(L);
    for (const luaL_Reg* r = funcs; r->name; ++r) {
        // GetPbState left its userdata at mod + 1. Each function gets it as upvalue 1, where
        // ConvState looks for it; luaL_register with a null name sets no upvalues, hence the loop.
        lua_pushvalue(L, mod + 1);
        lua_pushcclosure(L, r->func, 1);
        lua_setfield(L, mod, r->name);
    }
    lua_settop(L, mod);
    return 1;
}

extern "C" int luaopen_pb_io(lua_State* L) {
    static const luaL_Reg funcs[] = {{"read", Io_read}, {"write", Io_write}, {"dump", Io_dump}, {nullptr, nullptr}};
    lua_newtable(L);
    luaL_register(L, nullptr, funcs);
    return 1;
}
