#pragma once
// The socket link to the game server ("NetworkManager").
//
// One TCP connection at a time. Its completions run on the connection's io thread, which reads
// straight into pooled pages, cuts the byte stream into messages (16-bit big-endian length L of
// what follows, 16-bit big-endian id, payload) and appends each read's whole messages, as one
// entry, to a process-wide queue under a lock, pausing its reads while the queue is over its
// bounds (kMaxQueuedMessages, kMaxQueuedBytes). Once per frame, in the NetworkDispatch phase,
// the main thread hands every queued message to the scripts as an (id, byte buffer) pair
// through the facade's "DispatchMessage" command, which calls Network.OnSocket(id, buffer).
// While that is the socket command and no view listens, each read's messages go over in one
// script call (SocketCommand::DeliverRun), and the bytes of each small message straight into its
// buffer's script value, which needs no finaliser. Larger messages (and all of them otherwise)
// get buffers from a pool, which go back to it when the scripts let them go. Either way a steady
// stream of messages allocates no native memory per message.
//
// Link events use the ids of Protocal: 10001 connected (empty buffer), 10002 a read failed, the
// stream broke the framing or the connect failed, 10003 the server closed the connection (their
// buffers hold the id as a little-endian 16-bit value, ready to read).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/manager.h"
#include "base/message.h"
#include "base/util.h"
#include "script/bind/lua_ref.h"  // DynamicArg: complete for the default argument of CallMethod
#include "script/byte_buffer.h"

namespace Ashframe {

/// Event ids the socket link gives Network.OnSocket.
enum class Protocal : int32_t {
    Connect = 10001,
    Exception = 10002,
    Disconnect = 10003,
};

/// Kinds of disconnect, for scripts.
enum class DisType : int32_t {
    Exception = 0,
    Disconnect = 1,
};

/// One queued network event: the message id (or a Protocal id) and its byte buffer.
using SocketMessage = std::pair<int32_t, std::shared_ptr<ByteBuffer>>;

/// The socket link. Registered as "NetworkManager" by the start-up command.
///
/// Threading: every member is for the main thread except AddEvent, which any thread may call.
/// The main thread never waits on the network: connecting, reading and writing happen on the
/// connection's io thread; Close only waits for that thread to finish its current handler.
class NetworkManager : public Manager {
    ASH_COMPONENT(NetworkManager)
public:
    NetworkManager();
    ~NetworkManager() override;

    /// Hooks the per-frame dispatch into the current World.
    void Awake() override;
    /// Closes the connection, drops what is still queued and logs "~NetworkManager was destroy".
    void OnDestroy() override;

    /// Calls the script function Network.Start.
    void OnInit();
    /// Calls the script function Network.Unload.
    void Unload();
    /// Calls the script function Network.<func> with `args`; its results, or nullopt when nothing
    /// was called.
    Util::ScriptResults CallMethod(const std::string& func, const std::vector<ash::bind::DynamicArg>& args = {});

    /// Appends (id, buffer) to the shared queue, under its lock. Any thread.
    static void AddEvent(int32_t id, std::shared_ptr<ByteBuffer> buffer);

    /// Connects to AppConst::SocketAddress : AppConst::SocketPort.
    void SendConnect();
    /// Connects to `host`:`port`, closing the current connection first; none of the old
    /// connection's events reach the scripts after this call. A port outside 0..65535 or an
    /// empty host cannot even start: the error is logged and no event follows. A connect that
    /// fails later is reported as 10002.
    void SendConnect(const std::string& host, int32_t port);
    /// Writes the buffer's bytes unchanged (the scripts have written length and id), then closes
    /// the buffer. Not connected: logs "client.connected----->>false" and drops them.
    void SendMessage(const std::shared_ptr<ByteBuffer>& buffer);
    /// Closes the connection (logs "try close tcpclient and socket") and clears loggedIn.
    void Close();

    /// Hands every event queued so far to the scripts, oldest first, through "DispatchMessage".
    /// Runs once per frame; events queued meanwhile wait for the next frame.
    void DispatchQueued();

    /// True while a connection is established.
    bool IsConnected() const;
    /// The most bytes the receive accumulator of the current (or last) connection ever held.
    size_t ReceiveHighWater() const;
    /// Number of events waiting in the shared queue.
    static size_t QueuedCount();

    /// Process-wide flag the scripts' login sets; Close clears it. Main thread.
    static inline bool loggedIn = false;

    /// Bytes asked for by each read.
    static constexpr size_t kReceiveBufferSize = 32768;
    /// Bounds of the shared queue (docs/scripting.md): once a read leaves more messages or more
    /// payload bytes queued than this, the link stops reading until the next dispatch has handed
    /// the queue over, so a fast server is slowed by TCP instead of filling the memory. The queue
    /// exceeds them by at most one read.
    static constexpr size_t kMaxQueuedMessages = 16384;
    static constexpr size_t kMaxQueuedBytes = size_t{4} << 20;

private:
    struct Link;
    void CloseLink();
    void ResumeIfRoom();

    std::unique_ptr<Link> link_;
    // The "DispatchMessage" command instance, kept from batch to batch while the facade is
    // unchanged, when it is the socket command and no view listens (see DispatchQueued).
    std::unique_ptr<ControllerCommand> command_;
    uint64_t commandRevision_ = ~uint64_t{0};
    uint64_t hook_ = 0;
    bool hooked_ = false;
    // Events of connections with a serial below this one are dropped instead of dispatched.
    uint64_t firstLiveSerial_ = 0;
};

}  // namespace Ashframe
