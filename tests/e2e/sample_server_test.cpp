// The sample game server as a process: its frames over a real loopback socket, its refusals,
// its log and its clean stop on signals.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The byte buffer's encodings, written and read by hand so the test does not share the server's
// own codec.
std::string Int(int32_t v) {
    // Payload integers are four bytes, lowest byte first: 42 becomes 2a 00 00 00. The cast to
    // unsigned makes the shifts work on the two's complement bits, so negative values encode too.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return s;
}
// A string is a 16-bit length, low byte first, then the raw bytes without a terminator: "City"
// becomes 04 00 43 69 74 79. Text must stay below 65536 bytes to fit the length.
std::string Str(const std::string& text) {
    return std::string{static_cast<char>(text.size() & 0xff), static_cast<char>(text.size() >> 8)} + text;
}
// The header is big-endian, unlike the payload fields. Its length counts the id and the payload
// but not itself, so Frame(1003, Int(42)) is 00 06 03 eb 2a 00 00 00.
std::string Frame(uint16_t id, const std::string& payload) {
    const size_t len = payload.size() + 2;
    return std::string{static_cast<char>(len >> 8), static_cast<char>(len & 0xff), static_cast<char>(id >> 8),
                       static_cast<char>(id & 0xff)} +
           payload;
}
// Reverses Int and moves `at` past the four bytes, so successive reads walk through a payload. The
// checked at() throws on a payload that is too short, which fails the test instead of reading past
// the end.
int32_t ReadInt(const std::string& p, size_t& at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p.at(at + i));
    at += 4;
    return static_cast<int32_t>(v);
}
// Reverses Str. Only the length bytes are bounds-checked: substr clamps, so a cut-off string comes
// back short while `at` still advances by the declared length.
std::string ReadStr(const std::string& p, size_t& at) {
    const size_t n = static_cast<uint8_t>(p.at(at)) | (static_cast<size_t>(static_cast<uint8_t>(p.at(at + 1))) << 8);
    std::string s = p.substr(at + 2, n);
    at += 2 + n;
    return s;
}

struct Message {
    uint16_t id;
    std::string payload;
};

// A blocking client that owns its socket until destruction. Received bytes collect in buf_,
// because one read may hold part of a frame or several frames.
class Connection {
public:
    // A failed connect is only remembered here, since gtest's fatal assertions cannot be used in a
    // constructor; tests assert connected() before sending.
    explicit Connection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Connection() { ::close(fd_); }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // kill the test process. A partial send fails the assertion as well.
    void Send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    /// The next whole frame, or nullopt when the server closed the connection (or 5 s passed).
    std::optional<Message> Next() {
        for (;;) {
            if (buf_.size() >= 4) {
                const size_t len = (static_cast<uint8_t>(buf_[0]) << 8) | static_cast<uint8_t>(buf_[1]);
                // `len` leaves out its own two bytes. A pong with a 12-byte payload has len 14 and
                // is complete once 16 bytes are buffered.
                if (buf_.size() >= len + 2) {
                    Message m{static_cast<uint16_t>((static_cast<uint8_t>(buf_[2]) << 8) | static_cast<uint8_t>(buf_[3])),
                              buf_.substr(4, len - 2)};
                    // Removes just this frame; bytes of the next one stay buffered for the next
                    // call.
                    buf_.erase(0, len + 2);
                    return m;
                }
            }
            if (!Fill()) return std::nullopt;
        }
    }
    /// True when the server closes the connection without sending anything more.
    bool ClosedByServer() { return !Fill() && buf_.empty(); }

private:
    // Does one read of up to 4096 bytes. The 5 s wait starts afresh on each call, and a timeout,
    // an orderly close and an error all give false.
    bool Fill() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string buf_;
};

class SampleServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port, which the server reports through the port
        // file, so parallel runs do not collide.
        server_.emplace(std::vector<std::string>{SAMPLE_SERVER_PATH, "--port", "0", "--port-file", (dir_ / "port").string(),
                                                 "--notice", "hello from the test"},
                        dir_ / "server.out", dir_ / "server.err");
        port_ = ReadPortFile(dir_ / "port");
        ASSERT_GT(port_, 0) << server_->err();
    }
    // The token is fixed because the log check searches for this exact text.
    std::string LoginFrame(const std::string& account) {
        return Frame(1001, Str(account) + Str("s3cret-token") + Str("1.0.100"));
    }

    // Declared before server_, so it is destroyed after it and the folder outlives the process
    // object that writes there.
    TempDir dir_;
    std::optional<Process> server_;
    int port_ = 0;
};

TEST_F(SampleServerTest, LoginPingAndCityInOrderEvenWhenFramesAreSplitOrJoined) {
    Connection c(port_);
    ASSERT_TRUE(c.connected());
    // Login and ping in one write; the city request split inside its length prefix.
    c.Send(LoginFrame("hero_1") + Frame(1003, Int(42)));
    const std::string enter = Frame(1005, Str("City"));
    c.Send(enter.substr(0, 1));
    // The pause makes it likely that the server reads the lone length byte by itself, before the
    // rest of the frame arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.Send(enter.substr(1));

    auto login = c.Next();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->id, 1002);
    size_t at = 0;
    // The login reply holds a status (0 accepted, 1 refused), a number, the account name and the
    // notice, read in that order.
    EXPECT_EQ(ReadInt(login->payload, at), 0);
    EXPECT_GT(ReadInt(login->payload, at), 10000);
    EXPECT_EQ(ReadStr(login->payload, at), "hero_1");
    EXPECT_EQ(ReadStr(login->payload, at), "hello from the test");

    auto pong = c.Next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->id, 1004);
    at = 0;
    EXPECT_EQ(ReadInt(pong->payload, at), 42);
    EXPECT_EQ(pong->payload.size(), 12u);  // seq + 64-bit server time

    auto city = c.Next();
    ASSERT_TRUE(city);
    EXPECT_EQ(city->id, 1006);
    at = 0;
    EXPECT_EQ(ReadStr(city->payload, at), "City");
    EXPECT_EQ(ReadInt(city->payload, at), 1);
    EXPECT_NE(ReadStr(city->payload, at).find("hero_1"), std::string::npos);

    // Logout is answered, then the server closes the connection.
    c.Send(Frame(1009, ""));
    auto bye = c.Next();
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->id, 1010);
    EXPECT_TRUE(c.ClosedByServer());

    // Stopping comes before reading the log, so that the final "stopped" line can be in it.
    EXPECT_EQ(server_->Stop(SIGTERM), 0);
    const std::string log = server_->out();
    for (const char* line : {"<- 1001 Login account=hero_1", "-> 1002 LoginReply ok", "<- 1003 Ping seq=42",
                             "<- 1005 EnterCity scene=City", "<- 1009 Logout", "stopping on SIGTERM", "stopped"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The token is a credential: never in the log.
    EXPECT_EQ(log.find("s3cret-token"), std::string::npos) << log;
}

TEST_F(SampleServerTest, RefusesWhatItCannotAnswer) {
    struct Case {
        const char* what;
        std::string frame;
        uint16_t replyId;
        std::string reason;  // for Error replies; for login replies the refusal notice
    };
    // The cases share one connection and none of them logs in, so each refusal must leave it open
    // for the next. The short payload has one byte where a ping needs four.
    const Case cases[] = {
        {"city before login", Frame(1005, Str("City")), 1000, "not logged in"},
        {"logout before login", Frame(1009, ""), 1000, "not logged in"},
        {"unknown id", Frame(4242, "xyz"), 1000, "unknown message"},
        {"short payload", Frame(1003, "\x01"), 1000, "malformed payload"},
        {"empty account", LoginFrame(""), 1002, "invalid account name"},
        {"account with a space", LoginFrame("a b"), 1002, "invalid account name"},
        {"account too long", LoginFrame(std::string(33, 'a')), 1002, "invalid account name"},
    };
    Connection c(port_);
    ASSERT_TRUE(c.connected());
    for (const Case& k : cases) {
        c.Send(k.frame);
        auto m = c.Next();
        ASSERT_TRUE(m) << k.what;
        EXPECT_EQ(m->id, k.replyId) << k.what;
        size_t at = 0;
        if (k.replyId == 1000) {
            // An Error reply starts with the id of the refused message, taken here from bytes 2
            // and 3 of the sent frame: 03 ed is 1005.
            EXPECT_EQ(ReadInt(m->payload, at), (static_cast<uint8_t>(k.frame[2]) << 8) | static_cast<uint8_t>(k.frame[3]))
                << k.what;
            EXPECT_EQ(ReadStr(m->payload, at), k.reason) << k.what;
        } else {
            EXPECT_EQ(ReadInt(m->payload, at), 1) << k.what;  // refused
            // This number and the following string are read only to move `at` on to the notice.
            ReadInt(m->payload, at);
            ReadStr(m->payload, at);
            EXPECT_EQ(ReadStr(m->payload, at), k.reason) << k.what;
        }
    }
    // The connection is still usable after every refusal.
    c.Send(LoginFrame("guest"));
    auto ok = c.Next();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->id, 1002);
}

TEST_F(SampleServerTest, AFrameShorterThanItsIdDropsTheConnectionOnly) {
    {
        Connection bad(port_);
        ASSERT_TRUE(bad.connected());
        // The length says 1, less than the two bytes of an id. The explicit size 3 is needed
        // because the data starts with a zero byte, which would otherwise end the string.
        bad.Send(std::string("\x00\x01\x07", 3));
        EXPECT_TRUE(bad.ClosedByServer());
    }
    Connection good(port_);
    ASSERT_TRUE(good.connected());
    good.Send(Frame(1003, Int(1)));
    auto pong = good.Next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->id, 1004);
    EXPECT_NE(server_->out().find("protocol error"), std::string::npos) << server_->out();
}

TEST_F(SampleServerTest, SigintStopsCleanlyWithClientsConnected) {
    Connection c(port_);
    ASSERT_TRUE(c.connected());
    c.Send(Frame(1003, Int(5)));
    // Waiting for the pong proves the server has accepted this client; connect alone can succeed
    // while the connection is still queued in the kernel.
    ASSERT_TRUE(c.Next());
    EXPECT_EQ(server_->Stop(SIGINT), 0);
    EXPECT_TRUE(c.ClosedByServer());
    EXPECT_NE(server_->out().find("stopping on SIGINT"), std::string::npos) << server_->out();
}

TEST(SampleServerCommandLine, HelpAndBadArguments) {
    TempDir dir;
    RunResult help = RunToEnd({SAMPLE_SERVER_PATH, "--help"}, dir.path(), "help");
    EXPECT_EQ(help.status, 0);
    for (const char* flag : {"--port", "--host", "--port-file", "--notice"})
        EXPECT_NE(help.out.find(flag), std::string::npos) << flag << "\n" << help.out;
    // 70000 is above 65535, the highest TCP port.
    RunResult bad = RunToEnd({SAMPLE_SERVER_PATH, "--port", "70000"}, dir.path(), "bad");
    EXPECT_NE(bad.status, 0);
    RunResult host = RunToEnd({SAMPLE_SERVER_PATH, "--host", "not-an-address"}, dir.path(), "host");
    EXPECT_EQ(host.status, 1);
    EXPECT_NE(host.err.find("sample_server:"), std::string::npos) << host.err;
}

}  // namespace
