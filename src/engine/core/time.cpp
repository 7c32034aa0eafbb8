/*
 * Produces frame timestamps and answers questions about game time and application state.
 * World::BeginFrame asks its clock for the next timestamp and derives the TimeState from it; the
 * static getters read that state through World::Current(), with fixed defaults when there is no
 * World. The virtual clock counts frames, while the real clock sleeps until a due time that it
 * moves on by one interval per frame. The frame rate and sleep setting are globals of the process,
 * so they outlive a World.
 */
#include "engine/core/time.h"

#include <algorithm>
#include <thread>

#include "engine/core/world.h"

namespace ash {
namespace {

int g_targetFrameRate = 30;
int g_sleepTimeout = SleepTimeout::SystemSetting;

const TimeState* state() {
    World* w = World::Current();
    return w ? &w->time() : nullptr;
}

TimeState* mutableState() {
    World* w = World::Current();
    return w ? &w->time() : nullptr;
}

}  // namespace

// ---- clocks -----------------------------------------------------------------------------------

double VirtualClock::NextFrame(double interval) {
    if (interval <= 0) interval = 1.0 / 30.0;
    // A new interval starts a new count from the present time, since multiplying old frames by the
    // new interval would make time jump. After three frames of 0.1 s, switching to 0.05 gives 0.3
    // + 1 * 0.05 = 0.35.
    if (interval != interval_) {
        base_ = now_;
        frames_ = 0;
        interval_ = interval;
    }
    ++frames_;
    now_ = base_ + static_cast<double>(frames_) * interval_;
    return now_;
}

RealClock::RealClock()
    : RealClock(Source{
          [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
          [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); },
      }) {}

// Relies on source_ being declared before start_, because the clock is read through the stored
// copy.
RealClock::RealClock(Source source) : source_(std::move(source)), start_(source_.now()) {}

double RealClock::Now() const { return source_.now() - start_; }

double RealClock::NextFrame(double interval) {
    double now = Now();
    if (interval <= 0) {
        paced_ = false;
        return now;
    }
    if (!paced_) {
        // The first paced frame starts the rhythm.
        paced_ = true;
        nextDue_ = now;
    } else if (nextDue_ > now) {
        source_.sleep(nextDue_ - now);
        now = Now();
    }
    // A frame due long ago: the rhythm starts again from now rather than running a burst of
    // frames for the whole stall. Within the limit the next frames are due on the old rhythm,
    // at once while behind.
    if (now - nextDue_ > catchUpLimit_) nextDue_ = now;
    // Steps from the due time, not from now, so lateness is made up. With an interval of 0.1, a
    // frame due at 1.0 that comes at 1.25 sets 1.1, already past, so the next one does not sleep.
    // At 1.5 the limit of 1/3 s is exceeded, and the next is due at 1.6.
    nextDue_ += interval;
    return now;
}

// ---- Time -------------------------------------------------------------------------------------

float Time::deltaTime() {
    const TimeState* s = state();
    if (!s) return 0;
    return s->inFixedStep ? s->fixedDeltaTime : static_cast<float>(s->deltaTime);
}
float Time::unscaledDeltaTime() {
    const TimeState* s = state();
    return s ? static_cast<float>(s->unscaledDeltaTime) : 0;
}
float Time::time() {
    const TimeState* s = state();
    if (!s) return 0;
    return static_cast<float>(s->inFixedStep ? s->fixedTime : s->time);
}
double Time::timeAsDouble() {
    const TimeState* s = state();
    return s ? s->time : 0;
}
float Time::unscaledTime() {
    const TimeState* s = state();
    return s ? static_cast<float>(s->unscaledTime) : 0;
}
float Time::realtimeSinceStartup() {
    World* w = World::Current();
    return w ? static_cast<float>(w->clock().Now()) : 0;
}
float Time::fixedTime() {
    const TimeState* s = state();
    return s ? static_cast<float>(s->fixedTime) : 0;
}
uint64_t Time::frameCount() {
    const TimeState* s = state();
    return s ? s->frameCount : 0;
}
float Time::timeScale() {
    const TimeState* s = state();
    return s ? s->timeScale : 1;
}
void Time::SetTimeScale(float scale) {
    if (TimeState* s = mutableState()) s->timeScale = std::max(0.0f, scale);
}
float Time::fixedDeltaTime() {
    const TimeState* s = state();
    return s ? s->fixedDeltaTime : 0.02f;
}
void Time::SetFixedDeltaTime(float seconds) {
    // A step of zero would keep the loop in World::RunFixedUpdates from ending.
    if (seconds < 0.0001f) return;
    if (TimeState* s = mutableState()) s->fixedDeltaTime = seconds;
}
float Time::maximumDeltaTime() {
    const TimeState* s = state();
    return s ? s->maximumDeltaTime : 1.0f / 3.0f;
}
void Time::SetMaximumDeltaTime(float seconds) {
    // Zero would cap each frame's step at nothing and stop game time.
    if (seconds <= 0) return;
    if (TimeState* s = mutableState()) s->maximumDeltaTime = seconds;
}

// ---- Application ------------------------------------------------------------------------------

int Application::targetFrameRate() { return g_targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { g_targetFrameRate = fps; }
int Application::sleepTimeout() { return g_sleepTimeout; }
void Application::SetSleepTimeout(int value) { g_sleepTimeout = value; }
bool Application::isPlaying() {
    World* w = World::Current();
    return w && !w->hasQuit();
}
bool Application::isPaused() {
    World* w = World::Current();
    return w && w->isPaused();
}
bool Application::isFocused() {
    World* w = World::Current();
    // Without a World this answers true, unlike isPlaying and isPaused.
    return !w || w->isFocused();
}
void Application::Quit() {
    if (World* w = World::Current()) w->RequestQuit();
}

}  // namespace ash
