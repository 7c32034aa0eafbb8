/*
 * Provides a Lua module opener yielding an empty table.
 */
#include "script/protocol/protocol.h"
// Returning 1 hands Lua the new table.
extern "C" int luaopen_sproto_core(lua_State* L) { lua_newtable(L); return 1; }
