#pragma once
// The timer manager ("TimeManager") and the records of the scripts' one-second timers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/manager.h"
#include "engine/task/task.h"

namespace Ashframe {

/// Something a timer calls on every run step.
class ITimerBehaviour {
public:
    virtual ~ITimerBehaviour() = default;
    virtual void TimerUpdate() = 0;
};

/// The target of a script timer: calls its callback (when present) with no arguments.
class TimerHelper : public ITimerBehaviour {
public:
    explicit TimerHelper(std::function<void()> callBack) : mCallBack(std::move(callBack)) {}
    void TimerUpdate() override {
        if (mCallBack) mCallBack();
    }
    std::function<void()> mCallBack;
};

/// One registered timer. Shared between Util's key table and the timer manager's list; main
/// thread only. (`delete` is a C++ keyword, so that field is `delete_` here; scripts see "delete".)
struct TimerInfo {
    TimerInfo(std::string className_, std::shared_ptr<ITimerBehaviour> target_)
        : target(std::move(target_)), className(std::move(className_)) {}
    int64_t tick = 0;     ///< runs so far
    bool stop = false;    ///< paused: skipped by the run step, tick does not advance
    bool delete_ = false; ///< marked for removal at the end of the next run step
    std::shared_ptr<ITimerBehaviour> target;
    std::string className;
};

/// Runs timers every `Interval` seconds of game time. On its first frame it starts with an
/// interval of AppConst::TimerInterval (1 s): one run step at once, then one per interval.
class TimerManager : public Manager {
    ASH_COMPONENT(TimerManager)
public:
    void Start() override;

    /// Sets the interval (seconds) and (re)starts the repeating run step, running it at once.
    void StartTimer(float value);
    /// Cancels the repeating run step.
    void StopTimer();
    float Interval() const { return interval_; }
    void SetInterval(float value) { interval_ = value; }

    /// Appends `info` unless it is already listed.
    void AddTimerEvent(const std::shared_ptr<TimerInfo>& info);
    /// Marks a listed timer for removal.
    void RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info);
    /// Pauses a listed timer.
    void StopTimerEvent(const std::shared_ptr<TimerInfo>& info);
    /// Resumes a listed timer.
    void ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info);

    /// One run step: every timer neither deleted nor stopped, in list order, gets TimerUpdate and
    /// one more tick; then deleted timers leave the list. Timers added during the step first run
    /// in the next one. An exception from a target is logged and the step goes on.
    void Run();

    const std::vector<std::shared_ptr<TimerInfo>>& Timers() const { return timers_; }

private:
    ash::Task Loop();
    bool Listed(const std::shared_ptr<TimerInfo>& info) const;

    float interval_ = 0;
    ash::TaskId loop_ = 0;
    std::vector<std::shared_ptr<TimerInfo>> timers_;
};

}  // namespace Ashframe
