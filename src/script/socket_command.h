#pragma once
// The command that hands the socket link's received messages to the scripts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/message.h"
#include "engine/core/object.h"

struct lua_State;

namespace ash::bind {
struct ClassInfo;
}

namespace Ashframe {

class ByteBuffer;
class LuaManager;

/// Registered under "DispatchMessage" by the start-up command. Its message body is a
/// SocketMessage (id, byte buffer); it calls the script function Network.OnSocket(id, buffer).
/// A script error there is logged with its traceback and goes no further. Main thread.
class SocketCommand : public ControllerCommand {
public:
    ~SocketCommand() override;
    void Execute(const Message& message) override;

    /// What Execute does for (id, buffer), for a run of messages handed to this one instance (the
    /// socket link's per-frame dispatch): the script host, the names and the buffer class are
    /// looked up once, so each message costs one script call. `fresh`: the buffer has never been
    /// given to the scripts, so it needs no lookup of the script value already standing for it.
    /// Returns false, having delivered nothing, once the host it started with has gone (the
    /// caller then sends the rest through the facade).
    bool Deliver(int32_t id, const std::shared_ptr<ByteBuffer>& buffer, bool fresh);
    /// What Deliver does for a message received as `bytes` (id and payload), positioned after
    /// the id, without a native buffer: the script gets a byte buffer whose bytes live in its own
    /// script value, which needs no finaliser (a native caller asking for shared ownership of it
    /// moves it to a native buffer; LastShared).
    enum class Outcome {
        Delivered,  ///< called (or nothing to call)
        General,    ///< Network.OnSocket is not a plain function: use Deliver with a buffer
        HostGone,   ///< as Deliver's false
    };
    Outcome DeliverBytes(int32_t id, std::span<const uint8_t> bytes);
    /// The buffer of the last message DeliverBytes handed over, shared with the scripts' value
    /// (for views that start listening during a run).
    std::shared_ptr<ByteBuffer> LastShared();
    /// Ends a run of Deliver calls: the next one looks everything up again.
    void EndRun();

private:
    void Begin();

    bool begun_ = false;
    lua_State* L_ = nullptr;
    LuaManager* host_ = nullptr;
    ash::ObjectId hostId_;
    ash::bind::ClassInfo* bufferClass_ = nullptr;
    int base_ = 0;  // the stack top before the names, the message handler, the last buffer and its metatable
    bool inline_ = false;  // DeliverBytes can make buffers in script memory
    size_t bytes_ = 0;  // of the buffers handed to the scripts in this run
};

}  // namespace Ashframe
