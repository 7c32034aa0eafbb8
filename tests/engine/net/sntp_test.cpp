// SNTP against a loopback UDP responder: an answer gives the clock offset, silence and replies
// to other requests end in the timeout.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "engine/net/sntp.h"
#include "engine/net/sntp_responder.h"

namespace {

using nettest::SntpResponder;

TEST(Sntp, AnAnswerGivesTheServersOffset) {
    // One hour ahead and 90 seconds behind, so a sign error in the offset would show.
    for (int64_t shift : {3600000LL, -90000LL}) {
        SntpResponder server(shift, SntpResponder::Mode::Answer);
        ash::SntpResult r = ash::QuerySntp(server.Address(), 2000);
        ASSERT_TRUE(r.ok) << r.error;
        // The tolerance absorbs scheduling delays between the two clock readings.
        EXPECT_NEAR(static_cast<double>(r.offsetMs), static_cast<double>(shift), 200.0);
        EXPECT_GE(r.delayMs, -5);
    }
}

TEST(Sntp, SilenceAndForeignRepliesEndInTheTimeout) {
    for (auto mode : {SntpResponder::Mode::Silent, SntpResponder::Mode::WrongOriginate}) {
        SntpResponder server(3600000, mode);
        auto start = std::chrono::steady_clock::now();
        ash::SntpResult r = ash::QuerySntp(server.Address(), 300);
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("no answer"), std::string::npos) << r.error;
        EXPECT_EQ(r.offsetMs, 0);
        EXPECT_LT(waited, std::chrono::seconds(2));
        // One query per call: neither silence nor a foreign reply makes the client ask again.
        EXPECT_EQ(server.Queries(), 1);
    }
}

TEST(Sntp, TimestampsRoundTrip) {
    // The values 123 and 999 ms have no exact binary fraction, so a conversion that merely
    // truncated both ways could come back 1 ms short.
    for (int64_t ms : {0LL, 1700000000123LL, 86399999LL}) EXPECT_EQ(ash::NtpToUnixMs(ash::UnixMsToNtp(ms)), ms);
    EXPECT_EQ(ash::UnixMsToNtp(0) >> 32, 2208988800ULL);
    // An address without a host must fail.
    EXPECT_FALSE(ash::QuerySntp(":123", 100).ok);
}

}  // namespace
