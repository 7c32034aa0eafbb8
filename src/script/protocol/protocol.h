#pragma once
// The protocol libraries offered to scripts as Lua C modules:
//   "pb" (with "pb.io", "pb.conv", "pb.slice", "pb.buffer", "pb.unsafe"), "sproto.core" and
//   "protobuf.c".
// Each luaopen_* follows the Lua convention: it pushes the module table and returns 1.
// All of them are used on the thread that owns the lua_State only.

#include <lua.hpp>

extern "C" {
/// Schemas from binary descriptor sets; message encode and decode; type queries and options.
int luaopen_pb(lua_State* L);
/// File helpers: read, write, dump.
int luaopen_pb_io(lua_State* L);
/// Scalar conversions between Lua numbers and their wire forms.
int luaopen_pb_conv(lua_State* L);
/// Read cursors over byte strings with nested length-delimited levels.
int luaopen_pb_slice(lua_State* L);
/// Growable byte buffers written with pack formats.
int luaopen_pb_buffer(lua_State* L);
/// Decoding and slicing memory given as a light userdata and a length, without a copy.
int luaopen_pb_unsafe(lua_State* L);
/// The sproto core: schemas, encode, decode, pack and unpack.
int luaopen_sproto_core(lua_State* L);
/// The pbc core: environments, register, decode and read/write message objects.
int luaopen_protobuf_c(lua_State* L);
}

namespace ash {

/// Puts every module above into package.preload under its Lua name, so `require "pb"` etc.
/// open them on demand. Requires the package library to be open in `L`.
void PreloadProtocolModules(lua_State* L);

}  // namespace ash
