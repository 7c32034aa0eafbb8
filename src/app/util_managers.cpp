// Util: the parts that reach managers (the script host's GC, the main scene of "GameManager",
// script timers). The rest of Util is defined in base/.

#include <memory>

#include "app/main_component.h"
#include "app/timer_manager.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "script/lua_manager.h"

namespace Ashframe {

void Util::ClearMemory() {
    // Without a registered script host there is nothing to collect, and the call does nothing.
    if (auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua)) lua->LuaGC();
}

int32_t Util::GetMainScene() {
    // The current World is tested first, so the search by name runs only when there is one.
    ash::SceneObject* gm = ash::World::Current() ? ash::SceneObject::Find("GameManager") : nullptr;
    Main* main = gm ? gm->GetComponent<Main>() : nullptr;
    // Gives 2 only for NewMainScene; a missing World, object or Main component falls back to 1.
    return main && main->mainScene == MainSettings::MainScene::NewMainScene ? 2 : 1;
}

// ---- script timers ---------------------------------------------------------------------------

void Util::AddTimer(const std::string& key, std::function<void()> callBack) {
    // The first timer under a key wins: a second AddTimer drops its callback until RemoveTimer
    // frees the key.
    if (timerMapping.count(key)) return;
    auto* manager = AppFacade::Instance().GetManager<TimerManager>(ManagerName::Timer);
    // Checked before the key is stored, so a failed call leaves it free for a later attempt.
    if (!manager) {
        ash::Log::Warning("AddTimer('" + key + "'): there is no timer manager");
        return;
    }
    // The map and the manager share this object, which lets RemoveTimer hand back the same one.
    auto info = std::make_shared<TimerInfo>(key, std::make_shared<TimerHelper>(std::move(callBack)));
    timerMapping.emplace(key, info);
    manager->AddTimerEvent(info);
}

void Util::RemoveTimer(const std::string& key) {
    auto it = timerMapping.find(key);
    if (it == timerMapping.end()) return;
    if (auto* manager = AppFacade::Instance().GetManager<TimerManager>(ManagerName::Timer))
        manager->RemoveTimerEvent(it->second);
    else
        it->second->delete_ = true;
    // Erased last, because the iterator supplies the info used above.
    timerMapping.erase(it);
}

}  // namespace Ashframe
