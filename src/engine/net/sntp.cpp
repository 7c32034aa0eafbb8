/*
 * Asks a time server over UDP how far the local clock is off. QuerySntp sends one 48-byte request
 * stamped with the local time, then reads datagrams until one passes its checks or the timeout
 * runs out. The two converters map Unix milliseconds to 64-bit NTP stamps and back, and the
 * big-endian helpers move those stamps in and out of the packet. Failures come back as text in the
 * result's error field.
 */
#include "engine/net/sntp.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace ash {
namespace {

constexpr uint64_t kNtpToUnixSeconds = 2208988800ULL;  // 1900-01-01 to 1970-01-01

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

uint64_t ReadBe64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

void WriteBe64(unsigned char* p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
    }
}

// Closes the socket on each return path of QuerySntp; -1 means there is nothing to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

uint64_t UnixMsToNtp(int64_t unixMs) {
    uint64_t seconds = static_cast<uint64_t>(unixMs / 1000) + kNtpToUnixSeconds;
    // For 1 ms this gives 4294968, which NtpToUnixMs turns back into 1; rounding down to 4294967
    // would come back as 0.
    uint64_t fraction = ((static_cast<uint64_t>(unixMs % 1000) << 32) + 999) / 1000;  // rounded up: exact back
    return (seconds << 32) | fraction;
}

int64_t NtpToUnixMs(uint64_t ntp) {
    // The subtraction is signed, so stamps before 1970 give negative seconds instead of wrapping.
    int64_t seconds = static_cast<int64_t>(ntp >> 32) - static_cast<int64_t>(kNtpToUnixSeconds);
    int64_t ms = static_cast<int64_t>(((ntp & 0xffffffffULL) * 1000) >> 32);
    return seconds * 1000 + ms;
}

SntpResult QuerySntp(const std::string& server, int timeoutMs) {
    SntpResult out;
    std::string host = server, port = "123";
    // Splits off a port only at a lone colon; an address with several, such as "::1", stays whole
    // and uses port 123.
    if (size_t colon = server.rfind(':'); colon != std::string::npos && server.find(':') == colon) {
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
    }
    if (host.empty()) {
        out.error = "no time server";
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0 || !found) {
        out.error = std::string("cannot resolve ") + host + ": " + ::gai_strerror(rc);
        return out;
    }
    Fd sock;
    sock.fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    // connect() makes the kernel drop datagrams from any other address.
    bool connected = sock.fd >= 0 && ::connect(sock.fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected) {
        out.error = std::string("cannot reach ") + server + ": " + std::strerror(errno);
        return out;
    }

    unsigned char request[48] = {};
    request[0] = (0 << 6) | (4 << 3) | 3;  // no leap warning, version 4, client
    const int64_t t1 = NowMs();
    const uint64_t sent = UnixMsToNtp(t1);
    WriteBe64(request + 40, sent);
    if (::send(sock.fd, request, sizeof request, 0) != static_cast<ssize_t>(sizeof request)) {
        out.error = std::string("cannot send to ") + server + ": " + std::strerror(errno);
        return out;
    }

    // One deadline covers the whole wait, so ignored datagrams do not extend it; name resolution
    // happens earlier and is not counted.
    const int64_t deadline = t1 + timeoutMs;
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left <= 0) {
            out.error = "no answer from " + server + " within " + std::to_string(timeoutMs) + " ms";
            return out;
        }
        pollfd p{sock.fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // A poll timeout ends at the deadline check above, which writes the error.
        if (ready <= 0) continue;
        unsigned char reply[68];
        ssize_t n = ::recv(sock.fd, reply, sizeof reply, 0);
        const int64_t t4 = NowMs();
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            out.error = std::string("cannot read from ") + server + ": " + std::strerror(errno);
            return out;
        }
        if (n < 48) continue;
        const int mode = reply[0] & 7;
        const int stratum = reply[1];
        // The server must echo our stamp bit for bit, which rejects late answers to earlier
        // queries. Stratum 0 marks a reply that carries no usable time.
        if (mode != 4 || stratum == 0 || ReadBe64(reply + 24) != sent) continue;
        const uint64_t received = ReadBe64(reply + 32), transmitted = ReadBe64(reply + 40);
        if (transmitted == 0) continue;
        const int64_t t2 = NtpToUnixMs(received), t3 = NtpToUnixMs(transmitted);
        out.ok = true;
        // With t1=1000, t2=1510, t3=1512 and t4=1022, the offset is (510+490)/2 = 500, server
        // ahead, and the delay is 22-2 = 20.
        out.offsetMs = ((t2 - t1) + (t3 - t4)) / 2;
        out.delayMs = (t4 - t1) - (t3 - t2);
        return out;
    }
}

}  // namespace ash
