// Script binding of the download worker: Ashframe.ThreadManager, its request record
// Ashframe.ThreadEvent and its report record Ashframe.NotiData (also bare globals).
//
//   local ev = ThreadEvent.New()
//   ev.Key = "UpdateDownload"
//   ev:AddParam(url) ; ev:AddParam(localPath)
//   threadMgr:AddEvent(ev, function(data) print(data.evName, data.evParam) end)

#include <optional>
#include <string>

#include "base/noti_data.h"
#include "resources/thread_manager.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(ThreadManager) {
    using namespace Ashframe;
    reg.Class<ThreadEvent>("Ashframe.ThreadEvent")
        .Constructor<>()
        .Field("Key", &ThreadEvent::Key)
        .Field("DownMember", &ThreadEvent::DownMember)
        .Field("evParams", &ThreadEvent::evParams)
        .Method("AddParam", &ThreadEvent::AddParam);
    reg.Class<NotiData>("Ashframe.NotiData")
        .Constructor<std::string, std::string>()
        .Property("evName", [](const NotiData& d) { return d.evName; })
        // The worker reports carry a text, or nothing.
        .Property("evParam", [](const NotiData& d) -> std::optional<std::string> {
            if (const std::string* p = d.ParamText()) return *p;
            return std::nullopt;
        });
    reg.Class<ThreadManager, Manager>("Ashframe.ThreadManager")
        .Method("AddEvent", &ThreadManager::AddEvent)
        .Method("AddFailEvent", &ThreadManager::AddFailEvent)
        .Method("AddAction", &ThreadManager::AddAction)
        .Method("ReTryDown", &ThreadManager::ReTryDown)
        .Field("totalBytesToReceive", &ThreadManager::totalBytesToReceive)
        .Field("receiveBytes", &ThreadManager::receiveBytes)
        .Field("reDownNum", &ThreadManager::reDownNum);
}
