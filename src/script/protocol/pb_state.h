#pragma once
// The per-Lua-state settings and schema of the "pb" module.

#include <lua.hpp>

#include <cstdint>

#include "script/protocol/schema.h"

namespace ash::proto {

/// Lives in a userdata in the registry of its Lua state; used on that state's thread only.
struct PbState {
    enum Int64Mode { kInt64Number, kInt64String, kInt64Hex };
    enum DefaultMode { kAutoDefaults, kNoDefaults, kUseDefaults, kUseMetatable };

    Schema* schema = nullptr;  ///< the current type database, owned by the pb.State userdata anchored in the registry
    bool enum_as_value = false;
    int int64_mode = kInt64Number;
    int default_mode = kAutoDefaults;
    bool hooks = false;     ///< decode hooks (enable_hooks)
    bool enchooks = false;  ///< encode hooks (enable_enchooks)
    bool map_meta = false;    ///< a "*map" default table is set
    bool array_meta = false;  ///< an "*array" default table is set
    bool encode_default_values = false;
    bool decode_default_array = false;
    bool decode_default_message = false;
    uint64_t defaults_generation = 0;  ///< schema generation the cached default tables belong to
};

/// Returns the state of `L`, creating it on first use, and leaves its userdata on the stack.
PbState* GetPbState(lua_State* L);

/// Pushes a 64-bit value as the state's int64_as_* option asks.
void PushInt64Mode(lua_State* L, const PbState* S, int64_t v, bool is_unsigned);

/// pb.unsafe.slice(lightuserdata, len): a slice over memory the caller keeps alive.
int UnsafeSlice(lua_State* L);

/// Adds pb.pack and pb.unpack to the module table at `mod`.
void RegisterPackFunctions(lua_State* L, int mod);

}  // namespace ash::proto
