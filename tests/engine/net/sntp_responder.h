/*
 * Plays the server side of SNTP on a kernel-chosen loopback port, with one thread that polls for
 * requests and replies according to a mode fixed at construction. The socket is bound before that
 * thread starts, so a query sent right after construction waits in the socket. Tests read the
 * address and the query count while the thread runs.
 */
#pragma once
// An SNTP responder on loopback UDP for tests: answers with its own clock (the local one shifted
// by a set amount), not at all, or with a reply that echoes the wrong request.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace nettest {

class SntpResponder {
public:
    enum class Mode { Answer, Silent, WrongOriginate };

    SntpResponder(int64_t shiftMs, Mode mode) : shiftMs_(shiftMs), mode_(mode) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~SntpResponder() {
        // Loop sees the flag within one 20 ms poll; the socket is closed after the join because
        // Loop still uses it until then.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    int Queries() const { return queries_.load(); }

private:
    static void Put64(unsigned char* p, uint64_t v) {
        // Writes network byte order from the last byte backwards: 0x0102 ends as p[6] = 1, p[7] =
        // 2.
        for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v & 0xff);
    }
    static uint64_t NtpNow(int64_t shiftMs) {
        using namespace std::chrono;
        int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + shiftMs;
        uint64_t secs = static_cast<uint64_t>(ms / 1000) + 2208988800ULL;
        // The fraction counts in units of 1/2^32 second: 500 ms becomes 2^31. The seconds above
        // are moved from the 1970 epoch to NTP's 1900.
        uint64_t frac = (static_cast<uint64_t>(ms % 1000) << 32) / 1000;
        return (secs << 32) | frac;
    }
    void Loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            unsigned char req[48];
            sockaddr_in from{};
            socklen_t flen = sizeof from;
            ssize_t n = ::recvfrom(fd_, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&from), &flen);
            if (n < 48) continue;
            // Counted before the mode is looked at, so a silent responder still shows that the
            // query arrived.
            ++queries_;
            if (mode_ == Mode::Silent) continue;
            unsigned char rep[48] = {};
            rep[0] = (4 << 3) | 4;  // version 4, server
            rep[1] = 2;              // stratum
            std::memcpy(rep + 24, req + 40, 8);  // originate = the client's transmit time
            // Flipping bits in the last originate byte guarantees a mismatch with what the client
            // sent.
            if (mode_ == Mode::WrongOriginate) rep[31] ^= 0x5a;
            Put64(rep + 32, NtpNow(shiftMs_));
            Put64(rep + 40, NtpNow(shiftMs_));
            ::sendto(fd_, rep, sizeof rep, 0, reinterpret_cast<sockaddr*>(&from), flen);
        }
    }

    int64_t shiftMs_;
    Mode mode_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

}  // namespace nettest
