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
    /// Messages received as bytes (id, then payload), handed over by DeliverRun one after the
    /// other without a native buffer each.
    class Received {
    public:
        virtual ~Received() = default;
        /// The next message; false ends the run (the caller may go on its own way).
        virtual bool Next(int32_t& id, std::span<const uint8_t>& bytes) = 0;
        /// Network.OnSocket has had the last message; its buffer is at `idx` of `L`. May not throw.
        virtual void Taken(lua_State* L, int idx) = 0;
        /// A native buffer holding `bytes`, positioned after the id, for a message too large to
        /// live in script memory (kInlineBytes).
        virtual std::shared_ptr<ByteBuffer> Buffer(std::span<const uint8_t> bytes) = 0;
    };
    /// Messages up to this size (id and payload) live in their script value; larger ones in
    /// pooled native buffers, whose bytes the collector is stepped by at the end of a run (so the
    /// script state does not run a collection cycle every few large messages).
    static constexpr size_t kInlineBytes = 1024;
    enum class Outcome {
        Delivered,  ///< the run ended: Next returned false (or the run failed, which is logged)
        General,    ///< nothing delivered: use Deliver with a buffer per message
        HostGone,   ///< nothing delivered: as Deliver's false
    };
    /// What Deliver does, for each message of `run`, in one script call: a loop in the script
    /// state reads Network.OnSocket for each message as Deliver does, and calls it in a protected
    /// call with the id and a byte buffer positioned after the id. The bytes of a message up to
    /// kInlineBytes live in its buffer's own script value, which needs no finaliser; a native
    /// caller asking for shared ownership of such a buffer moves it to a native buffer. A
    /// Network.OnSocket that is no plain function goes through Util::CallMethod, as in Deliver.
    Outcome DeliverRun(Received& run);
    /// Shared ownership of the buffer at `idx` that DeliverRun made (for views).
    std::shared_ptr<ByteBuffer> SharedAt(lua_State* L, int idx);
    /// Ends a run of Deliver calls: the next one looks everything up again.
    void EndRun();

private:
    void Begin();
    static int Take(lua_State* L);
    static int General(lua_State* L);

    bool begun_ = false;
    lua_State* L_ = nullptr;
    LuaManager* host_ = nullptr;
    ash::ObjectId hostId_;
    ash::bind::ClassInfo* bufferClass_ = nullptr;
    int base_ = 0;  // the stack top before the values a run keeps there (see kSlots)
    bool inline_ = false;  // DeliverRun can make buffers in script memory
    Received* run_ = nullptr;  // during DeliverRun
    size_t bytes_ = 0;  // of the buffers handed to the scripts in this run
};

}  // namespace Ashframe
