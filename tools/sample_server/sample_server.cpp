/*
 * Accepts TCP clients and answers their framed requests with login, ping, city and logout replies.
 * A connection runs in a loop: received bytes collect in a buffer, complete frames are cut off and
 * handled in order, and replies queue up until the socket has taken them. The server owns the
 * sessions in a map keyed by id, which it also scans to count players in a city. Session handlers
 * call back into the server for logging, ids, counts and removal, so all of it relies on the
 * io_context running on one thread, without locks.
 */
#include "sample_server.h"

#include <chrono>
#include <cstdio>
#include <deque>

#include "sample_protocol.h"

namespace sample {

// Must be owned by a shared_ptr before Start runs, because each asynchronous operation captures
// shared_from_this() to keep the session and its buffers alive until the handler has finished.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(SampleServer& server, uint64_t id, asio::ip::tcp::socket socket)
        : server_(server), id_(id), socket_(std::move(socket)) {}

    void Start() {
        std::error_code ec;
        auto peer = socket_.remote_endpoint(ec);
        // The peer may already be gone, in which case the lookup sets ec and "?" is logged instead
        // of an address.
        Log(std::string("connected from ") + (ec ? "?" : peer.address().to_string() + ":" + std::to_string(peer.port())));
        socket_.set_option(asio::ip::tcp::no_delay(true), ec);
        Read();
    }

    const std::string& city() const { return city_; }

    // Errors are ignored, so closing twice is harmless. Operations still pending finish with an
    // error, and their handlers then call End.
    void Close() {
        std::error_code ec;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

private:
    void Log(const std::string& text) const { server_.Log("[#" + std::to_string(id_) + "] " + text); }

    void Read() {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(readBuf_), [this, self](std::error_code ec, size_t n) {
            if (ec) {
                Log(ec == asio::error::eof ? "disconnected" : "connection ended: " + ec.message());
                return End();
            }
            // A read can end in mid-frame. A ping frame takes 8 bytes (2 length, 2 id, 4 seq): if
            // 5 arrive, they wait here until a later read brings the other 3.
            pending_.append(readBuf_, n);
            try {
                while (auto m = TakeFrame(pending_)) Handle(*m);
            } catch (const PayloadError& e) {
                // A frame shorter than its own id cannot be resynchronised: drop the connection.
                Log(std::string("protocol error, closing: ") + e.what());
                return End();
            }
            // After a logout no further read is started; the write handler ends the session once
            // the reply is out.
            if (closeAfterWrite_) return;
            Read();
        });
    }

    // May run twice, from the read and the write handler; erasing an id that is already gone does
    // nothing.
    void End() {
        Close();
        server_.Forget(id_);
    }

    void Send(uint16_t id, const PayloadWriter& payload, const std::string& what) {
        Log("-> " + std::to_string(id) + " " + MsgName(id) + (what.empty() ? "" : " " + what));
        // Sampled before the push: a non-empty queue means a write is in flight, and its handler
        // will send the new frame. This keeps writes from overlapping.
        const bool idle = outbox_.empty();
        outbox_.push_back(Frame(id, payload.bytes()));
        if (idle) Write();
    }

    void Write() {
        auto self = shared_from_this();
        // The buffer only points at the front string, so that string stays queued until the write
        // completes. Appending to a deque does not move it.
        asio::async_write(socket_, asio::buffer(outbox_.front()), [this, self](std::error_code ec, size_t) {
            if (ec) {
                Log("write failed: " + ec.message());
                return End();
            }
            outbox_.pop_front();
            if (!outbox_.empty()) return Write();
            if (closeAfterWrite_) {
                Log("closed after logout");
                End();
            }
        });
    }

    void Refuse(uint16_t id, const std::string& reason) {
        Send(kError, PayloadWriter().Int(id).String(reason), "(" + std::to_string(id) + ": " + reason + ")");
    }

    // Login and ping work without a login; the other known ids need one. A payload that is too
    // short gets an error reply but keeps the connection, since its frame was already cut off
    // whole and the next one starts at a known place.
    void Handle(const RawMessage& m) {
        PayloadReader in(m.payload);
        const std::string head = "<- " + std::to_string(m.id) + " " + MsgName(m.id);
        try {
            switch (m.id) {
                case kLogin: {
                    const std::string account = in.String();
                    const std::string token = in.String();
                    const std::string version = in.String();
                    // The token is a credential: its length is logged, never its text.
                    Log(head + " account=" + (ValidAccount(account) ? account : "(invalid)") + " token=" +
                        std::to_string(token.size()) + " bytes client=" + version);
                    if (!ValidAccount(account)) {
                        Send(kLoginReply, PayloadWriter().Int(1).Int(0).String("").String("invalid account name"),
                             "refused (invalid account name)");
                        return;
                    }
                    // A repeated login on the same connection keeps its first id, even under
                    // another account. The first id the server hands out is 10001.
                    if (userId_ == 0) userId_ = server_.NextUserId();
                    account_ = account;
                    Send(kLoginReply, PayloadWriter().Int(0).Int(userId_).String(account).String(server_.options().notice),
                         "ok userId=" + std::to_string(userId_));
                    return;
                }
                case kPing: {
                    const int32_t seq = in.Int();
                    Log(head + " seq=" + std::to_string(seq));
                    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count();
                    Send(kPong, PayloadWriter().Int(seq).Long(now), "seq=" + std::to_string(seq));
                    return;
                }
                default: break;
            }
            // Everything else needs a logged-in session.
            if (m.id != kEnterCity && m.id != kLeaveCity && m.id != kLogout) {
                Log(head + " (unknown id, " + std::to_string(m.payload.size()) + " payload bytes)");
                return Refuse(m.id, "unknown message");
            }
            // A valid account name has at least one character, so an empty one means not logged
            // in.
            if (account_.empty()) {
                Log(head + " before login");
                return Refuse(m.id, "not logged in");
            }
            switch (m.id) {
                case kEnterCity: {
                    const std::string scene = in.String();
                    Log(head + " scene=" + scene);
                    // Set before counting, so the reply includes this player: with one other
                    // already in the scene it says 2.
                    city_ = scene;
                    Send(kCityInfo, PayloadWriter().String(scene).Int(server_.CountInCity(scene)).String("Hello " + account_ + ", welcome to " + scene + "!"),
                         "scene=" + scene);
                    return;
                }
                case kLeaveCity:
                    Log(head + " scene=" + city_);
                    city_.clear();
                    Send(kLeaveCityReply, PayloadWriter().Int(0), "ok");
                    return;
                case kLogout:
                    Log(head + " account=" + account_);
                    account_.clear();
                    closeAfterWrite_ = true;
                    Send(kLogoutReply, PayloadWriter(), "");
                    return;
            }
        } catch (const PayloadError& e) {
            Log(head + " malformed: " + e.what());
            Refuse(m.id, "malformed payload");
        }
    }

    SampleServer& server_;
    const uint64_t id_;
    asio::ip::tcp::socket socket_;
    char readBuf_[32768];
    std::string pending_;
    std::deque<std::string> outbox_;
    std::string account_;
    std::string city_;
    int32_t userId_ = 0;
    bool closeAfterWrite_ = false;
};

SampleServer::SampleServer(asio::io_context& io, ServerOptions options)
    : io_(io), options_(std::move(options)), acceptor_(io) {
    // Host must be a numeric address; make_address throws for a name such as "localhost".
    asio::ip::tcp::endpoint ep(asio::ip::make_address(options_.host), options_.port);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    // With port 0 the system picks the port during bind, so the real number is read back here.
    port_ = acceptor_.local_endpoint().port();
    Accept();
}

SampleServer::~SampleServer() { Stop(); }

void SampleServer::Log(const std::string& line) const {
    if (options_.log) return options_.log(line);
    std::fprintf(stdout, "sample_server: %s\n", line.c_str());
    std::fflush(stdout);
}

void SampleServer::Accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
        // Closing the acceptor completes the pending accept with an error; returning here ends the
        // accept loop. Other accept errors are logged and the loop goes on.
        if (stopped_) return;
        if (ec) {
            Log("accept failed: " + ec.message());
        } else {
            auto session = std::make_shared<Session>(*this, ++lastSessionId_, std::move(socket));
            sessions_[lastSessionId_] = session;
            session->Start();
        }
        Accept();
    });
}

int32_t SampleServer::CountInCity(const std::string& scene) const {
    int32_t n = 0;
    for (const auto& [id, s] : sessions_) n += s->city() == scene ? 1 : 0;
    return n;
}

void SampleServer::Stop() {
    if (stopped_) return;
    stopped_ = true;
    std::error_code ec;
    acceptor_.close(ec);
    // Emptying the member first means later Forget calls find nothing to erase. Sessions with
    // pending handlers outlive this local map until those handlers have run.
    auto sessions = std::move(sessions_);
    for (auto& [id, s] : sessions) s->Close();
}

}  // namespace sample
