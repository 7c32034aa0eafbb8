#pragma once
// A TCP client whose connect, read and write completions run on its own background thread.
//
//   ash::TcpClient tcp({.connected = [] { ... }, .received = [&](auto bytes) { ...; return true; }});
//   tcp.Connect("127.0.0.1", 8889);        // returns at once; `connected` or `connectFailed` follows
//   tcp.Send({0, 2, 0x27, 0x11});          // queued; written in order
//   tcp.Close();                           // after it returns, no handler runs again
//
// One client makes one connection: to connect again, make a new client. The handlers run on the
// client's io thread, one at a time and in the order the events happened; they must be short
// (they hand their results to the main thread through a queue) and must not destroy the client.
//
// Threading: Connect, Send, IsConnected and Close may be called from any thread; Close from
// inside a handler closes without waiting. The destructor closes too and must not run on the
// client's own io thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ash {

/// Settings of one client.
struct TcpClientOptions {
    /// Disable send coalescing (TCP_NODELAY).
    bool noDelay = true;
    /// Bytes asked for by each read.
    size_t readSize = 32768;
};

/// What the client reports, each on the io thread. Any handler may be left empty.
struct TcpHandlers {
    /// The connection is established; reading has begun.
    std::function<void()> connected;
    /// The host did not resolve, or the connect was refused or failed; the client is closed.
    std::function<void(const std::string& error)> connectFailed;
    /// Where the next read goes: a span of at least one byte that stays valid until `received`
    /// has been called with what arrived in it (the start of that span). Empty, or no handler:
    /// the client's own buffer of `readSize` bytes. Lets the receiver read straight into its
    /// own storage instead of copying out of the client's buffer.
    std::function<std::span<uint8_t>()> readBuffer;
    /// The bytes of one completed read. Return false to stop reading until ResumeReading (the
    /// connection stays open for writing; unread bytes wait in the socket, so TCP slows the
    /// sender). A handler that throws counts as a read failure.
    std::function<bool(std::span<const uint8_t> bytes)> received;
    /// The peer closed its side; the client has closed the socket and reads no more.
    std::function<void()> peerClosed;
    /// A read failed (for example a reset connection); no further read is begun, the socket stays
    /// open until Close.
    std::function<void(const std::string& error)> readFailed;
    /// A write failed; the bytes still queued behind it are dropped.
    std::function<void(const std::string& error)> writeFailed;
};

class TcpClient {
public:
    explicit TcpClient(TcpHandlers handlers, TcpClientOptions options = {});
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    /// Starts resolving `host` and connecting to `port` on the io thread and returns at once.
    /// Throws std::logic_error when called a second time or after Close, and std::system_error
    /// when the io thread cannot be started.
    void Connect(const std::string& host, uint16_t port);

    /// True from the connect's completion until the peer closes or Close is called.
    bool IsConnected() const;

    /// Queues `bytes` to be written after everything queued before. Returns false (and drops
    /// them) when not connected.
    bool Send(std::vector<uint8_t> bytes);

    /// Begins reading again after `received` returned false. Does nothing while reading, and once
    /// the peer closed, a read failed or the client is closed. Any thread.
    void ResumeReading();

    /// Shuts the socket down in both directions, closes it and stops the io thread; waits for the
    /// thread unless called on it. Idempotent. Once it returns (off the io thread) no handler runs.
    void Close();

    /// Bytes written to the socket so far (for tests and benchmarks).
    uint64_t BytesWritten() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ash
