// The "sproto.core" module: binary sproto schemas, struct encode/decode, the zero-packing
// transform, protocol lookup, defaults, dump, and process-wide schema slots (saveproto/loadproto)
// through which Lua states on other threads share one schema.
//
// Struct wire form: uint16 field count, that many uint16 parts (even non-zero: inline value
// v/2-1; zero: value in the data part; odd: skip (v+1)/2 tags), then one uint32-sized chunk per
// zero part. Everything is little-endian.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "script/protocol/lua_util.h"
#include "script/protocol/protocol.h"

namespace ash::proto {
namespace {

constexpr const char* kProtoMeta = "sproto.core.proto";
constexpr const char* kTypeMeta = "sproto.core.type";
// Limit on nested structs in both directions. It also stops the encoding of a table that contains
// itself.
constexpr int kMaxDepth = 64;
constexpr int kSlots = 16;

// The first four values are the builtin numbers as they stand in a binary schema, so they cannot
// be renumbered. kSStruct is not accepted from the schema; ParseField sets it for a field without
// a builtin number.
enum SKind { kSInteger = 0, kSBoolean = 1, kSString = 2, kSDouble = 3, kSStruct = 4 };

struct SType;

struct SField {
    std::string name;
    int tag = -1;
    int kind = kSInteger;
    bool array = false;
    // Affects only what dumpproto prints; strings are written and read as raw bytes either way.
    bool binary = false;
    bool is_map = false;  ///< two-field struct array read as { [key] = value }
    int key = -1;         ///< tag of the main index of a struct array read as { [key] = struct }
    int64_t decimal = 0;  ///< fixed-point multiplier of an integer(n): 10^n (0 when plain)
    // Comes from the schema bytes. ParseSchema turns it into st once the types vector has its
    // final size; st stays null for the other kinds.
    int type_index = -1;
    SType* st = nullptr;
};

struct SType {
    std::string name;
    std::vector<SField> fields;  ///< ascending tags
    // Returns null for a tag this schema does not have, which DecodeStruct takes as a field to
    // ignore.
    const SField* FindTag(int tag) const {
        for (auto& f : fields)
            if (f.tag == tag) return &f;
        return nullptr;
    }
};

struct SProtocol {
    std::string name;
    int tag = -1;
    SType* request = nullptr;
    SType* response = nullptr;
    bool confirm = false;
};

// A parsed schema. After ParseSchema returns only refs changes, which lets states on several
// threads read it without a lock. types must not be resized from then on, because fields,
// protocols and type handles hold pointers into it.
struct SProto {
    std::atomic<int> refs{1};
    std::vector<SType> types;
    std::vector<SProtocol> protocols;
};

// fetch_sub returns the count before the subtraction, so 1 means this was the last holder. Null is
// accepted, which covers emptied handles and unused slots.
void Release(SProto* p) {
    if (p && p->refs.fetch_sub(1) == 1) delete p;
}

// Guards the slot array, not the schemas in it. A filled slot owns one reference.
std::mutex g_slots_mutex;
SProto* g_slots[kSlots];

// ---------------------------------------------------------------------------------------------
// Reading the struct wire form

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Built byte by byte, so neither alignment nor the host's byte order matters. The casts come
// before the shifts because a byte promoted to int must not be shifted into the sign bit.
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Walks the part table and the data part side by side; Begin must succeed before Next is called.
// For example, parts 12, 3, 4 give tag 0 with inline value 5, then a skip over tags 1 and 2, then
// tag 3 with inline value 1.
struct SIter {
    const uint8_t* parts = nullptr;
    int count = 0;
    int i = 0;
    int tag = -1;
    const uint8_t* data = nullptr;  ///< next data chunk
    const uint8_t* end = nullptr;

    bool Begin(const uint8_t* p, size_t n) {
        if (n < 2) return false;
        count = Get16(p);
        // With the part table known to fit, Next needs bounds checks for data chunks only.
        if (n < 2 + static_cast<size_t>(count) * 2) return false;
        parts = p + 2;
        data = parts + count * 2;
        end = p + n;
        return true;
    }
    /// Next field: tag, and either an inline value (chunk == nullptr) or a data chunk.
    /// Returns 0 at the end, 1 for a field, -1 on malformed data.
    int Next(int* out_tag, uint32_t* value, const uint8_t** chunk, uint32_t* len) {
        while (i < count) {
            uint16_t v = Get16(parts + 2 * i++);
            // A part uses up one tag by itself, so an odd part adds only v/2 more: 3 covers two
            // tags.
            ++tag;
            if (v & 1) {
                tag += v / 2;
                continue;
            }
            *out_tag = tag;
            if (v == 0) {
                if (end - data < 4) return -1;
                uint32_t sz = Get32(data);
                // Compared with the bytes that are left instead of adding to sz, so a huge size
                // cannot wrap around.
                if (sz > static_cast<size_t>(end - data - 4)) return -1;
                *chunk = data + 4;
                *len = sz;
                data += 4 + sz;
            } else {
                *chunk = nullptr;
                *value = v / 2 - 1;
            }
            return 1;
        }
        return 0;
    }
};

// ---------------------------------------------------------------------------------------------
// Schema parsing (the schema is itself encoded in the struct wire form)

bool ChunkInt(const uint8_t* chunk, uint32_t len, uint32_t inl, int64_t* out) {
    // Integers come in three widths: inline (no chunk), 4 bytes and 8 bytes. The 4-byte form
    // passes through int32_t so that its sign is extended: ff ff ff ff gives -1, not 4294967295.
    if (!chunk) {
        *out = inl;
        return true;
    }
    if (len == 4) {
        *out = static_cast<int32_t>(Get32(chunk));
        return true;
    }
    if (len == 8) {
        *out = static_cast<int64_t>(static_cast<uint64_t>(Get32(chunk)) | static_cast<uint64_t>(Get32(chunk + 4)) << 32);
        return true;
    }
    return false;
}

// Calls f(chunk, len) for each element of a struct array.
template <class F>
bool EachStruct(const uint8_t* p, uint32_t n, F&& f) {
    const uint8_t* end = p + n;
    // The elements must end exactly at end. A leftover of one to three bytes, or an element
    // reaching past the end, is a failure.
    while (p < end) {
        if (end - p < 4) return false;
        uint32_t sz = Get32(p);
        if (sz > static_cast<size_t>(end - p - 4)) return false;
        if (!f(p + 4, sz)) return false;
        p += 4 + sz;
    }
    return true;
}

// Reads one field description. buildin and type are only collected in the loop, because the
// meaning of type depends on buildin: a power of ten for integers, the binary mark for strings, or
// a struct's index when there is no builtin number.
bool ParseField(const uint8_t* p, uint32_t n, SField* f) {
    SIter it;
    if (!it.Begin(p, n)) return false;
    int tag;
    uint32_t v = 0, len = 0;
    const uint8_t* chunk = nullptr;
    int r;
    int64_t buildin = -1, type = -1;
    while ((r = it.Next(&tag, &v, &chunk, &len)) == 1) {
        int64_t iv = 0;
        if (tag == 0) {
            if (!chunk) return false;
            f->name.assign(reinterpret_cast<const char*>(chunk), len);
            continue;
        }
        if (!ChunkInt(chunk, len, v, &iv)) return false;
        switch (tag) {
        case 1: buildin = iv; break;
        case 2: type = iv; break;
        case 3: f->tag = static_cast<int>(iv); break;
        case 4: f->array = iv != 0; break;
        case 5: f->key = static_cast<int>(iv); break;
        case 6: f->is_map = iv != 0; break;
        default: break;
        }
    }
    // The upper limit on tags keeps EncodeStruct's gap marker within 16 bits: the widest gap,
    // 0x7fff tags, is written as 0x7fff * 2 - 1 = 65533.
    if (r < 0 || f->name.empty() || f->tag < 0 || f->tag > 0x7fff) return false;
    if (buildin >= 0) {
        if (buildin > kSDouble) return false;
        f->kind = static_cast<int>(buildin);
        // integer(n) carries n; values travel multiplied by 10^n.
        if (f->kind == kSInteger && type > 0) {
            // 10^18 is the largest power of ten that an int64_t holds. An n of 2 gives a
            // multiplier of 100.
            if (type > 18) return false;
            f->decimal = 1;
            for (int64_t k = 0; k < type; ++k) f->decimal *= 10;
        }
        if (f->kind == kSString && type == 1) f->binary = true;
    } else {
        // Without a builtin number the field must refer to a struct. The index is checked in
        // ParseSchema, when the number of types is known.
        if (type < 0) return false;
        f->kind = kSStruct;
        f->type_index = static_cast<int>(type);
    }
    return true;
}

bool ParseType(const uint8_t* p, uint32_t n, SType* t) {
    SIter it;
    if (!it.Begin(p, n)) return false;
    int tag;
    uint32_t v = 0, len = 0;
    const uint8_t* chunk = nullptr;
    int r;
    while ((r = it.Next(&tag, &v, &chunk, &len)) == 1) {
        if (!chunk) continue;
        if (tag == 0) t->name.assign(reinterpret_cast<const char*>(chunk), len);
        if (tag == 1 && !EachStruct(chunk, len, [&](const uint8_t* fp, uint32_t fn) {
                t->fields.emplace_back();
                return ParseField(fp, fn, &t->fields.back());
            }))
            return false;
    }
    if (r < 0 || t->name.empty()) return false;
    // EncodeStruct relies on this order: it writes fields in list order and works out each gap
    // from the tag before, which would go wrong with repeated or falling tags.
    for (size_t i = 1; i < t->fields.size(); ++i)
        if (t->fields[i].tag <= t->fields[i - 1].tag) return false;  // tags must ascend
    return true;
}

// Leaves request and response as indexes in refs, because the types cannot be pointed to yet. A
// missing one is pushed as -1, so that refs holds two entries per protocol and stays in step with
// the list.
bool ParseProtocol(const uint8_t* p, uint32_t n, SProtocol* pr, std::vector<int64_t>* refs) {
    SIter it;
    if (!it.Begin(p, n)) return false;
    int tag;
    uint32_t v = 0, len = 0;
    const uint8_t* chunk = nullptr;
    int r;
    int64_t req = -1, resp = -1;
    while ((r = it.Next(&tag, &v, &chunk, &len)) == 1) {
        if (tag == 0) {
            if (!chunk) return false;
            pr->name.assign(reinterpret_cast<const char*>(chunk), len);
            continue;
        }
        int64_t iv;
        if (!ChunkInt(chunk, len, v, &iv)) return false;
        if (tag == 1) pr->tag = static_cast<int>(iv);
        else if (tag == 2) req = iv;
        else if (tag == 3) resp = iv;
        else if (tag == 4) pr->confirm = iv != 0;
    }
    refs->push_back(req);
    refs->push_back(resp);
    return r == 0 && !pr->name.empty() && pr->tag >= 0;
}

// Returns a schema with one reference that belongs to the caller, or null. Linking waits until
// parsing is over, because a growing vector moves its elements and would leave earlier pointers
// into types stale.
SProto* ParseSchema(const uint8_t* p, size_t n) {
    auto* sp = new SProto;
    std::vector<int64_t> refs;
    SIter it;
    bool ok = n <= 0xffffffffu && it.Begin(p, n);
    int tag;
    uint32_t v = 0, len = 0;
    const uint8_t* chunk = nullptr;
    int r = 0;
    while (ok && (r = it.Next(&tag, &v, &chunk, &len)) == 1) {
        if (!chunk) continue;
        if (tag == 0) {
            ok = EachStruct(chunk, len, [&](const uint8_t* tp, uint32_t tn) {
                sp->types.emplace_back();
                return ParseType(tp, tn, &sp->types.back());
            });
        } else if (tag == 1) {
            ok = EachStruct(chunk, len, [&](const uint8_t* pp, uint32_t pn) {
                sp->protocols.emplace_back();
                return ParseProtocol(pp, pn, &sp->protocols.back(), &refs);
            });
        }
    }
    ok = ok && r == 0;
    // Link type references; every index must name a type.
    for (auto& t : sp->types) {
        for (auto& f : t.fields) {
            if (f.kind != kSStruct) continue;
            if (f.type_index < 0 || static_cast<size_t>(f.type_index) >= sp->types.size()) ok = false;
            else f.st = &sp->types[static_cast<size_t>(f.type_index)];
        }
    }
    for (size_t i = 0; ok && i < sp->protocols.size(); ++i) {
        // Protocol i owns entries 2i and 2i + 1. This holds only after a successful parse, since a
        // protocol that failed early pushed no pair; hence the test of ok in the loop.
        int64_t req = refs[2 * i], resp = refs[2 * i + 1];
        auto pick = [&](int64_t idx, SType** out) {
            // No declared type is not an error: the pointer just stays null.
            if (idx < 0) return true;
            if (static_cast<size_t>(idx) >= sp->types.size()) return false;
            *out = &sp->types[static_cast<size_t>(idx)];
            return true;
        };
        ok = pick(req, &sp->protocols[i].request) && pick(resp, &sp->protocols[i].response);
    }
    if (!ok) {
        delete sp;
        return nullptr;
    }
    return sp;
}

// ---------------------------------------------------------------------------------------------
// Lua handles

struct ProtoBox {
    // Owns one reference, and is null once deleteproto or the collector has released it.
    SProto* sp;
};
struct TypeBox {
    SProto* sp;  ///< a reference of its own, so a type outlives deleteproto
    SType* st;
};

// Can run after deteleproto has already given up the reference; the null pointer then makes
// Release do nothing.
int ProtoGc(lua_State* L) {
    auto* b = static_cast<ProtoBox*>(lua_touserdata(L, 1));
    Release(b->sp);
    b->sp = nullptr;
    return 0;
}
int TypeGc(lua_State* L) {
    auto* b = static_cast<TypeBox*>(lua_touserdata(L, 1));
    Release(b->sp);
    b->sp = nullptr;
    return 0;
}

// Takes over the caller's reference instead of adding one.
void PushProto(lua_State* L, SProto* sp) {
    auto* b = static_cast<ProtoBox*>(lua_newuserdata(L, sizeof(ProtoBox)));
    b->sp = sp;
    luaL_getmetatable(L, kProtoMeta);
    lua_setmetatable(L, -2);
}

void PushType(lua_State* L, SProto* sp, SType* st) {
    auto* b = static_cast<TypeBox*>(lua_newuserdata(L, sizeof(TypeBox)));
    // Nulled before the metatable is attached, so that TypeGc finds nothing to release if a later
    // step raises. The reference is added only after the last call that can raise.
    b->sp = nullptr;
    luaL_getmetatable(L, kTypeMeta);
    lua_setmetatable(L, -2);
    sp->refs.fetch_add(1);
    b->sp = sp;
    b->st = st;
}

SProto* CheckProto(lua_State* L, int idx) {
    auto* b = static_cast<ProtoBox*>(luaL_checkudata(L, idx, kProtoMeta));
    if (!b->sp) luaL_error(L, "sproto was deleted");
    return b->sp;
}

// Returns nullptr for the "no type" value: the NULL light userdata that protocol() gives for a
// protocol declared with `response nil`; encode, decode and default accept it.
SType* CheckSType(lua_State* L, int idx) {
    if (lua_islightuserdata(L, idx) && !lua_touserdata(L, idx)) return nullptr;
    auto* b = static_cast<TypeBox*>(luaL_checkudata(L, idx, kTypeMeta));
    if (!b->sp) luaL_error(L, "sproto type was released");
    return b->st;
}

// Accepts a Lua string, or a light userdata followed by a size. The result points into the
// argument, so a string must stay on the stack while it is in use, and memory given by pointer
// must really cover the stated size.
const uint8_t* CheckData(lua_State* L, int idx, size_t* len) {
    if (lua_islightuserdata(L, idx)) {
        double n = luaL_checknumber(L, idx + 1);
        if (n < 0) luaL_argerror(L, idx + 1, "negative size");
        *len = static_cast<size_t>(n);
        return static_cast<const uint8_t*>(lua_touserdata(L, idx));
    }
    return reinterpret_cast<const uint8_t*>(luaL_checklstring(L, idx, len));
}

int L_newproto(lua_State* L) {
    size_t n;
    const uint8_t* p = CheckData(L, 1, &n);
    SProto* sp = ParseSchema(p, n);
    if (!sp) return luaL_error(L, "invalid sproto schema");
    // Pushing may raise only when memory runs out; the schema would then leak, which is accepted.
    PushProto(L, sp);
    return 1;
}

// Drops only this handle's reference; type handles and slots keep the schema alive through their
// own. CheckProto raises on later use of the handle, while a second deleteproto does nothing.
int L_deleteproto(lua_State* L) {
    auto* b = static_cast<ProtoBox*>(luaL_checkudata(L, 1, kProtoMeta));
    Release(b->sp);
    b->sp = nullptr;
    return 0;
}

int L_querytype(lua_State* L) {
    SProto* sp = CheckProto(L, 1);
    size_t n;
    const char* name = luaL_checklstring(L, 2, &n);
    for (auto& t : sp->types) {
        if (t.name.size() == n && t.name.compare(0, n, name, n) == 0) {
            PushType(L, sp, &t);
            return 1;
        }
    }
    return 0;  // nothing: sproto.lua's exist_type compares with nil, querytype asserts
}

// The first result is the half the caller lacks: the name for a number, the tag for a name. The
// Lua type decides, so the string "12" is looked up as a name.
int L_protocol(lua_State* L) {
    SProto* sp = CheckProto(L, 1);
    const SProtocol* found = nullptr;
    bool by_tag = lua_type(L, 2) == LUA_TNUMBER;
    if (by_tag) {
        int tag = static_cast<int>(lua_tonumber(L, 2));
        for (auto& p : sp->protocols)
            if (p.tag == tag) found = &p;
    } else {
        size_t n;
        const char* name = luaL_checklstring(L, 2, &n);
        for (auto& p : sp->protocols)
            if (p.name.size() == n && p.name.compare(0, n, name, n) == 0) found = &p;
    }
    if (!found) return 0;
    if (by_tag) lua_pushlstring(L, found->name.data(), found->name.size());
    else lua_pushnumber(L, found->tag);
    if (found->request) PushType(L, sp, found->request);
    else lua_pushnil(L);
    if (found->response) PushType(L, sp, found->response);
    else if (found->confirm) lua_pushlightuserdata(L, nullptr);  // `response nil`: the "no type" value
    else lua_pushnil(L);
    return 3;
}

// ---------------------------------------------------------------------------------------------
// Encoding

void Put16(lua_State* L, ByteBuf* b, uint16_t v) {
    PutByte(L, b, static_cast<uint8_t>(v));
    PutByte(L, b, static_cast<uint8_t>(v >> 8));
}
// Takes an offset and not a pointer, because the buffer may move while the bytes after the size
// field are being written.
void Patch32(ByteBuf* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->data[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void EncodeStruct(lua_State* L, ByteBuf* b, const SType* t, int idx, int depth);

// Reads a value as int64_t or raises. For integer(n) the value is scaled and rounded first,
// because the product is often not exact: 0.29 * 100 comes out just below 29 and would fail the
// whole-number test.
int64_t CheckInteger(lua_State* L, const SField* f, int idx) {
    if (lua_type(L, idx) != LUA_TNUMBER) {
        int64_t v;
        if (lua_type(L, idx) == LUA_TSTRING && !f->decimal && ToInt64(L, idx, &v)) return v;
        luaL_error(L, ".%s is not an integer (%s)", f->name.c_str(), luaL_typename(L, idx));
    }
    double d = lua_tonumber(L, idx);
    if (f->decimal) d = std::round(d * static_cast<double>(f->decimal));
    // The range is half open because 2^63 can be a double but does not fit int64_t, while -2^63
    // does. Outside the range the cast would be undefined.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        luaL_error(L, ".%s is not an integer (%f)", f->name.c_str(), lua_tonumber(L, idx));
    return static_cast<int64_t>(d);
}

// Writes the data chunk of a non-inline value (without its size prefix).
void EncodeChunk(lua_State* L, ByteBuf* b, const SField* f, int idx, int depth) {
    switch (f->kind) {
    case kSInteger: {
        int64_t v = CheckInteger(L, f, idx);
        // Four bytes if the value fits int32_t, otherwise eight; ChunkInt tells the two apart by
        // the chunk's length.
        if (v >= INT32_MIN && v <= INT32_MAX) PutFixed32(L, b, static_cast<uint32_t>(v));
        else PutFixed64(L, b, static_cast<uint64_t>(v));
        break;
    }
    case kSDouble:
        if (lua_type(L, idx) != LUA_TNUMBER) luaL_error(L, ".%s is not a number", f->name.c_str());
        PutFixed64(L, b, DoubleBits(lua_tonumber(L, idx)));
        break;
    case kSString: {
        if (lua_type(L, idx) != LUA_TSTRING) luaL_error(L, ".%s is not a string (%s)", f->name.c_str(), luaL_typename(L, idx));
        size_t n;
        const char* s = lua_tolstring(L, idx, &n);
        PutBytes(L, b, s, n);
        break;
    }
    case kSStruct:
        if (lua_type(L, idx) != LUA_TTABLE) luaL_error(L, ".%s is not a table (%s)", f->name.c_str(), luaL_typename(L, idx));
        EncodeStruct(L, b, f->st, idx, depth + 1);
        break;
    default: luaL_error(L, ".%s has an invalid type", f->name.c_str());
    }
}

// Holds four bytes for the size, writes the struct, then fills in the length, which is not known
// before. The 4 subtracted is the size field itself.
void EncodeSizedStruct(lua_State* L, ByteBuf* b, const SType* st, int idx, int depth) {
    size_t at = b->len;
    PutFixed32(L, b, 0);
    EncodeStruct(L, b, st, idx, depth + 1);
    Patch32(b, at, static_cast<uint32_t>(b->len - at - 4));
}

// Arrays may be plain tables or proxies: a table or userdata whose metatable supplies __len and
// __index (sequences) or __pairs (keyed struct arrays and maps).
bool IsProxy(lua_State* L, int idx) {
    // A metatable is enough to count as a proxy, whichever metamethods it has; elements are then
    // fetched with lua_gettable instead of raw access.
    if (!lua_getmetatable(L, idx)) return false;
    lua_pop(L, 1);
    return true;
}

// idx must be absolute, because values are pushed before it is used again. A __len result that is
// not a positive number below 0x7fffffff counts as 0.
int ArrayLength(lua_State* L, int idx, bool proxy) {
    if (!proxy) return static_cast<int>(lua_objlen(L, idx));
    if (luaL_getmetafield(L, idx, "__len")) {
        lua_pushvalue(L, idx);
        lua_call(L, 1, 1);
        double n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n > 0 && n < 0x7fffffff ? static_cast<int>(n) : 0;
    }
    // A table starts from its raw length, so only elements that __index supplies beyond it are
    // probed. A userdata starts at 0.
    int n = lua_type(L, idx) == LUA_TTABLE ? static_cast<int>(lua_objlen(L, idx)) : 0;
    for (;; ++n) {  // count through __index up to the first nil
        lua_pushnumber(L, n + 1);
        lua_gettable(L, idx);
        bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end) return n;
    }
}

void PushElement(lua_State* L, int idx, int i, bool proxy) {
    if (!proxy) {
        lua_rawgeti(L, idx, i);
        return;
    }
    lua_pushnumber(L, i);
    lua_gettable(L, idx);
}

// Calls f(key_index, value_index) for every pair, through __pairs when the value has one. The
// "__array" marker that default() puts into empty arrays is not a pair.
template <class F>
void ForEachPair(lua_State* L, int idx, F&& f) {
    auto marker = [&](int k) {
        // Only real strings may reach lua_tolstring. It converts a number key in place, and
        // lua_next would then lose its position.
        if (lua_type(L, k) != LUA_TSTRING) return false;
        size_t n;
        const char* s = lua_tolstring(L, k, &n);
        return n == 7 && std::memcmp(s, "__array", 7) == 0;
    };
    if (luaL_getmetafield(L, idx, "__pairs")) {
        lua_pushvalue(L, idx);
        lua_call(L, 1, 3);  // iterator, state, control
        int base = lua_gettop(L) - 2;
        for (;;) {
            lua_pushvalue(L, base);
            lua_pushvalue(L, base + 1);
            lua_pushvalue(L, base + 2);
            lua_call(L, 2, 2);
            if (lua_isnil(L, -2)) {
                lua_pop(L, 2);
                break;
            }
            // The key just returned becomes the control value for the next call, as in a generic
            // for loop.
            lua_pushvalue(L, -2);
            lua_replace(L, base + 2);
            int top = lua_gettop(L);
            if (!marker(top - 1)) f(top - 1, top);
            lua_settop(L, top - 2);
        }
        lua_pop(L, 3);
        return;
    }
    if (lua_type(L, idx) != LUA_TTABLE) luaL_error(L, "cannot iterate a %s", luaL_typename(L, idx));
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        int top = lua_gettop(L);
        if (!marker(top - 1)) f(top - 1, top);
        // Drops the value and anything f left behind, but keeps the key that lua_next needs to go
        // on.
        lua_settop(L, top - 1);
    }
}

// Writes the array body; the caller puts the size in front. An empty sequence writes nothing, and
// DecodeArray turns a zero length back into an empty table. Numbers share one width byte at the
// front, booleans take a byte each, and strings and structs carry a size of their own.
void EncodeArray(lua_State* L, ByteBuf* b, const SField* f, int idx, int depth) {
    int type = lua_type(L, idx);
    if (type != LUA_TTABLE && type != LUA_TUSERDATA)
        luaL_error(L, ".*%s should be a table or an userdata (Is a %s)", f->name.c_str(), luaL_typename(L, idx));
    bool proxy = IsProxy(L, idx);
    if (f->kind == kSStruct && (f->key >= 0 || f->is_map)) {
        // Keyed tables: every value is one element; two-field maps get a struct built per pair.
        ForEachPair(L, idx, [&](int k, int v) {
            // With fields named k and v, the pair a = 1 is written as the struct {k = "a", v = 1}.
            // The temporary table lets EncodeStruct do the type checks.
            if (f->is_map && f->st->fields.size() == 2) {
                lua_createtable(L, 0, 2);
                lua_pushvalue(L, k);
                lua_setfield(L, -2, f->st->fields[0].name.c_str());
                lua_pushvalue(L, v);
                lua_setfield(L, -2, f->st->fields[1].name.c_str());
                EncodeSizedStruct(L, b, f->st, lua_gettop(L), depth);
                lua_pop(L, 1);
            } else {
                // The table key itself is not written. DecodeArray takes it from the struct's key
                // field, so the two must agree for the data to come back the same.
                if (lua_type(L, v) != LUA_TTABLE) luaL_error(L, ".%s has a non-table element", f->name.c_str());
                EncodeSizedStruct(L, b, f->st, v, depth);
            }
        });
        return;
    }
    int n = ArrayLength(L, idx, proxy);
    if (n == 0) return;
    if (f->kind == kSInteger) {
        // The width byte stands before the elements, so a first pass looks for values outside
        // int32_t. One such value widens the whole array: {1, 2} is sent with width 4, {1,
        // 5000000000} with 8.
        bool wide = false;
        for (int i = 1; i <= n; ++i) {
            PushElement(L, idx, i, proxy);
            int64_t v = CheckInteger(L, f, lua_gettop(L));
            wide = wide || v < INT32_MIN || v > INT32_MAX;
            lua_pop(L, 1);
        }
        PutByte(L, b, wide ? 8 : 4);
        for (int i = 1; i <= n; ++i) {
            PushElement(L, idx, i, proxy);
            int64_t v = CheckInteger(L, f, lua_gettop(L));
            if (wide) PutFixed64(L, b, static_cast<uint64_t>(v));
            else PutFixed32(L, b, static_cast<uint32_t>(v));
            lua_pop(L, 1);
        }
        return;
    }
    if (f->kind == kSDouble) PutByte(L, b, 8);
    for (int i = 1; i <= n; ++i) {
        PushElement(L, idx, i, proxy);
        int v = lua_gettop(L);
        switch (f->kind) {
        case kSBoolean:
            if (lua_type(L, v) != LUA_TBOOLEAN) luaL_error(L, ".%s[%d] is not a boolean", f->name.c_str(), i);
            PutByte(L, b, lua_toboolean(L, v) ? 1 : 0);
            break;
        case kSDouble: EncodeChunk(L, b, f, v, depth); break;
        case kSString: {
            size_t at = b->len;
            PutFixed32(L, b, 0);
            EncodeChunk(L, b, f, v, depth);
            Patch32(b, at, static_cast<uint32_t>(b->len - at - 4));
            break;
        }
        default:
            if (lua_type(L, v) != LUA_TTABLE) luaL_error(L, ".%s[%d] is not a table", f->name.c_str(), i);
            EncodeSizedStruct(L, b, f->st, v, depth);
            break;
        }
        lua_pop(L, 1);
    }
}

// Inline part value (v/2-1 form) of a field, or -1 when it goes to the data part.
int InlinePart(lua_State* L, const SField* f, int idx) {
    if (f->array) return -1;
    if (f->kind == kSBoolean) {
        if (lua_type(L, idx) != LUA_TBOOLEAN) luaL_error(L, ".%s is not a boolean (%s)", f->name.c_str(), luaL_typename(L, idx));
        return lua_toboolean(L, idx) ? 4 : 2;
    }
    if (f->kind == kSInteger) {
        int64_t v = CheckInteger(L, f, idx);
        // 0 becomes 2 and 5 becomes 12, which leaves 0 free to mean "in the data part" and odd
        // values free for gaps. The largest inline value, 0x7ffe, gives 65534; anything above
        // would overflow the 16 bits.
        if (v >= 0 && v < 0x7fff) return static_cast<int>((v + 1) * 2);
    }
    return -1;
}

// Goes over the fields twice: first for the part table, then for one chunk per zero part. The
// reader pairs the two by order alone, so both passes must see the same values and get the same
// answers from InlinePart. Fields that are nil are left out and show up only as gaps.
void EncodeStruct(lua_State* L, ByteBuf* b, const SType* t, int idx, int depth) {
    if (depth > kMaxDepth) luaL_error(L, "sproto encode: nesting too deep");
    luaL_checkstack(L, 8, "sproto encode");
    size_t header = b->len;
    Put16(L, b, 0);
    int parts = 0, next_tag = 0;
    for (const SField& f : t->fields) {  // pass 1: the part table
        lua_getfield(L, idx, f.name.c_str());
        if (!lua_isnil(L, -1)) {
            // next_tag is the tag a reader would give the next part. If tag 0 was written and tag
            // 3 follows, next_tag is 1 and the marker is (3 - 1) * 2 - 1 = 3, which skips tags 1
            // and 2.
            if (f.tag > next_tag) {
                Put16(L, b, static_cast<uint16_t>((f.tag - next_tag) * 2 - 1));
                ++parts;
            }
            int part = InlinePart(L, &f, lua_gettop(L));
            Put16(L, b, static_cast<uint16_t>(part < 0 ? 0 : part));
            ++parts;
            next_tag = f.tag + 1;
        }
        lua_pop(L, 1);
    }
    if (parts > 0xffff) luaL_error(L, "sproto encode: too many fields");
    b->data[header] = static_cast<uint8_t>(parts);
    b->data[header + 1] = static_cast<uint8_t>(parts >> 8);
    for (const SField& f : t->fields) {  // pass 2: the data part
        lua_getfield(L, idx, f.name.c_str());
        int v = lua_gettop(L);
        if (!lua_isnil(L, v) && InlinePart(L, &f, v) < 0) {
            size_t at = b->len;
            PutFixed32(L, b, 0);
            if (f.array) EncodeArray(L, b, &f, v, depth);
            else EncodeChunk(L, b, &f, v, depth);
            Patch32(b, at, static_cast<uint32_t>(b->len - at - 4));
        }
        lua_pop(L, 1);
    }
}

int L_encode(lua_State* L) {
    SType* st = CheckSType(L, 1);
    if (!st) {
        lua_pushliteral(L, "");
        return 1;
    }
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    ByteBuf* b = PushByteBuf(L);
    EncodeStruct(L, b, st, 2, 0);
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data), b->len);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Decoding

[[noreturn]] void DecodeFail(lua_State* L, const SField* f) {
    if (f) luaL_error(L, "sproto decode: invalid data for .%s", f->name.c_str());
    luaL_error(L, "sproto decode: invalid data");
    std::abort();
}

// Undoes the scaling of CheckInteger: 125 with a multiplier of 100 becomes 1.25.
void PushIntValue(lua_State* L, const SField* f, int64_t v) {
    if (f->decimal) lua_pushnumber(L, static_cast<double>(v) / static_cast<double>(f->decimal));
    else PushInt64(L, v, false);
}

size_t DecodeStruct(lua_State* L, const SType* t, const uint8_t* p, size_t n, int depth, int into = 0);

// Pushes one value or raises; DecodeStruct and DecodeArray count on that for their stack
// positions.
void PushChunkValue(lua_State* L, const SField* f, const uint8_t* c, uint32_t len, int depth) {
    switch (f->kind) {
    case kSInteger: {
        int64_t v;
        if (!ChunkInt(c, len, 0, &v)) DecodeFail(L, f);
        PushIntValue(L, f, v);
        break;
    }
    case kSDouble: {
        int64_t v;
        // ChunkInt only gathers the eight bytes here, and BitsDouble reads them as a double. The
        // length is tested first because ChunkInt accepts 4 as well.
        if (len != 8 || !ChunkInt(c, len, 0, &v)) DecodeFail(L, f);
        lua_pushnumber(L, BitsDouble(static_cast<uint64_t>(v)));
        break;
    }
    case kSString: lua_pushlstring(L, reinterpret_cast<const char*>(c), len); break;
    case kSStruct: DecodeStruct(L, f->st, c, len, depth + 1); break;
    // A boolean travels inline, or as single bytes in an array, so one with a chunk of its own is
    // malformed.
    case kSBoolean: DecodeFail(L, f);
    }
}

void DecodeArray(lua_State* L, const SField* f, const uint8_t* c, uint32_t len, int depth) {
    lua_newtable(L);
    int arr = lua_gettop(L);
    if (len == 0) return;
    const uint8_t* end = c + len;
    int i = 0;
    if (f->kind == kSInteger || f->kind == kSDouble) {
        // len is at least 1 here, so the width byte can be read. The rest must divide evenly: 12
        // bytes at width 4 make three elements, while 10 are rejected.
        uint8_t size = *c++;
        if ((size != 4 && size != 8) || (f->kind == kSDouble && size != 8) || (end - c) % size) DecodeFail(L, f);
        for (; c < end; c += size) {
            int64_t v;
            ChunkInt(c, size, 0, &v);
            if (f->kind == kSDouble) lua_pushnumber(L, BitsDouble(static_cast<uint64_t>(v)));
            else PushIntValue(L, f, v);
            lua_rawseti(L, arr, ++i);
        }
        return;
    }
    if (f->kind == kSBoolean) {
        for (; c < end; ++c) {
            lua_pushboolean(L, *c != 0);
            lua_rawseti(L, arr, ++i);
        }
        return;
    }
    while (c < end) {
        if (end - c < 4) DecodeFail(L, f);
        uint32_t sz = Get32(c);
        if (sz > static_cast<size_t>(end - c - 4)) DecodeFail(L, f);
        PushChunkValue(L, f, c + 4, sz, depth);
        int v = lua_gettop(L);
        if (f->kind == kSStruct && f->is_map && f->st->fields.size() == 2) {
            // The stack now gets key and value on top of the struct; lua_rawset takes those two
            // and the pop removes the struct. A pair without a value stores nil, so it leaves no
            // entry.
            lua_getfield(L, v, f->st->fields[0].name.c_str());
            lua_getfield(L, v, f->st->fields[1].name.c_str());
            if (lua_isnil(L, -2)) DecodeFail(L, f);
            lua_rawset(L, arr);
            lua_pop(L, 1);
        } else if (f->kind == kSStruct && f->key >= 0) {
            // The struct field with this tag supplies the table key. If two elements have the same
            // key, the later one replaces the earlier.
            const SField* kf = f->st->FindTag(f->key);
            if (!kf) DecodeFail(L, f);
            lua_getfield(L, v, kf->name.c_str());
            if (lua_isnil(L, -1)) DecodeFail(L, f);
            lua_pushvalue(L, v);
            lua_rawset(L, arr);
            lua_pop(L, 1);
        } else {
            lua_rawseti(L, arr, ++i);
        }
        c += 4 + sz;
    }
}

// Pushes the decoded table (the table at `into` when given, filled in place) and returns the
// bytes consumed.
size_t DecodeStruct(lua_State* L, const SType* t, const uint8_t* p, size_t n, int depth, int into) {
    if (depth > kMaxDepth) luaL_error(L, "sproto decode: nesting too deep");
    luaL_checkstack(L, 8, "sproto decode");
    SIter it;
    if (!it.Begin(p, n)) DecodeFail(L, nullptr);
    if (into) lua_pushvalue(L, into);
    else lua_newtable(L);
    int tbl = lua_gettop(L);
    int tag, r;
    uint32_t v = 0, len = 0;
    const uint8_t* chunk = nullptr;
    while ((r = it.Next(&tag, &v, &chunk, &len)) == 1) {
        const SField* f = t->FindTag(tag);
        // Next has already moved past the chunk of an unknown tag, so data written with a newer
        // schema that has more fields still decodes.
        if (!f) continue;
        lua_pushlstring(L, f->name.data(), f->name.size());
        if (!chunk) {
            // Arrays, strings, doubles and structs need a chunk, so an inline part for one of them
            // is malformed.
            if (f->array) DecodeFail(L, f);
            if (f->kind == kSBoolean) lua_pushboolean(L, v != 0);
            else if (f->kind == kSInteger) PushIntValue(L, f, v);
            else DecodeFail(L, f);
        } else if (f->array) {
            DecodeArray(L, f, chunk, len, depth);
        } else {
            PushChunkValue(L, f, chunk, len, depth);
        }
        lua_rawset(L, tbl);
    }
    if (r < 0) DecodeFail(L, nullptr);
    // Next moves data past each chunk, so the difference covers header, part table and chunks.
    return static_cast<size_t>(it.data - p);
}

// decode(st, bytes | lightuserdata, size [, result]): a table given last receives the fields
// (sproto.lua's host reads the session out of the header table it passes in).
int L_decode(lua_State* L) {
    SType* st = CheckSType(L, 1);
    if (!st) return 0;
    size_t n;
    const uint8_t* p = CheckData(L, 2, &n);
    int top = lua_gettop(L);
    // The table can be third or fourth, depending on whether a size was passed, so the last
    // argument is the one tested.
    int into = top >= 3 && lua_istable(L, top) ? top : 0;
    size_t used = DecodeStruct(L, st, p, n, 0, into);
    lua_pushnumber(L, static_cast<double>(used));
    return 2;
}

// Every field with its zero value: arrays are empty tables marked with __array (the field name),
// structs are tables carrying only __type (the struct's name).
int L_default(lua_State* L) {
    SType* st = CheckSType(L, 1);
    if (!st) return 0;
    lua_newtable(L);
    for (const SField& f : st->fields) {
        if (f.array) {
            lua_createtable(L, 0, 1);
            lua_pushlstring(L, f.name.data(), f.name.size());
            // ForEachPair skips this marker and the sequence length ignores it, so an untouched
            // default array is encoded as empty.
            lua_setfield(L, -2, "__array");
        } else if (f.kind == kSStruct) {
            lua_createtable(L, 0, 1);
            lua_pushlstring(L, f.st->name.data(), f.st->name.size());
            lua_setfield(L, -2, "__type");
        } else if (f.kind == kSBoolean) {
            lua_pushboolean(L, 0);
        } else if (f.kind == kSString) {
            lua_pushliteral(L, "");
        } else {
            lua_pushnumber(L, 0);
        }
        lua_setfield(L, -2, f.name.c_str());
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Zero packing: each 8-byte group becomes a bitmap byte and its non-zero bytes; runs of dense
// groups are stored as 0xff, count-1 and the raw groups.

int L_pack(lua_State* L) {
    size_t n;
    const uint8_t* src = CheckData(L, 1, &n);
    // Keeps argument 1 on the stack, because src may point into that string.
    lua_settop(L, 2);
    ByteBuf* b = PushByteBuf(L);
    Reserve(L, b, n + n / 8 + 16);
    size_t groups = (n + 7) / 8;
    // Bytes past the end read as 0, which pads the last group. The true length is not recorded: 10
    // bytes make two groups, and unpacking returns 16 bytes.
    auto group = [&](size_t g, uint8_t out[8]) {
        for (int k = 0; k < 8; ++k) out[k] = g * 8 + k < n ? src[g * 8 + k] : 0;
    };
    for (size_t g = 0; g < groups;) {
        uint8_t cur[8];
        group(g, cur);
        int nz = 0;
        for (uint8_t c : cur) nz += c != 0;
        if (nz >= 7) {
            // A raw run: this group and following dense groups, at most 256 of them.
            size_t run = 1;
            // A run starts at seven non-zero bytes but goes on at six. Such a group takes 7 bytes
            // with a bitmap and 8 raw, but ending the run can cost a new two-byte header for the
            // next dense group. The limit of 256 lets run - 1 fit in a byte.
            while (run < 256 && g + run < groups) {
                uint8_t nx[8];
                group(g + run, nx);
                int nnz = 0;
                for (uint8_t c : nx) nnz += c != 0;
                if (nnz < 6) break;
                ++run;
            }
            PutByte(L, b, 0xff);
            PutByte(L, b, static_cast<uint8_t>(run - 1));
            for (size_t k = 0; k < run; ++k) {
                uint8_t raw[8];
                group(g + k, raw);
                PutBytes(L, b, raw, 8);
            }
            g += run;
            continue;
        }
        // The group 07 00 00 0a 00 00 00 00 has bytes 0 and 3 set and becomes 09 07 0a. At most
        // six bits are set here, since denser groups went into a raw run, so the bitmap cannot be
        // mistaken for 0xff.
        uint8_t bits = 0;
        for (int k = 0; k < 8; ++k)
            if (cur[k]) bits |= static_cast<uint8_t>(1u << k);
        PutByte(L, b, bits);
        for (uint8_t c : cur)
            if (c) PutByte(L, b, c);
        ++g;
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data), b->len);
    return 1;
}

int L_unpack(lua_State* L) {
    size_t n;
    const uint8_t* src = CheckData(L, 1, &n);
    lua_settop(L, 2);
    ByteBuf* b = PushByteBuf(L);
    const uint8_t* p = src;
    const uint8_t* end = src + n;
    while (p < end) {
        uint8_t h = *p++;
        if (h == 0xff) {
            if (p >= end) return luaL_error(L, "Invalid unpack stream");
            // The stored byte is the group count minus one: 0 stands for 8 raw bytes, 255 for 256
            // groups or 2048 bytes.
            size_t len = (static_cast<size_t>(*p++) + 1) * 8;
            if (static_cast<size_t>(end - p) < len) return luaL_error(L, "Invalid unpack stream");
            PutBytes(L, b, p, len);
            p += len;
            continue;
        }
        uint8_t out[8];
        for (int k = 0; k < 8; ++k) {
            // Input is consumed for set bits only, so the bounds check belongs inside the loop.
            if (h & (1u << k)) {
                if (p >= end) return luaL_error(L, "Invalid unpack stream");
                out[k] = *p++;
            } else {
                out[k] = 0;
            }
        }
        PutBytes(L, b, out, 8);
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(b->data), b->len);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Dump, save and load

int L_dumpproto(lua_State* L) {
    SProto* sp = CheckProto(L, 1);
    static const char* const kinds[] = {"integer", "boolean", "string", "double"};
    std::printf("=== %d types ===\n", static_cast<int>(sp->types.size()));
    for (auto& t : sp->types) {
        std::printf("%s\n", t.name.c_str());
        for (auto& f : t.fields) {
            const char* type = f.kind == kSStruct ? f.st->name.c_str() : (f.binary ? "binary" : kinds[f.kind]);
            std::printf("\t%s (%d) %s%s", f.name.c_str(), f.tag, f.array ? "*" : "", type);
            // Prints the multiplier and not n, so integer(2) shows as integer(100).
            if (f.decimal) std::printf("(%lld)", static_cast<long long>(f.decimal));
            if (f.key >= 0) std::printf(" key[%d]", f.key);
            std::printf("\n");
        }
    }
    std::printf("=== %d protocol ===\n", static_cast<int>(sp->protocols.size()));
    for (auto& p : sp->protocols) {
        std::printf("\t%s (%d) request:%s response:%s%s\n", p.name.c_str(), p.tag,
                    p.request ? p.request->name.c_str() : "(null)", p.response ? p.response->name.c_str() : "(null)",
                    p.confirm ? " confirm" : "");
    }
    std::fflush(stdout);
    return 0;
}

int CheckSlot(lua_State* L, int idx) {
    // Without an argument slot 0 is used.
    int slot = static_cast<int>(luaL_optnumber(L, idx, 0));
    if (slot < 0 || slot >= kSlots) luaL_error(L, "Invalid slot %d", slot);
    return slot;
}

int L_saveproto(lua_State* L) {
    SProto* sp = CheckProto(L, 1);
    int slot = CheckSlot(L, 2);
    // The slot's reference is added before the schema becomes visible to other threads. Saving a
    // schema into the slot that already holds it also works: one reference is added and one
    // released.
    sp->refs.fetch_add(1);
    SProto* old;
    {
        std::lock_guard<std::mutex> lock(g_slots_mutex);
        old = g_slots[slot];
        g_slots[slot] = sp;
    }
    // Done after the lock is gone, so other threads do not wait while a whole schema is being
    // deleted.
    Release(old);
    return 0;
}

int L_loadproto(lua_State* L) {
    int slot = CheckSlot(L, 1);
    SProto* sp;
    {
        std::lock_guard<std::mutex> lock(g_slots_mutex);
        sp = g_slots[slot];
        // The count must rise under the lock. Otherwise another thread could replace the slot and
        // release the last reference between the read and the increment.
        if (sp) sp->refs.fetch_add(1);
    }
    if (!sp) return luaL_error(L, "Load slot %d failed", slot);
    PushProto(L, sp);
    return 1;
}

}  // namespace
}  // namespace ash::proto

using namespace ash::proto;

extern "C" int luaopen_sproto_core(lua_State* L) {
    static const luaL_Reg funcs[] = {
        {"newproto", L_newproto},   {"deleteproto", L_deleteproto}, {"dumpproto", L_dumpproto},
        {"querytype", L_querytype}, {"decode", L_decode},           {"encode", L_encode},
        {"protocol", L_protocol},   {"default", L_default},         {"pack", L_pack},
        {"unpack", L_unpack},       {"saveproto", L_saveproto},     {"loadproto", L_loadproto},
        {nullptr, nullptr}};
    luaL_newmetatable(L, kProtoMeta);
    lua_pushcfunction(L, ProtoGc);
    // The collector gives back a handle's reference through __gc; without it, a schema not
    // released by deleteproto would stay allocated.
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    luaL_newmetatable(L, kTypeMeta);
    lua_pushcfunction(L, TypeGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    lua_newtable(L);
    // With a null name luaL_register fills the table on top of the stack and creates no global.
    luaL_register(L, nullptr, funcs);
    return 1;
}
