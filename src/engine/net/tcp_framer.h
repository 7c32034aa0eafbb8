#pragma once
// Cuts a TCP byte stream into length-prefixed messages: a 16-bit big-endian length L, then L
// bytes. Messages may be split across reads at any byte and many may share one read.
//
//   ash::TcpFramer framer;
//   framer.Feed(bytes, [&](std::span<const uint8_t> body) { Handle(body); });
//
// Whole messages inside a read are handed over in place, without copying; only the unfinished
// tail of a read is kept, so the framer never holds more than 2 + 65535 - 1 bytes.
//
// Threading: one thread at a time (the connection's io thread); Buffered and HighWater may be read
// from any thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace ash {

class TcpFramer {
public:
    /// Largest length a 16-bit prefix can carry.
    static constexpr size_t kMaxBody = 65535;

    enum class Status {
        Ok,
        /// A length below the minimum arrived. The messages before it were handed over; nothing
        /// after it ever is (Feed keeps returning BadLength until Reset).
        BadLength,
    };

    /// `minBody`: the shortest length that is not a protocol error.
    explicit TcpFramer(size_t minBody = 0) : minBody_(minBody) {}

    /// Appends `data` to the stream and calls `onMessage(std::span<const uint8_t> body)` for each
    /// message it completes, in stream order. `body` (the L bytes after the length) is valid only
    /// during the call. An exception from `onMessage` propagates; the framer is then undefined
    /// until Reset.
    template <class F>
    Status Feed(std::span<const uint8_t> data, F&& onMessage);

    /// Forgets the unfinished message and a protocol error.
    void Reset() {
        held_ = 0;
        failed_ = false;
        buffered_ = 0;
    }

    bool Failed() const { return failed_; }
    /// Bytes of the unfinished message held now.
    size_t Buffered() const { return buffered_; }
    /// The most bytes ever held at once since construction.
    size_t HighWater() const { return highWater_; }

private:
    static size_t LengthAt(const uint8_t* p) { return (size_t{p[0]} << 8) | p[1]; }
    void Hold(const uint8_t* p, size_t n) {
        // Room for the largest unfinished message, taken once on first need.
        if (!pending_) pending_ = std::make_unique<uint8_t[]>(2 + kMaxBody);
        std::memcpy(pending_.get() + held_, p, n);
        held_ += n;
    }
    Status Fail() {
        failed_ = true;
        held_ = 0;
        Keep();
        return Status::BadLength;
    }
    void Keep() {
        buffered_ = held_;
        if (held_ > highWater_) highWater_ = held_;
    }

    std::unique_ptr<uint8_t[]> pending_;  // an unfinished message: its length prefix and what came of it
    size_t held_ = 0;
    size_t minBody_;
    bool failed_ = false;
    std::atomic<size_t> buffered_{0};
    std::atomic<size_t> highWater_{0};
};

template <class F>
TcpFramer::Status TcpFramer::Feed(std::span<const uint8_t> data, F&& onMessage) {
    if (failed_) return Status::BadLength;
    size_t i = 0;
    const size_t n = data.size();

    // First finish the message left over from earlier reads.
    if (held_ > 0) {
        if (held_ < 2) {
            const size_t take = std::min(2 - held_, n);
            Hold(data.data(), take);
            i += take;
            if (held_ < 2) {
                Keep();
                return Status::Ok;
            }
        }
        const size_t len = LengthAt(pending_.get());
        if (len < minBody_) return Fail();
        const size_t want = 2 + len - held_;
        const size_t take = std::min(want, n - i);
        Hold(data.data() + i, take);
        i += take;
        if (take < want) {
            Keep();
            return Status::Ok;
        }
        held_ = 0;
        onMessage(std::span<const uint8_t>(pending_.get() + 2, len));
    }

    // Then every whole message inside this read, in place.
    while (n - i >= 2) {
        const size_t len = LengthAt(data.data() + i);
        if (len < minBody_) return Fail();
        if (n - i - 2 < len) break;
        onMessage(std::span<const uint8_t>(data.data() + i + 2, len));
        i += 2 + len;
    }

    if (i < n) Hold(data.data() + i, n - i);
    Keep();
    return Status::Ok;
}

}  // namespace ash
