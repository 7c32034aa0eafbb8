// The clocks' frame rhythm: the real clock on a scripted wall time (sleeps advance it exactly),
// the virtual clock's fixed steps.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/time.h"

namespace enginetest {
namespace {

constexpr double kInterval = 1.0 / 30.0;

// A real clock on a wall time that only moves when the "frame" works or the clock sleeps.
struct ScriptedWall {
    double t = 100.0;  // any start: the clock counts from its creation
    std::vector<double> sleeps;
    ash::RealClock clock{ash::RealClock::Source{
        [this] { return t; },
        [this](double s) {
            sleeps.push_back(s);
            t += s;
        },
    }};
    // Runs `frames` frames that each take `work` seconds, with `stall` added to frame `late`;
    // returns the frame timestamps.
    std::vector<double> Run(int frames, double work, int late = -1, double stall = 0) {
        std::vector<double> stamps;
        for (int i = 0; i < frames; ++i) {
            stamps.push_back(clock.NextFrame(kInterval));
            t += work + (i == late ? stall : 0);
        }
        return stamps;
    }
};

TEST(RealClock, KeepsTheRhythmThroughALateFrameAndDropsOnlyWhatIsPastTheLimit) {
    struct Case {
        double stall;           // extra seconds taken by frame 5
        int framesInOneSecond;  // frames begun in the first second of wall time
    };
    // Frame 0 at 0; with every frame made up, frames 0..29 begin within the first second.
    const Case cases[] = {
        {0.0, 30},
        {0.02, 30},            // late by less than a frame
        {0.05, 30},            // late by one and a half frames: the old rhythm restarted here
        {0.30, 30},            // nine frames behind, within the 1/3 s limit
        {1.00, 6},             // past the limit: the stall is not made up
    };
    for (const auto& c : cases) {
        ScriptedWall w;
        auto stamps = w.Run(120, 0.005, 5, c.stall);
        int inFirstSecond = 0;
        for (double s : stamps)
            if (s < 1.0 - 1e-9) ++inFirstSecond;
        EXPECT_EQ(inFirstSecond, c.framesInOneSecond) << "stall " << c.stall;
        if (c.stall < w.clock.catchUpLimit()) {
            // Back on the rhythm: frame n is due n intervals after frame 0.
            EXPECT_NEAR(stamps[60], 60 * kInterval, 1e-9) << "stall " << c.stall;
            EXPECT_NEAR(stamps.back(), 119 * kInterval, 1e-9) << "stall " << c.stall;
        } else {
            // Frames 0..5 before the stall; frame 6 starts the rhythm again when the stall ends.
            const double resumed = stamps[6];
            EXPECT_NEAR(resumed, 5 * kInterval + 0.005 + c.stall, 1e-9);
            for (size_t i = 7; i < stamps.size(); ++i)
                EXPECT_NEAR(stamps[i] - stamps[i - 1], kInterval, 1e-9) << "frame " << i << ": no burst after the stall";
        }
    }
}

TEST(RealClock, CatchesUpWithoutWaitingThenWaitsAgain) {
    ScriptedWall w;
    auto stamps = w.Run(10, 0.005, 2, 0.1);  // frame 2 takes 0.105 s: three frames behind
    // Frames 3, 4 and 5 start at once, one after the other; frame 6 is back on the rhythm.
    EXPECT_NEAR(stamps[3], 2 * kInterval + 0.105, 1e-9);
    EXPECT_NEAR(stamps[4] - stamps[3], 0.005, 1e-9);
    EXPECT_NEAR(stamps[5] - stamps[4], 0.005, 1e-9);
    EXPECT_NEAR(stamps[6], 6 * kInterval, 1e-9);
    for (double s : w.sleeps) EXPECT_GT(s, 0);
}

TEST(RealClock, UnpacedFramesDoNotWaitAndPacingRestartsFromNow) {
    ScriptedWall w;
    w.Run(3, 0.005);
    const size_t sleptBefore = w.sleeps.size();
    for (int i = 0; i < 5; ++i) {
        w.clock.NextFrame(0);
        w.t += 0.5;  // slow unpaced frames: nothing to make up afterwards
    }
    EXPECT_EQ(w.sleeps.size(), sleptBefore);
    const double a = w.clock.NextFrame(kInterval);
    w.t += 0.005;
    const double b = w.clock.NextFrame(kInterval);
    EXPECT_NEAR(b - a, kInterval, 1e-9);
}

TEST(RealClock, CountsFromItsCreation) {
    ScriptedWall w;
    EXPECT_DOUBLE_EQ(w.clock.Now(), 0);
    w.t += 2.5;
    EXPECT_DOUBLE_EQ(w.clock.Now(), 2.5);
}

TEST(VirtualClock, StepsExactlyOneIntervalAndKeepsCountingAcrossARateChange) {
    ash::VirtualClock c;
    double t = 0;
    for (int i = 0; i < 300; ++i) t = c.NextFrame(kInterval);
    EXPECT_DOUBLE_EQ(t, 300 * kInterval);  // no accumulated rounding
    t = c.NextFrame(0.5);
    EXPECT_DOUBLE_EQ(t, 300 * kInterval + 0.5);
    EXPECT_DOUBLE_EQ(c.NextFrame(0), t + kInterval);  // unpaced: 1/30 s
}

}  // namespace
}  // namespace enginetest
