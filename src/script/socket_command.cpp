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
constexpr int kNames = 1, kHandler = 3, kMeta = 4, kLoop = 5, kTake = 6, kGeneral = 7, kReport = 8, kSlots = 8;

// The loop of DeliverRun, in the script state: Network.OnSocket is read raw from the globals for
// each message, as Deliver does; take() gives the next message (nothing ends the run) and hears
// that the last one was handed over.
const char kLoopSource[] = R"lua(
local rawget, type, xpcall = rawget, type, xpcall
return function(G, take, general, report, handler)
    local id, buf = take()
    while id do
        local net = rawget(G, "Network")
        local f = type(net) == "table" and rawget(net, "OnSocket")
        if type(f) == "function" then
            local ok, err = xpcall(f, handler, id, buf)
            if not ok then report(err) end
        else
            general(id, buf)
        end
        id, buf = take(buf)
    end
end
)lua";
char kLoopKey;

// A received message as the scripts hold it, in one userdata: the binding's box, the buffer (a
// view, owning nothing), then the bytes. The userdata has no finaliser: nothing in it needs one.
struct ReceivedBox {
    ash::bind::Box box;
    ByteBuffer buffer;
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(alignof(ReceivedBox) <= alignof(double), "userdata memory is aligned for a double");

// Native code asks to share a received buffer (a script passed it on, say to AddEvent): it moves
// to a native buffer the userdata then keeps, with the ordinary metatable and its finaliser.
void ShareReceived(lua_State* L, int idx, ash::bind::Box& box) {
    auto& r = reinterpret_cast<ReceivedBox&>(box);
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

// report(err) for the loop: as ReportCallError, without the loop's own frames in the traceback
// (it reads as if Network.OnSocket had been called from native code).
int ReportLoopError(lua_State* L) {
    if (lua_runtime::IsExitRequest(L, 1)) return 0;
    size_t n = 0;
    const char* m = lua_tolstring(L, 1, &n);
    std::string text = m ? std::string(m, n) : "(no error message)";
    if (size_t cut = text.rfind("\n\t[C]: in function 'xpcall'"); cut != std::string::npos) text.resize(cut);
    ash::Log::Error("script error in Network.OnSocket: " + text);
    return 0;
}

// Pushes the loop function, compiled once per state.
bool PushLoop(lua_State* L) {
    lua_pushlightuserdata(L, &kLoopKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TFUNCTION) return true;
    lua_pop(L, 1);
    if (luaL_loadbuffer(L, kLoopSource, sizeof kLoopSource - 1, "=[socket dispatch]") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        ash::Log::Error(std::string("socket dispatch loop does not load: ") + lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    lua_pushlightuserdata(L, &kLoopKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

// Pushes a received buffer for `bytes` (id and payload), positioned after the id.
void PushReceived(lua_State* L, ash::bind::ClassInfo* cls, int meta, std::span<const uint8_t> bytes) {
    auto* r = new (lua_newuserdata(L, sizeof(ReceivedBox) + bytes.size())) ReceivedBox();
    r->box.cls = cls;
    r->box.inlined = true;
    r->box.ptr = &r->buffer;
    if (!bytes.empty()) std::memcpy(r->Bytes(), bytes.data(), bytes.size());
    r->buffer.AssignView({r->Bytes(), bytes.size()}, 2);  // past the id
    lua_pushvalue(L, meta);
    lua_setmetatable(L, -2);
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
    if (!lua_checkstack(L, 32)) return;  // Util::CallMethod reports it per message
    hostId_ = host_->Id();
    bufferClass_ = &ash::bind::State::Get(L).Info<ByteBuffer>();
    base_ = lua_gettop(L);
    lua_pushliteral(L, "Network");       // base + 1
    lua_pushliteral(L, "OnSocket");      // base + 2
    lua_runtime::PushMessageHandler(L);  // base + 3
    inline_ = bufferClass_->metaRef != LUA_NOREF;
    if (inline_) {
        if (bufferClass_->inlineMetaRef == LUA_NOREF) MakeInlineMeta(L, *bufferClass_);
        lua_rawgeti(L, LUA_REGISTRYINDEX, bufferClass_->inlineMetaRef);  // base + 4
        inline_ = PushLoop(L);                                            // base + 5
        if (!inline_) lua_pushnil(L);
    } else {
        lua_pushnil(L);
        lua_pushnil(L);
    }
    lua_pushlightuserdata(L, this);
    lua_pushvalue(L, base_ + kMeta);
    lua_pushcclosure(L, &Take, 2);        // base + 6
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &General, 1);     // base + 7
    lua_pushcfunction(L, &ReportLoopError);  // base + 8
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

SocketCommand::Outcome SocketCommand::DeliverRun(Received& run) {
    if (!begun_) Begin();
    if (!L_ || !inline_ || run_) return Outcome::General;
    if (!ash::Object::Resolve(hostId_) || host_->state() != L_) return Outcome::HostGone;
    lua_State* L = L_;
    const int top = base_ + kSlots;
    lua_pushvalue(L, base_ + kLoop);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_pushvalue(L, base_ + kTake);
    lua_pushvalue(L, base_ + kGeneral);
    lua_pushvalue(L, base_ + kReport);
    lua_pushvalue(L, base_ + kHandler);
    run_ = &run;
    const int status = lua_pcall(L, 5, 0, 0);
    run_ = nullptr;
    if (status != 0) {
        // Not the scripts' errors (the loop catches those): out of memory, say.
        const char* m = lua_tostring(L, -1);
        ash::Log::Error(std::string("DispatchMessage failed: ") + (m ? m : "(no error message)"));
    }
    lua_settop(L, top);
    return Outcome::Delivered;
}

// take([buf]): after a message, tells the run it was handed over; then the next message's id and
// buffer, or nothing.
int SocketCommand::Take(lua_State* L) {
    auto* self = static_cast<SocketCommand*>(lua_touserdata(L, lua_upvalueindex(1)));
    Received* run = self->run_;
    if (!run) return 0;
    if (!lua_isnoneornil(L, 1)) run->Taken(L, 1);
    int32_t id = 0;
    std::span<const uint8_t> bytes;
    if (!run->Next(id, bytes)) return 0;
    lua_pushinteger(L, id);
    if (bytes.size() <= kInlineBytes) {
        PushReceived(L, self->bufferClass_, lua_upvalueindex(2), bytes);
        return 2;
    }
    bool pushed = false;
    try {
        std::shared_ptr<ByteBuffer> buffer = run->Buffer(bytes);
        self->bytes_ += buffer->Capacity();
        ash::bind::PushOwned(L, buffer, buffer.get(), *self->bufferClass_, false);
        pushed = true;
    } catch (const std::exception& e) {
        ash::Log::Error(std::string("DispatchMessage failed: ") + e.what());
    }
    if (!pushed) return 0;  // the run ends; the caller goes on one by one
    return 2;
}

// general(id, buf): Network.OnSocket is no plain function; the general lookup, as in Deliver.
int SocketCommand::General(lua_State* L) {
    auto* self = static_cast<SocketCommand*>(lua_touserdata(L, lua_upvalueindex(1)));
    try {
        std::shared_ptr<ByteBuffer> buffer = self->SharedAt(L, 2);
        Util::CallMethod("Network", "OnSocket", static_cast<int32_t>(lua_tointeger(L, 1)), buffer);
    } catch (const std::exception& e) {
        ash::Log::Error(std::string("DispatchMessage failed: ") + e.what());
    }
    return 0;
}

std::shared_ptr<ByteBuffer> SocketCommand::SharedAt(lua_State* L, int idx) {
    if (!bufferClass_) return nullptr;
    return std::static_pointer_cast<ByteBuffer>(ash::bind::SharedOf(L, idx, *bufferClass_));
}

}  // namespace Ashframe
