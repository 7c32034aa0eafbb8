#include "script/protocol/protocol.h"
extern "C" int luaopen_sproto_core(lua_State* L) { lua_newtable(L); return 1; }
extern "C" int luaopen_protobuf_c(lua_State* L) { lua_newtable(L); return 1; }
