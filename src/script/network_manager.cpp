#include "script/network_manager.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "base/app_const.h"
#include "base/facade.h"
#include "base/noti_const.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/net/tcp_client.h"
#include "engine/net/tcp_framer.h"
#include "script/util_call.h"

namespace Ashframe {

namespace {

// Serial 0 marks events added by AddEvent: they belong to no connection and are never dropped.
struct QueuedEvent {
    SocketMessage message;
    uint64_t serial = 0;
};

struct SharedQueue {
    std::mutex lock;
    std::deque<QueuedEvent> events;
    size_t bytes = 0;  // payload bytes of `events`
};

SharedQueue& Queue() {
    static SharedQueue q;
    return q;
}

// Appends one event; true while the queue is within its bounds.
bool Push(int32_t id, std::shared_ptr<ByteBuffer> buffer, uint64_t serial, size_t bytes = 0) {
    SharedQueue& q = Queue();
    std::lock_guard guard(q.lock);
    q.events.push_back({{id, std::move(buffer)}, serial});
    q.bytes += bytes;
    return q.events.size() <= NetworkManager::kMaxQueuedMessages && q.bytes <= NetworkManager::kMaxQueuedBytes;
}

bool HasRoom() {
    SharedQueue& q = Queue();
    std::lock_guard guard(q.lock);
    return q.events.size() < NetworkManager::kMaxQueuedMessages && q.bytes < NetworkManager::kMaxQueuedBytes;
}

// The buffer of a link event: the id as a little-endian 16-bit value, positioned at its start.
std::shared_ptr<ByteBuffer> IdBuffer(Protocal id) {
    const auto v = static_cast<uint16_t>(id);
    return std::make_shared<ByteBuffer>(std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)});
}

uint64_t NextSerial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

}  // namespace

// One connection: its TCP client and its receive accumulator. The handlers run on the client's
// io thread and touch nothing but the framer and the shared queue.
struct NetworkManager::Link {
    explicit Link(uint64_t s) : serial(s), framer(2) {}

    uint64_t serial;
    ash::TcpFramer framer;
    // Set on the io thread when reading stopped because the queue was full; the main thread
    // resumes it once it has handed the queue over.
    std::atomic<bool> paused{false};
    // Declared last: destroyed (closed and joined) before the framer it feeds.
    std::unique_ptr<ash::TcpClient> tcp;

    bool OnReceived(std::span<const uint8_t> bytes) {
        bool roomLeft = true;
        auto status = framer.Feed(bytes, [this, &roomLeft](std::span<const uint8_t> body) {
            const int32_t id = (int32_t{body[0]} << 8) | body[1];
            auto buffer = std::make_shared<ByteBuffer>(body);
            buffer->Seek(2);
            roomLeft = Push(id, std::move(buffer), serial, body.size());
        });
        if (status == ash::TcpFramer::Status::BadLength) {
            ReadFailed("message length below 2");
            return false;  // the stream can no longer be cut; the scripts decide what to do
        }
        if (!roomLeft) {
            // Back-pressure: the rest waits in the socket (and TCP slows the server) until the
            // main thread has dispatched what is queued.
            paused = true;
            return false;
        }
        return true;
    }

    void ReadFailed(const std::string& why) {
        ash::Log::Error("this is onread exception ....." + why);
        Push(int32_t(Protocal::Exception), IdBuffer(Protocal::Exception), serial);
    }
};

NetworkManager::NetworkManager() = default;

NetworkManager::~NetworkManager() { CloseLink(); }

void NetworkManager::Awake() {
    ash::World* world = ash::World::Current();
    if (!world || hooked_) return;
    hook_ = world->AddPhaseHook(ash::Phase::NetworkDispatch, [this] { DispatchQueued(); });
    hooked_ = true;
}

void NetworkManager::OnDestroy() {
    if (hooked_) {
        if (ash::World* world = ash::World::Current()) world->RemovePhaseHook(hook_);
        hooked_ = false;
    }
    CloseLink();
    {
        // Nobody is left to dispatch these, and a later link must not see them.
        SharedQueue& q = Queue();
        std::lock_guard guard(q.lock);
        q.events.clear();
        q.bytes = 0;
    }
    ash::Log::Debug("~NetworkManager was destroy");
}

void NetworkManager::OnInit() { CallMethod("Start"); }

void NetworkManager::Unload() { CallMethod("Unload"); }

Util::ScriptResults NetworkManager::CallMethod(const std::string& func, const std::vector<ash::bind::DynamicArg>& args) {
    return Util::CallMethodArgs("Network", func, args);
}

void NetworkManager::AddEvent(int32_t id, std::shared_ptr<ByteBuffer> buffer) { Push(id, std::move(buffer), 0); }

void NetworkManager::SendConnect() { SendConnect(AppConst::SocketAddress, AppConst::SocketPort); }

void NetworkManager::SendConnect(const std::string& host, int32_t port) {
    // A stale connection's events would corrupt the scripts' state: close it and drop whatever
    // it still has queued.
    CloseLink();
    const uint64_t serial = NextSerial();
    firstLiveSerial_ = serial;

    if (host.empty() || port < 0 || port > 65535) {
        ash::Log::Error("connect to " + host + ":" + std::to_string(port) + " cannot start: " +
                        (host.empty() ? "no host" : "port out of range"));
        return;
    }
    auto link = std::make_unique<Link>(serial);
    Link* l = link.get();
    ash::TcpHandlers h;
    // An empty buffer for reading, so a script may read it like any other (and find nothing).
    h.connected = [l] { Push(int32_t(Protocal::Connect), std::make_shared<ByteBuffer>(std::vector<uint8_t>{}), l->serial); };
    h.connectFailed = [l, host, port](const std::string& why) {
        ash::Log::Error("connect to " + host + ":" + std::to_string(port) + " failed: " + why);
        Push(int32_t(Protocal::Exception), IdBuffer(Protocal::Exception), l->serial);
    };
    h.received = [l](std::span<const uint8_t> bytes) { return l->OnReceived(bytes); };
    h.peerClosed = [l] {
        ash::Log::Debug("this is disconnect .....");
        Push(int32_t(Protocal::Disconnect), IdBuffer(Protocal::Disconnect), l->serial);
    };
    h.readFailed = [l](const std::string& why) { l->ReadFailed(why); };
    h.writeFailed = [](const std::string& why) { ash::Log::Error("OnWrite--->>>" + why); };
    link->tcp = std::make_unique<ash::TcpClient>(std::move(h), ash::TcpClientOptions{.noDelay = true, .readSize = kReceiveBufferSize});
    try {
        link->tcp->Connect(host, static_cast<uint16_t>(port));
    } catch (const std::exception& e) {
        ash::Log::Error(std::string("connect to ") + host + " cannot start: " + e.what());
        return;
    }
    link_ = std::move(link);
}

void NetworkManager::SendMessage(const std::shared_ptr<ByteBuffer>& buffer) {
    if (!buffer) return;
    if (!buffer->IsClosed()) {
        if (link_ && link_->tcp->IsConnected()) {
            link_->tcp->Send(buffer->ToBytes());
        } else {
            ash::Log::Error("client.connected----->>false");
        }
        buffer->Close();
    } else {
        ash::Log::Error("SendMessage: the buffer is closed");
    }
}

void NetworkManager::Close() {
    Util::Log("try close tcpclient and socket");
    CloseLink();
}

void NetworkManager::CloseLink() {
    if (link_) {
        link_->tcp->Close();
        link_.reset();
    }
    loggedIn = false;
}

void NetworkManager::DispatchQueued() {
    std::deque<QueuedEvent> batch;
    {
        SharedQueue& q = Queue();
        std::lock_guard guard(q.lock);
        batch.swap(q.events);
        q.bytes = 0;
    }
    AppFacade& facade = AppFacade::Instance();
    for (QueuedEvent& e : batch) {
        // Checked per event: a script may reconnect while this batch is being handed over.
        if (e.serial != 0 && e.serial < firstLiveSerial_) continue;
        try {
            facade.SendMessageCommand(NotiConst::DISPATCH_MESSAGE, std::move(e.message));
        } catch (const std::exception& ex) {
            ash::Log::Error(std::string("DispatchMessage failed: ") + ex.what());
        }
    }
    // A link that stopped reading for room goes on once there is room again (reads may have
    // filled the queue anew while this batch was being handed over).
    if (link_ && link_->paused.load() && HasRoom()) {
        link_->paused = false;
        link_->tcp->ResumeReading();
    }
}

bool NetworkManager::IsConnected() const { return link_ && link_->tcp->IsConnected(); }

size_t NetworkManager::ReceiveHighWater() const { return link_ ? link_->framer.HighWater() : 0; }

size_t NetworkManager::QueuedCount() {
    SharedQueue& q = Queue();
    std::lock_guard guard(q.lock);
    return q.events.size();
}

}  // namespace Ashframe
