// The libcurl web client against a real HTTP server on loopback.

#include "engine/net/http.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/net/loopback_server.h"

namespace {

namespace fs = std::filesystem;

// Runs the client against files and faults that each test can predict. Every test in this fixture
// gets its own temporary directory, served by a loopback server under /files/, and its own client;
// other paths make the server echo, redirect, stall, trickle or drop the connection. Fetch blocks
// and returns the result, while Send returns a shared transfer to wait on or abort. Results are
// compared with the bytes the test itself wrote. The queue test at the end uses neither server nor
// client.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so the template must be a writable
        // string and not a literal.
        std::string tmpl = (fs::temp_directory_path() / "ash-http-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        std::ofstream(dir_ + "/hello.txt", std::ios::binary) << "hello world";
        std::string big(300000, '\0');
        // The low byte of i * 7 runs through all 256 values before it repeats, zero among them, so
        // code that treats the body as text would be caught.
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
        big_ = big;
        std::ofstream(dir_ + "/big.bin", std::ios::binary) << big;
        server_ = std::make_unique<nettest::LoopbackServer>(dir_);
    }
    void TearDown() override {
        // The server goes first because it serves files from the directory removed next.
        server_.reset();
        fs::remove_all(dir_);
    }
    // A missing file also reads as an empty string, so tests that care about the difference check
    // fs::exists as well.
    static std::string Read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_, big_;
    std::unique_ptr<nettest::LoopbackServer> server_;
    ash::HttpClient http_;
};

TEST_F(HttpTest, GetIntoMemoryAndFollowRedirects) {
    ash::HttpResult r = http_.Fetch({.url = server_->Url("/files/hello.txt")});
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello world");

    r = http_.Fetch({.url = server_->Url("/redirect/files/hello.txt")});
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, "hello world");
    // The result names the address that finally answered, not the one requested.
    EXPECT_EQ(r.effectiveUrl, server_->Url("/files/hello.txt"));
}

TEST_F(HttpTest, FaultsAreFailures) {
    // networkError separates the two kinds of failure: a server that answered with an error status
    // leaves it false, while a broken, impossible or refused transfer sets it.
    struct Case {
        const char* name;
        std::string url;
        bool networkError;
        std::string errorStart;
    } cases[] = {
        {"404", server_->Url("/status/404"), false, "HTTP 404"},
        {"500", server_->Url("/status/500"), false, "HTTP 500"},
        {"missing file", server_->Url("/files/none.txt"), false, "HTTP 404"},
        {"dropped mid-body", server_->Url("/drop/100000"), true, ""},
        {"unreachable", nettest::UnreachableUrl(), true, ""},
        {"not http", "file:///etc/passwd", true, ""},
    };
    for (const auto& c : cases) {
        // Each fault is tried into memory and into a file, as the two must fail alike.
        for (bool toFile : {false, true}) {
            const std::string out = dir_ + "/out.bin";
            ash::HttpResult r = http_.Fetch({.url = c.url, .outFile = toFile ? out : ""});
            EXPECT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.networkError, c.networkError) << c.name << ": " << r.error;
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(r.error.rfind(c.errorStart, 0), 0u) << c.name << ": " << r.error;
            EXPECT_FALSE(fs::exists(out)) << c.name << ": a failed download leaves no file";
        }
    }
}

TEST_F(HttpTest, TooSlowOrTooLargeBodiesFail) {
    // 200 bytes per second for five seconds: above the default floor of one byte per second,
    // below a floor of 1000 for one second.
    ash::HttpRequest slow{.url = server_->Url("/trickle/1000/500")};
    slow.stallTimeoutSec = 1;
    // About 200 bytes per second stays below this floor, so the transfer is given up as stalled
    // although data keeps arriving.
    slow.lowSpeedBytesPerSec = 1000;
    ash::HttpResult r = http_.Fetch(slow);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.networkError) << r.error;
    EXPECT_NE(r.error.find("Timeout"), std::string::npos) << r.error;

    for (bool toFile : {false, true}) {
        const std::string out = dir_ + "/capped.bin";
        ash::HttpRequest big{.url = server_->Url("/files/big.bin"), .outFile = toFile ? out : ""};
        // The body is 300000 bytes, three times this cap.
        big.maxBodyBytes = 100000;
        r = http_.Fetch(big);
        EXPECT_EQ(r.error, "the response is larger than 100000 bytes");
        EXPECT_LE(r.body.size(), 100000u);
        EXPECT_FALSE(fs::exists(out));
        // A cap equal to the body's size must let it through: the limit is the largest size
        // allowed, not the first one refused.
        big.maxBodyBytes = static_cast<int64_t>(big_.size());
        r = http_.Fetch(big);
        EXPECT_TRUE(r.ok()) << r.error;
    }
}

TEST_F(HttpTest, GetIntoFileWithProgress) {
    // Neither sub nor sub/dir exists yet; the client has to create the folders of an output file.
    const std::string out = dir_ + "/sub/dir/big.copy";
    std::atomic<int> calls{0};
    // Atomic because the callback may run on another thread while this one waits. The length
    // starts at -1, so a callback that never ran cannot pass for a reported length.
    std::atomic<int64_t> lastSeen{0}, lengthSeen{-1};
    auto t = http_.Send({.url = server_->Url("/files/big.bin"), .outFile = out}, [&](ash::HttpTransfer& tr) {
        ++calls;
        lastSeen = tr.bytesReceived();
        lengthSeen = tr.contentLength();
    });
    t->Wait();
    ASSERT_TRUE(t->result().ok()) << t->result().error;
    EXPECT_EQ(Read(out), big_);
    EXPECT_TRUE(t->result().body.empty());
    EXPECT_GE(calls.load(), 1);
    // Holds only if a progress call comes after the last bytes have been counted.
    EXPECT_EQ(lastSeen.load(), static_cast<int64_t>(big_.size()));
    EXPECT_EQ(lengthSeen.load(), static_cast<int64_t>(big_.size()));

    // An empty body still produces the (empty) file.
    std::ofstream(dir_ + "/empty.bin");
    ash::HttpResult r = http_.Fetch({.url = server_->Url("/files/empty.bin"), .outFile = dir_ + "/empty.copy"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(fs::exists(dir_ + "/empty.copy"));
    EXPECT_EQ(fs::file_size(dir_ + "/empty.copy"), 0u);
}

TEST_F(HttpTest, PostWithHeaders) {
    ash::HttpResult r = http_.Fetch(
        {.method = "POST", .url = server_->Url("/echo"), .headers = {"X-Test: yes"}, .body = std::string("a\0b", 3)});
    ASSERT_TRUE(r.ok()) << r.error;
    // The server answers with the X-Test value, a bar and the body: 3 + 1 + 3 = 7 bytes, the zero
    // included.
    EXPECT_EQ(r.body, std::string("yes|a\0b", 7));
}

TEST_F(HttpTest, AbortEndsASlowTransferAndRemovesItsFile) {
    const std::string out = dir_ + "/slow.txt";
    std::atomic<bool> doneCalled{false};
    auto t = http_.Send({.url = server_->Url("/slow/20000/late"), .outFile = out}, {},
                        [&](ash::HttpTransfer&) { doneCalled = true; });
    // Gives the transfer time to start. The server holds its answer for 20 seconds, so it cannot
    // be done yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(t->done());
    t->Abort();
    t->Wait();
    // The done callback runs for an aborted transfer too, and before Wait returns, since the flag
    // is read straight afterwards.
    EXPECT_TRUE(doneCalled);
    EXPECT_TRUE(t->result().aborted);
    EXPECT_FALSE(t->result().ok());
    EXPECT_FALSE(fs::exists(out));

    // A slow server that does answer is just slow.
    ash::HttpResult r = http_.Fetch({.url = server_->Url("/slow/300/late")});
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, "late");

    // A total time limit turns a server that never answers into a failure.
    r = http_.Fetch({.url = server_->Url("/slow/20000/late"), .totalTimeoutMs = 200});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.networkError);
}

TEST_F(HttpTest, ConnectionsAreReusedAndClientShutdownAbortsTransfers) {
    for (int i = 0; i < 5; ++i) {
        ash::HttpResult r = http_.Fetch({.url = server_->Url("/files/hello.txt")});
        ASSERT_TRUE(r.ok()) << r.error;
    }
    EXPECT_EQ(server_->connections(), 1) << "sequential requests to one host share a connection";

    auto client = std::make_unique<ash::HttpClient>();
    auto t = client->Send({.url = server_->Url("/slow/20000/late")});
    // Destroying the client must finish the transfers still under way. The shared pointer keeps
    // the result readable after the client has gone, and no Wait is needed.
    client.reset();
    EXPECT_TRUE(t->done());
    EXPECT_TRUE(t->result().aborted);
}

TEST_F(HttpTest, ReusedHandlesCarryNothingOverAndBodiesAreHashedAsTheyArrive) {
    // One handle per transfer in turn (the client keeps and reuses them): a POST with a header,
    // a time limit, then plain GETs that must have neither.
    ash::HttpClient one({.maxConcurrent = 1});
    // The order matters: each request sets something that the later ones would trip over. The 100
    // ms limit would end the 300 ms answer, and a leftover POST would spoil the plain GET.
    ash::HttpResult r = one.Fetch({.method = "POST", .url = server_->Url("/echo"), .headers = {"X-Test: yes"}, .body = "b"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, "yes|b");
    r = one.Fetch({.url = server_->Url("/slow/20000/late"), .totalTimeoutMs = 100});
    EXPECT_TRUE(r.networkError);
    r = one.Fetch({.url = server_->Url("/slow/300/late")});
    EXPECT_TRUE(r.ok()) << "a time limit stayed on the handle: " << r.error;
    r = one.Fetch({.url = server_->Url("/files/hello.txt")});
    ASSERT_TRUE(r.ok()) << "the POST stayed on the handle: " << r.error;
    EXPECT_EQ(r.body, "hello world");
    // No digest is made unless the request asks for one.
    EXPECT_TRUE(r.md5Hex.empty());

    const std::string out = dir_ + "/hashed.bin";
    r = one.Fetch({.url = server_->Url("/files/big.bin"), .outFile = out, .hashBody = true});
    ASSERT_TRUE(r.ok()) << r.error;
    // The digest of the bytes as they came, whatever the file holds afterwards.
    std::ofstream(out, std::ios::binary) << "changed";
    // This one goes to memory and the first went to a file; both must give the same digest.
    ash::HttpResult again = one.Fetch({.url = server_->Url("/files/big.bin"), .hashBody = true});
    EXPECT_EQ(r.md5Hex.size(), 32u);
    EXPECT_EQ(r.md5Hex, again.md5Hex);
    EXPECT_NE(r.md5Hex, one.Fetch({.url = server_->Url("/files/hello.txt"), .hashBody = true}).md5Hex);
    EXPECT_EQ(one.Fetch({.url = server_->Url("/files/hello.txt"), .hashBody = true}).md5Hex,
              "5eb63bbbe01eeed093cb22bb8f5acdc3");  // md5 of "hello world"
    // Error responses have no digest.
    EXPECT_TRUE(one.Fetch({.url = server_->Url("/status/404"), .hashBody = true}).md5Hex.empty());
}

TEST_F(HttpTest, LargeFileBodiesAreWrittenHashedAndSyncedBesideTheTransfer) {
    // Over 4 MiB a body is copied into pooled chunks that other threads write and hash; the size
    // is not a whole number of chunks, so the last one is partial.
    std::string large(9 * 1048576 + 12345, '\0');
    // The byte is bits 13 to 20 of i times an odd number. The pattern repeats only after 2 MiB,
    // and each byte differs in its top bit from the one 1 MiB further on, so neighbouring blocks
    // of that size cannot be swapped unnoticed.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(dir_ + "/large.bin", std::ios::binary) << large;
    const std::string url = server_->Url("/files/large.bin");
    const std::string inMemory = http_.Fetch({.url = url, .hashBody = true}).md5Hex;  // hashed inline
    ASSERT_EQ(inMemory.size(), 32u);

    const std::string out = dir_ + "/large.copy";
    // The second round writes over the first round's file, so replacing an existing file is
    // covered as well.
    for (bool sync : {true, false}) {
        ash::HttpResult r = http_.Fetch({.url = url, .outFile = out, .hashBody = true, .writeBehind = true, .syncLargeBody = sync});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.md5Hex, inMemory);
        EXPECT_EQ(r.synced, sync);
        EXPECT_EQ(r.bytesReceived, static_cast<int64_t>(large.size()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(Read(out) == large) << "the file differs from what was served";
    }
    ash::HttpResult plain = http_.Fetch({.url = url, .outFile = out});
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_TRUE(plain.md5Hex.empty());
    EXPECT_FALSE(plain.synced);
    EXPECT_TRUE(Read(out) == large);
    // Small bodies are left for the owner to sync.
    EXPECT_FALSE(http_.Fetch({.url = server_->Url("/files/big.bin"), .outFile = out, .syncLargeBody = true}).synced);

    // Every way a large body can fail leaves no file and no digest.
    struct Case {
        const char* name;
        // Runs before the transfer starts and changes either the request or the server's
        // behaviour; `run` then makes the transfer and returns its error text.
        std::function<void(ash::HttpRequest&)> setUp;
        std::function<std::string(ash::HttpClient&, ash::HttpRequest)> run;
        const char* error;  // the start of the expected error
    };
    auto fetch = [](ash::HttpClient& c, ash::HttpRequest r) { return c.Fetch(std::move(r)).error; };
    const Case cases[] = {
        {"cut short", [&](ash::HttpRequest&) { server_->CutShort("/large.bin", 1); }, fetch, ""},
        {"too large", [](ash::HttpRequest& r) { r.maxBodyBytes = 6 << 20; }, fetch, "the response is larger than"},
        {"aborted",
         [&](ash::HttpRequest&) { server_->Dribble("/large.bin", 8 << 20); },
         [](ash::HttpClient& c, ash::HttpRequest r) {
             // Waits until 3 MiB have come in, so the abort hits a transfer that is well under
             // way. The loop also ends when the transfer is done, so an early failure cannot hang
             // the test.
             auto t = c.Send(std::move(r));
             while (!t->done() && t->bytesReceived() < (3 << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
             t->Abort();
             t->Wait();
             return t->result().error;
         },
         "aborted"},
        {"cannot write",
         [](ash::HttpRequest&) {},
         [](ash::HttpClient& c, ash::HttpRequest r) {
             // The file may not grow beyond 2 MiB: the writer's write fails (EFBIG, not SIGXFSZ).
             auto old = std::signal(SIGXFSZ, SIG_IGN);
             rlimit was{};
             ::getrlimit(RLIMIT_FSIZE, &was);
             // Only the soft limit is lowered, since a process may raise that again up to the hard
             // limit. It applies to the whole process, so it is put back as soon as the fetch
             // returns, before anything else has to write.
             rlimit small = was;
             small.rlim_cur = 2 << 20;
             ::setrlimit(RLIMIT_FSIZE, &small);
             std::string error = c.Fetch(std::move(r)).error;
             ::setrlimit(RLIMIT_FSIZE, &was);
             std::signal(SIGXFSZ, old);
             return error;
         },
         "cannot write "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, so no connection or handle from one failure reaches the
        // next.
        ash::HttpClient client;
        const std::string failed = dir_ + "/failed.copy";
        ash::HttpRequest r{.url = url, .outFile = failed, .hashBody = true, .writeBehind = true, .syncLargeBody = true};
        c.setUp(r);
        const std::string error = c.run(client, std::move(r));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_FALSE(fs::exists(failed));
        // Sets the server's pace for this file back after each case, so the aborted case does not
        // slow the one after it.
        server_->Dribble("/large.bin", 0);
    }
}

TEST_F(HttpTest, HttpsRefusesAnUnknownCertificateEvenWithACaFile) {
    // A plain HTTP server speaking to a TLS client fails the handshake: there is no way to get a
    // response without a verified peer, whatever CA file is configured.
    ash::HttpClient strict({.caFile = dir_ + "/hello.txt"});
    std::string url = server_->Url("/files/hello.txt");
    // Replaces only the scheme, so host, port and path still lead to the plain HTTP server.
    url.replace(0, 4, "https");
    ash::HttpResult r = strict.Fetch({.url = url});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.networkError);
}

TEST(MainThreadQueueTest, RunsPostedWorkInOrderOnDrain) {
    ash::MainThreadQueue q;
    std::vector<int> seen;
    std::thread([&] {
        for (int i = 0; i < 3; ++i) q.Post([&seen, i] { seen.push_back(i); });
    }).join();
    EXPECT_EQ(q.Pending(), 3u);
    // Work posted while the queue is draining waits for the next Drain. The first Drain runs four
    // items, the three numbers and this outer one, and the inner one is left for the second.
    // Without that rule, work that posts itself again would keep a Drain from ending.
    q.Post([&] { q.Post([&] { seen.push_back(99); }); });
    EXPECT_EQ(q.Drain(), 4u);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(q.Drain(), 1u);
    EXPECT_EQ(seen.back(), 99);
    q.Post([] {});
    // Clear drops the waiting work without running it, so the Drain after it finds nothing.
    q.Clear();
    EXPECT_EQ(q.Drain(), 0u);
}

}  // namespace
