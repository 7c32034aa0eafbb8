/*
 * Drives a list of shared timer records from one repeating task. Each pass of the task calls
 * Run(), which updates the active timers and then drops the marked ones, and waits for the
 * interval. The other methods only append records or set flags on them, so they can be called from
 * inside a timer callback.
 */
#include "app/timer_manager.h"

#include <algorithm>
#include <exception>

#include "base/app_const.h"
#include "engine/core/log.h"

namespace Ashframe {

void TimerManager::Start() { StartTimer(static_cast<float>(AppConst::TimerInterval)); }

void TimerManager::StartTimer(float value) {
    interval_ = value;
    // Cancels the previous loop first; otherwise two loops would run side by side and each timer
    // would be updated by both.
    StopTimer();
    loop_ = StartTask(Loop());
}

void TimerManager::StopTimer() {
    if (loop_) StopTask(loop_);
    // Zero means that no loop is running, so a repeated StopTimer does nothing.
    loop_ = 0;
}

ash::Task TimerManager::Loop() {
    for (;;) {
        Run();
        // The interval is read each time, so setting Interval changes the following waits.
        co_await ash::Seconds(interval_);
    }
}

// Compares pointers, not contents: two records with the same className count as different timers.
// Null is never listed.
bool TimerManager::Listed(const std::shared_ptr<TimerInfo>& info) const {
    return info && std::find(timers_.begin(), timers_.end(), info) != timers_.end();
}

void TimerManager::AddTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (info && !Listed(info)) timers_.push_back(info);
}

void TimerManager::RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    // Only marks the record, because erasing here would shift the list while Run() walks it by
    // index.
    if (Listed(info)) info->delete_ = true;
}

void TimerManager::StopTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (Listed(info)) info->stop = true;
}

void TimerManager::ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (Listed(info)) info->stop = false;
}

void TimerManager::Run() {
    // Fixing the count keeps timers appended by callbacks out of this step. The second bound in
    // the loop covers a list that has become shorter in the meantime.
    const size_t count = timers_.size();
    for (size_t i = 0; i < count && i < timers_.size(); ++i) {
        // Hold a reference: a callback may remove timers or add new ones.
        std::shared_ptr<TimerInfo> t = timers_[i];
        if (t->delete_ || t->stop) continue;
        try {
            if (t->target) t->target->TimerUpdate();
        } catch (const std::exception& e) {
            ash::Log::Error("timer '" + t->className + "' failed: " + e.what());
        }
        // Also reached after a logged exception, so a failed update still counts as a run.
        t->tick += 1;
    }
    // Goes backwards so that an erase moves only entries already checked. A timer removed by its
    // own callback leaves in this same step, and paused timers are swept too.
    for (size_t i = timers_.size(); i-- > 0;)
        if (timers_[i]->delete_) timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace Ashframe
