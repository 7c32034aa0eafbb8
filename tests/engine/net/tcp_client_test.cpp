/*
 * Drives TcpClient against a loopback peer and checks which handlers run, in what order and on
 * which thread. A Recorder supplies the handlers, logs each call as a string and lets the test
 * thread wait for an event or a byte count. The handlers keep a pointer to the Recorder, so each
 * test declares it before the client, which is then destroyed first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/tcp_client.h"
#include "script/net/loopback_server.h"

namespace {

using ash::TcpClient;
using ash::TcpHandlers;
using ash::testing::Bytes;
using ash::testing::LoopbackServer;
using namespace std::chrono_literals;

// What a client reported, in order, with the thread each handler ran on.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    Bytes data;
    // The thread of the latest event, overwritten by each Add.
    std::thread::id handlerThread;
    // What the received handler returns; false asks the client to stop reading.
    bool keepReading = true;

    void Add(std::string e) {
        std::lock_guard l(m);
        handlerThread = std::this_thread::get_id();
        events.push_back(std::move(e));
        cv.notify_all();
    }
    TcpHandlers Handlers() {
        return {
            .connected = [this] { Add("connected"); },
            .connectFailed = [this](const std::string&) { Add("connectFailed"); },
            .received =
                [this](std::span<const uint8_t> b) {
                    {
                        // This scope ends before Add, which locks the same non-recursive mutex.
                        // Storing the bytes first also means that they are there once "data" is
                        // logged.
                        std::lock_guard l(m);
                        data.insert(data.end(), b.begin(), b.end());
                    }
                    Add("data");
                    return keepReading;
                },
            .peerClosed = [this] { Add("peerClosed"); },
            .readFailed = [this](const std::string&) { Add("readFailed"); },
            .writeFailed = [this](const std::string&) { Add("writeFailed"); },
        };
    }
    bool WaitFor(const std::string& e, std::chrono::milliseconds t = 5s) {
        std::unique_lock l(m);
        // Searches the whole log, so an event that came before the call returns at once, and a
        // second occurrence cannot be awaited this way.
        return cv.wait_for(l, t, [&] { return std::find(events.begin(), events.end(), e) != events.end(); });
    }
    bool WaitBytes(size_t n, std::chrono::milliseconds t = 5s) {
        std::unique_lock l(m);
        // Storing bytes does not notify by itself; the wake-up comes from the "data" event that
        // follows.
        return cv.wait_for(l, t, [&] { return data.size() >= n; });
    }
    std::vector<std::string> Events() {
        std::lock_guard l(m);
        return events;
    }
};

TEST(TcpClient, ConnectsReceivesAndSendsOnItsOwnThread) {
    LoopbackServer server;
    Recorder rec;
    TcpClient client(rec.Handlers());
    EXPECT_FALSE(client.Send({1})) << "nothing is sent before the connect completes";
    client.Connect("127.0.0.1", server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(rec.WaitFor("connected"));
    EXPECT_TRUE(client.IsConnected());
    // Handlers must not run on the thread that called Connect.
    EXPECT_NE(rec.handlerThread, std::this_thread::get_id());

    ASSERT_TRUE(peer->Send(Bytes{1, 2, 3}));
    ASSERT_TRUE(rec.WaitBytes(3));
    EXPECT_EQ(rec.data, (Bytes{1, 2, 3}));

    // Writes keep their order and their bytes, unchanged.
    Bytes all;
    for (int i = 0; i < 50; ++i) {
        // Sizes run from 1000 to 1049 and each block has its own fill value, so a lost, repeated
        // or swapped block changes the 51225 bytes compared below.
        Bytes b(1000 + i, uint8_t(i));
        all.insert(all.end(), b.begin(), b.end());
        ASSERT_TRUE(client.Send(b));
    }
    EXPECT_EQ(peer->Receive(all.size()), all);
    EXPECT_EQ(rec.Events().front(), "connected");
}

TEST(TcpClient, ReportsHowAConnectionEnds) {
    struct Case {
        const char* name;
        std::function<void(ash::testing::Peer&)> serverDoes;
        const char* expected;
        // IsConnected after the event: the peer's orderly close ends the connection, while a
        // failed read alone leaves it reported as connected.
        bool stillConnected;
    };
    const Case cases[] = {
        {"orderly close", [](ash::testing::Peer& p) { p.ShutdownWrite(); }, "peerClosed", false},
        {"reset", [](ash::testing::Peer& p) { p.Reset(); }, "readFailed", true},
    };
    for (const Case& c : cases) {
        LoopbackServer server;
        Recorder rec;
        TcpClient client(rec.Handlers());
        client.Connect("localhost", server.port());
        auto peer = server.Accept();
        ASSERT_TRUE(peer && rec.WaitFor("connected")) << c.name;
        c.serverDoes(*peer);
        ASSERT_TRUE(rec.WaitFor(c.expected)) << c.name;
        EXPECT_EQ(client.IsConnected(), c.stillConnected) << c.name;
        std::this_thread::sleep_for(20ms);  // room for a wrong second report
        EXPECT_EQ(rec.Events(), (std::vector<std::string>{"connected", c.expected})) << c.name;
    }
}

TEST(TcpClient, RefusedConnectIsReported) {
    Recorder rec;
    TcpClient client(rec.Handlers());
    client.Connect("127.0.0.1", ash::testing::ClosedPort());
    ASSERT_TRUE(rec.WaitFor("connectFailed"));
    EXPECT_FALSE(client.IsConnected());
    // A failed attempt uses the client up as well; a retry needs a new object.
    EXPECT_THROW(client.Connect("127.0.0.1", 1), std::logic_error) << "one connection per client";
}

TEST(TcpClient, StopsReadingWhenTheHandlerSaysSo) {
    LoopbackServer server;
    Recorder rec;
    // Set before the client exists, so the very first read already stops the reading.
    rec.keepReading = false;
    TcpClient client(rec.Handlers());
    client.Connect("127.0.0.1", server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer && rec.WaitFor("connected"));
    peer->Send(Bytes{9});
    ASSERT_TRUE(rec.WaitFor("data"));
    peer->Send(Bytes{8});
    peer->ShutdownWrite();
    // Gives a client that wrongly went on reading the time to report the second byte or the close.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"connected", "data"}));
    EXPECT_TRUE(client.IsConnected()) << "the connection stays open for writing";
    EXPECT_TRUE(client.Send(Bytes{7}));
    EXPECT_EQ(peer->Receive(1), Bytes{7});
    // Resumed, it reads what waited in the socket, then sees the end.
    rec.keepReading = true;
    client.ResumeReading();
    ASSERT_TRUE(rec.WaitFor("peerClosed"));
    // The byte and the close both waited in the socket, and the data has to be reported before the
    // end.
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"connected", "data", "data", "peerClosed"}));
    EXPECT_EQ(rec.data, (Bytes{9, 8}));
    client.ResumeReading();  // after the end: nothing
}

TEST(TcpClient, CloseEndsTheConnectionAndSilencesHandlers) {
    LoopbackServer server;
    Recorder rec;
    // Held by pointer so that the client can be destroyed before the final look at the events.
    auto client = std::make_unique<TcpClient>(rec.Handlers());
    client->Connect("127.0.0.1", server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer && rec.WaitFor("connected"));
    client->Close();
    EXPECT_FALSE(client->IsConnected());
    EXPECT_FALSE(client->Send({1}));
    EXPECT_TRUE(peer->SeesClose());
    // Bytes sent after the close must not reach the received handler.
    peer->Send(Bytes{1, 2});
    client->Close();  // idempotent
    client.reset();
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"connected"}));
}

TEST(TcpClient, CloseFromInsideAHandlerDoesNotWaitForItself) {
    LoopbackServer server;
    Recorder rec;
    // The handler needs the client that is built from it, so it goes through a pointer, which is
    // set before Connect can cause any call.
    TcpClient* self = nullptr;
    TcpHandlers h = rec.Handlers();
    h.received = [&](std::span<const uint8_t>) {
        // This runs on the client's own thread, where a Close that joined that thread would wait
        // forever. The event logged next proves that Close returned.
        self->Close();
        rec.Add("closedInHandler");
        return true;
    };
    TcpClient client(h);
    self = &client;
    client.Connect("127.0.0.1", server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer && rec.WaitFor("connected"));
    peer->Send(Bytes{1});
    ASSERT_TRUE(rec.WaitFor("closedInHandler"));
    EXPECT_TRUE(peer->SeesClose());
    client.Close();  // joins the finished thread
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"connected", "closedInHandler"}));
}

TEST(TcpClient, CloseWhileConnectingAndWithoutConnecting) {
    {
        TcpClient never({});
        // Close uses the client up even when it never connected, so the later Connect throws.
        never.Close();
        EXPECT_THROW(never.Connect("127.0.0.1", 1), std::logic_error);
    }
    LoopbackServer server;
    Recorder rec;
    {
        TcpClient client(rec.Handlers());
        client.Connect("127.0.0.1", server.port());
        // Close races with the connect, so both an empty log and a lone "connected" are right.
        // Leaving the scope destroys the client before the log is read.
        client.Close();
    }
    EXPECT_TRUE(rec.Events().empty() || rec.Events() == std::vector<std::string>{"connected"});
}

}  // namespace
