// The "protobuf.c" module: the C core under the pbc Lua binding. Environments hold schemas;
// messages are decoded through a callback into tables, or read and written field by field
// through message objects.
//
// 64-bit values that a double cannot hold exactly travel as 8-byte little-endian strings, both
// ways, which is the binding's own convention.

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "script/protocol/descriptor_proto.h"
#include "script/protocol/lua_util.h"
#include "script/protocol/protocol.h"
#include "script/protocol/schema.h"
#include "script/protocol/wire.h"

namespace ash::proto {
namespace {

// Gives Lua access to protobuf schemas and messages through userdata built around an Env, which
// owns the Schema. Messages, patterns and write handles hold raw pointers to its types and fields,
// so they anchor the Env, directly or through a parent handle, in a table set as their
// environment. Read messages are checked once by Validate and then scanned by FindValue for each
// access, while _decode walks the bytes once into a table. Write messages collect encoded payloads
// in a WNode tree that Serialize orders and joins. Patterns use both paths for lists of plain
// values.
constexpr const char* kEnvMeta = "protobuf.c.env";
constexpr const char* kRMeta = "protobuf.c.rmessage";
constexpr const char* kWMeta = "protobuf.c.wmessage";
constexpr const char* kPatternMeta = "protobuf.c.pattern";
constexpr const char* kGcMeta = "protobuf.c.gc";
// Limits the nesting of sub-messages. The root has depth 0, so Validate accepts depths 0 to 100.
constexpr int kMaxDepth = 100;

// The binding's type codes.
enum PbcType {
    kPbcNoExist = 0, kPbcInt = 1, kPbcReal = 2, kPbcBool = 3, kPbcEnum = 4, kPbcString = 5,
    kPbcMessage = 6, kPbcFixed64 = 7, kPbcFixed32 = 8, kPbcBytes = 9, kPbcInt64 = 10, kPbcUint = 11,
    // kPbcRepeated is a flag bit above all the codes and is combined with one of them: a repeated
    // string is reported as 5 | 128 = 133.
    kPbcUnknown = 12, kPbcRepeated = 128
};

// Several kinds share a code, so a code does not tell the wire encoding: int32, sint32 and
// sfixed32 all give kPbcInt, and the three 64-bit varint kinds all give kPbcInt64. Groups fall to
// kPbcUnknown.
int PbcTypeOf(uint8_t kind) {
    switch (kind) {
    case kInt32: case kSint32: case kSfixed32: return kPbcInt;
    case kUint32: return kPbcUint;
    case kFloat: case kDouble: return kPbcReal;
    case kBool: return kPbcBool;
    case kEnum: return kPbcEnum;
    case kString: return kPbcString;
    case kBytesT: return kPbcBytes;
    case kMessage: return kPbcMessage;
    case kFixed64T: case kSfixed64: return kPbcFixed64;
    case kFixed32T: return kPbcFixed32;
    case kInt64: case kUint64: case kSint64: return kPbcInt64;
    default: return kPbcUnknown;
    }
}

// Has a string and a schema with destructors, so it is built with placement new inside its
// userdata and torn down by EnvGc. Its address must not change, since other objects point to it.
struct Env {
    Schema schema;
    std::string last_error;
};

Env* CheckEnv(lua_State* L, int idx) { return static_cast<Env*>(luaL_checkudata(L, idx, kEnvMeta)); }

int EnvGc(lua_State* L) {
    // The memory belongs to Lua, so only the destructor is run and nothing is deleted.
    static_cast<Env*>(lua_touserdata(L, 1))->~Env();
    return 0;
}

// A byte argument: a string, or a light userdata followed by a length.
const uint8_t* CheckBytes(lua_State* L, int idx, size_t* len) {
    // A light userdata takes up two arguments, so whatever follows the bytes moves by one. The
    // returned pointer is borrowed: for a string it holds as long as the string stays on the
    // stack.
    if (lua_islightuserdata(L, idx)) {
        double n = luaL_checknumber(L, idx + 1);
        if (n < 0) luaL_argerror(L, idx + 1, "negative length");
        *len = static_cast<size_t>(n);
        return static_cast<const uint8_t*>(lua_touserdata(L, idx));
    }
    return reinterpret_cast<const uint8_t*>(luaL_checklstring(L, idx, len));
}

// Numbers up to 2^53 in magnitude are exact in a double and are pushed as numbers. Beyond that the
// value becomes eight bytes, lowest first: 2^53 + 1 gives 01 00 00 00 00 00 20 00. Negative values
// are judged by magnitude only when `is_signed` is set.
void Push64(lua_State* L, uint64_t v, bool is_signed) {
    constexpr uint64_t kExact = 1ull << 53;
    int64_t s = static_cast<int64_t>(v);
    if (is_signed ? (s >= -static_cast<int64_t>(kExact) && s <= static_cast<int64_t>(kExact)) : v <= kExact) {
        lua_pushnumber(L, is_signed ? static_cast<double>(s) : static_cast<double>(v));
        return;
    }
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
    lua_pushlstring(L, b, 8);
}

bool To64(lua_State* L, int idx, uint64_t* out) {
    // Any string of exactly eight bytes is taken as the raw form made by Push64, even if it
    // consists of digits. Other values go through ToInt64.
    if (lua_type(L, idx) == LUA_TSTRING && lua_objlen(L, idx) == 8) {
        const auto* s = reinterpret_cast<const uint8_t*>(lua_tostring(L, idx));
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | s[i];
        *out = v;
        return true;
    }
    int64_t v;
    if (!ToInt64(L, idx, &v)) return false;
    *out = static_cast<uint64_t>(v);
    return true;
}

// Pushes one decoded value; message values go through the callback at `cb`.
bool PushValue(lua_State* L, Env* env, Field* f, Reader& r, uint32_t wire, int cb) {
    // A wire type that does not match the field is refused. Nothing is pushed on any path that
    // returns false, so callers know what the stack holds.
    if (wire != WireTypeOf(f->kind)) return false;
    uint64_t v;
    uint32_t v32;
    const uint8_t* p;
    size_t n;
    switch (f->kind) {
    case kInt32: case kUint32: case kInt64: case kUint64: case kSint32: case kSint64: case kBool: case kEnum:
        if (!r.Varint(&v)) return false;
        switch (f->kind) {
        case kInt32: lua_pushnumber(L, static_cast<int32_t>(v)); break;
        case kUint32: lua_pushnumber(L, static_cast<uint32_t>(v)); break;
        case kInt64: Push64(L, v, true); break;
        case kUint64: Push64(L, v, false); break;
        case kSint32: lua_pushnumber(L, UnZigZag32(static_cast<uint32_t>(v))); break;
        case kSint64: Push64(L, static_cast<uint64_t>(UnZigZag64(v)), true); break;
        case kBool: lua_pushboolean(L, v != 0); break;
        default: {
            Enum* en = env->schema.EnumOf(f);
            // Without a loaded enum the iterator is just a placeholder, and the test of `en` that
            // comes first keeps it from being used. Numbers the enum does not name are pushed as
            // numbers, so unknown values survive.
            auto it = en ? en->by_value.find(static_cast<int32_t>(v)) : decltype(en->by_value.end()){};
            if (en && it != en->by_value.end()) lua_pushlstring(L, it->second->data(), it->second->size());
            else lua_pushnumber(L, static_cast<int32_t>(v));
        }
        }
        return true;
    case kFixed32T: case kSfixed32: case kFloat:
        if (!r.Fixed32(&v32)) return false;
        if (f->kind == kFloat) lua_pushnumber(L, BitsFloat(v32));
        else if (f->kind == kFixed32T) lua_pushnumber(L, v32);
        else lua_pushnumber(L, static_cast<int32_t>(v32));
        return true;
    case kFixed64T: case kSfixed64: case kDouble:
        if (!r.Fixed64(&v)) return false;
        if (f->kind == kDouble) lua_pushnumber(L, BitsDouble(v));
        else Push64(L, v, f->kind == kSfixed64);
        return true;
    case kString: case kBytesT:
        if (!r.Bytes(&p, &n)) return false;
        lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
        return true;
    case kMessage:
        if (!r.Bytes(&p, &n)) return false;
        // `cb` is a stack index, and 0 means no callback: the encoded sub-message is then pushed
        // as a string. Otherwise the callback gets the type name and the bytes, and its single
        // result becomes the value. Type names are stored with a leading dot, which the + 1
        // removes.
        if (cb) {
            lua_pushvalue(L, cb);
            lua_pushlstring(L, f->type_name.data() + 1, f->type_name.size() - 1);
            lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
            lua_call(L, 2, 1);
        } else {
            lua_pushlstring(L, reinterpret_cast<const char*>(p), n);
        }
        return true;
    default: return false;
    }
}

// Decodes into the table at `ud`; returns false with env->last_error set on malformed data.
bool DecodeInto(lua_State* L, Env* env, Type* t, Reader r, int cb, int ud) {
    // Works on its own copy of the reader. On failure the fields decoded so far stay in the table,
    // and helper values may remain on the stack; Decode returns only the value it pushes on top of
    // them.
    luaL_checkstack(L, 8, "decode");
    while (!r.AtEnd()) {
        uint32_t num, wire;
        if (!r.Tag(&num, &wire)) {
            env->last_error = "invalid tag";
            return false;
        }
        Field* f = t->FindNumber(num);
        if (!f) {
            // Unknown fields are stepped over so that data from a newer schema still decodes. An
            // end-group tag showing up here has no group to close, so it counts as malformed.
            if (wire == kEndGroup || !r.Skip(wire, num)) {
                env->last_error = "malformed unknown field";
                return false;
            }
            continue;
        }
        if (f->label == kRepeated) {
            // Raw access: the Lua side decodes into tables whose __index expands them lazily.
            lua_pushlstring(L, f->name.data(), f->name.size());
            lua_rawget(L, ud);
            // An array that is already there is extended, so the elements of a repeated field may
            // be spread over the message, in several runs or one by one.
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushlstring(L, f->name.data(), f->name.size());
                lua_pushvalue(L, -2);
                lua_rawset(L, ud);
            }
            int arr = lua_gettop(L);
            int len = static_cast<int>(lua_objlen(L, arr));
            // The packed form is recognised by its wire type, whatever the schema declares, so
            // both forms are accepted for a field that can be packed.
            if (wire == kBytes && IsPackable(f->kind)) {
                const uint8_t* p;
                size_t n;
                if (!r.Bytes(&p, &n)) {
                    env->last_error = "length past the end in field " + f->name;
                    return false;
                }
                // The element reader ends with the run, so an element cut short by the run's
                // length fails instead of reading into the next field.
                Reader pr{r.begin, p, p + n};
                while (!pr.AtEnd()) {
                    // Elements in a run have no tags of their own, so the wire type is derived
                    // from the field's kind.
                    if (!PushValue(L, env, f, pr, WireTypeOf(f->kind), cb)) {
                        env->last_error = "malformed packed field " + f->name;
                        return false;
                    }
                    lua_rawseti(L, arr, ++len);
                }
            } else {
                if (!PushValue(L, env, f, r, wire, cb)) {
                    env->last_error = "malformed field " + f->name;
                    return false;
                }
                lua_rawseti(L, arr, len + 1);
            }
            lua_pop(L, 1);
            continue;
        }
        // The key is pushed before the value because lua_rawset expects them in this order. A
        // later occurrence of the field replaces the earlier one.
        lua_pushlstring(L, f->name.data(), f->name.size());
        if (!PushValue(L, env, f, r, wire, cb)) {
            env->last_error = "malformed field " + f->name;
            return false;
        }
        lua_rawset(L, ud);
    }
    return true;
}

// Every environment starts with the types of google/protobuf/descriptor.proto, as the library's
// does, so descriptor sets built in Lua can be encoded and registered.
int Env_new(lua_State* L) {
    // The metatable is attached before the schema is loaded, so if that load raises, EnvGc still
    // destroys the object.
    Env* env = new (lua_newuserdata(L, sizeof(Env))) Env();
    if (luaL_newmetatable(L, kEnvMeta)) {
        lua_pushcfunction(L, EnvGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    const std::string& builtin = DescriptorProtoSet();
    size_t pos = 0;
    if (!env->schema.Load(reinterpret_cast<const uint8_t*>(builtin.data()), builtin.size(), &env->last_error, &pos))
        return luaL_error(L, "built-in descriptor types: %s", env->last_error.c_str());
    // Starts with an empty message, so _last_error reports only what happens after creation.
    env->last_error.clear();
    return 1;
}

// The collector object protobuf.lua keeps for its environment (`_gc(env)`, or `_gc()` for a
// shared one). Environments, messages and patterns are userdata freed by the Lua collector, so
// it only anchors the environment; _add_rmessage and _add_pattern have nothing to record.
int Gc_new(lua_State* L) {
    // Turns a missing argument into nil, so index 1 can be stored below in either case.
    lua_settop(L, 1);
    if (!lua_isnil(L, 1)) CheckEnv(L, 1);
    lua_newuserdata(L, 1);
    luaL_getmetatable(L, kGcMeta);
    lua_setmetatable(L, -2);
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    return 1;
}

int Gc_add(lua_State* L) {
    luaL_checkudata(L, 1, kGcMeta);
    return 0;
}

int To_pointer(lua_State* L) {
    // The result is in the form CheckBytes takes as data, to be followed by a length.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<uintptr_t>(luaL_checknumber(L, 1))));
    return 1;
}

int Env_register(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    size_t len;
    const uint8_t* data = CheckBytes(L, 2, &len);
    size_t pos = 0;
    if (env->schema.Load(data, len, &env->last_error, &pos)) return 0;
    // Raises instead of returning a flag. The offset is 1-based, like Lua string positions, and
    // the text without the offset stays available through _last_error.
    lua_pushfstring(L, "register fail: %s at offset %d", env->last_error.c_str(), static_cast<int>(pos + 1));
    return lua_error(L);
}

int Env_type(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    const char* name = luaL_checkstring(L, 2);
    Type* t = env->schema.FindType(name);
    // With a type name alone this is a test for existence and gives a boolean; with a field name
    // it gives a code.
    if (lua_isnoneornil(L, 3)) {
        lua_pushboolean(L, t != nullptr);
        return 1;
    }
    const char* key = luaL_checkstring(L, 3);
    Field* f = t ? t->FindName(key) : nullptr;
    // An unknown type and an unknown field both give 0.
    if (!f) {
        lua_pushnumber(L, kPbcNoExist);
        return 1;
    }
    // A repeated message field gives 6 | 128 = 134. Message and enum fields return their type name
    // as a second value, without its leading dot.
    int code = PbcTypeOf(f->kind) | (f->label == kRepeated ? kPbcRepeated : 0);
    lua_pushnumber(L, code);
    if (f->kind == kMessage || f->kind == kEnum) {
        lua_pushlstring(L, f->type_name.data() + 1, f->type_name.size() - 1);
        return 2;
    }
    return 1;
}

int Env_enum_id(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    Enum* e = env->schema.FindEnum(luaL_checkstring(L, 2));
    size_t n;
    const char* name = luaL_checklstring(L, 3, &n);
    // An unknown enum or an unknown name gives no result rather than an error.
    if (!e) return 0;
    auto it = e->by_name.find(std::string_view(name, n));
    if (it == e->by_name.end()) return 0;
    lua_pushnumber(L, it->second);
    return 1;
}

int Last_error(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    // Successful calls of _decode and _rmessage_new do not clear the text, so it means something
    // only right after a failure.
    lua_pushlstring(L, env->last_error.data(), env->last_error.size());
    return 1;
}

int Decode(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    luaL_checktype(L, 3, LUA_TTABLE);
    const char* name = luaL_checkstring(L, 4);
    size_t len;
    const uint8_t* data = CheckBytes(L, 5, &len);
    Type* t = env->schema.FindType(name);
    if (!t) {
        env->last_error = std::string("unknown type ") + name;
        lua_pushboolean(L, 0);
        return 1;
    }
    // The callback at index 2 and the table at index 3 are passed as absolute indexes, which stay
    // right while DecodeInto pushes values.
    bool ok = DecodeInto(L, env, t, Reader{data, data, data + len}, 2, 3);
    lua_pushboolean(L, ok);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Read messages: a copy of the bytes and the type, queried field by field.

struct RMessage {
    // Points into the schema of `env`, which has to outlive this message; PushR sees to that.
    Type* type;
    Env* env;
    size_t len;
    // First byte of a tail of `len` bytes, allocated in the same block as the struct. Being a
    // copy, it does not depend on the source data after creation.
    uint8_t data[1];
};

RMessage* CheckR(lua_State* L, int idx) { return static_cast<RMessage*>(luaL_checkudata(L, idx, kRMeta)); }

// Walks the whole message with its sub-messages and fails on the first bad tag, length or wire
// type, so that malformed data is turned down when a message is made rather than at some later
// field access.
bool Validate(Env* env, Type* t, Reader r, int depth) {
    if (depth > kMaxDepth) return false;
    while (!r.AtEnd()) {
        uint32_t num, wire;
        if (!r.Tag(&num, &wire)) return false;
        Field* f = t->FindNumber(num);
        if (f && f->kind == kMessage && wire == kBytes) {
            const uint8_t* p;
            size_t n;
            if (!r.Bytes(&p, &n)) return false;
            Type* sub = env->schema.MessageOf(f);
            // A field whose message type is not loaded is checked only for its length, since there
            // are no fields to compare its content with.
            if (sub && !Validate(env, sub, Reader{r.begin, p, p + n}, depth + 1)) return false;
            continue;
        }
        // The one wire type mismatch that passes is a packed run, length-delimited data for a
        // repeated field that can be packed.
        if (f && wire != WireTypeOf(f->kind) && !(wire == kBytes && f->label == kRepeated && IsPackable(f->kind)))
            return false;
        if (wire == kEndGroup || !r.Skip(wire, num)) return false;
    }
    return true;
}

// `env_idx` must be an absolute stack index, because it is used after other values were pushed.
// Sub-messages get a copy of their own too, so they outlive their parent.
void PushR(lua_State* L, Env* env, int env_idx, Type* t, const uint8_t* data, size_t len) {
    auto* m = static_cast<RMessage*>(lua_newuserdata(L, sizeof(RMessage) + len));
    m->type = t;
    m->env = env;
    m->len = len;
    // An absent sub-message comes here as a null pointer with length 0, and memcpy must not be
    // given null.
    if (len) std::memcpy(m->data, data, len);
    luaL_getmetatable(L, kRMeta);
    lua_setmetatable(L, -2);
    lua_newtable(L);  // keeps the environment (and so the type) alive
    lua_pushvalue(L, env_idx);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
}

int R_new(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    Type* t = env->schema.FindType(luaL_checkstring(L, 2));
    size_t len;
    const uint8_t* data = CheckBytes(L, 3, &len);
    // `t` is tested first, since Validate needs a type. Failure gives no result and leaves the
    // reason in last_error.
    if (!t || !Validate(env, t, Reader{data, data, data + len}, 0)) {
        env->last_error = t ? "malformed message" : "unknown type";
        return 0;
    }
    PushR(L, env, 1, t, data, len);
    return 1;
}

int R_delete(lua_State* L) {
    CheckR(L, 1);
    return 0;  // the userdata is freed by the collector
}

// Finds the `index`-th value (0-based) of `f`, expanding packed runs; returns false when absent.
bool FindValue(const uint8_t* data, size_t len, Field* f, int index, Reader* out, uint32_t* wire_out) {
    // Keeps no index: each call scans from the first byte, counting the values of the field in
    // `seen`. With a packed run of 1, 2, 3 followed by a single 4, index 3 finds the 4.
    Reader r{data, data, data + len};
    int seen = 0;
    while (!r.AtEnd()) {
        uint32_t num, wire;
        if (!r.Tag(&num, &wire)) return false;
        if (num != static_cast<uint32_t>(f->number)) {
            if (!r.Skip(wire, num)) return false;
            continue;
        }
        if (f->label == kRepeated && wire == kBytes && IsPackable(f->kind)) {
            const uint8_t* p;
            size_t n;
            if (!r.Bytes(&p, &n)) return false;
            Reader pr{data, p, p + n};
            while (!pr.AtEnd()) {
                // `out` is left in front of the value without consuming it. The wire type reported
                // is that of the element, not of the run around it.
                if (seen++ == index) {
                    *out = pr;
                    *wire_out = WireTypeOf(f->kind);
                    return true;
                }
                if (!pr.Skip(WireTypeOf(f->kind), num)) return false;
            }
            continue;
        }
        if (seen++ == index || (f->label != kRepeated && index == 0)) {
            // For a singular field the last occurrence wins; keep scanning.
            *out = r;
            *wire_out = wire;
            if (f->label == kRepeated) return true;
        }
        if (!r.Skip(wire, num)) return false;
    }
    // A repeated field gets here only if it has too few values. A singular field was present if it
    // was counted at least once.
    return f->label != kRepeated && seen > 0;
}

bool FindValue(RMessage* m, Field* f, int index, Reader* out, uint32_t* wire_out) {
    return FindValue(m->data, m->len, f, index, out, wire_out);
}

// Pushes the value an absent field reads as: its declared default or its type's zero (enums by
// name, or by number when `enum_id`).
void PushAbsent(lua_State* L, Env* env, Field* f, bool enum_id) {
    if (f->has_default) {
        const std::string& s = f->default_value;
        if (f->kind == kEnum) {
            // Descriptors store an enum default by name, so the number has to be looked up. A name
            // the enum lacks gives 0.
            Enum* en = env->schema.EnumOf(f);
            auto it = en ? en->by_name.find(s) : decltype(en->by_name.end()){};
            if (enum_id) lua_pushnumber(L, en && it != en->by_name.end() ? it->second : 0);
            else lua_pushlstring(L, s.data(), s.size());
        } else if (f->kind == kString || f->kind == kBytesT) {
            lua_pushlstring(L, s.data(), s.size());
        } else if (f->kind == kBool) {
            lua_pushboolean(L, s == "true");
        } else {
            // Defaults are stored as text; strtod also takes the spellings inf and nan.
            lua_pushnumber(L, std::strtod(s.c_str(), nullptr));
        }
        return;
    }
    switch (f->kind) {
    case kString: case kBytesT: lua_pushliteral(L, ""); break;
    case kBool: lua_pushboolean(L, 0); break;
    case kEnum: {
        Enum* en = env->schema.EnumOf(f);
        // Without a declared default an enum reads as its first listed value, and an enum that is
        // not loaded or has no values reads as 0.
        if (en && !en->values.empty()) {
            if (enum_id) lua_pushnumber(L, en->values.front().second);
            else lua_pushstring(L, en->values.front().first.c_str());
        } else {
            lua_pushnumber(L, 0);
        }
        break;
    }
    default: lua_pushnumber(L, 0);
    }
}

// luaL_error does not return, so callers may use the field without a null check.
Field* CheckRField(lua_State* L, RMessage* m, int idx) {
    const char* key = luaL_checkstring(L, idx);
    Field* f = m->type->FindName(key);
    if (!f) luaL_error(L, "no field '%s' in message %s", key, m->type->name.c_str() + 1);
    return f;
}

// Pushes the value or, when absent, the field's default.
int R_get(lua_State* L, int want) {
    // `want` names the kind of result asked for, not the kind of the field. It chooses between
    // sub-messages and plain values and makes enums and booleans come out as numbers for integer
    // reads.
    RMessage* m = CheckR(L, 1);
    Field* f = CheckRField(L, m, 2);
    int index = static_cast<int>(luaL_optnumber(L, 3, 0));
    Reader r;
    uint32_t wire;
    if (want == kPbcMessage && !FindValue(m, f, index, &r, &wire)) {
        // An absent sub-message reads as an empty one, so its fields give their defaults.
        Type* sub = f->kind == kMessage ? m->env->schema.MessageOf(f) : nullptr;
        if (!sub || (f->label == kRepeated && index != 0) || index < 0) return 0;
        if (f->label == kRepeated) return 0;
        lua_getfenv(L, 1);
        // Slot 1 of this message's environment holds the Env userdata. Handing that on anchors the
        // new message to the Env itself rather than to its parent.
        lua_rawgeti(L, -1, 1);
        PushR(L, m->env, lua_gettop(L), sub, nullptr, 0);
        return 1;
    }
    if (FindValue(m, f, index, &r, &wire)) {
        if (want == kPbcMessage) {
            const uint8_t* p;
            size_t n;
            Type* sub = m->env->schema.MessageOf(f);
            if (f->kind != kMessage || !sub || wire != kBytes || !r.Bytes(&p, &n)) return 0;
            lua_getfenv(L, 1);
            lua_rawgeti(L, -1, 1);
            PushR(L, m->env, lua_gettop(L), sub, p, n);
            return 1;
        }
        // Enums are decoded here because PushValue would give the name of a known value.
        if (want == kPbcInt && f->kind == kEnum) {  // integer reads of an enum give its number
            uint64_t v;
            if (!r.Varint(&v)) return luaL_error(L, "malformed value of field '%s'", f->name.c_str());
            lua_pushnumber(L, static_cast<int32_t>(v));
            return 1;
        }
        if (PushValue(L, m->env, f, r, wire, 0)) {
            // The number goes on top of the boolean, and only the top value is returned.
            if (want == kPbcInt && lua_type(L, -1) == LUA_TBOOLEAN) lua_pushnumber(L, lua_toboolean(L, -1) ? 1 : 0);
            return 1;
        }
        return luaL_error(L, "malformed value of field '%s'", f->name.c_str());
    }
    if (want == kPbcMessage) return 0;
    // Integer reads ask for the number of a default enum, matching what they get for one that is
    // present.
    PushAbsent(L, m->env, f, want == kPbcInt);
    if (want == kPbcInt && lua_type(L, -1) == LUA_TBOOLEAN) lua_pushnumber(L, lua_toboolean(L, -1) ? 1 : 0);
    return 1;
}

// The raw 64 bits of an integer field, read as a number (int52/uint52), as its low 32 bits
// (int32), or as the 8-byte little-endian string (int64).
int R_wide(lua_State* L, int form) {
    RMessage* m = CheckR(L, 1);
    Field* f = CheckRField(L, m, 2);
    int index = static_cast<int>(luaL_optnumber(L, 3, 0));
    Reader r;
    uint32_t wire;
    uint64_t v = 0;
    // All encodings are first brought into one 64-bit pattern, which `form` then turns into a
    // result. An sfixed32 is sign-extended on the way, so negative values stay negative in the
    // wide forms.
    if (FindValue(m, f, index, &r, &wire)) {
        uint32_t v32;
        bool ok = false;
        if (wire == kVarint) ok = r.Varint(&v);
        else if (wire == kFixed64) ok = r.Fixed64(&v);
        else if (wire == kFixed32 && (ok = r.Fixed32(&v32))) v = f->kind == kSfixed32 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v32))) : v32;
        if (!ok) return luaL_error(L, "malformed value of field '%s'", f->name.c_str());
        // Zigzag fields are undone before the result is formed: a sint32 code of 1 becomes -1,
        // extended to all 64 bits.
        if (f->kind == kSint32) v = static_cast<uint64_t>(static_cast<int64_t>(UnZigZag32(static_cast<uint32_t>(v))));
        if (f->kind == kSint64) v = static_cast<uint64_t>(UnZigZag64(v));
    } else if (f->has_default) {
        v = static_cast<uint64_t>(std::strtoll(f->default_value.c_str(), nullptr, 10));
    }
    switch (form) {
    case 32: lua_pushnumber(L, static_cast<int32_t>(v)); break;
    // The two number forms differ in sign: an int64 of -1 gives -1 here and about 1.8e19 in form
    // 53. Both go through a double, which is exact up to 2^53.
    case 52: lua_pushnumber(L, static_cast<double>(static_cast<int64_t>(v))); break;
    case 53: lua_pushnumber(L, static_cast<double>(v)); break;
    // Gives eight bytes, lowest first, even for small values, whereas Push64 does so only when a
    // number would be inexact.
    default: {
        char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
        lua_pushlstring(L, b, 8);
    }
    }
    return 1;
}

int R_int32(lua_State* L) { return R_wide(L, 32); }
int R_int52(lua_State* L) { return R_wide(L, 52); }
int R_uint52(lua_State* L) { return R_wide(L, 53); }
int R_int64(lua_State* L) { return R_wide(L, 64); }

int R_int(lua_State* L) { return R_get(L, kPbcInt); }
int R_real(lua_State* L) { return R_get(L, kPbcReal); }
int R_string(lua_State* L) { return R_get(L, kPbcString); }
int R_message(lua_State* L) { return R_get(L, kPbcMessage); }

// A singular field has size 1 or 0. For a repeated one, FindValue is asked for index 0, 1, 2 and
// so on until it fails, with each call scanning from the start.
int R_size(lua_State* L) {
    RMessage* m = CheckR(L, 1);
    Field* f = CheckRField(L, m, 2);
    int count = 0;
    Reader r;
    uint32_t wire;
    if (f->label != kRepeated) {
        lua_pushnumber(L, FindValue(m, f, 0, &r, &wire) ? 1 : 0);
        return 1;
    }
    while (FindValue(m, f, count, &r, &wire)) ++count;
    lua_pushnumber(L, count);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Write messages: values collected per field and serialised in field order on demand.

struct WNode {
    Type* type;
    struct Entry {
        Field* field;
        // Keeping the tag out lets Serialize join the payloads of a packed field under a single
        // tag. For strings the payload includes the length prefix.
        std::string payload;          ///< encoded value without tag (scalars)
        // A separate allocation keeps the address of the child fixed while `entries` grows, which
        // matters because child handles hold a raw pointer to it.
        std::unique_ptr<WNode> child; ///< sub-message
    };
    std::vector<Entry> entries;
    std::string out;  ///< last serialisation (root only), kept for _wmessage_buffer
};

struct WHandle {
    WNode* node;
    Env* env;
    bool owner;  ///< the root handle owns the tree; child handles keep the root alive via their env
};

WHandle* CheckW(lua_State* L, int idx) { return static_cast<WHandle*>(luaL_checkudata(L, idx, kWMeta)); }

int W_gc(lua_State* L) {
    auto* h = static_cast<WHandle*>(lua_touserdata(L, 1));
    // Deleting the root frees the whole tree through the unique_ptr members, so child handles must
    // not delete anything.
    if (h->owner) delete h->node;
    // A cleared pointer lets later calls report a deleted message instead of using freed memory.
    h->node = nullptr;
    return 0;
}

// `anchor` is the absolute index of what the handle must keep alive: the Env for a root, the
// parent handle for a child.
void PushW(lua_State* L, WNode* node, Env* env, bool owner, int anchor) {
    auto* h = static_cast<WHandle*>(lua_newuserdata(L, sizeof(WHandle)));
    h->node = node;
    h->env = env;
    h->owner = owner;
    luaL_getmetatable(L, kWMeta);
    lua_setmetatable(L, -2);
    lua_newtable(L);
    lua_pushvalue(L, anchor);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
}

int W_new(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    Type* t = env->schema.FindType(luaL_checkstring(L, 2));
    // An unknown type gives no result, and last_error is not touched.
    if (!t) return 0;
    auto* node = new WNode{t, {}, {}};
    PushW(L, node, env, true, 1);
    return 1;
}

int W_delete(lua_State* L) {
    CheckW(L, 1);
    // Child handles point into the tree, so it is freed only with the last handle by the collector.
    return 0;
}

Field* CheckWField(lua_State* L, WHandle* h, int idx) {
    // Comes first because the type is reached through the node.
    if (!h->node) luaL_error(L, "message was deleted");
    const char* key = luaL_checkstring(L, idx);
    Field* f = h->node->type->FindName(key);
    if (!f) luaL_error(L, "no field '%s' in message %s", key, h->node->type->name.c_str() + 1);
    return f;
}

// Appends without looking for earlier entries. Setting a singular field twice therefore writes it
// twice, and a reader that takes the last occurrence sees the newer value.
void AddPayload(WHandle* h, Field* f, const uint8_t* bytes, size_t n) {
    WNode::Entry e;
    e.field = f;
    e.payload.assign(reinterpret_cast<const char*>(bytes), n);
    h->node->entries.push_back(std::move(e));
}

void AddInteger(WHandle* h, Field* f, uint64_t v) {
    // Ten bytes are enough for any 64-bit varint, at seven bits per byte.
    uint8_t buf[10];
    size_t n = 0;
    switch (f->kind) {
    // Negative int32 and enum values are sign-extended, so -1 takes ten bytes. The uint32 case
    // keeps the low half only, and the same input takes five.
    case kInt32: case kEnum: n = PutVarint(buf, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)))); break;
    case kUint32: n = PutVarint(buf, static_cast<uint32_t>(v)); break;
    case kSint32: n = PutVarint(buf, ZigZag32(static_cast<int32_t>(v))); break;
    case kSint64: n = PutVarint(buf, ZigZag64(static_cast<int64_t>(v))); break;
    case kBool: n = PutVarint(buf, v != 0); break;
    case kFixed32T: case kSfixed32:
        // Written byte by byte, lowest first, so the result does not depend on the byte order of
        // the machine.
        for (int i = 0; i < 4; ++i) buf[n++] = static_cast<uint8_t>(v >> (8 * i));
        break;
    case kFixed64T: case kSfixed64:
        for (int i = 0; i < 8; ++i) buf[n++] = static_cast<uint8_t>(v >> (8 * i));
        break;
    case kFloat: {
        // The value is converted, not its bits copied: integer 3 becomes 3.0. It is read as
        // signed, so -1 becomes -1.0.
        uint32_t u = FloatBits(static_cast<float>(static_cast<int64_t>(v)));
        for (int i = 0; i < 4; ++i) buf[n++] = static_cast<uint8_t>(u >> (8 * i));
        break;
    }
    case kDouble: {
        uint64_t u = DoubleBits(static_cast<double>(static_cast<int64_t>(v)));
        for (int i = 0; i < 8; ++i) buf[n++] = static_cast<uint8_t>(u >> (8 * i));
        break;
    }
    default: n = PutVarint(buf, v); break;
    }
    AddPayload(h, f, buf, n);
}

// True for every scalar number kind, float and double included, and for bool and enum. It rules
// out only kinds whose values are not a single number.
bool IsIntegerKind(uint8_t k) {
    return k != kString && k != kBytesT && k != kMessage && k != kGroup;
}

// Serves all the integer setters of the module, whatever width their names give: the field's kind
// alone decides how the value is encoded.
int W_int(lua_State* L) {
    WHandle* h = CheckW(L, 1);
    Field* f = CheckWField(L, h, 2);
    uint64_t v;
    if (lua_type(L, 3) == LUA_TBOOLEAN) v = lua_toboolean(L, 3) ? 1 : 0;
    else if (!To64(L, 3, &v)) return luaL_argerror(L, 3, "integer expected");
    if (!IsIntegerKind(f->kind)) return luaL_error(L, "field '%s' is not a number", f->name.c_str());
    AddInteger(h, f, v);
    return 0;
}

void AddReal(lua_State* L, WHandle* h, Field* f, double d) {
    if (!IsIntegerKind(f->kind)) luaL_error(L, "field '%s' is not a number", f->name.c_str());
    uint8_t buf[8];
    if (f->kind == kFloat) {
        uint32_t u = FloatBits(static_cast<float>(d));
        for (int i = 0; i < 4; ++i) buf[i] = static_cast<uint8_t>(u >> (8 * i));
        AddPayload(h, f, buf, 4);
    } else if (f->kind == kDouble) {
        uint64_t u = DoubleBits(d);
        for (int i = 0; i < 8; ++i) buf[i] = static_cast<uint8_t>(u >> (8 * i));
        AddPayload(h, f, buf, 8);
    } else {
        // Converting an infinity or NaN to an integer is undefined in C++, so they are refused
        // first. Fractions are cut toward zero: 2.9 becomes 2 and -2.9 becomes -2.
        if (!std::isfinite(d)) luaL_error(L, "field '%s': finite number expected", f->name.c_str());
        AddInteger(h, f, static_cast<uint64_t>(static_cast<int64_t>(d)));
    }
}

int W_real(lua_State* L) {
    WHandle* h = CheckW(L, 1);
    Field* f = CheckWField(L, h, 2);
    AddReal(L, h, f, luaL_checknumber(L, 3));
    return 0;
}

// Strings, enums by name, and (for `raw_message`) an encoded sub-message.
void AddString(lua_State* L, WHandle* h, Field* f, const char* s, size_t n, bool raw_message) {
    // Enum fields take the name of a value and are stored as its number, the reverse of what
    // PushValue does.
    if (f->kind == kEnum) {
        Enum* en = h->env->schema.EnumOf(f);
        auto it = en ? en->by_name.find(std::string_view(s, n)) : decltype(en->by_name.end()){};
        if (!en || it == en->by_name.end()) luaL_error(L, "invalid enum value '%s' for field '%s'", s, f->name.c_str());
        AddInteger(h, f, static_cast<uint64_t>(static_cast<int64_t>(it->second)));
        return;
    }
    if (f->kind != kString && f->kind != kBytesT && !(raw_message && f->kind == kMessage))
        luaL_error(L, "field '%s' is not a string", f->name.c_str());
    // The length goes into the payload, so Serialize can append strings and numbers alike after
    // the tag. "ab" is stored as 02 61 62.
    uint8_t len[10];
    size_t k = PutVarint(len, n);
    WNode::Entry e;
    e.field = f;
    e.payload.reserve(k + n);
    e.payload.append(reinterpret_cast<const char*>(len), k);
    e.payload.append(s, n);
    h->node->entries.push_back(std::move(e));
}

int W_string(lua_State* L) {
    WHandle* h = CheckW(L, 1);
    Field* f = CheckWField(L, h, 2);
    size_t n;
    const char* s = luaL_checklstring(L, 3, &n);
    // Passes false, so sub-message fields are refused here and have to be built through W_message.
    AddString(L, h, f, s, n, false);
    return 0;
}

int W_message(lua_State* L) {
    WHandle* h = CheckW(L, 1);
    Field* f = CheckWField(L, h, 2);
    // MessageOf is asked only for message fields. Its null for a type that is not loaded ends in
    // the same error as a field of another kind.
    Type* sub = f->kind == kMessage ? h->env->schema.MessageOf(f) : nullptr;
    if (!sub) return luaL_error(L, "field '%s' is not a loaded message", f->name.c_str());
    luaL_checkstack(L, 4, "wmessage");
    // The new handle anchors the handle it came from, and so in the end the root.
    WNode::Entry e;
    e.field = f;
    e.child.reset(new WNode{sub, {}, {}});
    WNode* child = e.child.get();
    // The child joins the tree before its handle is made, so it has an owner even if creating the
    // handle raises. A child that is never filled is written as an empty sub-message.
    h->node->entries.push_back(std::move(e));
    PushW(L, child, h->env, false, 1);
    return 1;
}

void Serialize(const WNode* node, std::string* out, int depth) {
    std::vector<const WNode::Entry*> order;
    order.reserve(node->entries.size());
    for (auto& e : node->entries) order.push_back(&e);
    // A stable sort keeps entries with the same number in the order they were added, which is the
    // element order of a repeated field.
    std::stable_sort(order.begin(), order.end(),
                     [](const WNode::Entry* a, const WNode::Entry* b) { return a->field->number < b->field->number; });
    uint8_t buf[10];
    auto put_varint = [&](uint64_t v) { out->append(reinterpret_cast<char*>(buf), PutVarint(buf, v)); };
    for (size_t i = 0; i < order.size();) {
        const Field* f = order[i]->field;
        // [i, j) becomes the run of entries that belong to one field; the sort has brought them
        // together.
        size_t j = i;
        while (j < order.size() && order[j]->field == f) ++j;
        // A packed run has one tag, the total length and the bare payloads. Field 2 with the
        // values 1 and 300 gives 12 03 01 AC 02: the tag is 2 << 3 | 2, and the payloads take one
        // and two bytes.
        if (f->packed) {
            size_t total = 0;
            for (size_t k = i; k < j; ++k) total += order[k]->payload.size();
            put_varint(static_cast<uint64_t>(f->number) << 3 | kBytes);
            put_varint(total);
            for (size_t k = i; k < j; ++k) out->append(order[k]->payload);
        } else {
            for (size_t k = i; k < j; ++k) {
                put_varint(static_cast<uint64_t>(f->number) << 3 | WireTypeOf(f->kind));
                if (order[k]->child) {
                    // Goes through a temporary string because the length has to be written before
                    // the content and is not known until that is complete.
                    std::string sub;
                    if (depth < kMaxDepth) Serialize(order[k]->child.get(), &sub, depth + 1);
                    put_varint(sub.size());
                    out->append(sub);
                } else {
                    out->append(order[k]->payload);
                }
            }
        }
        i = j;
    }
}

// Returns a pointer into `out` and a length, without copying. The pointer holds until this message
// is serialised again or its node is freed, so the script has to keep the handle while using it.
int W_buffer(lua_State* L) {
    WHandle* h = CheckW(L, 1);
    if (!h->node) return luaL_error(L, "message was deleted");
    h->node->out.clear();
    Serialize(h->node, &h->node->out, 0);
    lua_pushlightuserdata(L, h->node->out.data());
    lua_pushnumber(L, static_cast<double>(h->node->out.size()));
    return 2;
}

// Gives the same bytes as a Lua string, which is a copy and stays valid after the message is gone.
int W_buffer_string(lua_State* L) {
    WHandle* h = CheckW(L, 1);
    if (!h->node) return luaL_error(L, "message was deleted");
    h->node->out.clear();
    Serialize(h->node, &h->node->out, 0);
    lua_pushlstring(L, h->node->out.data(), h->node->out.size());
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Patterns: a message type and a field list ("@name %d name %s ..."), packed from and unpacked to
// plain values. protobuf.lua passes a letter per field: i integer, r real, b boolean, s string,
// m encoded sub-message, d 64-bit integer; capitals take or give a table of them.

struct Pattern {
    Type* type;
    Env* env;
    int count;
    // First element of a tail of `count` pointers in the same allocation. They point into the
    // schema, so the Env is anchored when the pattern is made.
    Field* fields[1];
};

Pattern* CheckPattern(lua_State* L, int idx) { return static_cast<Pattern*>(luaL_checkudata(L, idx, kPatternMeta)); }

int Pattern_new(lua_State* L) {
    Env* env = CheckEnv(L, 1);
    Type* t = env->schema.FindType(luaL_checkstring(L, 2));
    // The views cut from this text point into the Lua string at index 3, which stays on the stack
    // for the whole call.
    std::string_view fmt = luaL_checkstring(L, 3);
    if (!t) return 0;
    std::vector<std::string_view> words;
    for (size_t i = 0; i < fmt.size();) {
        while (i < fmt.size() && (fmt[i] == ' ' || fmt[i] == '@' || fmt[i] == '\t')) ++i;
        size_t j = i;
        while (j < fmt.size() && fmt[j] != ' ' && fmt[j] != '\t') ++j;
        if (j > i) words.push_back(fmt.substr(i, j - i));
        i = j;
    }
    std::vector<Field*> fields;
    for (auto w : words) {
        // Type marks such as %d are dropped, since the kind comes from the schema: "@id %d name
        // %s" leaves the fields id and name. Words are never empty, so w[0] exists.
        if (w[0] == '%') continue;
        Field* f = t->FindName(w);
        // One unknown field name makes the whole pattern fail, with no result.
        if (!f) return 0;
        fields.push_back(f);
    }
    size_t n = fields.size();
    auto* p = static_cast<Pattern*>(lua_newuserdata(L, sizeof(Pattern) + sizeof(Field*) * (n ? n : 1)));
    p->type = t;
    p->env = env;
    p->count = static_cast<int>(n);
    for (size_t i = 0; i < n; ++i) p->fields[i] = fields[i];
    luaL_getmetatable(L, kPatternMeta);
    lua_setmetatable(L, -2);
    lua_newtable(L);  // keeps the environment (and its types) alive
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_setfenv(L, -2);
    return 1;
}

int Pattern_delete(lua_State* L) {
    CheckPattern(L, 1);
    return 0;
}

// The size of the C structure behind a format; protobuf.lua only hands it back to pack/unpack.
int Pattern_size(lua_State* L) {
    size_t n;
    luaL_checklstring(L, 1, &n);
    lua_pushnumber(L, static_cast<double>(n * 8));
    return 1;
}

// Expects a lower-case letter; Pattern_pack converts capitals and calls this for each element.
void PatternAdd(lua_State* L, WHandle* h, Field* f, char letter, int v) {
    switch (letter) {
    case 'r': AddReal(L, h, f, luaL_checknumber(L, v)); break;
    case 's': case 'm': {
        size_t n;
        const char* s = luaL_checklstring(L, v, &n);
        AddString(L, h, f, s, n, letter == 'm');
        break;
    }
    default: {  // i, b, d
        // Real fields are read as numbers even under an integer letter, since the integer path
        // below would not keep a fraction.
        if (f->kind == kFloat || f->kind == kDouble) {
            AddReal(L, h, f, luaL_checknumber(L, v));
            break;
        }
        uint64_t x;
        if (lua_type(L, v) == LUA_TBOOLEAN) x = lua_toboolean(L, v) ? 1 : 0;
        else if (!To64(L, v, &x)) luaL_error(L, "field '%s': integer expected", f->name.c_str());
        if (!IsIntegerKind(f->kind)) luaL_error(L, "field '%s' is not a number", f->name.c_str());
        AddInteger(h, f, x);
    }
    }
}

int Pattern_pack(lua_State* L) {
    Pattern* p = CheckPattern(L, 1);
    size_t flen;
    const char* fmt = luaL_checklstring(L, 2, &flen);
    // There must be one letter per field, because the loop below uses the same index for both.
    if (flen != static_cast<size_t>(p->count)) return luaL_error(L, "pattern format does not match the pattern");
    lua_getfenv(L, 1);
    // Fetches the Env userdata that the pattern anchors, so the temporary message can anchor it
    // too.
    lua_rawgeti(L, -1, 1);
    auto* node = new WNode{p->type, {}, {}};
    PushW(L, node, p->env, true, lua_gettop(L));  // owns the node: freed by the collector on errors too
    WHandle* h = CheckW(L, -1);
    for (int i = 0; i < p->count; ++i) {
        // Values start at argument 4, the first one after the pattern, the format and argument 3,
        // which is not read here.
        int v = 4 + i;
        char letter = fmt[i];
        if (letter >= 'A' && letter <= 'Z') {
            // A nil argument adds no entry, so the field is missing from the output.
            if (lua_isnoneornil(L, v)) continue;
            luaL_checktype(L, v, LUA_TTABLE);
            for (int k = 1, n = static_cast<int>(lua_objlen(L, v)); k <= n; ++k) {
                lua_rawgeti(L, v, k);
                // A capital handles each element like its small letter: 'S' with {"a", "b"} adds
                // two strings in that order.
                PatternAdd(L, h, p->fields[i], static_cast<char>(letter - 'A' + 'a'), lua_gettop(L));
                lua_pop(L, 1);
            }
        } else if (!lua_isnoneornil(L, v)) {
            PatternAdd(L, h, p->fields[i], letter, v);
        }
    }
    node->out.clear();
    Serialize(node, &node->out, 0);
    lua_pushlstring(L, node->out.data(), node->out.size());
    return 1;
}

// Pushes one value of a pattern field: enums as numbers, 64-bit integers as in messages.
void PatternPush(lua_State* L, Env* env, Field* f, Reader r, uint32_t wire) {
    // Enums bypass PushValue, which would push their names. Sub-messages go through it without a
    // callback and come out as encoded strings.
    if (f->kind == kEnum) {
        uint64_t v;
        if (wire != kVarint || !r.Varint(&v)) luaL_error(L, "malformed value of field '%s'", f->name.c_str());
        lua_pushnumber(L, static_cast<int32_t>(v));
        return;
    }
    if (!PushValue(L, env, f, r, wire, 0)) luaL_error(L, "malformed value of field '%s'", f->name.c_str());
}

int Pattern_unpack(lua_State* L) {
    Pattern* p = CheckPattern(L, 1);
    size_t flen;
    const char* fmt = luaL_checklstring(L, 2, &flen);
    if (flen != static_cast<size_t>(p->count)) return luaL_error(L, "pattern format does not match the pattern");
    size_t len;
    const uint8_t* data = CheckBytes(L, 4, &len);
    // Malformed data gives no results at all. The check runs before anything is pushed, so no
    // values from a bad message are handed out.
    if (!Validate(p->env, p->type, Reader{data, data, data + len}, 0)) return 0;
    // The number of results depends on the pattern, so stack room is requested for all fields plus
    // some working slots.
    luaL_checkstack(L, p->count + 4, "pattern unpack");
    for (int i = 0; i < p->count; ++i) {
        Field* f = p->fields[i];
        Reader r;
        uint32_t wire;
        if (fmt[i] >= 'A' && fmt[i] <= 'Z') {
            lua_newtable(L);
            // Asks for one element after another until none is left. FindValue counts from 0 and
            // Lua arrays from 1, and a field without values gives an empty table.
            for (int k = 0; FindValue(data, len, f, k, &r, &wire); ++k) {
                PatternPush(L, p->env, f, r, wire);
                lua_rawseti(L, -2, k + 1);
            }
        } else if (FindValue(data, len, f, 0, &r, &wire)) {
            PatternPush(L, p->env, f, r, wire);
        } else if (f->kind == kMessage) {
            lua_pushliteral(L, "");
        } else {
            // Passes true so that an absent enum reads as a number, like a present one does in
            // PatternPush.
            PushAbsent(L, p->env, f, true);
            if (fmt[i] != 'b' && lua_type(L, -1) == LUA_TBOOLEAN) lua_pushnumber(L, lua_toboolean(L, -1) ? 1 : 0);
        }
    }
    return p->count;
}

}  // namespace
}  // namespace ash::proto

using namespace ash::proto;

extern "C" int luaopen_protobuf_c(lua_State* L) {
    static const luaL_Reg funcs[] = {
        {"_env_new", Env_new},           {"_env_register", Env_register},
        {"_env_type", Env_type},         {"_env_enum_id", Env_enum_id},
        {"_last_error", Last_error},     {"_decode", Decode},
        {"_rmessage_new", R_new},        {"_rmessage_delete", R_delete},
        {"_rmessage_int", R_int},        {"_rmessage_integer", R_int},
        {"_rmessage_int32", R_int32},    {"_rmessage_int52", R_int52},
        {"_rmessage_uint52", R_uint52},  {"_rmessage_int64", R_int64},
        {"_gc", Gc_new},                 {"_add_rmessage", Gc_add},
        {"_add_pattern", Gc_add},        {"_topointer", To_pointer},
        {"_pattern_new", Pattern_new},   {"_pattern_delete", Pattern_delete},
        {"_pattern_size", Pattern_size}, {"_pattern_pack", Pattern_pack},
        {"_pattern_unpack", Pattern_unpack}, {"_wmessage_int32", W_int},
        {"_rmessage_real", R_real},
        {"_rmessage_string", R_string},  {"_rmessage_message", R_message},
        {"_rmessage_size", R_size},      {"_wmessage_new", W_new},
        {"_wmessage_delete", W_delete},  {"_wmessage_int", W_int},
        {"_wmessage_integer", W_int},    {"_wmessage_int52", W_int},
        {"_wmessage_uint52", W_int},     {"_wmessage_int64", W_int},
        {"_wmessage_real", W_real},      {"_wmessage_string", W_string},
        {"_wmessage_message", W_message}, {"_wmessage_buffer", W_buffer},
        {"_wmessage_buffer_string", W_buffer_string}, {nullptr, nullptr}};
    // The metatables are made before any object, because the code that creates messages, handles
    // and patterns only looks them up by name.
    luaL_newmetatable(L, kEnvMeta);
    lua_pushcfunction(L, EnvGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    // Read messages, patterns and collector objects are plain memory, so their metatables stay
    // empty and serve only for the type checks.
    luaL_newmetatable(L, kRMeta);
    lua_pop(L, 1);
    luaL_newmetatable(L, kPatternMeta);
    lua_pop(L, 1);
    luaL_newmetatable(L, kGcMeta);
    lua_pop(L, 1);
    luaL_newmetatable(L, kWMeta);
    // Write handles need a finaliser because the node tree lives on the C++ heap, outside Lua's
    // memory.
    lua_pushcfunction(L, W_gc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_newtable(L);
    luaL_register(L, nullptr, funcs);
    return 1;
}
