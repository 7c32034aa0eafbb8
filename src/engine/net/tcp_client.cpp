// Runs one TCP connection on an asio io_context driven by a single background thread. Connect
// posts the resolve and starts that thread; each completion then begins the next step, from
// resolve to connect to a loop of reads. Send posts its bytes to a queue that is written one
// buffer at a time. Once the thread runs, the socket, the resolver, the queue and the read state
// are used on it alone, and other threads see the connection through atomics. Close sets `closed`,
// which silences later completions, and drops the work guard so that the thread can end.
#define ASIO_STANDALONE 1
#define ASIO_NO_DEPRECATED 1
#include "engine/net/tcp_client.h"

#include <asio.hpp>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ash {

struct TcpClient::Impl {
    Impl(TcpHandlers h, TcpClientOptions o)
        : handlers(std::move(h)), options(o), work(asio::make_work_guard(io)), resolver(io), socket(io) {
        // A zero-length read completes at once with no bytes, which OnRead would take for the peer
        // closing, so the fallback buffer holds at least one byte.
        if (options.readSize == 0) options.readSize = 1;
        readBuffer.resize(options.readSize);
    }

    TcpHandlers handlers;
    TcpClientOptions options;
    asio::io_context io;
    // Keeps io.run() from returning while nothing is pending, for example when reading is paused;
    // Close resets it.
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::socket socket;
    std::thread thread;
    std::mutex startLock;  // Connect against Close
    std::mutex joinLock;   // two threads closing at once join once
    // Lets Close tell whether it was called from a handler, where joining would mean the thread
    // waiting for itself.
    std::thread::id ioId;  // set under startLock
    bool started = false;
    std::atomic<bool> closed{false};
    std::atomic<bool> connected{false};
    std::atomic<uint64_t> bytesWritten{0};
    std::vector<uint8_t> readBuffer;
    uint8_t* readInto = nullptr;              // io thread only: where the read in flight goes
    // The front buffer is the one being written; the rest wait. A deque's push_back leaves
    // references to its elements valid, so the write in flight keeps its memory.
    std::deque<std::vector<uint8_t>> writes;  // io thread only
    bool readPaused = false;                  // io thread only: `received` asked to stop

    // io thread (or before the thread exists).
    void CloseSocket() {
        connected = false;
        asio::error_code ignored;
        resolver.cancel();
        if (socket.is_open()) {
            socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
        writes.clear();
    }

    void Fail(const std::function<void(const std::string&)>& handler, const std::string& message) {
        if (!closed && handler) handler(message);
    }

    void OnResolved(const asio::error_code& ec, const asio::ip::tcp::resolver::results_type& endpoints) {
        if (closed) return;
        if (ec) {
            // Closing comes first, so the handler already sees a closed socket and IsConnected()
            // false. `closed` stays false, so the io thread lives on until Close.
            CloseSocket();
            Fail(handlers.connectFailed, ec.message());
            return;
        }
        asio::async_connect(socket, endpoints,
                            [this](const asio::error_code& e, const asio::ip::tcp::endpoint&) { OnConnected(e); });
    }

    void OnConnected(const asio::error_code& ec) {
        if (closed) return;
        if (ec) {
            CloseSocket();
            Fail(handlers.connectFailed, ec.message());
            return;
        }
        asio::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(options.noDelay), ignored);
        // Set before the handler runs, so that `connected` can already call Send.
        connected = true;
        // Reading starts before the handler runs, as the handler may be what the main thread
        // waits on; completions queue behind it on this thread either way.
        StartRead();
        if (handlers.connected) handlers.connected();
    }

    void StartRead() {
        std::span<uint8_t> into;
        if (handlers.readBuffer) {
            try {
                into = handlers.readBuffer();
            } catch (const std::exception& e) {
                Fail(handlers.readFailed, e.what());
                return;
            }
        }
        // `readBuffer` keeps its size from the constructor, so this span has at least one byte.
        if (into.empty()) into = std::span<uint8_t>(readBuffer);
        readInto = into.data();
        socket.async_read_some(asio::buffer(into.data(), into.size()),
                               [this](const asio::error_code& ec, size_t n) { OnRead(ec, n); });
    }

    void OnRead(const asio::error_code& ec, size_t n) {
        if (closed) return;
        if (ec == asio::error::eof || (!ec && n == 0)) {
            CloseSocket();
            if (handlers.peerClosed) handlers.peerClosed();
            return;
        }
        if (ec) {
            Fail(handlers.readFailed, ec.message());
            return;
        }
        bool more = true;
        if (handlers.received) {
            try {
                more = handlers.received(std::span<const uint8_t>(readInto, n));
            } catch (const std::exception& e) {
                Fail(handlers.readFailed, e.what());
                return;
            }
        }
        // `received` may itself have called Close, and then no new read may start.
        if (closed) return;
        if (more) StartRead();
        else readPaused = true;
    }

    void QueueWrite(std::vector<uint8_t> bytes) {
        if (closed || !connected) return;
        writes.push_back(std::move(bytes));
        // A size of 1 means nothing was in flight. With A, B and C queued in turn, only A starts
        // here; its completion pops it and starts B, so writes never overlap and keep their order.
        if (writes.size() == 1) WriteFront();
    }

    void WriteFront() {
        asio::async_write(socket, asio::buffer(writes.front()), [this](const asio::error_code& ec, size_t n) {
            // Counted before the error check, so the bytes a failed write still got out are
            // included.
            bytesWritten += n;
            if (closed) return;
            if (ec) {
                writes.clear();
                Fail(handlers.writeFailed, ec.message());
                return;
            }
            writes.pop_front();
            if (!writes.empty()) WriteFront();
        });
    }
};

TcpClient::TcpClient(TcpHandlers handlers, TcpClientOptions options)
    : impl_(std::make_unique<Impl>(std::move(handlers), options)) {}

TcpClient::~TcpClient() { Close(); }

void TcpClient::Connect(const std::string& host, uint16_t port) {
    Impl& m = *impl_;
    // Held to the end, past the store of `ioId`: a handler that calls Close early waits here and
    // then compares against the real thread id.
    std::lock_guard lock(m.startLock);
    if (m.started) throw std::logic_error("TcpClient::Connect: this client has already connected");
    if (m.closed) throw std::logic_error("TcpClient::Connect: the client is closed");
    m.started = true;
    // Posted before the thread exists, so run() finds the resolve waiting as its first work.
    asio::post(m.io, [&m, host, port] {
        if (m.closed) return;
        m.resolver.async_resolve(host, std::to_string(port), asio::ip::resolver_base::numeric_service,
                                 [&m](const asio::error_code& ec, asio::ip::tcp::resolver::results_type r) {
                                     m.OnResolved(ec, r);
                                 });
    });
    m.thread = std::thread([&m] { m.io.run(); });
    m.ioId = m.thread.get_id();
}

bool TcpClient::IsConnected() const { return impl_->connected && !impl_->closed; }

// True means only that the bytes were handed to the io thread. QueueWrite checks the connection
// again there and drops them if it has closed meanwhile.
bool TcpClient::Send(std::vector<uint8_t> bytes) {
    Impl& m = *impl_;
    if (!IsConnected()) return false;
    asio::post(m.io, [&m, b = std::move(bytes)]() mutable { m.QueueWrite(std::move(b)); });
    return true;
}

void TcpClient::Close() {
    Impl& m = *impl_;
    {
        std::lock_guard lock(m.startLock);
        const bool onIo = m.started && m.ioId == std::this_thread::get_id();
        // Only the first caller tears down; later ones skip to the join, so they too return after
        // the thread has ended.
        if (!m.closed.exchange(true)) {
            m.connected = false;
            if (!m.started) {
                // No io thread exists yet, so the calling thread may touch the socket itself. A
                // later Connect throws because `closed` is set.
                m.CloseSocket();
            } else if (onIo) {
                m.CloseSocket();
                m.work.reset();
            } else {
                // The socket belongs to the io thread: close it there, then let the thread run
                // out of work (the aborted completions see `closed` and report nothing).
                asio::post(m.io, [&m] { m.CloseSocket(); });
                m.work.reset();
            }
        }
        // Leaving this block releases `startLock` before the join. A handler calling Close needs
        // that lock, and joining while holding it would deadlock.
        if (onIo || !m.started) return;
    }
    std::lock_guard join(m.joinLock);
    if (m.thread.joinable()) m.thread.join();
}

void TcpClient::ResumeReading() {
    Impl& m = *impl_;
    if (m.closed) return;
    // Checked on the io thread because `readPaused` belongs to it. A call made while `received` is
    // still running is handled after OnRead has returned and recorded the pause, so the resume is
    // not lost.
    asio::post(m.io, [&m] {
        if (m.closed || !m.connected || !m.readPaused) return;
        m.readPaused = false;
        m.StartRead();
    });
}

uint64_t TcpClient::BytesWritten() const { return impl_->bytesWritten; }

}  // namespace ash
