// Script binding of the socket link: Ashframe.NetworkManager (also the global NetworkManager),
// and the enums Protocal and DisType.
//
//   local net = LuaHelper.GetNetManager()
//   net:SendConnect("127.0.0.1", 8889)        -- or net:SendConnect() for AppConst's server
//   local b = ByteBuffer.New()
//   b:WriteBuffer("\0\6\39\17") ; b:WriteInt(7)  -- length and id, big-endian, then the payload
//   net:SendMessage(b)
//   net:CallMethod("Relogin", a, b)             -- Network.Relogin(a, b); results as a table or nil

#include <lua.hpp>

#include <string>

#include "engine/core/log.h"
#include "script/bind/bind.h"
#include "script/lua_runtime.h"
#include "script/network_manager.h"

namespace {

using Ashframe::ByteBuffer;
using Ashframe::NetworkManager;

// net:CallMethod(func, ...): ( self, func, ... -- results table | nil ). Runs in the calling
// state, so the arguments cross unchanged.
int CallMethodRaw(lua_State* L) {
    size_t fl = 0;
    const char* func = luaL_checklstring(L, 2, &fl);
    return Ashframe::lua_runtime::CallByNamePushResults(L, "Network." + std::string(func, fl), 3);
}

}  // namespace

ASH_BIND_MODULE(NetworkManager) {
    using Ashframe::DisType;
    using Ashframe::Protocal;
    reg.Class<NetworkManager, Ashframe::Manager>("Ashframe.NetworkManager")
        .Method("OnInit", &NetworkManager::OnInit)
        .Method("Unload", &NetworkManager::Unload)
        .RawMethod("CallMethod", &CallMethodRaw)
        .Static("AddEvent", [](int32_t id, std::shared_ptr<ByteBuffer> buffer) {
            NetworkManager::AddEvent(id, std::move(buffer));
        })
        .Method("SendConnect", [](NetworkManager& n) { n.SendConnect(); })
        .Method("SendConnect", [](NetworkManager& n, const std::string& host, int32_t port) { n.SendConnect(host, port); })
        .Method("SendMessage", [](NetworkManager& n, std::shared_ptr<ByteBuffer> buffer) { n.SendMessage(buffer); })
        .Method("Close", &NetworkManager::Close);
    reg.Enum<Protocal>("Protocal")
        .Value("Connect", Protocal::Connect)
        .Value("Exception", Protocal::Exception)
        .Value("Disconnect", Protocal::Disconnect);
    reg.Enum<DisType>("DisType").Value("Exception", DisType::Exception).Value("Disconnect", DisType::Disconnect);
}
