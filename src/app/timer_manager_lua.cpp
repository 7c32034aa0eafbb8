// Script binding of the timer manager ("TimeManager") and its timer records.
//
//   local info = TimerInfo.New("MyPanel", function() ... end)
//   LuaHelper... TimeManager:AddTimerEvent(info)

#include "app/timer_manager.h"
#include "script/bind/bind.h"

// Scripts build a record with New and hand it to AddTimerEvent; until then it is not in the
// manager's list and does not run.
ASH_BIND_MODULE(TimerManager) {
    using namespace Ashframe;
    reg.Class<TimerInfo>("Ashframe.TimerInfo")
        .Static("New", [](std::string className, std::function<void()> callBack) {
            // Wraps the callback in a TimerHelper because Run() calls targets through
            // ITimerBehaviour. Shared ownership lets the manager's list keep the record alive.
            // With an empty callback the timer does nothing, but its tick still advances.
            return std::make_shared<TimerInfo>(std::move(className), std::make_shared<TimerHelper>(std::move(callBack)));
        })
        .Field("className", &TimerInfo::className)
        .Field("tick", &TimerInfo::tick)
        .Field("stop", &TimerInfo::stop)
        .Field("delete", &TimerInfo::delete_);
    // Setting Interval affects only waits that begin afterwards, while StartTimer restarts the
    // loop and runs a step at once.
    reg.Class<TimerManager, Manager>("Ashframe.TimerManager")
        .Method("StartTimer", &TimerManager::StartTimer)
        .Method("StopTimer", &TimerManager::StopTimer)
        .Method("AddTimerEvent", [](TimerManager& m, std::shared_ptr<TimerInfo> i) { m.AddTimerEvent(i); })
        .Method("RemoveTimerEvent", [](TimerManager& m, std::shared_ptr<TimerInfo> i) { m.RemoveTimerEvent(i); })
        .Method("StopTimerEvent", [](TimerManager& m, std::shared_ptr<TimerInfo> i) { m.StopTimerEvent(i); })
        .Method("ResumeTimerEvent", [](TimerManager& m, std::shared_ptr<TimerInfo> i) { m.ResumeTimerEvent(i); })
        .Property("Interval", &TimerManager::Interval, &TimerManager::SetInterval);
}
