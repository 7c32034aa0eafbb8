// The socket link against real TCP servers on loopback, seen from the scripts: a Lua
// Network.OnSocket records what it receives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/step_until.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "base/noti_const.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/net/tcp_framer.h"
#include "script/bind/bind.h"
#include "script/lua_manager.h"
#include "script/net/loopback_server.h"
#include "script/network_manager.h"
#include "script/socket_command.h"

namespace {

using namespace Ashframe;
using ash::testing::Bytes;
using ash::testing::Concat;
using ash::testing::Frame;
using ash::testing::LoopbackServer;
using ash::testing::Peer;
using namespace std::chrono_literals;

// Records every event as "id" or "id:payload-hex" in `got`; `seen` counts them.
constexpr const char* kRecorder = R"(
got, seen = {}, 0
local function hex(s)
    return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end))
end
Network = {}
function Network.OnSocket(id, buf)
    seen = seen + 1
    local payload = buf:ReadBuffer()
    if payload == '' then got[#got + 1] = tostring(id) else got[#got + 1] = id .. ':' .. hex(payload) end
end
)";

// Each test drives a real NetworkManager against a TCP server in the same process. Received events
// wait in a queue until the world steps, which hands them to the Lua function Network.OnSocket. A
// test therefore decides when scripts run: it can let events pile up with WaitQueued, step once to
// dispatch a batch, or use StepUntilSeen to step until enough have arrived.
class NetworkManagerTest : public ::testing::Test {
protected:
    // The order matters: the facade is emptied first, the command for DISPATCH_MESSAGE is
    // registered before a manager can produce events, and the recorder runs last because it needs
    // the Lua state.
    void SetUp() override {
        AppFacade::Reset();
        // Setting NET_DEBUG in the environment keeps the log on stderr.
        if (!getenv("NET_DEBUG")) ash::Log::SetStderrEnabled(false);
        ash::SceneObject::Create("GameManager");
        AppFacade& f = AppFacade::Instance();
        f.RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
        lua = f.AddManager<LuaManager>(ManagerName::Lua);
        net = f.AddManager<NetworkManager>(ManagerName::Network);
        // A fatal failure here makes gtest skip the test body, so the tests use `lua` and `net`
        // without checking them.
        ASSERT_TRUE(lua && lua->state() && net);
        ash::bind::Push(lua->state(), net);
        lua_setglobal(lua->state(), "net");
        Lua(kRecorder);
    }
    // Stderr logging and the facade are process-wide, so both are put back before the next test.
    void TearDown() override {
        ash::Log::SetStderrEnabled(true);
        AppFacade::Reset();
    }

    void Lua(const std::string& code) { lua->DoString(code, "=test"); }
    // The text is prefixed with "return ", so it has to be an expression, not a statement. The
    // first result is the one converted; further results are ignored.
    template <class T>
    T Get(const std::string& expr) {
        return lua->DoString("return " + expr, "=test").at(0).As<T>();
    }
    std::vector<std::string> Got() { return Get<std::vector<std::string>>("got"); }

    /// Steps frames until `done` holds; false after 10 s of wall time (a hang, not a measure).
    bool StepUntil(const std::function<bool()>& done) { return ashtest::StepUntil(world, done, 10s); }
    // The comparison is >=, so surplus events also end the wait. Tests that need an exact number
    // call Settle afterwards and compare `seen` or the whole list.
    bool StepUntilSeen(int n) {
        return StepUntil([&] { return Get<int>("seen") >= n; });
    }
    /// Waits, without dispatching, until `n` events are queued.
    static bool WaitQueued(size_t n) {
        // This works without stepping because the queue is filled while the test thread sleeps. A
        // deadline turns a missing event into a false result instead of a hang.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (NetworkManager::QueuedCount() < n)
            if (std::chrono::steady_clock::now() > deadline) return false;
            else std::this_thread::sleep_for(1ms);
        return true;
    }
    /// Steps a few frames so that anything wrongly queued would show.
    void Settle() {
        // The sleep gives bytes on the loopback link time to reach the queue; stepping at once
        // could miss a stray event that is still on its way.
        std::this_thread::sleep_for(30ms);
        for (int i = 0; i < 3; ++i) world.Step();
    }
    /// Connects to `server` and returns the accepted peer once the scripts saw 10001.
    std::unique_ptr<Peer> Connect(LoopbackServer& server) {
        // Counting from the current value lets a test connect more than once, or after other
        // events were recorded.
        int before = Get<int>("seen");
        net->SendConnect("127.0.0.1", server.port());
        auto peer = server.Accept();
        // ASSERT_TRUE returns from the function without a value, which does not compile in one
        // that returns a pointer, so the checks are non-fatal EXPECTs.
        EXPECT_TRUE(peer);
        EXPECT_TRUE(StepUntilSeen(before + 1));
        auto got = Got();
        // This needs a handler that appends '10001' to `got`. Tests whose handler records
        // elsewhere install it after Connect or make the connection by hand.
        EXPECT_TRUE(!got.empty() && got.back() == "10001");
        return peer;
    }

    // Collects log output, so tests can check for messages that reach no script.
    ash::LogCapture logs;
    ash::World world;
    // Neither pointer owns its manager. Both are dead after AppFacade::Reset, and `net` also after
    // a test destroys it.
    LuaManager* lua = nullptr;
    NetworkManager* net = nullptr;
};

// A frame is a two-byte big-endian length, a two-byte big-endian id and the payload. The length
// counts the id but not itself, which is why an empty payload has length 2.
TEST_F(NetworkManagerTest, MessagesReachOnSocketWithIdAndPayloadInOrder) {
    LoopbackServer server;
    auto peer = Connect(server);
    EXPECT_TRUE(net->IsConnected());

    // Two in one write, an empty payload (L = 2), the largest id, and a split message whose
    // second half comes after frames have passed.
    const Bytes split = Frame(0x0102, {0xAA, 0xBB, 0xCC});
    peer->Send(Concat({Frame(7, {1, 0, 0, 0}), Frame(8), Frame(0xFFFF, {0x10})}));
    // The whole message is 00 05 01 02 AA BB CC. Cutting after five bytes delivers the length, the
    // id and AA, so the receiver knows the id but must still wait for two payload bytes.
    peer->Send(Bytes(split.begin(), split.begin() + 5));
    // Four events: the connect event and the three complete messages.
    ASSERT_TRUE(StepUntilSeen(4));
    Settle();
    EXPECT_EQ(Get<int>("seen"), 4) << "the split message waits for its end";
    peer->Send(Bytes(split.begin() + 5, split.end()));
    ASSERT_TRUE(StepUntilSeen(5));
    // Id 0x0102 reads as 258. The message after the cut appears once, with its payload joined from
    // both writes.
    EXPECT_EQ(Got(), (std::vector<std::string>{"10001", "7:01000000", "8", "65535:10", "258:aabbcc"}));

    // The buffer is positioned after the id: payloads decode directly.
    Lua(R"(function Network.OnSocket(id, buf) seen = seen + 1; lastInt = buf:ReadInt() end)");
    peer->Send(Frame(9, {0x2A, 0, 0, 0}));
    ASSERT_TRUE(StepUntilSeen(6));
    // The bytes 2A 00 00 00 are a little-endian 42, while the id in front of them is big-endian.
    EXPECT_EQ(Get<int>("lastInt"), 42);
}

// SendMessage adds no header, so the script writes the length and id itself. In the Lua string
// '\39\17' is 0x27 0x11, which is 10001, and the length 6 covers the id plus the four bytes of the
// int.
TEST_F(NetworkManagerTest, SendMessageWritesTheBytesUnchangedAndClosesTheBuffer) {
    LoopbackServer server;
    auto peer = Connect(server);
    // The global `sent` keeps the buffer reachable, so its state can be examined after SendMessage
    // has taken it.
    Lua(R"(
        local b = ByteBuffer.New()
        b:WriteBuffer('\0\6\39\17')   -- length 6, id 10001
        b:WriteInt(7)
        sent = b
        net:SendMessage(b)
    )");
    EXPECT_EQ(peer->Receive(8), (Bytes{0, 6, 0x27, 0x11, 7, 0, 0, 0}));
    // ToBytes on a closed buffer raises an error, which pcall turns into a first result of false.
    EXPECT_NE(lua->DoString("return pcall(function() return sent:ToBytes() end)", "=t").at(0).As<bool>(), true)
        << "the buffer is closed after sending";

    net->Close();
    EXPECT_TRUE(peer->SeesClose());
    // Sending without a link does not raise in the script; it leaves a log line.
    Lua("local b = ByteBuffer.New(); b:WriteInt(1); net:SendMessage(b)");
    EXPECT_TRUE(logs.Contains("client.connected----->>false"));
    // Waiting here is what gives the last check its force: a late disconnect event would have time
    // to show up in `got`.
    Settle();
    EXPECT_EQ(Got(), (std::vector<std::string>{"10001"})) << "our own Close raises no event";
}

// Link events have no payload from the server. Their buffer holds the event id once more as a
// little-endian short, so ReadShort must return the same number as `id`.
TEST_F(NetworkManagerTest, LinkEventsCarryTheirIdAsLittleEndianShort) {
    struct Case {
        const char* name;
        std::function<void(Peer&)> serverDoes;
        int32_t id;
    };
    // Only an orderly close gives 10003. A frame length of 1, which cannot even cover the id, and
    // a reset both give 10002.
    const Case cases[] = {
        {"server closes", [](Peer& p) { p.Close(); }, 10003},
        {"length below 2", [](Peer& p) { p.Send(Bytes{0, 1, 0x55}); }, 10002},
        {"connection reset", [](Peer& p) { p.Reset(); }, 10002},
    };
    // The connect event is stored as a bare '10001' because Connect looks for exactly that text;
    // other events become "id/short", for example "10003/10003".
    Lua(R"(function Network.OnSocket(id, buf)
        seen = seen + 1
        got[#got + 1] = id == 10001 and '10001' or (id .. '/' .. buf:ReadShort()) end)");
    for (const Case& c : cases) {
        LoopbackServer server;
        auto peer = Connect(server);
        // `got` and `seen` carry over from case to case, so each case counts from here and looks
        // at the last entry.
        int before = Get<int>("seen");
        c.serverDoes(*peer);
        ASSERT_TRUE(StepUntilSeen(before + 1)) << c.name;
        Settle();
        EXPECT_EQ(Get<int>("seen"), before + 1) << c.name;
        EXPECT_EQ(Got().back(), std::to_string(c.id) + "/" + std::to_string(c.id)) << c.name;
        // Our own Close raises no event, so the next case starts without a leftover from this
        // link.
        net->Close();
    }
}

// The stream has no marker from which to find the next frame, so after a bad length the bytes
// behind it cannot be cut any more. Messages in front of it still count.
TEST_F(NetworkManagerTest, ALengthBelowTwoStopsReadingAfterTheMessagesBeforeIt) {
    for (Bytes bad : {Bytes{0, 0}, Bytes{0, 1, 0x42}}) {
        LoopbackServer server;
        auto peer = Connect(server);
        // Drops the connect event, and the entries of the previous pass, so the expected list
        // holds just this pass.
        Lua("got, seen = {}, 0");
        // One write puts a good frame, the bad length and another good frame together. Id 2 must
        // not arrive although its own bytes are well formed.
        peer->Send(Concat({Frame(1, {0x11}), bad, Frame(2, {0x22})}));
        ASSERT_TRUE(StepUntilSeen(2));
        // A frame sent later must stay unread as well, even though the link is still open.
        peer->Send(Frame(3));
        Settle();
        EXPECT_EQ(Got(), (std::vector<std::string>{"1:11", "10002:1227"}));
        EXPECT_TRUE(logs.Contains("this is onread exception ....."));
        EXPECT_TRUE(net->IsConnected()) << "the scripts decide whether to close";
        net->Close();
    }
}

TEST_F(NetworkManagerTest, AConnectThatFailsIsReportedAs10002) {
    // SendConnect itself returns normally; the refusal comes back later as an event, through the
    // same queue as messages.
    net->SendConnect("127.0.0.1", ash::testing::ClosedPort());
    ASSERT_TRUE(StepUntilSeen(1));
    // "1227" is the event id again: 10002 is 0x2712, stored low byte first.
    EXPECT_EQ(Got(), (std::vector<std::string>{"10002:1227"}));
    EXPECT_FALSE(net->IsConnected());
}

TEST_F(NetworkManagerTest, AConnectThatCannotStartIsLoggedWithoutEvent) {
    // Port numbers have 16 bits, so these two lie just outside 0 to 65535.
    for (int32_t port : {-1, 65536}) {
        // Clearing first makes each pass find its own log line instead of the one from the
        // previous port.
        logs.Clear();
        net->SendConnect("127.0.0.1", port);
        Settle();
        EXPECT_TRUE(logs.Contains("cannot start")) << port;
    }
    net->SendConnect("", 80);
    Settle();
    // The count covers all the calls above: none of them may reach a script.
    EXPECT_EQ(Get<int>("seen"), 0);
}

TEST_F(NetworkManagerTest, AScriptErrorIsLoggedWithTracebackAndTheNextMessageStillArrives) {
    LoopbackServer server;
    auto peer = Connect(server);
    // The wrapper keeps the recorder in a local and calls it after its own check. Message 66 fails
    // before the recorder runs, so it is in neither `got` nor `seen`.
    Lua(R"(
        local record = Network.OnSocket
        function Network.OnSocket(id, buf)
            if id == 66 then error('boom in handler') end
            record(id, buf)
        end)");
    peer->Send(Concat({Frame(66, {1}), Frame(67, {2})}));
    // Two events are counted: the connect event and message 67, which comes from the same write as
    // the failing one.
    ASSERT_TRUE(StepUntilSeen(2));
    EXPECT_EQ(Got(), (std::vector<std::string>{"10001", "67:02"}));
    EXPECT_TRUE(logs.Contains("script error in Network.OnSocket"));
    EXPECT_TRUE(logs.Contains("boom in handler"));
    EXPECT_TRUE(logs.Contains("stack traceback"));
    EXPECT_FALSE(logs.Contains("xpcall")) << "the traceback ends at Network.OnSocket";
}

TEST_F(NetworkManagerTest, ReconnectingClosesTheOldLinkAndDropsItsEvents) {
    LoopbackServer a, b;
    auto peerA = Connect(a);
    // A's messages are queued, not yet dispatched, when the scripts connect elsewhere.
    peerA->Send(Concat({Frame(1), Frame(2)}));
    // WaitQueued does not step, so both messages are still undispatched when the link is replaced.
    ASSERT_TRUE(WaitQueued(2));
    net->SendConnect("127.0.0.1", b.port());
    EXPECT_TRUE(peerA->SeesClose()) << "the old connection is closed first";
    auto peerB = b.Accept();
    ASSERT_TRUE(peerB);
    // The second event has to be the connect event of B. Were A's messages still delivered, they
    // would raise `seen` to this number first and appear in the list below.
    ASSERT_TRUE(StepUntilSeen(2));
    peerB->Send(Frame(3));
    ASSERT_TRUE(StepUntilSeen(3));
    Settle();
    EXPECT_EQ(Got(), (std::vector<std::string>{"10001", "10001", "3"}));
}

TEST_F(NetworkManagerTest, ReconnectingFromInsideOnSocketDropsTheRestOfTheBatch) {
    LoopbackServer a, b;
    auto peerA = Connect(a);
    // The port is spliced into the Lua source: the first raw string stops after the comma and the
    // second begins with the closing parenthesis of the call. Recording comes before SendConnect,
    // so message 1 is in the list even though it ends its own link.
    Lua(R"(
        local record = Network.OnSocket
        function Network.OnSocket(id, buf)
            record(id, buf)
            if id == 1 then net:SendConnect('127.0.0.1', )" + std::to_string(b.port()) + R"() end
        end)");
    peerA->Send(Concat({Frame(1), Frame(2), Frame(3)}));
    // All three are in one batch; the handler of the first replaces the link.
    ASSERT_TRUE(WaitQueued(3));
    // A single step dispatches the batch. After the first handler has replaced the link, messages
    // 2 and 3 must be dropped although they were already queued.
    world.Step();
    auto peerB = b.Accept();
    ASSERT_TRUE(peerB);
    // Three events: the first connect, message 1 and the connect to B.
    ASSERT_TRUE(StepUntilSeen(3));
    Settle();
    EXPECT_EQ(Got(), (std::vector<std::string>{"10001", "1", "10001"}));
}

TEST_F(NetworkManagerTest, RandomBytesAreCutExactlyAsTheFramerCutsThem) {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 rng(99);
    // One megabyte of noise makes around thirty messages, since a random 16-bit length averages
    // about 32 KB.
    Bytes noise(1 << 20);
    for (auto& x : noise) x = uint8_t(rng());
    // The expected ids, from cutting the same bytes offline.
    std::vector<std::string> expected = {"10001"};
    // The argument 2 is the smallest length accepted, the size of the id. The framer hands over
    // each message with its id still in front, as the two bytes put together below show.
    ash::TcpFramer offline(2);
    bool broken = offline.Feed(noise, [&](std::span<const uint8_t> m) {
        expected.push_back(std::to_string((m[0] << 8) | m[1]));
    }) == ash::TcpFramer::Status::BadLength;
    // If every length was valid, the peer's close ends the list with 10003, and an unfinished last
    // message is dropped without an event. A bad length ends it with 10002 instead.
    expected.push_back(broken ? "10002" : "10003");

    Lua(R"(function Network.OnSocket(id, buf) seen = seen + 1; got[#got + 1] = tostring(id) end)");
    LoopbackServer server;
    auto peer = Connect(server);
    peer->Send(noise);
    // Closing after the send puts the end of the stream behind the data, so the messages come
    // before the link event.
    peer->Close();
    ASSERT_TRUE(StepUntilSeen(int(expected.size())));
    Settle();
    EXPECT_EQ(Got(), expected);
}

TEST_F(NetworkManagerTest, AHundredMegabyteFloodArrivesOnceInOrderWithinTheAccumulatorBound) {
    // Each message starts with its sequence number, so a lost, repeated or swapped one makes `bad`
    // grow. ReadInt has taken four payload bytes and the header has four more, hence the 8 added
    // to what remains.
    Lua(R"(
        nextSeq, bad, bytes = 0, 0, 0
        function Network.OnSocket(id, buf)
            seen = seen + 1
            if id == 500 then
                local seq = buf:ReadInt()
                if seq ~= nextSeq then bad = bad + 1 end
                nextSeq = seq + 1
                bytes = bytes + #buf:ReadBuffer() + 8
            else
                got[#got + 1] = tostring(id)
            end
        end)");
    LoopbackServer server;
    auto peer = Connect(server);
    // Sizes from tiny to the largest frame, so messages straddle reads in every way.
    std::mt19937 rng(7);
    std::vector<Bytes> frames;
    size_t total = 0;
    int count = 0;
    while (total < 100u * 1024 * 1024) {
        // 65533 is the largest payload: the length field ends at 65535 and two of those are the
        // id. The lower limit of 4 leaves room for the sequence number.
        size_t payload = (count % 5 == 0) ? 65533 : std::uniform_int_distribution<size_t>(4, 20000)(rng);
        Bytes p(payload, uint8_t(count));
        // The sequence number goes in low byte first, as ReadInt expects; the remaining bytes keep
        // the fill value.
        p[0] = uint8_t(count), p[1] = uint8_t(count >> 8), p[2] = uint8_t(count >> 16), p[3] = uint8_t(count >> 24);
        frames.push_back(Frame(500, p));
        total += frames.back().size();
        ++count;
    }
    // Sending needs its own thread, because the test thread has to keep stepping for the receiver
    // to take more data.
    std::thread sender([&] {
        Bytes chunk;
        for (const Bytes& f : frames) {
            chunk.insert(chunk.end(), f.begin(), f.end());
            // Frames are gathered into writes of a little over 200,000 bytes; the rest goes out
            // after the loop.
            if (chunk.size() > 200000) {
                peer->Send(chunk);
                chunk.clear();
            }
        }
        peer->Send(chunk);
    });
    size_t highWater = 0;
    bool done = StepUntil([&] {
        highWater = std::max(highWater, net->ReceiveHighWater());
        // The extra one is the connect event.
        return Get<int>("seen") >= count + 1;
    });
    // Joining comes before the ASSERT: a failed ASSERT returns at once, and destroying a thread
    // that is still joinable ends the process.
    sender.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(Get<int>("bad"), 0);
    EXPECT_EQ(Get<int>("nextSeq"), count);
    // Equality means that no byte of any frame was lost or counted twice.
    EXPECT_EQ(Get<double>("bytes"), double(total));
    // The limit is 98,303 bytes against more than 100 MB sent, so the accumulator may not grow
    // with the backlog.
    EXPECT_LE(highWater, 65535u + 32768u);
}

TEST_F(NetworkManagerTest, AFloodOfSmallFramesIsHeldBackByTcpUntilDispatched) {
    // Connect still works with this handler because ids other than 501 go to `got`.
    Lua(R"(
        nextSeq, bad = 0, 0
        function Network.OnSocket(id, buf)
            seen = seen + 1
            if id == 501 then
                if buf:ReadInt() ~= nextSeq then bad = bad + 1 end
                nextSeq = nextSeq + 1
            else
                got[#got + 1] = tostring(id)
            end
        end)");
    LoopbackServer server;
    auto peer = Connect(server);
    // 200,000 frames of 8 bytes, far more than the queue may hold.
    const int count = 200000;
    Bytes all;
    for (int i = 0; i < count; ++i) {
        // Two bytes of length, two of id and a four-byte counter make the 8 bytes per frame that
        // the queue bound divides by.
        Bytes f = Frame(501, {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)});
        all.insert(all.end(), f.begin(), f.end());
    }
    // On the test thread this send could block for good: the receiver stops reading when its queue
    // is full, and nobody would be stepping to empty it.
    std::thread sender([&] { peer->Send(all); });
    // No dispatch for a while: the queue fills to its bound (plus one read) and stays there.
    const size_t bound = NetworkManager::kMaxQueuedMessages + NetworkManager::kReceiveBufferSize / 8;
    size_t most = 0;
    // Sampling for a full second without a step shows both that the queue fills up and that it
    // then stops growing.
    for (auto until = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < until;) {
        most = std::max(most, NetworkManager::QueuedCount());
        std::this_thread::sleep_for(1ms);
    }
    // Without this lower check the test would also pass if too little data had arrived to reach
    // the bound.
    EXPECT_GE(most, NetworkManager::kMaxQueuedMessages);
    EXPECT_LE(most, bound);
    // Dispatching lets the rest in: every frame once, in order.
    const int before = Get<int>("seen");
    bool done = StepUntil([&] {
        // The bound has to hold while dispatching makes room and reading resumes, so sampling goes
        // on.
        most = std::max(most, NetworkManager::QueuedCount());
        return Get<int>("seen") >= before + count;
    });
    sender.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(Get<int>("bad"), 0);
    EXPECT_EQ(Get<int>("nextSeq"), count);
    EXPECT_LE(most, bound);
}

TEST_F(NetworkManagerTest, AddEventQueuesForTheNextDispatch) {
    Lua(R"(
        local b = ByteBuffer.New(string.char(1, 2))
        NetworkManager.AddEvent(4242, b)
    )");
    // AddEvent by itself runs no handler; the event waits for the step below.
    EXPECT_EQ(Get<int>("seen"), 0);
    world.Step();
    EXPECT_EQ(Got(), (std::vector<std::string>{"4242:0102"}));
    // An event a handler adds waits for the next frame instead of looping in this one.
    Lua(R"(function Network.OnSocket(id) seen = seen + 1; NetworkManager.AddEvent(id, ByteBuffer.New()) end)");
    // The native call is static and no link is open, so events can be queued without a connection.
    NetworkManager::AddEvent(1, std::make_shared<ByteBuffer>());
    world.Step();
    // One event came from the first part and one from this step. The event the handler just added
    // is still waiting; handled in the same frame, it would add another and the step would never
    // end.
    EXPECT_EQ(Get<int>("seen"), 2);
    world.Step();
    EXPECT_EQ(Get<int>("seen"), 3);
}

// Received buffers come from a pool and their bytes from reused pages: a buffer the scripts keep
// must not change while later messages (and collections) reuse the memory of the ones let go.
TEST_F(NetworkManagerTest, BuffersTheScriptsKeepStayIntactWhileLaterMessagesReuseMemory) {
    // Every seventh buffer is kept together with its sequence number, and a full collection every
    // 500 messages releases the others. CheckKept later works out from the number alone what the
    // bytes must be. ReadBuffer continues after the int the handler already took, so it returns
    // seq % 300 bytes.
    Lua(R"(
        kept, bad = {}, 0
        function Network.OnSocket(id, buf)
            seen = seen + 1
            if id ~= 600 then got[#got + 1] = tostring(id); return end
            local seq = buf:ReadInt()
            if seq % 7 == 0 then kept[#kept + 1] = {seq, buf} end
            if seq % 500 == 0 then collectgarbage() end
        end
        function CheckKept()
            for _, k in ipairs(kept) do
                local seq, buf = k[1], k[2]
                local rest = buf:ReadBuffer()
                if rest ~= string.rep(string.char(seq % 251), #rest) or #rest ~= seq % 300 then bad = bad + 1 end
            end
            return #kept
        end)");
    LoopbackServer server;
    auto peer = Connect(server);
    const int count = 20000;
    std::thread sender([&] {
        Bytes chunk;
        for (int i = 0; i < count; ++i) {
            // Length and fill value repeat with periods 300 and 251, which share no factor. The
            // pair therefore recurs after 75,300 messages, so among these 20,000 no two have the
            // same length and fill, and memory reused too early shows up.
            Bytes p(4 + size_t(i % 300), uint8_t(i % 251));
            p[0] = uint8_t(i), p[1] = uint8_t(i >> 8), p[2] = uint8_t(i >> 16), p[3] = uint8_t(i >> 24);
            Bytes f = Frame(600, p);
            chunk.insert(chunk.end(), f.begin(), f.end());
            if (chunk.size() > 50000) {
                peer->Send(chunk);
                chunk.clear();
            }
        }
        peer->Send(chunk);
    });
    const bool done = StepUntilSeen(count + 1);
    sender.join();
    ASSERT_TRUE(done);
    // Multiples of 7 from 0 to 19,999 number 2,858, which is (20000 + 6) / 7 in integers.
    // CheckKept also raises `bad`, so it has to run before the next line reads it.
    EXPECT_EQ(Get<int>("CheckKept()"), (count + 6) / 7);
    EXPECT_EQ(Get<int>("bad"), 0);
}

// Small messages live in script memory, large ones in pooled buffers: both kinds, mixed in one
// read, stay intact when kept while later reads reuse the memory of those let go.
TEST_F(NetworkManagerTest, KeptBuffersOfBothSizesReadRightAfterLaterMessages) {
    LoopbackServer server;
    auto peer = Connect(server);
    // Installed after Connect because this handler records nothing in `got`. Collecting on every
    // message frees the unkept buffers as early as possible, so their memory is available to the
    // next ones.
    Lua(R"(
        kept = {}
        function Network.OnSocket(id, buf)
            seen = seen + 1
            if id == 1 then kept[#kept + 1] = buf end
            collectgarbage()
        end
        function Kept()
            local out = {}
            for i, b in ipairs(kept) do
                local s = b:ReadBuffer()
                out[i] = #s .. ':' .. s:byte(1) .. ':' .. s:byte(#s)
            end
            return out
        end)");
    const size_t sizes[] = {10, 2000, 1020, 1030, 5000, 3};
    // All sizes go into one block, so both kinds of buffer come from the same send. Each payload
    // is filled with its position plus one, which tells the messages apart.
    auto frames = [&](uint16_t id) {
        Bytes all;
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const Bytes f = Frame(id, Bytes(sizes[i], uint8_t(i + 1)));
            all.insert(all.end(), f.begin(), f.end());
        }
        return all;
    };
    peer->Send(frames(1));
    ASSERT_TRUE(StepUntilSeen(1 + 6));
    for (int round = 0; round < 20; ++round) peer->Send(frames(2));
    // The connect event, six kept messages and 20 rounds of six make 127. The kept buffers are
    // first read after that.
    ASSERT_TRUE(StepUntilSeen(1 + 6 + 120));
    EXPECT_EQ(Get<std::vector<std::string>>("Kept()"),
              (std::vector<std::string>{"10:1:1", "2000:2:2", "1020:3:3", "1030:4:4", "5000:5:5", "3:6:6"}));
}

// A received buffer the scripts pass on to native code that keeps it (AddEvent here, SendMessage
// too) is the same buffer afterwards on both sides: same position, same bytes, closed together.
TEST_F(NetworkManagerTest, AReceivedBufferPassedToNativeCodeStaysOneBuffer) {
    LoopbackServer server;
    auto peer = Connect(server);
    // Message 70 reads one byte and queues the same buffer as event 71, so 71 must continue with
    // the second byte. Message 72 sends its buffer back and then tries to read it, which fails
    // because sending closed it.
    Lua(R"(
        passed, reads = {}, {}
        function Network.OnSocket(id, buf)
            seen = seen + 1
            if id == 70 then
                reads[#reads + 1] = buf:ReadByte()
                NetworkManager.AddEvent(71, buf)   -- queued: outlives this call
                passed[#passed + 1] = buf
                collectgarbage()
            elseif id == 71 then
                reads[#reads + 1] = buf:ReadByte()
                reads[#reads + 1] = tostring(rawequal(buf, passed[1]))
            elseif id == 72 then
                net:SendMessage(buf)
                reads[#reads + 1] = tostring(pcall(buf.ReadByte, buf))
            end
        end)");
    peer->Send(Concat({Frame(70, {5, 6}), Frame(72, {0, 4, 0, 99, 1, 2})}));
    ASSERT_TRUE(StepUntilSeen(4));
    // AddEvent's own event comes a frame later, after the message that followed; it reads on
    // where the first handler stopped.
    EXPECT_EQ(Get<std::vector<std::string>>("reads"), (std::vector<std::string>{"5", "false", "6", "false"}));
    // The buffer still has its id in front, so SendMessage writes the two id bytes 0 72 and then
    // the six payload bytes, wherever the read position was.
    EXPECT_EQ(peer->Receive(8), (Bytes{0, 72, 0, 4, 0, 99, 1, 2})) << "id and payload, sent unchanged";
}

// Network.OnSocket is looked up for every message: a handler that replaces it (or moves it behind
// a metatable, which takes the general lookup) sends the very next message of the same read there.
TEST_F(NetworkManagerTest, AHandlerReplacedMidReadTakesTheNextMessage) {
    // The first handler sets a new function in the same table; the second replaces the whole table
    // with an empty one that finds OnSocket through __index. A cached function would fail at the
    // first change, a cached table at the second. The test on `id` keeps the connect event from
    // triggering a replacement.
    Lua(R"(
        order = {}
        local function third(id, buf) seen = seen + 1; order[#order + 1] = 'third ' .. id .. ':' .. buf:ReadByte() end
        local function second(id, buf)
            seen = seen + 1
            order[#order + 1] = 'second ' .. id .. ':' .. buf:ReadByte()
            Network = setmetatable({}, {__index = {OnSocket = third}})
        end
        function Network.OnSocket(id, buf)
            seen = seen + 1
            if id < 10000 then
                order[#order + 1] = 'first ' .. id .. ':' .. buf:ReadByte()
                Network.OnSocket = second
            end
        end)");
    LoopbackServer server;
    // Connected by hand because these handlers write to `order`, not to `got`.
    net->SendConnect("127.0.0.1", server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    peer->Send(Concat({Frame(1, {11}), Frame(2, {22}), Frame(3, {33}), Frame(4, {44})}));
    ASSERT_TRUE(StepUntilSeen(5));
    EXPECT_EQ(Get<std::vector<std::string>>("order"),
              (std::vector<std::string>{"first 1:11", "second 2:22", "third 3:33", "third 4:44"}));
}

// Every event goes through "DispatchMessage": a view listening to it sees each one after the
// command, also when it starts listening halfway through a frame's batch.
TEST_F(NetworkManagerTest, ViewsOnDispatchMessageSeeEveryEventAfterTheCommand) {
    // The vector is declared after this local struct, so the view reaches it through a pointer. A
    // message body of another type gives null and is skipped.
    struct Watcher : View {
        std::vector<std::string>* seen = nullptr;
        void OnMessage(const Message& m) override {
            if (const SocketMessage* e = m.BodyAs<SocketMessage>()) seen->push_back("view " + std::to_string(e->first));
        }
    };
    // A lambda passed to lua_pushcfunction cannot capture, so what it needs has to be static.
    // Statics outlive the test, hence the clear() for repeated runs.
    static std::vector<std::string> order;
    static Watcher* watcher = nullptr;
    order.clear();
    watcher = ash::SceneObject::Create("Watcher")->AddComponent<Watcher>();
    watcher->seen = &order;
    lua_State* L = lua->state();
    lua_pushcfunction(L, [](lua_State* s) -> int {
        order.push_back("script " + std::to_string(lua_tointeger(s, 1)));
        // Registering from inside the script handler puts it in the middle of a dispatch: message
        // 3 has reached the command but not yet the views.
        if (lua_tointeger(s, 1) == 3) AppFacade::Instance().RegisterViewCommand(watcher, {NotiConst::DISPATCH_MESSAGE});
        return 0;
    });
    lua_setglobal(L, "Record");
    Lua("function Network.OnSocket(id) Record(id) end");
    LoopbackServer server;
    net->SendConnect("127.0.0.1", server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    peer->Send(Concat({Frame(1), Frame(2), Frame(3), Frame(4), Frame(5)}));
    ASSERT_TRUE(WaitQueued(6));  // the connect event and the five in one batch
    world.Step();
    // As for a single message: a view that the command registers receives that message too.
    EXPECT_EQ(order, (std::vector<std::string>{"script 10001", "script 1", "script 2", "script 3", "view 3", "script 4",
                                               "view 4", "script 5", "view 5"}));
    peer->Send(Frame(6));
    // This handler does not raise `seen`, so the wait looks at the list itself: nine entries so
    // far, plus one from the script and one from the view.
    ASSERT_TRUE(StepUntil([&] { return order.size() >= 11; }));
    EXPECT_EQ(order.back(), "view 6");
    AppFacade::Instance().RemoveViewCommand(watcher, {NotiConst::DISPATCH_MESSAGE});
}

// OnInit and Unload each call a Network function, Start and Unload. CallMethod takes the name from
// its caller and passes arguments and results through, from C++ as well as from Lua.
TEST_F(NetworkManagerTest, NamedCallsGoToTheNetworkModule) {
    Lua(R"(
        calls = {}
        function Network.Start() calls[#calls + 1] = 'Start' end
        function Network.Unload() calls[#calls + 1] = 'Unload' end
        function Network.Echo(a, b) calls[#calls + 1] = 'Echo'; return a, b end
    )");
    net->OnInit();
    net->Unload();
    auto r = net->CallMethod("Echo", {ash::bind::DynamicArg(5), ash::bind::DynamicArg(std::string("x"))});
    ASSERT_TRUE(r && r->size() == 2);
    EXPECT_EQ(r->at(1).As<std::string>(), "x");
    EXPECT_EQ(Get<std::string>("table.concat(net:CallMethod('Echo', 'p', 'q'), ',')"), "p,q");
    EXPECT_EQ(Get<std::vector<std::string>>("calls"), (std::vector<std::string>{"Start", "Unload", "Echo", "Echo"}));
    // A missing function gives an empty result and a log line rather than an exception, unlike a
    // function that returns nothing.
    EXPECT_FALSE(net->CallMethod("Missing"));
    EXPECT_TRUE(logs.Contains("script function not found: Network.Missing"));
    // The three event ids 10001, 10002 and 10003 add up to 30006, which leaves 1 for
    // DisType.Disconnect. A constant that was not bound would be nil and make the addition fail.
    EXPECT_EQ(Get<int>("Protocal.Connect + Protocal.Exception + Protocal.Disconnect + DisType.Disconnect"), 30007);
}

TEST_F(NetworkManagerTest, DestroyingTheManagerClosesTheLink) {
    LoopbackServer server;
    auto peer = Connect(server);
    // The flag is static and would outlive the manager, so it is set here to show that destruction
    // resets it.
    NetworkManager::loggedIn = true;
    ash::DestroyImmediate(net);
    EXPECT_TRUE(peer->SeesClose());
    EXPECT_TRUE(logs.Contains("~NetworkManager was destroy"));
    EXPECT_FALSE(NetworkManager::loggedIn);
    // The world must still step once the manager is gone. `net` dangles from here on, so nothing
    // may use it.
    world.Step();
}

}  // namespace
