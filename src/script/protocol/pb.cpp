// The "pb" module: schema loading, message encoding and decoding, queries and options.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <sys/stat.h>

#include "script/protocol/lua_util.h"
#include "script/protocol/pb_state.h"
#include "script/protocol/protocol.h"
#include "script/protocol/schema.h"
#include "script/protocol/wire.h"

namespace ash::proto {

namespace {

// Limits nesting for encoding and decoding alike. Both recurse on the C++ stack once per message
// level, so the 101st level, counting the outermost message, raises an error instead of growing
// that stack further.
constexpr int kMaxDepth = 100;
// These strings are registry keys, so each Lua state has its own set of objects. GetPbState fills
// the state, both hook tables and the current database, while the defaults table appears on first
// use and the two metatable slots stay nil until pb.defaults sets them.
constexpr const char* kStateKey = "ash.pb.state";
constexpr const char* kDefaultsKey = "ash.pb.defaults";
constexpr const char* kDecodeHooksKey = "ash.pb.hooks";
constexpr const char* kEncodeHooksKey = "ash.pb.encode_hooks";
constexpr const char* kCurrentKey = "ash.pb.current";
constexpr const char* kSchemaMeta = "pb.State";
constexpr const char* kMapMetaKey = "ash.pb.meta.map";
constexpr const char* kArrayMetaKey = "ash.pb.meta.array";

// Runs the destructor alone, because Lua allocated the memory and frees it itself after __gc.
int SchemaGc(lua_State* L) {
    static_cast<Schema*>(lua_touserdata(L, 1))->~Schema();
    return 0;
}

// A type database as a Lua value (what pb.state hands out); the current one is anchored in the
// registry and PbState::schema points into it.
Schema* PushNewSchema(lua_State* L) {
    // The object is built in memory that Lua owns, and the metatable goes on after the constructor
    // has finished, so __gc meets a complete Schema. luaL_newmetatable pushes the table whether or
    // not it is new; just the first call has to fill in __gc.
    auto* s = new (lua_newuserdata(L, sizeof(Schema))) Schema();
    if (luaL_newmetatable(L, kSchemaMeta)) {
        lua_pushcfunction(L, SchemaGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return s;
}

// S->schema is a bare pointer, so the registry entry written here is what stops Lua from
// collecting the database while it is in use. The two must change together.
void SetCurrentSchema(lua_State* L, PbState* S, int idx) {
    S->schema = static_cast<Schema*>(lua_touserdata(L, idx));
    lua_pushvalue(L, idx);
    lua_setfield(L, LUA_REGISTRYINDEX, kCurrentKey);
    S->defaults_generation = 0;  // default tables belong to the previous database
}

int StateGc(lua_State* L) {
    static_cast<PbState*>(lua_touserdata(L, 1))->~PbState();
    return 0;
}

// Indexed by the kind value, so the order of the names must match the kind constants: slot 9 is
// "string" and slot 18, the last one, is "sint64". A kind above kSint64 gives "unknown" without
// touching the table.
const char* KindName(uint8_t kind) {
    static const char* const names[] = {"",        "double",  "float",    "int64",    "uint64",
                                        "int32",   "fixed64", "fixed32",  "bool",     "string",
                                        "group",   "message", "bytes",    "uint32",   "enum",
                                        "sfixed32", "sfixed64", "sint32", "sint64"};
    return kind <= kSint64 ? names[kind] : "unknown";
}

const char* LabelName(const Field* f) {
    if (f->label == kRepeated) return f->packed ? "packed" : "repeated";
    return f->label == kRequired ? "required" : "optional";
}

// Does not return when the name is unknown, since luaL_error jumps out to the nearest protected
// call. Callers therefore use the result with no null check.
Type* CheckType(lua_State* L, PbState* S, int idx) {
    size_t n;
    const char* name = luaL_checklstring(L, idx, &n);
    Type* t = S->schema->FindType(std::string_view(name, n));
    if (!t) luaL_error(L, "type '%s' does not exists", name);
    return t;
}

// Calls the hook registered under `name` in the registry table `key` with the value at `idx`.
// Returns true with the hook's non-nil result pushed, false (nothing pushed) otherwise.
bool CallHook(lua_State* L, const char* key, const std::string& name, int idx) {
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    lua_getfield(L, -1, name.c_str());
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // idx has to be an absolute stack index, since the function pushed above has already shifted
    // relative ones.
    lua_pushvalue(L, idx);
    lua_call(L, 1, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Pushes a field's name. The string is kept in the registry, so encode and decode fetch it by
// index instead of hashing and interning it again for every value.
inline void PushName(lua_State* L, Field* f) {
    // luaL_ref answers a positive number for a string, so a value above 0 means the name is
    // already in the registry.
    if (f->name_ref > 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, f->name_ref);
        return;
    }
    lua_pushlstring(L, f->name.data(), f->name.size());
    lua_pushvalue(L, -1);
    // luaL_ref pops the copy, which leaves the original string on the stack as the result. The
    // number is valid in this Lua state's registry alone, so a Field must not be shared between
    // Lua states.
    f->name_ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

// A field whose message type is not loaded is skipped, on encode and decode alike.
bool Unresolved(PbState* S, Field* f) { return f->kind == kMessage && !S->schema->MessageOf(f); }

// ---------------------------------------------------------------------------------------------
// Encoding

struct Encoder {
    lua_State* L;
    PbState* S;
    // Output buffer, held by a userdata on the Lua stack, so an error that unwinds the encoder
    // leaves it to the garbage collector.
    ByteBuf* b;
    int depth;
};

void EncodeMessage(Encoder& e, Type* t, int idx);

[[noreturn]] void Mismatch(lua_State* L, const Field* f, const char* expected, int idx) {
    luaL_error(L, "type mismatch for field '%s' (%s expected, got %s)", f->name.c_str(), expected,
               luaL_typename(L, idx));
    std::abort();  // not reached: luaL_error does not return
}

// Accepts what ToInt64 accepts: a number, with its fraction cut off, or an integer string such as
// "#9007199254740993". The 64 bits come back as they are, and EncodeValue narrows them to the
// width of the field.
int64_t FieldInt(Encoder& e, const Field* f, int idx) {
    int64_t v;
    if (!ToInt64(e.L, idx, &v)) Mismatch(e.L, f, "number", idx);
    return v;
}

// Resolves a string first as a name in the enum and then as a number, so "5" works when no entry
// has that name. If the enum type is not loaded, the name step is skipped and just numbers pass.
int32_t EnumValue(Encoder& e, Field* f, int idx) {
    if (lua_type(e.L, idx) == LUA_TSTRING) {
        size_t n;
        const char* s = lua_tolstring(e.L, idx, &n);
        if (Enum* en = e.S->schema->EnumOf(f)) {
            auto it = en->by_name.find(std::string_view(s, n));
            if (it != en->by_name.end()) return it->second;
        }
        int64_t v;
        if (ToInt64(e.L, idx, &v)) return static_cast<int32_t>(v);
        luaL_error(e.L, "invalid enum value '%s' for field '%s'", s, f->name.c_str());
    }
    return static_cast<int32_t>(FieldInt(e, f, idx));
}

// lua_isnumber also passes strings that Lua can convert, so "1.5" is a valid value for a float or
// double field.
double FieldNumber(Encoder& e, const Field* f, int idx) {
    if (!lua_isnumber(e.L, idx)) Mismatch(e.L, f, "number", idx);
    return lua_tonumber(e.L, idx);
}

// Writes one value of `f` (without tag) from the Lua value at `idx`.
void EncodeValue(Encoder& e, Field* f, int idx) {
    lua_State* L = e.L;
    ByteBuf* b = e.b;
    switch (f->kind) {
    // A negative int32 is sign-extended to 64 bits before it is written, as the wire format asks:
    // -1 becomes 0xFFFFFFFFFFFFFFFF and takes ten bytes. A uint32 is zero-extended instead and
    // needs five bytes at most.
    case kInt32: PutVarint(L, b, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(FieldInt(e, f, idx))))); break;
    case kUint32: PutVarint(L, b, static_cast<uint32_t>(FieldInt(e, f, idx))); break;
    case kInt64: case kUint64: PutVarint(L, b, static_cast<uint64_t>(FieldInt(e, f, idx))); break;
    // ZigZag maps small negative numbers to small varints: 0, -1, 1, -2 become 0, 1, 2, 3.
    case kSint32: PutVarint(L, b, ZigZag32(static_cast<int32_t>(FieldInt(e, f, idx)))); break;
    case kSint64: PutVarint(L, b, ZigZag64(FieldInt(e, f, idx))); break;
    case kFixed32T: case kSfixed32: PutFixed32(L, b, static_cast<uint32_t>(FieldInt(e, f, idx))); break;
    case kFixed64T: case kSfixed64: PutFixed64(L, b, static_cast<uint64_t>(FieldInt(e, f, idx))); break;
    case kFloat: PutFixed32(L, b, FloatBits(static_cast<float>(FieldNumber(e, f, idx)))); break;
    case kDouble: PutFixed64(L, b, DoubleBits(FieldNumber(e, f, idx))); break;
    case kBool: {
        // Besides a boolean, a number is accepted and counts as true when it is not zero. A string
        // is refused, even "true".
        int t = lua_type(L, idx);
        if (t == LUA_TBOOLEAN) PutVarint(L, b, lua_toboolean(L, idx) ? 1 : 0);
        else if (t == LUA_TNUMBER) PutVarint(L, b, lua_tonumber(L, idx) != 0 ? 1 : 0);
        else Mismatch(L, f, "boolean", idx);
        break;
    }
    case kEnum: {
        int v = idx;
        // The hook's result is left on top of the stack and v points at it, so the value at idx
        // stays untouched; the pop further down matches this push. A hook that answers nil leaves
        // the original value in use.
        if (e.S->enchooks && CallHook(L, kEncodeHooksKey, f->type_name, idx)) v = lua_gettop(L);
        PutVarint(L, b, static_cast<uint64_t>(static_cast<int64_t>(EnumValue(e, f, v))));
        if (v != idx) lua_pop(L, 1);
        break;
    }
    case kString: case kBytesT: {
        int t = lua_type(L, idx);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) Mismatch(L, f, "string", idx);
        // A number is converted on a copy: the value may be a key that lua_next still walks.
        lua_pushvalue(L, idx);
        size_t n;
        const char* s = lua_tolstring(L, -1, &n);
        PutVarint(L, b, n);
        PutBytes(L, b, s, n);
        lua_pop(L, 1);
        break;
    }
    case kMessage: {
        Type* sub = e.S->schema->MessageOf(f);  // callers skip fields whose type is not loaded
        int v = idx;
        if (e.S->enchooks && CallHook(L, kEncodeHooksKey, sub->name, idx)) v = lua_gettop(L);
        // Checked after the hook, which may turn another kind of value into the table that is
        // needed here.
        if (lua_type(L, v) != LUA_TTABLE) Mismatch(L, f, "table", v);
        // An offset and not a pointer, because writing the sub-message may reallocate the buffer.
        // PatchLength then shifts the body up to make room for its length: a body of 200 bytes
        // moves by two, since 200 needs a two-byte varint.
        size_t start = b->len;
        EncodeMessage(e, sub, v);
        PatchLength(L, b, start);
        if (v != idx) lua_pop(L, 1);
        break;
    }
    default: luaL_error(L, "field '%s' has an unsupported type (%s)", f->name.c_str(), KindName(f->kind));
    }
}

// Decides whether a field with implicit presence can be left out of the output. An enum name is
// judged by its number, so the name of entry 0 counts as zero. Tables and other kinds of value do
// not.
bool IsZeroValue(Encoder& e, Field* f, int idx) {
    lua_State* L = e.L;
    switch (lua_type(L, idx)) {
    // -0.0 compares equal to 0 but has its sign bit set, so it is not treated as the default and
    // still gets written.
    case LUA_TNUMBER: return lua_tonumber(L, idx) == 0 && !std::signbit(lua_tonumber(L, idx));
    case LUA_TBOOLEAN: return !lua_toboolean(L, idx);
    case LUA_TSTRING: {
        size_t n;
        const char* s = lua_tolstring(L, idx, &n);
        // In a text field "0" is real content and just the empty string is the zero value. In a
        // numeric field "0" reaches ToInt64 below and counts as zero.
        if (f->kind == kString || f->kind == kBytesT) return n == 0;
        if (f->kind == kEnum) {
            Enum* en = e.S->schema->EnumOf(f);
            if (en) {
                auto it = en->by_name.find(std::string_view(s, n));
                if (it != en->by_name.end()) return it->second == 0;
            }
        }
        int64_t v;
        return ToInt64(L, idx, &v) && v == 0;
    }
    default: return false;
    }
}

// Writes one pair as a length-delimited message with the key as field 1 and the value as field 2,
// the layout protobuf defines for maps. Both are written even when they are zero, since no
// IsZeroValue test is made here.
void EncodeMapEntry(Encoder& e, Field* f, Type* entry, int kidx, int vidx) {
    Field* kf = entry->FindNumber(1);
    Field* vf = entry->FindNumber(2);
    if (!kf || !vf) luaL_error(e.L, "map entry type '%s' is malformed", entry->name.c_str());
    PutTag(e.L, e.b, static_cast<uint32_t>(f->number), kBytes);
    size_t start = e.b->len;
    PutTag(e.L, e.b, 1, WireTypeOf(kf->kind));
    EncodeValue(e, kf, kidx);
    PutTag(e.L, e.b, 2, WireTypeOf(vf->kind));
    EncodeValue(e, vf, vidx);
    PatchLength(e.L, e.b, start);
}

// Handles the shapes a field can take: singular, map, packed array and plain repeated. vidx has to
// be absolute, because elements are pushed above it while it is still being read.
void EncodeField(Encoder& e, Field* f, int vidx) {
    lua_State* L = e.L;
    if (Unresolved(e.S, f)) return;
    uint32_t number = static_cast<uint32_t>(f->number);
    if (f->label != kRepeated) {
        // With implicit presence a reader cannot tell a zero from an absent field, so zeros may be
        // dropped. Fields with explicit presence are written whenever the table holds a value,
        // zero included.
        if (f->implicit && !e.S->encode_default_values && IsZeroValue(e, f, vidx)) return;
        PutTag(L, e.b, number, WireTypeOf(f->kind));
        EncodeValue(e, f, vidx);
        return;
    }
    if (lua_type(L, vidx) != LUA_TTABLE) Mismatch(L, f, "table", vidx);
    Type* sub = f->kind == kMessage ? e.S->schema->MessageOf(f) : nullptr;
    if (sub && sub->is_map) {
        // Nil starts the walk, and each lua_next leaves the key at top - 1 and the value at top.
        // Popping the value alone keeps the key for the next step. The pairs come in the order of
        // the Lua table, which is not fixed.
        lua_pushnil(L);
        while (lua_next(L, vidx)) {
            int top = lua_gettop(L);
            EncodeMapEntry(e, f, sub, top - 1, top);
            lua_pop(L, 1);
        }
        return;
    }
    int n = static_cast<int>(lua_objlen(L, vidx));
    // An empty array writes nothing, not even a tag, so on the wire it looks the same as an absent
    // field.
    if (n == 0) return;
    if (f->packed) {
        // A packed field has one tag and one length for the whole run, with the elements back to
        // back: {1, 2, 3} in int32 field 4 becomes 22 03 01 02 03 in hex.
        PutTag(L, e.b, number, kBytes);
        size_t start = e.b->len;
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, vidx, i);
            EncodeValue(e, f, lua_gettop(L));
            lua_pop(L, 1);
        }
        PatchLength(L, e.b, start);
        return;
    }
    uint32_t wire = WireTypeOf(f->kind);
    // Each element gets its own tag here. A hole inside the length reported by lua_objlen reads as
    // nil and ends in a type mismatch error, unless an encode hook supplies a value for it.
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, vidx, i);
        PutTag(L, e.b, number, wire);
        EncodeValue(e, f, lua_gettop(L));
        lua_pop(L, 1);
    }
}

// Goes through the schema's fields and not through the Lua table, so keys that match no field are
// ignored and the output follows the order of t->fields. idx must be an absolute index, since the
// loop pushes onto the stack.
void EncodeMessage(Encoder& e, Type* t, int idx) {
    lua_State* L = e.L;
    if (++e.depth > kMaxDepth) luaL_error(L, "message nesting too deep");
    if (!lua_checkstack(L, 8)) luaL_error(L, "stack overflow");
    int top = lua_gettop(L);
    for (auto& fp : t->fields) {
        Field* f = fp.get();
        PushName(L, f);
        // A raw read skips __index, so default values supplied by a metatable are not mistaken for
        // values the caller set.
        lua_rawget(L, idx);
        if (!lua_isnil(L, -1)) EncodeField(e, f, lua_gettop(L));
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    --e.depth;
}

// ---------------------------------------------------------------------------------------------
// Decoding

struct Decoder {
    // Longest chain of nested default sub-messages that ApplyDefaults follows; past it the
    // sub-message is left as an empty table.
    static constexpr int kChain = 16;
    lua_State* L;
    PbState* S;
    // Start of the whole input, shared by nested messages, so that error offsets count from the
    // first byte passed in.
    const uint8_t* base;
    int depth;
    int chain_len = 0;        ///< types whose default sub-messages are being filled in
    Type* chain[kChain] = {};
};

// `fresh`: the table at tidx was made for this message, so fields not on the wire are known to be
// absent from it.
void DecodeMessage(Decoder& d, Type* t, Reader r, int tidx, bool fresh);

// Positions are counted from 1, as in Lua strings, so an error at the very first byte reports
// offset 1.
[[noreturn]] void DecodeError(Decoder& d, const uint8_t* at, const char* what, const Field* f) {
    if (f)
        luaL_error(d.L, "%s for field '%s' at offset %d", what, f->name.c_str(), static_cast<int>(at - d.base + 1));
    else
        luaL_error(d.L, "%s at offset %d", what, static_cast<int>(at - d.base + 1));
    std::abort();
}

void PushInteger(Decoder& d, int64_t v, bool is_unsigned) { PushInt64Mode(d.L, d.S, v, is_unsigned); }

}  // namespace

void PushInt64Mode(lua_State* L, const PbState* S, int64_t v, bool is_unsigned) {
    struct {
        lua_State* L;
        const PbState* S;
    } d{L, S};
    // In number mode the switch to a string happens at 2^53, inside PushInt64. The two string
    // modes below switch at the 32-bit range instead, so 5000000000 is a number in the first mode
    // and "#5000000000" in string mode.
    if (d.S->int64_mode == PbState::kInt64Number) {
        PushInt64(d.L, v, is_unsigned);
        return;
    }
    bool fits = is_unsigned ? static_cast<uint64_t>(v) <= 0xffffffffu : (v >= INT32_MIN && v <= INT32_MAX);
    if (fits) {
        lua_pushnumber(d.L, is_unsigned ? static_cast<double>(static_cast<uint64_t>(v)) : static_cast<double>(v));
        return;
    }
    char buf[40];
    if (d.S->int64_mode == PbState::kInt64String) {
        if (is_unsigned) std::snprintf(buf, sizeof buf, "#%" PRIu64, static_cast<uint64_t>(v));
        else std::snprintf(buf, sizeof buf, "#%" PRId64, v);
    } else {
        // The magnitude is computed in unsigned arithmetic, which stays defined for INT64_MIN. For
        // example -2147483649 turns into "#-0x80000001", a form that ToInt64 reads back because it
        // takes the sign before the 0x prefix.
        if (is_unsigned || v >= 0) std::snprintf(buf, sizeof buf, "#0x%" PRIX64, static_cast<uint64_t>(v));
        else std::snprintf(buf, sizeof buf, "#-0x%" PRIX64, static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
    }
    lua_pushstring(d.L, buf);
}

namespace {

// The lambda lets the name lookup stop early while the hook below still runs on whichever value
// was pushed. A number with no entry in the enum, or an enum that is not loaded, comes out as the
// number itself.
void PushEnum(Decoder& d, Field* f, int32_t v) {
    [&] {
        if (!d.S->enum_as_value) {
            if (Enum* en = d.S->schema->EnumOf(f)) {
                auto it = en->by_value.find(v);
                if (it != en->by_value.end()) {
                    lua_pushlstring(d.L, it->second->data(), it->second->size());
                    return;
                }
            }
        }
        lua_pushnumber(d.L, v);
    }();
    // CallHook puts its result on top of the enum value, so the original beneath it is removed; on
    // false there is nothing to clean up.
    if (d.S->hooks && CallHook(d.L, kDecodeHooksKey, f->type_name, lua_gettop(d.L))) lua_remove(d.L, -2);
}

// Passes the value on top of the stack to the decode hook of t and puts a non-nil answer in its
// place. A hook that edits the table and returns nothing works too, because the same table stays
// on the stack.
void CallDecodeHook(Decoder& d, Type* t) {
    lua_State* L = d.L;
    lua_getfield(L, LUA_REGISTRYINDEX, kDecodeHooksKey);
    lua_getfield(L, -1, t->name.c_str());
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, -2);
    lua_call(L, 1, 1);
    if (lua_isnil(L, -1)) lua_pop(L, 1);
    else lua_replace(L, -2);
}

// Reads one value of field `f` with wire type `wire` and pushes it.
void DecodeValue(Decoder& d, Field* f, Reader& r, uint32_t wire) {
    lua_State* L = d.L;
    const uint8_t* at = r.p;
    // Checked before the value is read, since the wire type decides which bytes belong to it. The
    // errors below report the start of the value, not the byte where reading stopped.
    if (wire != WireTypeOf(f->kind)) DecodeError(d, at, "wire type mismatch", f);
    uint64_t v;
    uint32_t v32;
    switch (f->kind) {
    case kInt32: case kUint32: case kInt64: case kUint64: case kSint32: case kSint64: case kBool: case kEnum:
        if (!r.Varint(&v)) DecodeError(d, at, "invalid varint", f);
        switch (f->kind) {
        // The cast keeps the low 32 bits, which undoes the sign extension made when encoding: the
        // ten-byte varint for -1 comes back as -1. A 32-bit result fits a double exactly, so the
        // int64 mode is not consulted for it.
        case kInt32: lua_pushnumber(L, static_cast<int32_t>(v)); break;
        case kUint32: lua_pushnumber(L, static_cast<uint32_t>(v)); break;
        case kInt64: PushInteger(d, static_cast<int64_t>(v), false); break;
        case kUint64: PushInteger(d, static_cast<int64_t>(v), true); break;
        case kSint32: lua_pushnumber(L, UnZigZag32(static_cast<uint32_t>(v))); break;
        case kSint64: PushInteger(d, UnZigZag64(v), false); break;
        case kBool: lua_pushboolean(L, v != 0); break;
        default: PushEnum(d, f, static_cast<int32_t>(v)); break;
        }
        return;
    case kFixed32T: case kSfixed32: case kFloat:
        if (!r.Fixed32(&v32)) DecodeError(d, at, "truncated fixed32", f);
        if (f->kind == kFloat) lua_pushnumber(L, BitsFloat(v32));
        else if (f->kind == kFixed32T) lua_pushnumber(L, v32);
        else lua_pushnumber(L, static_cast<int32_t>(v32));
        return;
    case kFixed64T: case kSfixed64: case kDouble:
        if (!r.Fixed64(&v)) DecodeError(d, at, "truncated fixed64", f);
        if (f->kind == kDouble) lua_pushnumber(L, BitsDouble(v));
        else PushInteger(d, static_cast<int64_t>(v), f->kind == kFixed64T);
        return;
    case kString: case kBytesT: {
        const uint8_t* p;
        size_t n;
        if (!r.Bytes(&p, &n)) DecodeError(d, at, "length past the end", f);
        lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
        return;
    }
    case kMessage: {
        const uint8_t* p;
        size_t n;
        if (!r.Bytes(&p, &n)) DecodeError(d, at, "length past the end", f);
        Type* sub = d.S->schema->MessageOf(f);
        if (!sub) luaL_error(L, "type '%s' of field '%s' is not loaded", f->type_name.c_str(), f->name.c_str());
        lua_createtable(L, 0, static_cast<int>(sub->fields.size()));
        // The nested reader covers just the n bytes of this value. The table on top of the stack
        // was created a line earlier and is empty, hence fresh is true.
        DecodeMessage(d, sub, Reader{r.begin, p, p + n}, lua_gettop(L), true);
        // Runs after the sub-message and its defaults are complete, so inner hooks fire before the
        // hook of the enclosing message.
        if (d.S->hooks) CallDecodeHook(d, sub);
        return;
    }
    default: DecodeError(d, at, "unsupported field type", f);
    }
}

// Pushes the table stored under f's name in `tidx`, creating it when absent.
// New arrays and maps get the "*array" / "*map" default table (pb.defaults) as metatable when
// one is set.
void PushSubtable(lua_State* L, PbState* S, Field* f, int tidx) {
    // A table already there is reused, which lets a field that shows up again append to it and
    // lets pb.decode add to a table from the caller. Another kind of value under that name is
    // replaced.
    PushName(L, f);
    lua_rawget(L, tidx);
    if (lua_type(L, -1) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_newtable(L);
    if (f->label == kRepeated && (S->array_meta || S->map_meta)) {
        Type* sub = f->kind == kMessage ? S->schema->MessageOf(f) : nullptr;
        bool is_map = sub && sub->is_map;
        // The flag tells that pb.defaults has stored a table in the matching registry slot, so no
        // registry access is needed otherwise.
        if (is_map ? S->map_meta : S->array_meta) {
            lua_getfield(L, LUA_REGISTRYINDEX, is_map ? kMapMetaKey : kArrayMetaKey);
            lua_setmetatable(L, -2);
        }
    }
    // Stores a second reference, so the table itself stays on the stack for the caller after
    // lua_rawset pops the name and the copy.
    PushName(L, f);
    lua_pushvalue(L, -2);
    lua_rawset(L, tidx);
}

void PushZero(lua_State* L, PbState* S, Field* f) {
    switch (f->kind) {
    case kString: case kBytesT: lua_pushliteral(L, ""); break;
    case kBool: lua_pushboolean(L, 0); break;
    case kEnum: {
        Enum* en = S->schema->EnumOf(f);
        // Prefers the entry numbered 0 and falls back to the first one listed, because a proto2
        // enum need not have a zero. With entries A = 3 and B = 5 the result is "A", or 3 when
        // enums are shown as numbers. An enum that is not loaded gives 0.
        if (!S->enum_as_value && en && !en->values.empty()) {
            auto it = en->by_value.find(0);
            const std::string& name = it != en->by_value.end() ? *it->second : en->values.front().first;
            lua_pushlstring(L, name.data(), name.size());
        } else {
            lua_pushnumber(L, en && !en->values.empty() && !en->by_value.count(0) ? en->values.front().second : 0);
        }
        break;
    }
    default: lua_pushnumber(L, 0); break;
    }
}

// Pushes the default of a singular scalar field (its declared default or its type's zero).
void PushDefault(lua_State* L, PbState* S, Field* f) {
    if (!f->has_default) {
        PushZero(L, S, f);
        return;
    }
    const std::string& s = f->default_value;
    switch (f->kind) {
    case kString: case kBytesT: lua_pushlstring(L, s.data(), s.size()); break;
    case kBool: lua_pushboolean(L, s == "true"); break;
    case kEnum: {
        Enum* en = S->schema->EnumOf(f);
        // If the enum is not loaded or has no entry with the declared name, the type's zero is
        // used instead.
        auto it = en ? en->by_name.find(s) : decltype(en->by_name.end()){};
        if (en && it != en->by_name.end()) {
            if (S->enum_as_value) lua_pushnumber(L, it->second);
            else lua_pushlstring(L, s.data(), s.size());
        } else {
            PushZero(L, S, f);
        }
        break;
    }
    case kFloat: case kDouble: {
        // Declared defaults are kept as text. These three words are the spellings that
        // descriptor.proto uses for values with no plain decimal form.
        if (s == "inf") lua_pushnumber(L, HUGE_VAL);
        else if (s == "-inf") lua_pushnumber(L, -HUGE_VAL);
        else if (s == "nan") lua_pushnumber(L, NAN);
        else lua_pushnumber(L, std::strtod(s.c_str(), nullptr));
        break;
    }
    default: {
        // Unsigned kinds need strtoull because strtoll would clamp the upper half of the uint64
        // range: 18446744073709551615 would come out as 9223372036854775807.
        bool is_unsigned = f->kind == kUint64 || f->kind == kFixed64T || f->kind == kUint32 || f->kind == kFixed32T;
        int64_t v = is_unsigned ? static_cast<int64_t>(std::strtoull(s.c_str(), nullptr, 10))
                                : static_cast<int64_t>(std::strtoll(s.c_str(), nullptr, 10));
        PushInt64(L, v, is_unsigned);
        break;
    }
    }
}

// Fields with explicit presence in proto3 (oneof members, "optional") have no default value.
bool HasDefault(const Field* f) {
    // Repeated fields, messages and groups are out because they have no scalar default. Of the
    // rest outside a oneof, a proto2 field qualifies by its syntax alone, while a proto3 field
    // must have implicit presence.
    return f->label != kRepeated && f->kind != kMessage && f->kind != kGroup && f->oneof < 0 &&
           (!f->owner->proto3 || f->implicit);
}

bool UseDefaults(PbState* S, Type* t) {
    // In auto mode just proto3 types get defaults filled in. Metatable mode answers false here,
    // because ApplyDefaults deals with it through a shared metatable instead of copying values.
    return S->default_mode == PbState::kUseDefaults || (S->default_mode == PbState::kAutoDefaults && t->proto3);
}

// Pushes the cached default table of `t` (created on first use; the cache is reset whenever the
// schema or an option that shapes default values changes).
void PushDefaultsTable(lua_State* L, PbState* S, Type* t) {
    // The registry holds one table that maps type names to default tables. A generation that
    // differs from the schema's means that entries may be out of date, so the whole table is
    // replaced at once.
    lua_getfield(L, LUA_REGISTRYINDEX, kDefaultsKey);
    if (S->defaults_generation != S->schema->Generation() || lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kDefaultsKey);
        S->defaults_generation = S->schema->Generation();
    }
    lua_getfield(L, -1, t->name.c_str());
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    for (auto& fp : t->fields) {
        if (!HasDefault(fp.get())) continue;
        // A proto2 field with no declared default is left out, unless the mode asks for defaults
        // everywhere; then it gets the zero of its type.
        if (!t->proto3 && !fp->has_default && S->default_mode != PbState::kUseDefaults &&
            S->default_mode != PbState::kUseMetatable)
            continue;
        PushName(L, fp.get());
        PushDefault(L, S, fp.get());
        lua_rawset(L, -3);
    }
    // The table is its own __index, so it can be set directly as the metatable of a decoded
    // message: a missing key is then looked up among the defaults.
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, t->name.c_str());
    lua_remove(L, -2);
}

// `seen` has a bit per field index (below 64) that was on the wire; with `fresh` tables the
// others need no look-up to be known absent.
void ApplyDefaults(Decoder& d, Type* t, int tidx, uint64_t seen, bool fresh) {
    lua_State* L = d.L;
    PbState* S = d.S;
    auto absent = [&](Field* f) {
        // With seen = 0b1000 the field with index 3 is present and the others below 64 are absent.
        // Fields from index 64 up, and tables that already had content, go through the real
        // lookup.
        if (fresh && f->index < 64) return !(seen >> f->index & 1);
        PushName(L, f);
        // Raw access, so a default reachable through the metatable does not make the field look
        // present.
        lua_rawget(L, tidx);
        bool none = lua_isnil(L, -1);
        lua_pop(L, 1);
        return none;
    };
    // Metatable mode copies no scalar values. Messages of one type share the cached table, so a
    // script that changes that table changes what each of them shows for absent fields.
    if (S->default_mode == PbState::kUseMetatable) {
        PushDefaultsTable(L, S, t);
        lua_setmetatable(L, tidx);
    } else if (UseDefaults(S, t)) {
        for (auto& fp : t->fields) {
            Field* f = fp.get();
            if (!HasDefault(f)) continue;
            if (!absent(f)) continue;
            PushName(L, f);
            PushDefault(L, S, f);
            lua_rawset(L, tidx);
        }
    }
    // Absent repeated and map fields decode as {} wherever default values apply (proto3 by
    // default), so ipairs(msg.items) works; decode_default_array asks for it everywhere.
    bool arrays = S->decode_default_array || (S->default_mode != PbState::kUseMetatable && UseDefaults(S, t));
    if (arrays || S->decode_default_message) {
        for (auto& fp : t->fields) {
            Field* f = fp.get();
            if (Unresolved(S, f)) continue;
            // Repeated and map fields follow the array setting, singular messages follow
            // decode_default_message. Members of a oneof are excluded, because creating one would
            // make it look chosen.
            bool want = f->label == kRepeated ? arrays
                                               : (f->kind == kMessage && f->oneof < 0 && S->decode_default_message);
            if (!want) continue;
            bool was_absent = absent(f);
            if (!was_absent) continue;
            PushSubtable(L, S, f, tidx);
            // A default sub-message gets its own defaults in turn, down the whole chain; a type
            // already on the chain (a recursive message) ends it with an empty table.
            Type* sub = f->label == kRepeated ? nullptr : S->schema->MessageOf(f);
            // If A holds a B and B holds an A, filling A puts A on the chain and goes into B;
            // there the inner A is found on the chain and stays an empty table. t itself is
            // compared separately because it joins the chain just before the recursive call.
            bool on_chain = sub == t;
            for (int i = 0; i < d.chain_len; ++i) on_chain = on_chain || d.chain[i] == sub;
            if (was_absent && sub && !on_chain && d.chain_len < Decoder::kChain) {
                d.chain[d.chain_len++] = t;
                // The sub-table was created a moment ago, so no field has been seen and fresh may
                // be true.
                ApplyDefaults(d, sub, lua_gettop(L), 0, true);
                --d.chain_len;
            }
            lua_pop(L, 1);
        }
    }
}

// Reads one pair into two reserved stack slots, key at top + 1 and value at top + 2, and then
// stores it in the map at mapidx. The two fields may come in either order or repeat; the last
// occurrence of each wins.
void DecodeMapEntry(Decoder& d, Field* f, Type* entry, Reader r, int mapidx) {
    lua_State* L = d.L;
    Field* kf = entry->FindNumber(1);
    Field* vf = entry->FindNumber(2);
    if (!kf || !vf) luaL_error(L, "map entry type '%s' is malformed", entry->name.c_str());
    int top = lua_gettop(L);
    lua_pushnil(L);  // key
    lua_pushnil(L);  // value
    while (!r.AtEnd()) {
        uint32_t num, wire;
        const uint8_t* at = r.p;
        if (!r.Tag(&num, &wire)) DecodeError(d, at, "invalid tag", f);
        if (num == 1 || num == 2) {
            DecodeValue(d, num == 1 ? kf : vf, r, wire);
            lua_replace(L, top + static_cast<int>(num));
        } else if (wire == kEndGroup || !r.Skip(wire, num)) {
            DecodeError(d, at, "malformed value", f);
        }
    }
    // An encoder may leave out a key or value that is zero, so a missing one gets the zero of its
    // type. This also keeps the key from being nil, which lua_rawset refuses.
    if (lua_isnil(L, top + 1)) {
        PushZero(L, d.S, kf);
        lua_replace(L, top + 1);
    }
    if (lua_isnil(L, top + 2)) {
        if (vf->kind == kMessage) lua_newtable(L);
        else PushZero(L, d.S, vf);
        lua_replace(L, top + 2);
    }
    // A key that is already in the map is overwritten, so the last entry for a key counts, as
    // protobuf asks.
    lua_rawset(L, mapidx);
}

// Reads tags until the reader is empty and stores each value in the table at tidx, which must be
// an absolute index. Defaults come last, when it is known which fields were missing.
void DecodeMessage(Decoder& d, Type* t, Reader r, int tidx, bool fresh) {
    lua_State* L = d.L;
    if (++d.depth > kMaxDepth) DecodeError(d, r.p, "message nesting too deep", nullptr);
    if (!lua_checkstack(L, 12)) luaL_error(L, "stack overflow");
    // The array of the repeated field last seen stays on the stack with its length, so a run of
    // elements is appended without looking the array up again for each one.
    int base = lua_gettop(L);
    Field* arr_field = nullptr;
    int arr = 0, arr_len = 0;
    uint64_t seen = 0;
    while (!r.AtEnd()) {
        uint32_t num, wire;
        const uint8_t* at = r.p;
        if (!r.Tag(&num, &wire)) DecodeError(d, at, "invalid tag", nullptr);
        Field* f = t->FindNumber(num);
        // Fields that are not in the schema, groups, and messages with no loaded type are skipped
        // by their wire type. An end-group tag at this level has no matching start, so it counts
        // as malformed.
        if (!f || f->kind == kGroup || Unresolved(d.S, f)) {
            if (wire == kEndGroup || !r.Skip(wire, num)) DecodeError(d, at, "malformed unknown field", nullptr);
            continue;
        }
        // The mask has room for the first 64 fields; ApplyDefaults looks up the others in the
        // table.
        if (f->index < 64) seen |= 1ull << f->index;
        if (f->label == kRepeated) {
            Type* sub = f->kind == kMessage ? d.S->schema->MessageOf(f) : nullptr;
            if (f != arr_field) {
                // Drops the array of the previous repeated field before the new one is pushed, so
                // at most one array is kept above base however often the fields alternate.
                lua_settop(L, base);
                PushSubtable(L, d.S, f, tidx);
                arr = lua_gettop(L);
                arr_field = f;
                // Starts from the current length, so elements are appended when the array already
                // exists, for instance from an earlier part of the message or from the caller's
                // table.
                arr_len = static_cast<int>(lua_objlen(L, arr));
            }
            if (sub && sub->is_map) {
                const uint8_t* p;
                size_t n;
                if (wire != kBytes) DecodeError(d, at, "wire type mismatch", f);
                if (!r.Bytes(&p, &n)) DecodeError(d, at, "length past the end", f);
                DecodeMapEntry(d, f, sub, Reader{r.begin, p, p + n}, arr);
            } else if (wire == kBytes && IsPackable(f->kind)) {
                const uint8_t* p;
                size_t n;
                if (!r.Bytes(&p, &n)) DecodeError(d, at, "length past the end", f);
                // The wire type decides here, not the packed flag in the schema: a
                // length-delimited value of a packable kind is read as a run of elements. The
                // branch below takes one element per tag, so both encodings are accepted for the
                // same field, even mixed.
                Reader pr{r.begin, p, p + n};
                uint32_t elem_wire = WireTypeOf(f->kind);
                while (!pr.AtEnd()) {
                    DecodeValue(d, f, pr, elem_wire);
                    lua_rawseti(L, arr, ++arr_len);
                }
            } else {
                DecodeValue(d, f, r, wire);
                lua_rawseti(L, arr, ++arr_len);
            }
            continue;
        }
        if (f->kind == kMessage && wire == kBytes) {
            // A singular message seen twice merges into the first, as the wire format requires.
            PushName(L, f);
            lua_rawget(L, tidx);
            if (lua_type(L, -1) == LUA_TTABLE) {
                const uint8_t* p;
                size_t n;
                if (!r.Bytes(&p, &n)) DecodeError(d, at, "length past the end", f);
                Type* sub = d.S->schema->MessageOf(f);
                if (!sub) luaL_error(L, "type '%s' of field '%s' is not loaded", f->type_name.c_str(), f->name.c_str());
                // fresh is false because the table already has content from the first occurrence,
                // so absent fields have to be looked up instead of derived from the bits.
                DecodeMessage(d, sub, Reader{r.begin, p, p + n}, lua_gettop(L), false);
                lua_pop(L, 1);
                continue;
            }
            lua_pop(L, 1);
        }
        // The name is pushed first because lua_rawset expects the key below the value. A scalar
        // that occurs twice is overwritten, so the last one wins.
        PushName(L, f);
        DecodeValue(d, f, r, wire);
        lua_rawset(L, tidx);
        if (f->oneof >= 0 && static_cast<size_t>(f->oneof) < t->oneofs.size()) {
            const std::string& on = t->oneofs[static_cast<size_t>(f->oneof)];
            // The table also gets an entry under the oneof's name that holds the name of the
            // member read last. If oneof "contact" has a member "phone", decoding that member also
            // sets contact = "phone".
            lua_pushlstring(L, on.data(), on.size());
            PushName(L, f);
            lua_rawset(L, tidx);
        }
    }
    // Removes the cached array, so the stack is back at the height it had on entry. Callers rely
    // on this to find their own table on top.
    lua_settop(L, base);
    ApplyDefaults(d, t, tidx, seen, fresh);
    --d.depth;
}

// ---------------------------------------------------------------------------------------------
// Lua functions

PbState* State(lua_State* L) { return static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Returns a success flag and a position counted from 1: len + 1 after a full load, or the place
// where loading failed.
int LoadBytes(lua_State* L, PbState* S, const char* data, size_t len) {
    std::string* err = new (std::nothrow) std::string;
    if (!err) return luaL_error(L, "not enough memory");
    size_t pos = 0;
    bool ok = S->schema->Load(reinterpret_cast<const uint8_t*>(data), len, err, &pos);
    // Freed before the Lua calls that follow, since an error raised there would jump past a later
    // delete.
    delete err;
    lua_pushboolean(L, ok);
    lua_pushnumber(L, static_cast<double>(ok ? len + 1 : pos + 1));
    return 2;
}

int Pb_load(lua_State* L) {
    size_t len;
    const char* data = luaL_checklstring(L, 1, &len);
    return LoadBytes(L, State(L), data, len);
}

int Pb_loadfile(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    struct stat st;
    // stat supplies the size for the buffer and turns away directories and other things that are
    // not regular files.
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return luaL_error(L, "cannot open file '%s'", path);
    // The buffer is allocated before the file is opened so that no error can leak the handle.
    size_t cap = static_cast<size_t>(st.st_size);
    // A userdata on the Lua stack holds the contents, so they live until the load is over and are
    // collected even after an error. An empty file still asks for one byte.
    char* data = static_cast<char*>(lua_newuserdata(L, cap ? cap : 1));
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return luaL_error(L, "cannot open file '%s'", path);
    // len is what was really read, so a file that became shorter after stat is loaded at its new
    // length.
    size_t len = std::fread(data, 1, cap, fp);
    bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    if (failed) return luaL_error(L, "cannot read file '%s'", path);
    return LoadBytes(L, State(L), data, len);
}

int Pb_encode(lua_State* L) {
    PbState* S = State(L);
    Type* t = CheckType(L, S, 1);
    // With a buffer as third argument the message is appended to what it already holds and the
    // buffer itself is returned. Without one, a temporary buffer is used and the result is a
    // string.
    ByteBuf* out = lua_isnoneornil(L, 3) ? nullptr : ToByteBuf(L, 3);
    if (!lua_isnoneornil(L, 3) && !out) return luaL_argerror(L, 3, "buffer expected");
    // Fixes the stack layout: the message is at 2, the buffer or nil at 3, and a temporary buffer
    // later at 4, where it stays reachable for the whole encode.
    lua_settop(L, 3);
    // An encode hook may turn any value into the message table.
    if (S->enchooks && CallHook(L, kEncodeHooksKey, t->name, 2)) lua_replace(L, 2);
    luaL_checktype(L, 2, LUA_TTABLE);
    ByteBuf* b = out ? out : PushByteBuf(L);
    Encoder e{L, S, b, 0};
    EncodeMessage(e, t, 2);
    if (out) {
        lua_pushvalue(L, 3);
        return 1;
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data), b->len);
    return 1;
}

int Pb_decode(lua_State* L) {
    PbState* S = State(L);
    Type* t = CheckType(L, S, 1);
    size_t len = 0;
    const char* data = "";
    // Takes a buffer, a string or nothing. A missing value and a buffer with no storage yet both
    // decode as an empty message.
    if (ByteBuf* b = ToByteBuf(L, 2)) {
        data = reinterpret_cast<const char*>(b->data ? b->data : reinterpret_cast<const uint8_t*>(""));
        len = b->len;
    } else if (!lua_isnoneornil(L, 2)) {
        data = luaL_checklstring(L, 2, &len);
    }
    // A table passed in is merged into: its arrays grow, and its scalars are overwritten when they
    // are on the wire. New or passed in, the table ends up at index 3, which the call to
    // DecodeMessage relies on.
    bool fresh = lua_isnoneornil(L, 3);
    if (fresh) {
        lua_settop(L, 2);
        lua_createtable(L, 0, static_cast<int>(t->fields.size()));
    } else {
        luaL_checktype(L, 3, LUA_TTABLE);
        lua_settop(L, 3);
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    Decoder d{L, S, p, 0};
    DecodeMessage(d, t, Reader{p, p, p + len}, 3, fresh);
    // The hook may replace the value on top of the stack, so what is returned need not be the
    // table at index 3.
    if (S->hooks) CallDecodeHook(d, t);
    return 1;
}

Field* CheckField(lua_State* L, Type* t, int idx);

int Pb_clear(lua_State* L) {
    PbState* S = State(L);
    if (lua_isnoneornil(L, 1)) {
        S->schema->Clear();
        return 0;
    }
    size_t n;
    const char* name = luaL_checklstring(L, 1, &n);
    if (!lua_isnoneornil(L, 2)) {  // clear(type, field): just that field
        Type* t = CheckType(L, S, 1);
        Field* f = CheckField(L, t, 2);
        // An unknown field is ignored, whereas an unknown type has already raised an error in
        // CheckType.
        if (f) S->schema->RemoveField(t, f);
        return 0;
    }
    S->schema->Clear(std::string_view(name, n));
    return 0;
}

// The result is the number of values pushed, so Lua functions can return it directly: 3 for full
// name, base name and kind, or 0 if the name is neither a type nor an enum.
int PushTypeInfo(lua_State* L, PbState* S, std::string_view name) {
    if (Type* t = S->schema->FindType(name)) {
        lua_pushlstring(L, t->name.data(), t->name.size());
        lua_pushlstring(L, t->basename.data(), t->basename.size());
        lua_pushstring(L, t->is_map ? "map" : "message");
        return 3;
    }
    if (Enum* e = S->schema->FindEnum(name)) {
        lua_pushlstring(L, e->name.data(), e->name.size());
        lua_pushlstring(L, e->basename.data(), e->basename.size());
        lua_pushstring(L, "enum");
        return 3;
    }
    return 0;
}

int Pb_type(lua_State* L) {
    size_t n;
    const char* name = luaL_checklstring(L, 1, &n);
    return PushTypeInfo(L, State(L), std::string_view(name, n));
}

// Upvalue 2 is the list of names and upvalue 3 the index of the last one handed out. Each name is
// looked up again at its turn, so types may be cleared during the loop.
int TypesIter(lua_State* L) {
    PbState* S = State(L);
    int i = static_cast<int>(lua_tonumber(L, lua_upvalueindex(3))) + 1;
    for (;; ++i) {
        lua_rawgeti(L, lua_upvalueindex(2), i);
        if (lua_isnil(L, -1)) return 0;
        size_t n;
        const char* name = lua_tolstring(L, -1, &n);
        // The list still references the name, so the pointer stays valid after the pop.
        lua_pop(L, 1);
        int r = PushTypeInfo(L, S, std::string_view(name, n));
        if (r == 0) continue;  // cleared while iterating
        lua_pushnumber(L, i);
        lua_replace(L, lua_upvalueindex(3));
        return r;
    }
}

// Copies the names first, message types and then enums, so the loop in Lua holds no C++ iterator
// into the schema while a script changes it.
int Pb_types(lua_State* L) {
    PbState* S = State(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_newtable(L);
    int i = 0;
    for (auto& [name, t] : S->schema->Types()) {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, ++i);
    }
    for (auto& [name, e] : S->schema->Enums()) {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, ++i);
    }
    lua_pushnumber(L, 0);
    // The three values pushed become upvalues 1 to 3 of TypesIter in this order: state, names,
    // index.
    lua_pushcclosure(L, TypesIter, 3);
    return 1;
}

// Pushes name, number, type, default or nil, and label. A member of a oneof adds the oneof's name
// and its index counted from 1, which makes seven values instead of five.
int PushFieldInfo(lua_State* L, PbState* S, Type* t, Field* f) {
    PushName(L, f);
    lua_pushnumber(L, f->number);
    if (f->kind == kMessage || f->kind == kEnum) lua_pushlstring(L, f->type_name.data(), f->type_name.size());
    else lua_pushstring(L, KindName(f->kind));
    if (f->has_default) PushDefault(L, S, f);
    else lua_pushnil(L);
    lua_pushstring(L, LabelName(f));
    if (f->oneof >= 0 && static_cast<size_t>(f->oneof) < t->oneofs.size()) {
        lua_pushstring(L, t->oneofs[static_cast<size_t>(f->oneof)].c_str());
        lua_pushnumber(L, f->oneof + 1);
        return 7;
    }
    return 5;
}

// A number is looked up as a field number and a string as a name. Since lua_type is tested, the
// string "3" is a name and not field 3. The result may be null, and callers have to test it.
Field* CheckField(lua_State* L, Type* t, int idx) {
    if (lua_type(L, idx) == LUA_TNUMBER) return t->FindNumber(static_cast<uint32_t>(lua_tonumber(L, idx)));
    size_t n;
    const char* name = luaL_checklstring(L, idx, &n);
    return t->FindName(std::string_view(name, n));
}

int Pb_field(lua_State* L) {
    PbState* S = State(L);
    size_t n;
    const char* name = luaL_checklstring(L, 1, &n);
    Type* t = S->schema->FindType(std::string_view(name, n));
    if (!t) {
        // On an enum it answers like pb.enum: the value of a name, the name of a value.
        Enum* e = S->schema->FindEnum(std::string_view(name, n));
        if (!e) return 0;
        if (lua_type(L, 2) == LUA_TNUMBER) {
            auto it = e->by_value.find(static_cast<int32_t>(lua_tonumber(L, 2)));
            if (it == e->by_value.end()) return 0;
            lua_pushlstring(L, it->second->data(), it->second->size());
            return 1;
        }
        size_t vn;
        const char* v = luaL_checklstring(L, 2, &vn);
        auto it = e->by_name.find(std::string_view(v, vn));
        if (it == e->by_name.end()) return 0;
        lua_pushnumber(L, it->second);
        return 1;
    }
    Field* f = CheckField(L, t, 2);
    return f ? PushFieldInfo(L, S, t, f) : 0;
}

// Finds the type by name at each step instead of keeping a pointer, so a type cleared during the
// loop ends it. Upvalue 3 counts the fields already returned and so is the next index.
int FieldsIter(lua_State* L) {
    PbState* S = State(L);
    size_t n;
    const char* name = lua_tolstring(L, lua_upvalueindex(2), &n);
    Type* t = S->schema->FindType(std::string_view(name, n));
    size_t i = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(3)));
    if (!t || i >= t->fields.size()) return 0;
    lua_pushnumber(L, static_cast<double>(i + 1));
    lua_replace(L, lua_upvalueindex(3));
    return PushFieldInfo(L, S, t, t->fields[i].get());
}

// Same scheme as FieldsIter, but each step gives an entry's name and number.
int EnumIter(lua_State* L) {
    PbState* S = State(L);
    size_t n;
    const char* name = lua_tolstring(L, lua_upvalueindex(2), &n);
    Enum* e = S->schema->FindEnum(std::string_view(name, n));
    size_t i = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(3)));
    if (!e || i >= e->values.size()) return 0;
    lua_pushnumber(L, static_cast<double>(i + 1));
    lua_replace(L, lua_upvalueindex(3));
    lua_pushlstring(L, e->values[i].first.data(), e->values[i].first.size());
    lua_pushnumber(L, e->values[i].second);
    return 2;
}

int Pb_fields(lua_State* L) {
    PbState* S = State(L);
    size_t n;
    const char* name = luaL_checklstring(L, 1, &n);
    Type* t = S->schema->FindType(std::string_view(name, n));
    Enum* e = t ? nullptr : S->schema->FindEnum(std::string_view(name, n));
    if (!t && !e) return luaL_error(L, "type '%s' does not exists", name);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (t) lua_pushlstring(L, t->name.data(), t->name.size());
    else lua_pushlstring(L, e->name.data(), e->name.size());
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, t ? FieldsIter : EnumIter, 3);
    return 1;
}

// Maps in both directions: a number gives the entry's name, a string gives its number. An unknown
// enum is an error, while an unknown entry returns nothing.
int Pb_enum(lua_State* L) {
    PbState* S = State(L);
    size_t n;
    const char* name = luaL_checklstring(L, 1, &n);
    Enum* e = S->schema->FindEnum(std::string_view(name, n));
    if (!e) return luaL_error(L, "enum '%s' does not exist", name);
    if (lua_type(L, 2) == LUA_TNUMBER) {
        auto it = e->by_value.find(static_cast<int32_t>(lua_tonumber(L, 2)));
        if (it == e->by_value.end()) return 0;
        lua_pushlstring(L, it->second->data(), it->second->size());
        return 1;
    }
    size_t vn;
    const char* v = luaL_checklstring(L, 2, &vn);
    auto it = e->by_name.find(std::string_view(v, vn));
    if (it == e->by_name.end()) return 0;
    lua_pushnumber(L, it->second);
    return 1;
}

int Pb_defaults(lua_State* L) {
    PbState* S = State(L);
    if (lua_type(L, 1) == LUA_TSTRING) {
        // "*map" and "*array" (or "*arr"): the metatable of every decoded map or array.
        std::string_view n = lua_tostring(L, 1);
        if (n == "*map" || n == "*array" || n == "*arr") {
            const char* key = n == "*map" ? kMapMetaKey : kArrayMetaKey;
            bool& flag = n == "*map" ? S->map_meta : S->array_meta;
            lua_getfield(L, LUA_REGISTRYINDEX, key);
            // The old value pushed above counts too, so a height of 3 means that two arguments
            // were given. With one argument the call just reads the current metatable.
            if (lua_gettop(L) >= 3) {
                if (!lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
                lua_pushvalue(L, 2);
                lua_setfield(L, LUA_REGISTRYINDEX, key);
                // Keeps the flag in step with the registry slot, since PushSubtable decides by the
                // flag alone.
                flag = !lua_isnil(L, 2);
            }
            return 1;
        }
    }
    Type* t = CheckType(L, S, 1);
    if (lua_gettop(L) >= 2) {
        // Replace (table) or drop (nil) the cached default table of this type.
        PushDefaultsTable(L, S, t);
        // PushDefaultsTable was called for its effect: it makes sure that the cache exists and is
        // current before an entry is written into it. Its result is not needed.
        lua_pop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, kDefaultsKey);
        lua_pushvalue(L, 2);
        lua_setfield(L, -2, t->name.c_str());
        lua_pop(L, 1);
        if (lua_isnil(L, 2)) return 0;
        lua_pushvalue(L, 2);
        return 1;
    }
    PushDefaultsTable(L, S, t);
    return 1;
}

// hook(type) answers the hook; hook(type, fn | nil) sets or drops it and answers the old one.
// Message and enum types both take hooks.
int SetHook(lua_State* L, const char* key) {
    PbState* S = State(L);
    int nargs = lua_gettop(L);
    size_t n;
    const char* tname = luaL_checklstring(L, 1, &n);
    const std::string* name = nullptr;
    // The hook is stored under the name held by the schema, because that is the key used when
    // messages are encoded and decoded. A stored hook runs only while the matching option is on.
    if (Type* t = S->schema->FindType(std::string_view(tname, n))) name = &t->name;
    else if (Enum* en = S->schema->FindEnum(std::string_view(tname, n))) name = &en->name;
    else return luaL_error(L, "type '%s' does not exists", tname);
    if (nargs >= 2 && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    // The old hook is fetched before the new one is stored, so it can be returned. Storing nil
    // removes the entry.
    lua_getfield(L, -1, name->c_str());
    if (nargs >= 2) {
        lua_pushvalue(L, 2);
        lua_setfield(L, -3, name->c_str());
    }
    return 1;
}

// state() answers the current type database; state(db | nil) makes db (or a new empty one)
// current and answers the previous one.
int Pb_state(lua_State* L) {
    PbState* S = State(L);
    int nargs = lua_gettop(L);
    if (nargs >= 1 && !lua_isnil(L, 1)) luaL_checkudata(L, 1, kSchemaMeta);
    // Pushed before the switch: it is the return value, and this reference keeps the old database
    // alive once the registry slot points elsewhere.
    lua_getfield(L, LUA_REGISTRYINDEX, kCurrentKey);
    if (nargs == 0) return 1;
    if (lua_isnil(L, 1)) {
        PushNewSchema(L);
        SetCurrentSchema(L, S, lua_gettop(L));
        lua_pop(L, 1);
    } else {
        SetCurrentSchema(L, S, 1);
    }
    return 1;
}

int Pb_hook(lua_State* L) { return SetHook(L, kDecodeHooksKey); }
int Pb_encode_hook(lua_State* L) { return SetHook(L, kEncodeHooksKey); }

int Pb_option(lua_State* L) {
    PbState* S = State(L);
    std::string_view o = luaL_checkstring(L, 1);
    // Packs the two settings that shape default tables into one number, so a single comparison at
    // the end tells whether either changed. Switching enums from names to numbers sets 0x100,
    // while int64_as_string touches neither and keeps the cache.
    uint64_t before_mode = static_cast<uint64_t>(S->default_mode) | (S->enum_as_value ? 0x100u : 0u);
    if (o == "enum_as_name") S->enum_as_value = false;
    else if (o == "enum_as_value") S->enum_as_value = true;
    else if (o == "int64_as_number") S->int64_mode = PbState::kInt64Number;
    else if (o == "int64_as_string") S->int64_mode = PbState::kInt64String;
    else if (o == "int64_as_hexstring") S->int64_mode = PbState::kInt64Hex;
    else if (o == "auto_default_values") S->default_mode = PbState::kAutoDefaults;
    else if (o == "no_default_values") S->default_mode = PbState::kNoDefaults;
    else if (o == "use_default_values") S->default_mode = PbState::kUseDefaults;
    else if (o == "use_default_metatable") S->default_mode = PbState::kUseMetatable;
    else if (o == "enable_hooks") S->hooks = true;
    else if (o == "disable_hooks") S->hooks = false;
    else if (o == "enable_enchooks") S->enchooks = true;
    else if (o == "disable_enchooks") S->enchooks = false;
    else if (o == "encode_default_values") S->encode_default_values = true;
    else if (o == "no_encode_default_values") S->encode_default_values = false;
    else if (o == "decode_default_array") S->decode_default_array = true;
    else if (o == "no_decode_default_array") S->decode_default_array = false;
    else if (o == "decode_default_message") S->decode_default_message = true;
    else if (o == "no_decode_default_message") S->decode_default_message = false;
    else if (o == "encode_order" || o == "no_encode_order") {
        // Fields are always written in declaration order, so the output is already stable.
    } else {
        return luaL_argerror(L, 1, "invalid option");
    }
    uint64_t after_mode = static_cast<uint64_t>(S->default_mode) | (S->enum_as_value ? 0x100u : 0u);
    if (before_mode != after_mode) S->defaults_generation = 0;  // default tables depend on these
    return 0;
}

int Pb_tohex(lua_State* L) {
    size_t n;
    const char* s = luaL_checklstring(L, 1, &n);
    long long i = static_cast<long long>(luaL_optnumber(L, 2, 1));
    long long j = static_cast<long long>(luaL_optnumber(L, 3, static_cast<double>(n)));
    long long len = static_cast<long long>(n);
    // Negative positions count from the end as in string.sub: with 5 bytes, -2 becomes 5 - 2 + 1 =
    // 4. After clamping, a start beyond the end leaves the loop empty and gives an empty string.
    if (i < 0) i = len + i + 1;
    if (j < 0) j = len + j + 1;
    if (i < 1) i = 1;
    if (j > len) j = len;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    static const char digits[] = "0123456789ABCDEF";
    for (long long k = i; k <= j; ++k) {
        unsigned char c = static_cast<unsigned char>(s[k - 1]);
        if (k > i) luaL_addchar(&b, ' ');
        luaL_addchar(&b, digits[c >> 4]);
        luaL_addchar(&b, digits[c & 15]);
    }
    luaL_pushresult(&b);
    return 1;
}

int Pb_fromhex(lua_State* L) {
    size_t n;
    const char* s = luaL_checklstring(L, 1, &n);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // Holds the first digit of a pair until the second arrives, or -1 when there is none. Other
    // characters are skipped even inside a pair, so "1 2" gives the byte 0x12, and a last digit
    // without a partner is dropped.
    int high = -1;
    for (size_t k = 0; k < n; ++k) {
        int c = static_cast<unsigned char>(s[k]), d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = d;
        } else {
            luaL_addchar(&b, static_cast<char>(high << 4 | d));
            high = -1;
        }
    }
    luaL_pushresult(&b);
    return 1;
}

// Both directions: a scalar or wire type name (or a wire type number) gives its pack format
// letter, a letter gives its type name; "!" for anything unknown.
int Pb_typefmt(lua_State* L) {
    static const struct { const char* name; const char* fmt; } table[] = {
        {"double", "F"}, {"float", "f"}, {"int64", "I"}, {"uint64", "U"}, {"int32", "i"},
        {"fixed64", "X"}, {"fixed32", "x"}, {"bool", "b"}, {"string", "s"}, {"message", "s"},
        {"bytes", "s"}, {"uint32", "u"}, {"enum", "v"}, {"sfixed32", "y"}, {"sfixed64", "Y"},
        {"sint32", "j"}, {"sint64", "J"}, {"varint", "v"}, {"64bit", "q"}, {"32bit", "d"},
        {"gstart", "!"}, {"gend", "!"}};
    // Indexed by wire type 0 to 5. Types 3 and 4 mark groups, which have no pack letter.
    static const char* const by_wire[] = {"v", "q", "s", "!", "!", "d"};
    static const struct { char fmt; const char* name; } letters[] = {
        {'F', "double"}, {'f', "float"}, {'I', "int64"}, {'U', "uint64"}, {'i', "int32"}, {'X', "fixed64"},
        {'x', "fixed32"}, {'b', "bool"}, {'s', "string"}, {'u', "uint32"}, {'y', "sfixed32"}, {'Y', "sfixed64"},
        {'j', "sint32"}, {'J', "sint64"}, {'v', "varint"}, {'q', "64bit"}, {'d', "32bit"}};
    if (lua_type(L, 1) == LUA_TNUMBER) {
        double w = lua_tonumber(L, 1);
        // The range and whole-number tests come before the array access, so -1, 6 and 1.5 give
        // "!".
        lua_pushstring(L, w >= 0 && w <= 5 && w == std::floor(w) ? by_wire[static_cast<int>(w)] : "!");
        return 1;
    }
    std::string_view t = luaL_checkstring(L, 1);
    // The way back is not one to one: "message" and "bytes" give "s", but "s" gives "string";
    // "enum" gives "v", but "v" gives "varint".
    if (t.size() == 1) {
        for (auto& e : letters) {
            if (t[0] == e.fmt) {
                lua_pushstring(L, e.name);
                return 1;
            }
        }
    }
    for (auto& e : table) {
        if (t == e.name) {
            lua_pushstring(L, e.fmt);
            return 1;
        }
    }
    lua_pushliteral(L, "!");
    return 1;
}

// pb.unsafe: reading memory the caller vouches for (a light userdata and a length, valid for
// the whole call), without copying it into a string first.
int Unsafe_decode(lua_State* L) {
    PbState* S = State(L);
    Type* t = CheckType(L, S, 1);
    luaL_checktype(L, 2, LUA_TLIGHTUSERDATA);
    const auto* p = static_cast<const uint8_t*>(lua_touserdata(L, 2));
    double n = luaL_checknumber(L, 3);
    if (n < 0 || (!p && n > 0)) return luaL_argerror(L, 3, "invalid length");
    bool fresh = lua_isnoneornil(L, 4);
    if (fresh) {
        // Pads or trims the stack so that the new table lands at index 4, the same place as a
        // table passed by the caller.
        lua_settop(L, 3);
        lua_createtable(L, 0, static_cast<int>(t->fields.size()));
    } else {
        luaL_checktype(L, 4, LUA_TTABLE);
        lua_settop(L, 4);
    }
    size_t len = static_cast<size_t>(n);
    Decoder d{L, S, p, 0};
    DecodeMessage(d, t, Reader{p, p, p + len}, 4, fresh);
    if (S->hooks) CallDecodeHook(d, t);
    return 1;
}

// The address points into the Lua string and holds no reference to it, so the script must keep the
// string reachable for as long as it uses the pointer.
int Unsafe_touserdata(lua_State* L) {
    size_t n;
    const char* s = luaL_checklstring(L, 1, &n);
    lua_pushlightuserdata(L, const_cast<char*>(s));
    lua_pushnumber(L, static_cast<double>(n));
    return 2;
}

int Unsafe_use(lua_State* L) {
    // One type database per Lua state already; "global" and "local" are both accepted.
    std::string_view how = luaL_optstring(L, 1, "local");
    if (how != "global" && how != "local") return luaL_argerror(L, 1, "'global' or 'local' expected");
    lua_pushboolean(L, 1);
    return 1;
}

// pb.pack(type, v1, v2, ...) encodes the values as the type's fields in declaration order and
// pb.unpack(bytes, type) gives them back in that order; any other format goes to the pack
// formats. Upvalues: state, format function, pb.encode or pb.decode.
int Pb_pack_any(lua_State* L) {
    PbState* S = State(L);
    // The type is tested first because lua_tostring would convert a number argument in place.
    Type* t = lua_type(L, 1) == LUA_TSTRING ? S->schema->FindType(lua_tostring(L, 1)) : nullptr;
    int n = lua_gettop(L);
    if (!t) {
        // Not a known type: the format function is inserted below the n arguments. The call takes
        // all of them off the stack, so the height afterwards equals the number of results.
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        lua_call(L, n, LUA_MULTRET);
        return lua_gettop(L);
    }
    lua_createtable(L, 0, static_cast<int>(t->fields.size()));
    int i = 2;
    for (auto& fp : t->fields) {
        // Fields without a value stay absent, and so does a field whose value is nil. Values
        // beyond the last field are ignored.
        if (i > n) break;
        PushName(L, fp.get());
        lua_pushvalue(L, i++);
        lua_rawset(L, -3);
    }
    // Calls encode(type, table) through the upvalue, so hooks and options act as in a direct call.
    // After the first two pushes the table is at -3.
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -3);
    lua_call(L, 2, 1);
    return 1;
}

int Pb_unpack_any(lua_State* L) {
    PbState* S = State(L);
    Type* t = lua_type(L, 2) == LUA_TSTRING ? S->schema->FindType(lua_tostring(L, 2)) : nullptr;
    // A third argument selects the format form, even when the second is also the name of a type.
    if (!t || lua_gettop(L) > 2) {
        int n = lua_gettop(L);
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 1);
        lua_call(L, n, LUA_MULTRET);
        return lua_gettop(L);
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 1);
    lua_call(L, 2, 1);
    int tbl = lua_gettop(L);
    // Each field needs a slot for its value, so a large type could go past the stack space that
    // Lua guarantees.
    luaL_checkstack(L, static_cast<int>(t->fields.size()) + 2, "pb.unpack");
    for (auto& fp : t->fields) {
        // lua_rawget replaces the name with the value, so the values pile up in field order. An
        // absent field gives nil and keeps its place.
        PushName(L, fp.get());
        lua_rawget(L, tbl);
    }
    return static_cast<int>(t->fields.size());
}

}  // namespace

// Creates the state on the first call and leaves its userdata on top of the stack in both cases.
// The luaopen functions bind it as upvalue 1, which is where State() reads it.
PbState* GetPbState(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
    auto* S = static_cast<PbState*>(lua_touserdata(L, -1));
    if (S) return S;  // left on the stack: callers keep it as an upvalue
    lua_pop(L, 1);
    S = new (lua_newuserdata(L, sizeof(PbState))) PbState();
    lua_newtable(L);
    lua_pushcfunction(L, StateGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
    // CallHook and CallDecodeHook index the two hook tables without a nil check, so both must
    // exist before a hook lookup can run.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kDecodeHooksKey);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kEncodeHooksKey);
    PushNewSchema(L);
    SetCurrentSchema(L, S, lua_gettop(L));
    lua_pop(L, 1);
    return S;
}

}  // namespace ash::proto

using namespace ash::proto;

extern "C" int luaopen_pb_unsafe(lua_State* L) {
    static const luaL_Reg funcs[] = {{"decode", Unsafe_decode}, {"touserdata", Unsafe_touserdata},
                                     {"use", Unsafe_use}, {nullptr, nullptr}};
    lua_newtable(L);
    int mod = lua_gettop(L);
    GetPbState(L);
    for (const luaL_Reg* r = funcs; r->name; ++r) {
        // GetPbState left the state just above the module table, so mod + 1 is the value each
        // function gets as upvalue 1.
        lua_pushvalue(L, mod + 1);
        lua_pushcclosure(L, r->func, 1);
        lua_setfield(L, mod, r->name);
    }
    lua_settop(L, mod);
    luaopen_pb_slice(L);  // the slice metatable
    lua_settop(L, mod);
    lua_pushcfunction(L, UnsafeSlice);
    lua_setfield(L, mod, "slice");
    return 1;
}

extern "C" int luaopen_pb(lua_State* L) {
    static const luaL_Reg funcs[] = {
        {"load", Pb_load},         {"loadfile", Pb_loadfile}, {"encode", Pb_encode},
        {"decode", Pb_decode},     {"clear", Pb_clear},       {"type", Pb_type},
        {"types", Pb_types},       {"field", Pb_field},       {"fields", Pb_fields},
        {"enum", Pb_enum},         {"defaults", Pb_defaults}, {"default", Pb_defaults},
        {"hook", Pb_hook},         {"encode_hook", Pb_encode_hook},
        {"option", Pb_option},     {"tohex", Pb_tohex},       {"fromhex", Pb_fromhex},
        {"typefmt", Pb_typefmt},   {"state", Pb_state},       {nullptr, nullptr}};
    lua_newtable(L);
    int mod = lua_gettop(L);
    GetPbState(L);
    int st = lua_gettop(L);
    for (const luaL_Reg* r = funcs; r->name; ++r) {
        lua_pushvalue(L, st);
        lua_pushcclosure(L, r->func, 1);
        lua_setfield(L, mod, r->name);
    }
    // Must come before the loop below, which reads mod.pack and mod.unpack and would otherwise
    // capture nil.
    RegisterPackFunctions(L, mod);
    static const struct { const char* name; lua_CFunction fn; const char* with; } typed[] = {
        {"pack", Pb_pack_any, "encode"}, {"unpack", Pb_unpack_any, "decode"}};
    // The existing pack or unpack becomes upvalue 2, and encode or decode upvalue 3, before the
    // wrapper takes over the name. The first loop must therefore have registered encode and decode
    // by now.
    for (auto& w : typed) {
        lua_pushvalue(L, st);
        lua_getfield(L, mod, w.name);
        lua_getfield(L, mod, w.with);
        lua_pushcclosure(L, w.fn, 3);
        lua_setfield(L, mod, w.name);
    }
    lua_settop(L, mod);
    return 1;
}
