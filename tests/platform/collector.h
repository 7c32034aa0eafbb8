/*
 * Runs a small HTTP/1.1 responder on its own thread, so a test can drive a real client and then
 * inspect what arrived. The constructor binds the socket and starts the thread, which takes
 * connections one at a time: Loop accepts, Serve reads one request and answers it, Loop closes.
 * Test and thread share the script, the accepted bodies, the last path and the page under one
 * mutex; the stop flag and the request count are atomics. Call Script or SetPage before the client
 * sends the request they are meant for.
 */
#pragma once
// The analytics collector for tests: a loopback HTTP server that answers each POST as scripted
// (200, a status, or a dropped connection) and keeps the bodies it accepted with 200. A GET is
// answered with the page set by SetPage, as text/html.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platformtest {

class Collector {
public:
    /// What the collector does with a request: answer 200, answer `status`, or cut the line.
    struct Reply {
        int status = 200;
        bool drop = false;
    };

    Collector() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, so the kernel picks a free one; getsockname below reads back which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0) std::abort();
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, because the thread uses listen_ at once.
        thread_ = std::thread([this] { Loop(); });
    }
    ~Collector() {
        // The flag goes up before shutdown wakes the blocked accept, so Loop sees it and ends. The
        // descriptor is closed after the join, when the thread can no longer use it.
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// The next requests get these replies, in order; after them, 200.
    void Script(std::vector<Reply> replies) {
        std::lock_guard<std::mutex> l(mutex_);
        // Appends, so replies from several calls queue up: a 500 and then a drop give a 500, a cut
        // connection, then 200s.
        script_.insert(script_.end(), replies.begin(), replies.end());
    }
    /// Bodies answered with 200, in order.
    std::vector<std::string> Accepted() const {
        std::lock_guard<std::mutex> l(mutex_);
        return accepted_;
    }
    void SetPage(std::string html) {
        std::lock_guard<std::mutex> l(mutex_);
        page_ = std::move(html);
    }
    /// Requests seen (answered or not), and the path of the last one.
    int Requests() const { return requests_.load(); }
    std::string LastPath() const {
        std::lock_guard<std::mutex> l(mutex_);
        return lastPath_;
    }

private:
    void Loop() {
        while (!stop_) {
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            Serve(fd);
            ::close(fd);
        }
    }
    void Serve(int fd) {
        std::string buf;
        char chunk[4096];
        size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buf.append(chunk, static_cast<size_t>(n));
        }
        std::string head = buf.substr(0, end);
        size_t length = 0;
        // Without either spelling the length stays 0 and the body is whatever came along with the
        // headers.
        for (const char* name : {"Content-Length:", "content-length:"})
            if (size_t p = head.find(name); p != std::string::npos) length = std::stoul(head.substr(p + std::strlen(name)));
        // The last recv may already hold part of the body, which starts after the 4 characters of
        // the blank line; the loop below fetches the rest.
        std::string body = buf.substr(end + 4);
        while (body.size() < length) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            body.append(chunk, static_cast<size_t>(n));
        }
        if (head.rfind("GET ", 0) == 0) {
            std::string page;
            {
                std::lock_guard<std::mutex> l(mutex_);
                page = page_;
            }
            std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
            (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            return;
        }
        // A GET has returned by now, so it neither counts, nor uses up a scripted reply, nor
        // changes LastPath.
        ++requests_;
        Reply reply;
        {
            std::lock_guard<std::mutex> l(mutex_);
            size_t sp = head.find(' ');
            // For "POST /log?x=1 HTTP/1.1" the spaces are at 4 and 13, which gives the 8
            // characters "/log?x=1", query included.
            lastPath_ = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
            if (!script_.empty()) {
                reply = script_.front();
                script_.pop_front();
            }
            // Stored before the answer goes out, so a client that has seen its 200 will find the
            // body in Accepted.
            if (!reply.drop && reply.status == 200) accepted_.push_back(body);
        }
        if (reply.drop) return;
        std::string text = reply.status == 200 ? "{\"code\":0}" : "failed";
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Length: " + std::to_string(text.size()) +
                          "\r\nConnection: close\r\n\r\n" + text;
        (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::deque<Reply> script_;
    std::vector<std::string> accepted_;
    std::string lastPath_;
    std::string page_;
    std::thread thread_;
};

}  // namespace platformtest
