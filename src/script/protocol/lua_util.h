#pragma once
// Lua-side helpers shared by the protocol modules.
//
// A Lua error longjmps over C++ frames, so no function here keeps an object with a destructor
// alive across a Lua API call that may raise. Growable byte buffers live in userdata and are
// freed by their __gc, which keeps them leak-free when an error unwinds an encoder.

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "script/protocol/wire.h"

namespace ash::proto {

/// A growable byte buffer owned by a userdata (metatable kByteBufMeta). Single-threaded.
struct ByteBuf {
    uint8_t* data;
    size_t len;
    size_t cap;
};

inline constexpr const char* kByteBufMeta = "pb.Buffer";

/// Pushes a new empty buffer userdata with the shared metatable (created by luaopen_pb_buffer's
/// helper below if missing) and returns it.
ByteBuf* PushByteBuf(lua_State* L);
/// Returns the buffer at `idx` or nullptr when it is not one.
ByteBuf* ToByteBuf(lua_State* L, int idx);

/// Makes room for `extra` more bytes; raises a Lua error when memory runs out.
inline void Reserve(lua_State* L, ByteBuf* b, size_t extra) {
    if (b->cap - b->len >= extra) return;
    size_t need = b->len + extra;
    if (need < b->len) luaL_error(L, "buffer too large");
    size_t cap = b->cap ? b->cap : 64;
    while (cap < need) cap = cap * 2 < cap ? need : cap * 2;
    void* p = std::realloc(b->data, cap);
    if (!p) luaL_error(L, "not enough memory");
    b->data = static_cast<uint8_t*>(p);
    b->cap = cap;
}
inline void PutBytes(lua_State* L, ByteBuf* b, const void* d, size_t n) {
    Reserve(L, b, n);
    if (n) std::memcpy(b->data + b->len, d, n);
    b->len += n;
}
inline void PutByte(lua_State* L, ByteBuf* b, uint8_t c) {
    Reserve(L, b, 1);
    b->data[b->len++] = c;
}
inline void PutVarint(lua_State* L, ByteBuf* b, uint64_t v) {
    Reserve(L, b, 10);
    b->len += ash::proto::PutVarint(b->data + b->len, v);
}
inline void PutFixed32(lua_State* L, ByteBuf* b, uint32_t v) {
    Reserve(L, b, 4);
    for (int i = 0; i < 4; ++i) b->data[b->len++] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutFixed64(lua_State* L, ByteBuf* b, uint64_t v) {
    Reserve(L, b, 8);
    for (int i = 0; i < 8; ++i) b->data[b->len++] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutTag(lua_State* L, ByteBuf* b, uint32_t number, uint32_t wire) {
    PutVarint(L, b, (static_cast<uint64_t>(number) << 3) | wire);
}
/// Inserts the varint length of everything written since `start` in front of it.
inline void PatchLength(lua_State* L, ByteBuf* b, size_t start) {
    size_t n = b->len - start;
    size_t k = VarintSize(n);
    Reserve(L, b, k);
    std::memmove(b->data + start + k, b->data + start, n);
    ash::proto::PutVarint(b->data + start, n);
    b->len += k;
}

/// Reads a 64-bit integer from a Lua number or an integer string ("123", "-5", "0x1F", with an
/// optional leading '#'). Returns false when the value is neither.
bool ToInt64(lua_State* L, int idx, int64_t* out);
/// Pushes a 64-bit value: a number when a double holds it exactly, otherwise the string "#<digits>".
void PushInt64(lua_State* L, int64_t v, bool is_unsigned);

}  // namespace ash::proto
