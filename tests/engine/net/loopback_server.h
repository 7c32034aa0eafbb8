/*
 * Answers HTTP requests on a loopback port so that client code meets real sockets and real
 * failures. The constructor listens and starts AcceptLoop, which gives each connection a thread
 * running Serve; Serve cuts requests out of the byte stream and passes them to Handle, whose
 * result says whether the connection stays open. Tests steer served files through CutShort and
 * Dribble while connection threads run, so that state sits under mutex_. The destructor wakes
 * blocked threads, then joins them.
 */
#pragma once
// A small real HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: serves a folder with
// keep-alive, plus routes that misbehave on purpose. One thread accepts, one thread per
// connection answers; everything stops and joins with the object.
//
//   /files/<path>[?query]   the served folder (GET); 404 when missing; recorded in order, and cut
//                           short on request (CutShort), or sent slowly (Dribble)
//   /status/<code>          answers <code> with a short text body
//   /drop/<n>               promises <n> bytes, sends a tenth of them, then closes the connection
//   /slow/<ms>/<text>       waits <ms> milliseconds, then answers <text>
//   /trickle/<n>/<ms>       answers <n> bytes "x" in ten pieces, <ms> milliseconds apart
//   /redirect/<path>        302 to /<path>
//   /echo                   POST: answers "<X-Test header>|<body>"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

class LoopbackServer {
public:
    explicit LoopbackServer(std::string folder = {}) : folder_(std::move(folder)) {
        // sendfile has no MSG_NOSIGNAL: a client that hangs up mid-file (an abort, a size cap)
        // must not kill the test program.
        std::signal(SIGPIPE, SIG_IGN);
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The zeroed address leaves the port at 0, so the kernel picks a free one and several
        // servers can run side by side; getsockname reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 64) != 0) std::abort();
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~LoopbackServer() {
        // The flag goes up first, so AcceptLoop returns when the shutdown makes its blocked accept
        // fail. Once the acceptor is joined, nothing more is added to open_ or threads_.
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        ::close(listen_);
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
            // Joined outside the lock, because each connection thread takes mutex_ in Close before
            // it ends and would otherwise deadlock with this destructor.
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    /// "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    /// Connections accepted so far.
    int connections() const { return connections_.load(); }
    /// Requests answered so far.
    int requests() const { return requests_.load(); }
    /// The next `times` requests of the served file at `path` ("/dir/file", below /files/) promise
    /// the whole length, send half of the bytes and close the connection.
    void CutShort(const std::string& path, int times) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces what was left of an earlier count; 0 cancels it. The key is the form Handle
        // looks up.
        cuts_[path] = times;
    }
    /// Requests of the served file at `path` from now on send its bytes at about `bytesPerSecond`.
    void Dribble(const std::string& path, int bytesPerSecond) {
        std::lock_guard<std::mutex> lock(mutex_);
        dribbles_[path] = bytesPerSecond;
    }
    /// The served-file paths requested so far ("/dir/file", query removed), in order.
    std::vector<std::string> FileRequests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fileRequests_;
    }

private:
    void AcceptLoop() {
        while (!stopping_) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++connections_;
            // The descriptor is listed before its thread starts, so Close finds it to erase even
            // when the client hangs up at once.
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(fd);
            threads_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    static bool SendAll(int fd, const char* p, size_t n) {
        // send may take just part of the bytes, so the loop moves on by what was accepted. An
        // empty buffer succeeds.
        while (n > 0) {
            ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    static bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

    // The length is a promise, independent of what is sent later; /drop and cut files rely on
    // that. Each line in `extra` must bring its own CRLF, as the closing blank line follows
    // directly.
    static std::string Head(int code, size_t length, const std::string& extra = {}) {
        const char* reason = code == 200 ? "OK" : code == 302 ? "Found" : code == 404 ? "Not Found" : "Status";
        return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " + std::to_string(length) +
               "\r\nContent-Type: application/octet-stream\r\n" + extra + "\r\n";
    }
    static bool Reply(int fd, int code, const std::string& body, const std::string& extra = {}) {
        return SendAll(fd, Head(code, body.size(), extra) + body);
    }

    void Serve(int fd) {
        // Lives across requests: bytes read past the end of one request are the start of the next.
        std::string buf;
        char chunk[16384];
        for (;;) {
            size_t end;
            while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
                ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
                if (r <= 0) return Close(fd);
                buf.append(chunk, static_cast<size_t>(r));
            }
            std::string head = buf.substr(0, end);
            buf.erase(0, end + 4);
            std::map<std::string, std::string> headers;
            size_t lineEnd = head.find("\r\n");
            std::string requestLine = head.substr(0, lineEnd);
            while (lineEnd != std::string::npos) {
                size_t next = head.find("\r\n", lineEnd + 2);
                // A header line starts two bytes past the previous CRLF: after "GET / HTTP/1.1"
                // lineEnd is 14 and the line starts at 16. The last line has no CRLF left in
                // `head` and runs to its end.
                std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    // HTTP header names ignore case, so lookups use lower case. A repeated header
                    // keeps its last value.
                    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    size_t v = line.find_first_not_of(' ', colon + 1);
                    headers[name] = v == std::string::npos ? "" : line.substr(v);
                }
                lineEnd = next;
            }
            size_t bodyLen = headers.count("content-length") ? std::stoul(headers["content-length"]) : 0;
            while (buf.size() < bodyLen) {
                ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
                if (r <= 0) return Close(fd);
                buf.append(chunk, static_cast<size_t>(r));
            }
            std::string body = buf.substr(0, bodyLen);
            buf.erase(0, bodyLen);
            const size_t sp1 = requestLine.find(' ');
            const size_t sp2 = requestLine.find(' ', sp1 + 1);
            const std::string method = requestLine.substr(0, sp1);
            std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
            // Counted before the answer goes out, so a client that has its answer also finds it in
            // requests().
            ++requests_;
            if (!Handle(fd, method, target, headers, body)) return Close(fd);
            if (headers["connection"] == "close") return Close(fd);
        }
    }

    // Tries the routes in turn and ends in a 404. False means the connection must close: a send
    // failed, the server is stopping or the answer was broken off on purpose.
    bool Handle(int fd, const std::string& method, const std::string& target,
                std::map<std::string, std::string>& headers, const std::string& body) {
        const std::string path = target.substr(0, target.find('?'));
        auto arg = [&](const std::string& prefix) { return path.substr(prefix.size()); };
        if (method == "POST" && path == "/echo") return Reply(fd, 200, headers["x-test"] + "|" + body);
        if (path.rfind("/status/", 0) == 0) {
            const int code = std::stoi(arg("/status/"));
            return Reply(fd, code, "status " + std::to_string(code));
        }
        if (path.rfind("/redirect/", 0) == 0) return Reply(fd, 302, "", "Location: /" + arg("/redirect/") + "\r\n");
        if (path.rfind("/drop/", 0) == 0) {
            const size_t n = std::stoul(arg("/drop/"));
            // For /drop/1000 the head promises 1000 bytes and 100 follow; returning false makes
            // Serve close the connection.
            SendAll(fd, Head(200, n) + std::string(n / 10, 'x'));
            return false;
        }
        if (path.rfind("/slow/", 0) == 0) {
            const std::string rest = arg("/slow/");
            const size_t slash = rest.find('/');
            Sleep(std::stoi(rest.substr(0, slash)));
            if (stopping_) return false;
            return Reply(fd, 200, rest.substr(slash + 1));
        }
        if (path.rfind("/trickle/", 0) == 0) {
            const std::string rest = arg("/trickle/");
            const size_t slash = rest.find('/');
            const size_t n = std::stoul(rest.substr(0, slash));
            const int ms = std::stoi(rest.substr(slash + 1));
            if (!SendAll(fd, Head(200, n))) return false;
            for (int i = 0; i < 10; ++i) {
                Sleep(ms);
                if (stopping_) return false;
                // The last piece takes the remainder, so the sum matches the promise: 25 bytes go
                // out as nine pieces of 2 and one of 7.
                const size_t piece = i < 9 ? n / 10 : n - 9 * (n / 10);
                if (!SendAll(fd, std::string(piece, 'x'))) return false;
            }
            return true;
        }
        if (method == "GET" && path.rfind("/files/", 0) == 0 && !folder_.empty() &&
            path.find("..") == std::string::npos) {
            const std::string rel = arg("/files/");
            bool cut = false;
            int dribble = 0;
            {
                // Held for the bookkeeping alone, so a slow transfer does not block other
                // connections. This comes before the open, so a missing file is recorded and uses
                // up a cut too.
                std::lock_guard<std::mutex> lock(mutex_);
                fileRequests_.push_back("/" + rel);
                if (auto d = dribbles_.find("/" + rel); d != dribbles_.end()) dribble = d->second;
                auto it = cuts_.find("/" + rel);
                if (it != cuts_.end() && it->second > 0) {
                    cut = true;
                    --it->second;
                }
            }
            const std::string file = folder_ + "/" + rel;
            int in = ::open(file.c_str(), O_RDONLY);
            struct stat st {};
            // Opening a directory for reading succeeds, so the file type is checked as well.
            if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (in >= 0) ::close(in);
                return Reply(fd, 404, "not found");
            }
            bool ok = SendAll(fd, Head(200, static_cast<size_t>(st.st_size)));
            if (dribble > 0) {
                // A tenth of a second's worth at a time.
                const size_t piece = std::max(1, dribble / 10);
                std::string bytes(static_cast<size_t>(st.st_size), '\0');
                ok = ok && ::read(in, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
                for (size_t at = 0; ok && at < bytes.size() && !stopping_; at += piece) {
                    Sleep(100);
                    ok = SendAll(fd, bytes.data() + at, std::min(piece, bytes.size() - at));
                }
                ::close(in);
                return ok && !stopping_;
            }
            // The head has already promised the full size: a cut file of 1001 bytes stops after
            // 500.
            const off_t sendUpTo = cut ? st.st_size / 2 : st.st_size;
            off_t off = 0;
            while (ok && off < sendUpTo) {
                ssize_t w = ::sendfile(fd, in, &off, static_cast<size_t>(sendUpTo - off));
                // sendfile advances `off` itself. A result of 0 must also end the loop, or it
                // would spin.
                if (w <= 0) ok = false;
            }
            ::close(in);
            // After a cut the connection has to close, or the client would take the next answer
            // for the missing half.
            return ok && !cut;
        }
        return Reply(fd, 404, "not found");
    }

    // Waits in steps of 2 ms, so that a long delay ends soon after stopping_ is set and does not
    // hold up the destructor.
    void Sleep(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until && !stopping_)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void Close(int fd) {
        // Erasing and closing share one lock: a closed number can be reused by the next accepted
        // connection, and erasing it afterwards could drop that connection's entry from open_.
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(open_, fd);
        ::close(fd);
    }

    std::string folder_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    // Guards open_, threads_, fileRequests_, cuts_ and dribbles_; mutable so that the const
    // FileRequests can lock it.
    mutable std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
    std::vector<std::string> fileRequests_;
    std::map<std::string, int> cuts_;
    std::map<std::string, int> dribbles_;
};

/// A loopback address where nothing listens (a port bound and released at once).
inline std::string UnreachableUrl() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    // The port is free again here, so a connect is refused as long as no other socket takes it
    // meanwhile.
    return "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/nothing";
}

}  // namespace nettest
