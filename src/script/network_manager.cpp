#include "script/network_manager.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/app_const.h"
#include "base/facade.h"
#include "base/noti_const.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/net/tcp_client.h"
#include "script/socket_command.h"
#include "script/util_call.h"

namespace Ashframe {

namespace {

// ---- pages: the bytes of reads ------------------------------------------------------------------
// The io thread reads straight into a page and queues each read's whole messages as one entry
// that refers to the page; the main thread cuts them again when it dispatches, then lets the page
// go. A message still unfinished when a page is full moves to the start of the next page, so
// every message lies whole in one page.

constexpr size_t kPageBytes = size_t{128} << 10;  // the largest unfinished message and a read
static_assert(kPageBytes >= 2 + 65535 + NetworkManager::kReceiveBufferSize);

struct Page {
    std::atomic<int> refs{0};
    uint8_t data[kPageBytes];
};

// Free pages, kept for reuse up to what the queue may hold at once: a steady stream takes no
// new memory. Any thread.
class PagePool {
public:
    Page* Take() {
        Page* p = nullptr;
        {
            std::lock_guard guard(lock_);
            if (!free_.empty()) {
                p = free_.back();
                free_.pop_back();
            }
        }
        if (!p) p = new Page;
        p->refs.store(1, std::memory_order_relaxed);
        return p;
    }
    void Release(Page* p) {
        if (p->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        {
            std::lock_guard guard(lock_);
            if (free_.size() < kKeep) {
                free_.push_back(p);
                return;
            }
        }
        delete p;
    }

private:
    static constexpr size_t kKeep = NetworkManager::kMaxQueuedBytes / kPageBytes + 4;
    std::mutex lock_;
    std::vector<Page*> free_;
};

PagePool& Pages() {
    static PagePool* pool = new PagePool;  // never destroyed: references may outlive static destructors
    return *pool;
}

// One reference to a page.
class PageRef {
public:
    PageRef() = default;
    static PageRef Fresh() {
        PageRef r;
        r.p_ = Pages().Take();
        return r;
    }
    PageRef Share() const {
        PageRef r;
        r.p_ = p_;
        if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
        return r;
    }
    PageRef(PageRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    PageRef& operator=(PageRef&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    PageRef(const PageRef&) = delete;
    PageRef& operator=(const PageRef&) = delete;
    ~PageRef() { Reset(); }
    void Reset() {
        if (p_) Pages().Release(std::exchange(p_, nullptr));
    }
    explicit operator bool() const { return p_ != nullptr; }
    uint8_t* data() const { return p_->data; }

private:
    Page* p_ = nullptr;
};

size_t Be16(const uint8_t* p) { return (size_t{p[0]} << 8) | p[1]; }

// ---- received buffers, reused -------------------------------------------------------------------
// The buffers handed to the scripts for received messages come from here. A buffer lives in one
// node with the block that counts its references; the node (the buffer's memory included) goes
// back to the pool when the last reference goes, normally when the script value holding it is
// collected. Taking is for the main thread; the last reference may go on any thread (others
// return through a lock).
class BufferPool {
public:
    std::shared_ptr<ByteBuffer> Take(std::span<const uint8_t> bytes) {
        if (owner_ == std::thread::id()) owner_ = std::this_thread::get_id();
        if (kept_.empty() && emptied_.empty()) Adopt();
        // A buffer whose memory is still there first; one that gave it back next.
        Node* n;
        if (!kept_.empty()) {
            n = kept_.back();
            kept_.pop_back();
            retained_ -= n->buffer.Capacity();
        } else if (!emptied_.empty()) {
            n = emptied_.back();
            emptied_.pop_back();
        } else {
            n = new Node;
        }
        try {
            n->buffer.Assign(bytes);
        } catch (...) {
            Return(n);
            throw;
        }
        return std::shared_ptr<ByteBuffer>(&n->buffer, [](ByteBuffer*) {}, NodeAlloc<ByteBuffer>{this, n});
    }

private:
    // Room for the reference-counting block of a shared_ptr with a stateless deleter.
    static constexpr size_t kBlock = 64;
    // Bytes of buffer memory kept in the pool; beyond it a returned buffer gives its bytes back.
    static constexpr size_t kRetainBytes = size_t{16} << 20;

    struct Node {
        ByteBuffer buffer;
        alignas(std::max_align_t) unsigned char block[kBlock];
    };

    // Places the reference-counting block in the node; freeing it (after the buffer's last
    // reference went) returns the node.
    template <class T>
    struct NodeAlloc {
        using value_type = T;
        BufferPool* pool;
        Node* node;
        NodeAlloc(BufferPool* p, Node* n) : pool(p), node(n) {}
        template <class U>
        NodeAlloc(const NodeAlloc<U>& o) : pool(o.pool), node(o.node) {}  // NOLINT: rebinding
        static constexpr bool kFits = sizeof(T) <= kBlock && alignof(T) <= alignof(std::max_align_t);
        T* allocate(size_t n) {
            if (n == 1 && kFits) return reinterpret_cast<T*>(node->block);
            return static_cast<T*>(::operator new(n * sizeof(T)));
        }
        void deallocate(T* p, size_t n) {
            if (n == 1 && kFits) pool->Return(node);
            else ::operator delete(p);
        }
        template <class U>
        bool operator==(const NodeAlloc<U>& o) const { return node == o.node; }
    };

    void Return(Node* n) {
        if (std::this_thread::get_id() != owner_) {
            std::lock_guard guard(foreignLock_);
            foreign_.push_back(n);
            hasForeign_ = true;
            return;
        }
        Keep(n);
    }
    void Keep(Node* n) {
        if (retained_ + n->buffer.Capacity() > kRetainBytes) {
            n->buffer.Close();  // gives its bytes back
            emptied_.push_back(n);
            return;
        }
        retained_ += n->buffer.Capacity();
        kept_.push_back(n);
    }
    // Takes over what other threads returned.
    void Adopt() {
        if (!hasForeign_.load(std::memory_order_acquire)) return;
        std::lock_guard guard(foreignLock_);
        for (Node* n : foreign_) Keep(n);
        foreign_.clear();
        hasForeign_ = false;
    }

    std::thread::id owner_;
    std::vector<Node*> kept_;     // with their memory
    std::vector<Node*> emptied_;  // without
    size_t retained_ = 0;
    std::mutex foreignLock_;
    std::vector<Node*> foreign_;
    std::atomic<bool> hasForeign_{false};
};

BufferPool& Buffers() {
    static BufferPool* pool = new BufferPool;  // never destroyed: script values may be collected later
    return *pool;
}

// ---- the shared queue ----------------------------------------------------------------------------

// One entry: the whole messages of one read (page[begin, end)), or one event (id, buffer).
// Serial 0 marks events added by AddEvent: they belong to no connection and are never dropped.
struct QueuedEvent {
    PageRef page;
    uint32_t begin = 0, end = 0;
    int32_t id = 0;
    std::shared_ptr<ByteBuffer> buffer;
    uint64_t serial = 0;
};

struct SharedQueue {
    std::mutex lock;
    std::vector<QueuedEvent> events;
    size_t messages = 0;  // in `events`
    size_t bytes = 0;     // payload bytes of `events`
    // Whether `events` holds anything, for a look without the lock: a frame with nothing to
    // dispatch does not contend with the io thread for it.
    std::atomic<bool> any{false};
};

SharedQueue& Queue() {
    static SharedQueue q;
    return q;
}

// Appends one entry of `messages` messages; true while the queue is within its bounds.
bool Push(QueuedEvent e, size_t messages, size_t bytes) {
    SharedQueue& q = Queue();
    std::lock_guard guard(q.lock);
    q.events.push_back(std::move(e));
    q.any.store(true, std::memory_order_release);
    q.messages += messages;
    q.bytes += bytes;
    return q.messages <= NetworkManager::kMaxQueuedMessages && q.bytes <= NetworkManager::kMaxQueuedBytes;
}

bool PushEvent(int32_t id, std::shared_ptr<ByteBuffer> buffer, uint64_t serial) {
    QueuedEvent e;
    e.id = id;
    e.buffer = std::move(buffer);
    e.serial = serial;
    return Push(std::move(e), 1, 0);
}

// The memory of the last batch, for the next (main thread).
std::vector<QueuedEvent>& SpareBatch() {
    static std::vector<QueuedEvent> spare;
    return spare;
}

bool HasRoom() {
    SharedQueue& q = Queue();
    std::lock_guard guard(q.lock);
    return q.messages < NetworkManager::kMaxQueuedMessages && q.bytes < NetworkManager::kMaxQueuedBytes;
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

// The messages of one queued read, handed to the scripts in one run: it stops early where the
// dispatch loop must take over, at a reconnect or once a view has started listening.
struct ReadRun final : SocketCommand::Received {
    const uint8_t*& at;
    const uint8_t* end;
    const QueuedEvent& e;
    const uint64_t& live;
    AppFacade& facade;
    uint64_t revision;
    SocketCommand* command;
    int32_t last = 0;
    bool stop = false;
    ReadRun(const uint8_t*& a, const uint8_t* en, const QueuedEvent& ev, const uint64_t& l, AppFacade& f, uint64_t r,
            SocketCommand* c)
        : at(a), end(en), e(ev), live(l), facade(f), revision(r), command(c) {}
    bool Next(int32_t& id, std::span<const uint8_t>& bytes) override {
        if (stop || at >= end || e.serial < live) return false;
        const size_t n = Be16(at);
        id = last = static_cast<int32_t>(Be16(at + 2));
        bytes = std::span<const uint8_t>(at + 2, n);
        at += 2 + n;
        return true;
    }
    std::shared_ptr<ByteBuffer> Buffer(std::span<const uint8_t> bytes) override {
        std::shared_ptr<ByteBuffer> b = Buffers().Take(bytes);
        b->Seek(2);
        return b;
    }
    void Taken(lua_State* L, int idx) override {
        if (facade.Revision() == revision) return;
        // The script registered something: a view for this very message, say.
        stop = true;
        try {
            facade.SendToViews(NotiConst::DISPATCH_MESSAGE, SocketMessage{last, command->SharedAt(L, idx)});
        } catch (const std::exception& ex) {
            ash::Log::Error(std::string("DispatchMessage failed: ") + ex.what());
        }
    }
};

}  // namespace

// One connection: its TCP client and the page its reads go into. The handlers run on the
// client's io thread and touch nothing but the page and the shared queue.
struct NetworkManager::Link {
    explicit Link(uint64_t s) : serial(s) {}

    uint64_t serial;
    // io thread: the page being read into, its bytes so far and the start of the first message
    // not yet whole.
    PageRef page;
    size_t fill = 0;
    size_t scan = 0;
    std::atomic<size_t> highWater{0};
    // Set on the io thread when reading stopped because the queue was full; the main thread
    // resumes it once it has handed the queue over.
    std::atomic<bool> paused{false};
    // Declared last: destroyed (closed and joined) before the page it reads into.
    std::unique_ptr<ash::TcpClient> tcp;

    std::span<uint8_t> ReadBuffer() {
        if (!page || kPageBytes - fill < kReceiveBufferSize) {
            // The unfinished message moves to the start of a fresh page.
            PageRef next = PageRef::Fresh();
            const size_t tail = fill - scan;
            if (tail) std::memcpy(next.data(), page.data() + scan, tail);
            page = std::move(next);
            fill = tail;
            scan = 0;
        }
        return {page.data() + fill, kReceiveBufferSize};
    }

    bool OnReceived(std::span<const uint8_t> bytes) {
        if (bytes.data() != page.data() + fill) throw std::logic_error("a read landed outside its page");
        fill += bytes.size();
        const size_t first = scan;
        size_t messages = 0;
        bool badLength = false;
        while (fill - scan >= 2) {
            const size_t len = Be16(page.data() + scan);
            if (len < 2) {
                badLength = true;
                break;
            }
            if (fill - scan - 2 < len) break;
            scan += 2 + len;
            ++messages;
        }
        if (fill - scan > highWater.load(std::memory_order_relaxed)) highWater = fill - scan;
        bool roomLeft = true;
        if (messages > 0) {
            QueuedEvent e;
            e.page = page.Share();
            e.begin = static_cast<uint32_t>(first);
            e.end = static_cast<uint32_t>(scan);
            e.serial = serial;
            roomLeft = Push(std::move(e), messages, scan - first - 2 * messages);
        }
        if (badLength) {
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
        PushEvent(int32_t(Protocal::Exception), IdBuffer(Protocal::Exception), serial);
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
        q.any = false;
        q.messages = 0;
        q.bytes = 0;
    }
    ash::Log::Debug("~NetworkManager was destroy");
}

void NetworkManager::OnInit() { CallMethod("Start"); }

void NetworkManager::Unload() { CallMethod("Unload"); }

Util::ScriptResults NetworkManager::CallMethod(const std::string& func, const std::vector<ash::bind::DynamicArg>& args) {
    return Util::CallMethodArgs("Network", func, args);
}

void NetworkManager::AddEvent(int32_t id, std::shared_ptr<ByteBuffer> buffer) { PushEvent(id, std::move(buffer), 0); }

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
    h.connected = [l] { PushEvent(int32_t(Protocal::Connect), std::make_shared<ByteBuffer>(std::vector<uint8_t>{}), l->serial); };
    h.connectFailed = [l, host, port](const std::string& why) {
        ash::Log::Error("connect to " + host + ":" + std::to_string(port) + " failed: " + why);
        PushEvent(int32_t(Protocal::Exception), IdBuffer(Protocal::Exception), l->serial);
    };
    h.readBuffer = [l] { return l->ReadBuffer(); };
    h.received = [l](std::span<const uint8_t> bytes) { return l->OnReceived(bytes); };
    h.peerClosed = [l] {
        ash::Log::Debug("this is disconnect .....");
        PushEvent(int32_t(Protocal::Disconnect), IdBuffer(Protocal::Disconnect), l->serial);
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
    // The batch's vector keeps its memory from frame to frame (a nested dispatch takes a new one).
    SharedQueue& q = Queue();
    if (!q.any.load(std::memory_order_acquire)) {
        ResumeIfRoom();
        return;
    }
    std::vector<QueuedEvent> batch;
    batch.swap(SpareBatch());
    {
        std::lock_guard guard(q.lock);
        batch.swap(q.events);
        q.any.store(false, std::memory_order_relaxed);
        q.messages = 0;
        q.bytes = 0;
    }
    AppFacade& facade = AppFacade::Instance();
    // Every event goes through "DispatchMessage". Where that is the socket command and no view
    // listens, one instance of it takes the whole batch (and the next ones, while nothing about
    // the facade changes); once anything changes (a script may register a view or another
    // command meanwhile), the rest go one by one.
    std::lock_guard send(facade.SendLock());
    if (commandRevision_ != facade.Revision()) {
        command_.reset();
        commandRevision_ = facade.Revision();
        if (!facade.HasViews(NotiConst::DISPATCH_MESSAGE)) {
            command_ = facade.NewCommand(NotiConst::DISPATCH_MESSAGE);
            if (!dynamic_cast<SocketCommand*>(command_.get())) command_.reset();
        }
    }
    const uint64_t revision = commandRevision_;
    SocketCommand* direct = static_cast<SocketCommand*>(command_.get());
    bool runs = true;  // received messages go through DeliverRun
    auto deliver = [&](int32_t id, std::shared_ptr<ByteBuffer> buffer, bool fresh) {
        try {
            if (direct && facade.Revision() == revision && direct->Deliver(id, buffer, fresh)) {
                // The script may have registered a view for this very message.
                if (facade.Revision() != revision) facade.SendToViews(NotiConst::DISPATCH_MESSAGE, SocketMessage{id, buffer});
                return;
            }
            direct = nullptr;
            facade.SendMessageCommand(NotiConst::DISPATCH_MESSAGE, SocketMessage{id, std::move(buffer)});
        } catch (const std::exception& ex) {
            ash::Log::Error(std::string("DispatchMessage failed: ") + ex.what());
        }
    };
    for (QueuedEvent& e : batch) {
        // Checked per event: a script may reconnect while this batch is being handed over.
        if (!e.page) {
            if (e.serial == 0 || e.serial >= firstLiveSerial_) deliver(e.id, std::move(e.buffer), false);
            continue;
        }
        const uint8_t* at = e.page.data() + e.begin;
        const uint8_t* end = e.page.data() + e.end;
        while (at < end && e.serial >= firstLiveSerial_) {
            if (direct && runs && facade.Revision() == revision) {
                // The common case: the messages of this read go to the scripts in one run.
                ReadRun run(at, end, e, firstLiveSerial_, facade, revision, direct);
                const uint8_t* from = at;
                const SocketCommand::Outcome o = direct->DeliverRun(run);
                if (o == SocketCommand::Outcome::Delivered && at != from) continue;
                if (o == SocketCommand::Outcome::HostGone) direct = nullptr;
                runs = false;  // the rest one by one (also after a run that failed to start)
            }
            const size_t len = Be16(at);
            const auto id = static_cast<int32_t>(Be16(at + 2));
            std::shared_ptr<ByteBuffer> buffer;
            try {
                buffer = Buffers().Take(std::span<const uint8_t>(at + 2, len));
                buffer->Seek(2);
            } catch (const std::exception& ex) {
                ash::Log::Error(std::string("DispatchMessage failed: ") + ex.what());
                at += 2 + len;
                continue;
            }
            deliver(id, std::move(buffer), true);
            at += 2 + len;
        }
    }
    if (command_) static_cast<SocketCommand*>(command_.get())->EndRun();
    batch.clear();
    if (SpareBatch().capacity() < batch.capacity()) SpareBatch().swap(batch);
    ResumeIfRoom();
}

void NetworkManager::ResumeIfRoom() {
    // A link that stopped reading for room goes on once there is room again (reads may have
    // filled the queue anew while this batch was being handed over).
    if (link_ && link_->paused.load() && HasRoom()) {
        link_->paused = false;
        link_->tcp->ResumeReading();
    }
}

bool NetworkManager::IsConnected() const { return link_ && link_->tcp->IsConnected(); }

size_t NetworkManager::ReceiveHighWater() const { return link_ ? link_->highWater.load() : 0; }

size_t NetworkManager::QueuedCount() {
    SharedQueue& q = Queue();
    std::lock_guard guard(q.lock);
    return q.messages;
}

}  // namespace Ashframe
