/*
 * Makes the C protocol libraries loadable from scripts by filing their open functions in
 * package.preload, so that none of them runs until a script requires its name.
 */
#include "script/protocol/protocol.h"

namespace ash {

void PreloadProtocolModules(lua_State* L) {
    static const luaL_Reg modules[] = {
        {"pb", luaopen_pb},
        {"pb.io", luaopen_pb_io},
        {"pb.conv", luaopen_pb_conv},
        {"pb.slice", luaopen_pb_slice},
        {"pb.buffer", luaopen_pb_buffer},
        {"pb.unsafe", luaopen_pb_unsafe},
        {"sproto.core", luaopen_sproto_core},
        {"protobuf.c", luaopen_protobuf_c},
        {nullptr, nullptr}};
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    for (const luaL_Reg* m = modules; m->name; ++m) {
        lua_pushcfunction(L, m->func);
        lua_setfield(L, -2, m->name);
    }
    // Drops preload and package, so the stack is left as it was found.
    lua_pop(L, 2);
}

}  // namespace ash
