#pragma once
// A static HTTP/1.1 server on 127.0.0.1 for the end-to-end tests: serves one folder the way any
// static server serves ashpack's update-server output (the query string is ignored), records
// every request, and can cut chosen files short on purpose: the full Content-Length is promised,
// half the bytes are sent, then the connection is closed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace e2e {

class UpdateServer {
public:
    explicit UpdateServer(fs::path folder) : folder_(std::move(folder)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0) std::abort();
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~UpdateServer() {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_);
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    /// The base URL to give the client: "http://127.0.0.1:<port>/".
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    /// The next `times` requests of `path` (e.g. "/Android/AssetBundles_2022_64/lua/x.cask3d")
    /// are cut short.
    void CutShort(const std::string& path, int times) {
        std::lock_guard<std::mutex> lock(mutex_);
        cuts_[path] = times;
    }
    /// The paths requested so far (query strings removed), in order.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    int RequestCount(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& r : requests_) n += r == path ? 1 : 0;
        return n;
    }

private:
    void AcceptLoop() {
        while (!stopping_) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(fd);
            threads_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    static bool SendAll(int fd, const std::string& s) {
        const char* p = s.data();
        size_t n = s.size();
        while (n > 0) {
            ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    static std::string Head(int code, size_t length) {
        return "HTTP/1.1 " + std::to_string(code) + (code == 200 ? " OK" : " Not Found") +
               "\r\nContent-Length: " + std::to_string(length) + "\r\nContent-Type: application/octet-stream\r\n\r\n";
    }

    void Serve(int fd) {
        std::string buf;
        char chunk[8192];
        for (;;) {
            size_t end;
            while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
                ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
                if (r <= 0) return Close(fd);
                buf.append(chunk, static_cast<size_t>(r));
            }
            const std::string head = buf.substr(0, end);
            buf.erase(0, end + 4);
            const size_t sp1 = head.find(' ');
            const size_t sp2 = head.find(' ', sp1 + 1);
            std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
            const std::string path = target.substr(0, target.find('?'));
            int cut = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(path);
                auto it = cuts_.find(path);
                if (it != cuts_.end() && it->second > 0) {
                    cut = 1;
                    --it->second;
                }
            }
            std::string body;
            const bool found = path.find("..") == std::string::npos && fs::is_regular_file(folder_ / path.substr(1));
            if (found) body = ReadAll(folder_ / path.substr(1));
            if (!found) {
                if (!SendAll(fd, Head(404, 9) + "not found")) return Close(fd);
            } else if (cut) {
                SendAll(fd, Head(200, body.size()) + body.substr(0, body.size() / 2));
                return Close(fd);
            } else if (!SendAll(fd, Head(200, body.size()) + body)) {
                return Close(fd);
            }
        }
    }

    void Close(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    fs::path folder_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
    std::vector<std::string> requests_;
    std::map<std::string, int> cuts_;
};

/// A loopback port where nothing listens (bound and released at once).
inline int UnusedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

}  // namespace e2e
