#pragma once
// The sample game server: one asio io_context, one session per TCP connection, the messages of
// sample_protocol.h. Everything runs on the thread that runs the io_context.

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace sample {

struct ServerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 0;  ///< 0: any free port
    /// Text sent in every login reply (the scripts show it on the login panel).
    std::string notice = "Welcome to the sample server.";
    /// Receives every log line (without line break). Default: stdout, flushed per line.
    std::function<void(const std::string&)> log;
};

class Session;

class SampleServer {
public:
    /// Binds and listens at once; throws std::system_error when the address cannot be bound.
    SampleServer(asio::io_context& io, ServerOptions options);
    ~SampleServer();
    SampleServer(const SampleServer&) = delete;
    SampleServer& operator=(const SampleServer&) = delete;

    /// The port actually bound.
    uint16_t port() const { return port_; }
    /// Stops accepting and closes every connection; the io_context then runs out of work.
    void Stop();

    void Log(const std::string& line) const;
    const ServerOptions& options() const { return options_; }
    /// A fresh user id for a successful login.
    int32_t NextUserId() { return ++lastUserId_; }
    void Forget(uint64_t sessionId) { sessions_.erase(sessionId); }
    /// Connections whose player is in `scene`.
    int32_t CountInCity(const std::string& scene) const;

private:
    void Accept();

    asio::io_context& io_;
    ServerOptions options_;
    asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    uint64_t lastSessionId_ = 0;
    int32_t lastUserId_ = 10000;
    bool stopped_ = false;
    std::map<uint64_t, std::shared_ptr<Session>> sessions_;
};

}  // namespace sample
