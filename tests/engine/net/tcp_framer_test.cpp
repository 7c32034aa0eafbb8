/*
 * Checks that TcpFramer turns a byte stream into the same messages however the reads cut it, holds
 * back unfinished ones and stops at a bad length. Msg builds length-prefixed messages, Join
 * strings them together and FeedCut feeds the result in chosen slices. The last test does the same
 * with random sizes and also bounds the memory held.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "engine/net/tcp_framer.h"

namespace {

using ash::TcpFramer;
using Bytes = std::vector<uint8_t>;

Bytes Msg(size_t len, uint8_t fill) {
    // The prefix is two bytes, high byte first, and does not count itself: 300 becomes 0x01 0x2C.
    Bytes out = {uint8_t(len >> 8), uint8_t(len)};
    out.insert(out.end(), len, fill);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds `stream` cut at `cuts` and returns the bodies in the order they came out.
std::vector<Bytes> FeedCut(TcpFramer& f, const Bytes& stream, const std::vector<size_t>& cuts,
                           TcpFramer::Status* last = nullptr) {
    std::vector<Bytes> got;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    // The cuts are ascending offsets into the stream, and its end closes the last slice. With no
    // cuts there is one Feed; {1} gives one byte, then the rest.
    ends.push_back(stream.size());
    for (size_t to : ends) {
        auto s = f.Feed(std::span<const uint8_t>(stream.data() + from, to - from),
                        [&](std::span<const uint8_t> b) { got.emplace_back(b.begin(), b.end()); });
        // Overwritten after each Feed, so the caller gets the status of the final one.
        if (last) *last = s;
        from = to;
    }
    return got;
}

TEST(TcpFramer, CutsStreamsAtAnyBoundary) {
    const Bytes a = Msg(2, 0xA1), b = Msg(5, 0xB2), c = Msg(300, 0xC3);
    // The messages take bytes 0 to 3, 4 to 10 and 11 to 312. Cuts {3, 6, 12, 200} thus fall in the
    // first body, after the second prefix, inside the third prefix and in the third body.
    const Bytes stream = Join({a, b, c});
    struct Case {
        const char* name;
        std::vector<size_t> cuts;
    };
    const Case cases[] = {
        {"all in one read", {}},
        {"split inside the length prefix", {1}},
        {"bare length prefix left over", {2}},
        {"split inside the first body", {3}},
        {"split right after a message", {4}},
        {"split in every message", {3, 6, 12, 200}},
        {"byte by byte (first messages)", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& k : cases) {
        TcpFramer f(2);
        auto got = FeedCut(f, stream, k.cuts);
        ASSERT_EQ(got.size(), 3u) << k.name;
        EXPECT_EQ(got[0], Bytes(2, 0xA1)) << k.name;
        EXPECT_EQ(got[1], Bytes(5, 0xB2)) << k.name;
        EXPECT_EQ(got[2], Bytes(300, 0xC3)) << k.name;
        EXPECT_EQ(f.Buffered(), 0u) << k.name;
    }
}

TEST(TcpFramer, UnfinishedMessagesWaitForMoreBytes) {
    TcpFramer f(2);
    int count = 0;
    auto on = [&](std::span<const uint8_t>) { ++count; };
    const Bytes m = Msg(10, 7);
    f.Feed(std::span<const uint8_t>(m.data(), 2), on);  // a bare length prefix
    EXPECT_EQ(count, 0);
    EXPECT_EQ(f.Buffered(), 2u);
    f.Feed(std::span<const uint8_t>(m.data() + 2, 9), on);
    EXPECT_EQ(count, 0);
    // The message is 12 bytes with its prefix; 11 are held, and the last one releases it.
    EXPECT_EQ(f.Buffered(), 11u);
    f.Feed(std::span<const uint8_t>(m.data() + 11, 1), on);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(f.Buffered(), 0u);
}

TEST(TcpFramer, LengthsBelowTheMinimumStopTheStream) {
    for (size_t bad : {0u, 1u}) {
        for (bool splitBefore : {false, true}) {
            TcpFramer f(2);
            // The first message fills bytes 0 to 3, so the bad prefix is at 4 and 5 and a cut at 5
            // splits it.
            const Bytes stream = Join({Msg(2, 1), Msg(bad, 9), Msg(2, 3)});
            std::vector<size_t> cuts;
            if (splitBefore) cuts = {5};  // the bad prefix straddles two reads
            TcpFramer::Status st{};
            auto got = FeedCut(f, stream, cuts, &st);
            EXPECT_EQ(st, TcpFramer::Status::BadLength) << bad;
            ASSERT_EQ(got.size(), 1u) << "only the message before the bad length";
            EXPECT_TRUE(f.Failed());
            // The error sticks: even a well-formed message is refused until Reset.
            EXPECT_EQ(f.Feed(Msg(2, 4), [](auto) { FAIL() << "delivered after an error"; }),
                      TcpFramer::Status::BadLength);
            f.Reset();
            EXPECT_EQ(FeedCut(f, Msg(2, 5), {}).size(), 1u);
        }
    }
}

TEST(TcpFramer, RandomReadsKeepEveryMessageOnceInOrderWithinTheBound) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<size_t> lenOf(2, TcpFramer::kMaxBody);
    std::uniform_int_distribution<size_t> readOf(1, 32768);
    Bytes stream;
    std::vector<size_t> lens;
    for (int i = 0; i < 400; ++i) {
        // Mixes the extremes with the ordinary: every seventh message has the largest body, other
        // multiples of three the smallest of 2, the rest 2 to 2001 bytes.
        size_t len = (i % 7 == 0) ? TcpFramer::kMaxBody : (i % 3 == 0 ? 2 : lenOf(rng) % 2000 + 2);
        lens.push_back(len);
        Bytes m = Msg(len, uint8_t(i));
        // The smallest body has just room for these two bytes, written high byte first; the
        // callback reads them back to prove the order.
        m[2] = uint8_t(i >> 8), m[3] = uint8_t(i);  // a sequence number where the id goes
        stream.insert(stream.end(), m.begin(), m.end());
    }
    TcpFramer f(2);
    size_t next = 0, pos = 0;
    while (pos < stream.size()) {
        size_t n = std::min(readOf(rng), stream.size() - pos);
        f.Feed(std::span<const uint8_t>(stream.data() + pos, n), [&](std::span<const uint8_t> b) {
            ASSERT_LT(next, lens.size());
            EXPECT_EQ(b.size(), lens[next]);
            EXPECT_EQ((size_t(b[0]) << 8 | b[1]), next % 65536);
            ++next;
        });
        pos += n;
    }
    EXPECT_EQ(next, lens.size());
    // The largest unfinished message is the 2-byte prefix plus a body one byte short of kMaxBody,
    // which makes kMaxBody + 1.
    EXPECT_LE(f.HighWater(), TcpFramer::kMaxBody + 1) << "only an unfinished message is ever held";
}

}  // namespace
