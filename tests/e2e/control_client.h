/*
 * Connects to ashclient's Unix socket and exchanges commands and answers as lines of JSON. The
 * constructor keeps trying until the program listens; Ask then sends a line and blocks until a
 * full answer line has arrived. Callers check connected() before the first Ask.
 */
#pragma once
// A client of ashclient's control channel (--control PATH): one JSON line out, one JSON line back.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace e2e {

class ControlClient {
public:
    // Makes up to 500 attempts 20 ms apart, about 10 seconds, because the client process may still
    // be starting. Each failed attempt closes its socket and the next uses a new one.
    explicit ControlClient(const std::filesystem::path& path) {
        for (int i = 0; i < 500 && fd_ < 0; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                fd_ = fd;
                // A silent peer makes recv fail after 30 seconds, so Ask returns null and the test
                // does not hang.
                timeval tv{30, 0};
                ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                break;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ControlClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    /// Sends one line and returns the answer line parsed.
    nlohmann::json Ask(const std::string& line) {
        const std::string out = line + "\n";
        // Without MSG_NOSIGNAL, writing to a client that has gone would kill the test process with
        // SIGPIPE.
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return nullptr;
        for (;;) {
            // One recv may bring part of a line or more than one. Whatever follows the newline
            // stays in in_ for the next Ask.
            if (auto nl = in_.find('\n'); nl != std::string::npos) {
                std::string answer = in_.substr(0, nl);
                in_.erase(0, nl + 1);
                // With exceptions off, a malformed answer comes back as a discarded value.
                return nlohmann::json::parse(answer, nullptr, false);
            }
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return nullptr;
            in_.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string in_;
};

}  // namespace e2e
