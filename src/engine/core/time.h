#pragma once
// Frame time, clocks and application settings.
//
// Time reads the clock of the current World (all values 0 without one). Game time (time,
// deltaTime) is scaled by timeScale and each frame's step is capped at maximumDeltaTime; the
// unscaled values follow the clock. Seconds throughout. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace ash {

/// Where frame timestamps come from.
class Clock {
public:
    virtual ~Clock() = default;
    /// Seconds since the clock started.
    virtual double Now() const = 0;
    /// Waits until the next frame is due (`interval` seconds after the previous one; 0 for
    /// "no pacing") and returns its timestamp in seconds since the clock started.
    virtual double NextFrame(double interval) = 0;
};

/// Advances exactly one frame interval per frame and never waits: deterministic, as fast as
/// the CPU allows. With no target frame rate it advances 1/30 s.
class VirtualClock final : public Clock {
public:
    double Now() const override { return now_; }
    double NextFrame(double interval) override;

private:
    // now = base + frames * interval, so that rounding does not accumulate.
    double base_ = 0, interval_ = 0, now_ = 0;
    uint64_t frames_ = 0;
};

/// Follows the wall clock and sleeps to pace frames at the requested interval. Frames keep a
/// fixed rhythm (due at start + n * interval): a frame that runs late is followed by frames
/// without a wait until the rhythm is back, so a stall costs no frames. Behind by more than
/// `catchUpLimit` (1/3 s by default, the default Time.maximumDeltaTime), the rhythm starts again
/// from now and the time beyond it is not made up.
class RealClock final : public Clock {
public:
    /// Where the wall time comes from: tests give a scripted one.
    struct Source {
        std::function<double()> now;           ///< seconds since some fixed moment
        std::function<void(double)> sleep;     ///< waits about that many seconds
    };
    static constexpr double kDefaultCatchUpLimit = 1.0 / 3.0;

    RealClock();
    explicit RealClock(Source source);
    double Now() const override;
    double NextFrame(double interval) override;
    double catchUpLimit() const { return catchUpLimit_; }
    void SetCatchUpLimit(double seconds) { catchUpLimit_ = seconds > 0 ? seconds : 0; }

private:
    Source source_;
    double start_ = 0;
    double nextDue_ = 0;
    bool paced_ = false;  // nextDue_ holds the rhythm of the previous paced frame
    double catchUpLimit_ = kDefaultCatchUpLimit;
};

/// The per-World time state behind Time.
struct TimeState {
    double time = 0;
    double unscaledTime = 0;
    double realtime = 0;          // clock timestamp of the current frame
    double deltaTime = 0;
    double unscaledDeltaTime = 0;
    double fixedTime = 0;
    double fixedAccumulator = 0;
    float timeScale = 1;
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    uint64_t frameCount = 0;
    bool inFixedStep = false;
};

class Time {
public:
    /// Scaled seconds of the current frame (fixedDeltaTime during FixedUpdate).
    static float deltaTime();
    static float unscaledDeltaTime();
    /// Scaled seconds since the World started, as of the current frame.
    static float time();
    static double timeAsDouble();
    static float unscaledTime();
    /// Seconds since the World's clock started, read now (not as of the frame).
    static float realtimeSinceStartup();
    static float fixedTime();
    /// Frames begun since the World started (1 during the first frame).
    static uint64_t frameCount();
    static float timeScale();
    /// Sets the scale of game time (negative values become 0).
    static void SetTimeScale(float scale);
    static float fixedDeltaTime();
    /// Sets the fixed step; values below 0.0001 s are refused.
    static void SetFixedDeltaTime(float seconds);
    static float maximumDeltaTime();
    static void SetMaximumDeltaTime(float seconds);
};

/// Screen sleep settings for Application::SetSleepTimeout.
struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

/// Process-wide application settings and state.
class Application {
public:
    /// Frames per second the clocks pace to; 0 or less means unpaced (the virtual clock then
    /// steps 1/30 s). Default 30.
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    /// SleepTimeout::NeverSleep, SystemSetting, or seconds. Default SystemSetting.
    static int sleepTimeout();
    static void SetSleepTimeout(int value);
    /// True while a World exists and has not delivered the quit event.
    static bool isPlaying();
    static bool isPaused();
    static bool isFocused();
    /// Asks the current World to quit at the end of the frame.
    static void Quit();
};

}  // namespace ash
