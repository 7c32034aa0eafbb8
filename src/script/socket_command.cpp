#include "script/socket_command.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/core/log.h"
#include "script/bind/class_info.h"
#include "script/lua_manager.h"
#include "script/lua_runtime.h"
#include "script/network_manager.h"
#include "script/util_call.h"

namespace Ashframe {

namespace {

// Stack slots of a run, above base_.
constexpr int kNames = 1, kHandler = 3, kLast = 4, kMeta = 5, kSlots = 5;

// A received message as the scripts hold it, in one userdata: the binding's box, the buffer (a
// view, owning nothing), then the bytes. The userdata has no finaliser: nothing in it needs one.
struct Received {
    ash::bind::Box box;
    ByteBuffer buffer;
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(alignof(Received) <= alignof(double), "userdata memory is aligned for a double");

// Native code asks to share a received buffer (a script passed it on, say to AddEvent): it moves
// to a native buffer the userdata then keeps, with the ordinary metatable and its finaliser.
void ShareReceived(lua_State* L, int idx, ash::bind::Box& box) {
    auto& r = reinterpret_cast<Received&>(box);
    auto owned = std::make_shared<ByteBuffer>(r.buffer);  // a copy of a view owns its bytes
    box.ptr = owned.get();
    box.keep = std::move(owned);
    box.inlined = false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, box.cls->metaRef);
    lua_setmetatable(L, idx);
}

// The metatable of received buffers: the byte buffer's own, without __gc. Operators registered on
// the class after this copy was made are not in it.
void MakeInlineMeta(lua_State* L, ash::bind::ClassInfo& cls) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls.metaRef);
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, -3)) {  // meta copy key value
        const bool gc = lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "__gc") == 0;
        if (gc) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    cls.inlineMetaPtr = lua_topointer(L, -1);
    cls.inlineMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    cls.shareInline = &ShareReceived;
    lua_pop(L, 1);
}

// After a failed call of the message handler at `handler`: logs the error (an os.exit request is
// no error) and drops it.
void ReportCallError(lua_State* L, int top) {
    if (!lua_runtime::IsExitRequest(L, -1)) {
        const char* m = lua_tostring(L, -1);
        ash::Log::Error(std::string("script error in Network.OnSocket: ") + (m ? m : "(no error message)"));
    }
    lua_settop(L, top);
}

}  // namespace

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
    if (!lua_checkstack(L, 24)) return;  // Util::CallMethod reports it per message
    hostId_ = host_->Id();
    bufferClass_ = &ash::bind::State::Get(L).Info<ByteBuffer>();
    base_ = lua_gettop(L);
    lua_pushliteral(L, "Network");       // base + 1
    lua_pushliteral(L, "OnSocket");      // base + 2
    lua_runtime::PushMessageHandler(L);  // base + 3
    lua_pushnil(L);                      // base + 4: the last received buffer
    inline_ = bufferClass_->metaRef != LUA_NOREF;
    if (inline_) {
        if (bufferClass_->inlineMetaRef == LUA_NOREF) MakeInlineMeta(L, *bufferClass_);
        lua_rawgeti(L, LUA_REGISTRYINDEX, bufferClass_->inlineMetaRef);
    } else {
        lua_pushnil(L);
    }                                    // base + 5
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
    const int names = base_ + kNames, top = base_ + kSlots;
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
                lua_settop(L, top);
                ash::Log::Error(std::string("script call Network.OnSocket failed: ") + e.what());
                return true;
            }
            if (lua_pcall(L, 2, 0, base_ + kHandler) != 0) ReportCallError(L, top);
            lua_settop(L, top);
            return true;
        }
    }
    lua_settop(L, top);
    Util::CallMethod("Network", "OnSocket", id, buffer);
    return true;
}

SocketCommand::Outcome SocketCommand::DeliverBytes(int32_t id, std::span<const uint8_t> bytes) {
    if (!begun_) Begin();
    if (!L_ || !inline_) return Outcome::General;
    if (!ash::Object::Resolve(hostId_) || host_->state() != L_) return Outcome::HostGone;
    lua_State* L = L_;
    const int names = base_ + kNames, top = base_ + kSlots;
    // As in Deliver.
    lua_pushvalue(L, names);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return Outcome::General;
    }
    lua_pushvalue(L, names + 1);
    lua_rawget(L, -2);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_settop(L, top);
        return Outcome::General;
    }
    lua_remove(L, -2);
    lua_pushinteger(L, id);
    auto* r = new (lua_newuserdata(L, sizeof(Received) + bytes.size())) Received();
    r->box.cls = bufferClass_;
    r->box.inlined = true;
    r->box.ptr = &r->buffer;
    if (!bytes.empty()) std::memcpy(r->Bytes(), bytes.data(), bytes.size());
    r->buffer.AssignView({r->Bytes(), bytes.size()});
    r->buffer.Seek(std::min<size_t>(2, bytes.size()));  // past the id
    lua_pushvalue(L, base_ + kMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_replace(L, base_ + kLast);
    if (lua_pcall(L, 2, 0, base_ + kHandler) != 0) ReportCallError(L, top);
    return Outcome::Delivered;
}

std::shared_ptr<ByteBuffer> SocketCommand::LastShared() {
    if (!L_) return nullptr;
    return std::static_pointer_cast<ByteBuffer>(ash::bind::SharedOf(L_, base_ + kLast, *bufferClass_));
}

}  // namespace Ashframe
