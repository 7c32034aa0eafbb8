#include "script/socket_command.h"

#include <lua.hpp>

#include <algorithm>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/core/log.h"
#include "script/bind/class_info.h"
#include "script/lua_manager.h"
#include "script/lua_runtime.h"
#include "script/network_manager.h"
#include "script/util_call.h"

namespace Ashframe {

SocketCommand::~SocketCommand() { EndRun(); }

void SocketCommand::EndRun() {
    if (L_ && ash::Object::Resolve(hostId_) && host_->state() == L_) {
        lua_settop(L_, base_);
        // The collector sees only the small script value of each buffer, not the bytes it holds:
        // step it as far as if the bytes had been allocated in the script state, so that the
        // buffers the scripts let go return to the pool before many more pile up.
        if (bytes_ >= 1024) lua_gc(L_, LUA_GCSTEP, static_cast<int>(std::min<size_t>(bytes_ >> 10, 1 << 20)));
    }
    bytes_ = 0;
    begun_ = false;
    L_ = nullptr;
    host_ = nullptr;
}

void SocketCommand::Execute(const Message& message) {
    const SocketMessage* m = message.BodyAs<SocketMessage>();
    if (!m) {
        ash::Log::Warning("DispatchMessage: the message carries no socket event");
        return;
    }
    Util::CallMethod("Network", "OnSocket", m->first, m->second);
}

void SocketCommand::Begin() {
    begun_ = true;
    Manager* m = AppFacade::Instance().GetManagerByName(ManagerName::Lua);
    host_ = dynamic_cast<LuaManager*>(m);
    if (!host_ || !host_->state()) return;
    lua_State* L = host_->state();
    if (!lua_checkstack(L, 16)) return;  // Util::CallMethod reports it per message
    hostId_ = host_->Id();
    bufferClass_ = &ash::bind::State::Get(L).Info<ByteBuffer>();
    base_ = lua_gettop(L);
    lua_pushliteral(L, "Network");
    lua_pushliteral(L, "OnSocket");
    L_ = L;
}

bool SocketCommand::Deliver(int32_t id, const std::shared_ptr<ByteBuffer>& buffer, bool fresh) {
    if (!begun_) Begin();
    if (!L_) {
        if (host_) Util::CallMethod("Network", "OnSocket", id, buffer);
        return true;  // no started host: nothing to call, as for Util::CallMethod
    }
    if (!ash::Object::Resolve(hostId_) || host_->state() != L_) return false;
    lua_State* L = L_;
    const int names = base_ + 1;
    // Network.OnSocket from a plain global table, read raw; anything else (a missing function,
    // metamethods) takes Util::CallMethod's general lookup and its warning.
    lua_pushvalue(L, names);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, names + 1);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TFUNCTION) {
            lua_remove(L, -2);
            try {
                lua_pushinteger(L, id);
                if (buffer->Capacity() >= 256) bytes_ += buffer->Capacity();  // small ones: the box dominates
                if (fresh) ash::bind::PushOwned(L, buffer, buffer.get(), *bufferClass_, false);
                else ash::bind::Push(L, buffer);
            } catch (const std::exception& e) {
                lua_settop(L, names + 1);
                ash::Log::Error(std::string("script call Network.OnSocket failed: ") + e.what());
                return true;
            }
            std::string error;
            if (!lua_runtime::ProtectedCall(L, 2, 0, &error) && !error.empty())
                ash::Log::Error("script error in Network.OnSocket: " + error);
            lua_settop(L, names + 1);
            return true;
        }
    }
    lua_settop(L, names + 1);
    Util::CallMethod("Network", "OnSocket", id, buffer);
    return true;
}

}  // namespace Ashframe
