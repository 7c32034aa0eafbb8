/*
 * Gives components typed access to the managers and lets views subscribe to facade messages by
 * name. Each accessor pairs one handle slot with one manager name and passes both to a shared
 * lookup, which asks the facade only when the slot is empty. Message registration goes straight to
 * the facade, which is fetched through its singleton on each use.
 */
#include "app/manager.h"

#include "app/custom_scene_manager.h"
#include "app/facade.h"
#include "app/manager_name.h"
#include "app/timer_manager.h"
#include "platform/sdk_manager.h"
#include "resources/object_pool_manager.h"
#include "resources/resource_down_manager.h"
#include "resources/resource_manager.h"
#include "resources/thread_manager.h"
#include "script/lua_manager.h"
#include "script/network_manager.h"
#include "sound/sound_manager.h"
#include "ui/panel_manager.h"

namespace Ashframe {

AppFacade& Base::facade() { return AppFacade::Instance(); }

// Returns the object in the slot if the handle still yields one; otherwise it asks the facade and
// refills the slot. A null result is returned as it is, so callers must check for it, and a later
// call repeats the lookup.
template <class T>
T* Base::Cached(ash::Handle<T>& slot, const char* name) {
    if (T* m = slot.Get()) return m;
    T* m = facade().GetManager<T>(name);
    slot = ash::Handle<T>(m);
    return m;
}

LuaManager* Base::LuaMgr() { return Cached(lua_, ManagerName::Lua); }
ResourceManager* Base::ResMgr() { return Cached(res_, ManagerName::Resource); }
NetworkManager* Base::NetMgr() { return Cached(net_, ManagerName::Network); }
SoundManager* Base::SoundMgr() { return Cached(sound_, ManagerName::Sound); }
TimerManager* Base::TimerMgr() { return Cached(timer_, ManagerName::Timer); }
ThreadManager* Base::ThreadMgr() { return Cached(thread_, ManagerName::Thread); }
ResourceDownManager* Base::ResDownMgr() { return Cached(resDown_, ManagerName::ResourceDown); }
ObjectPoolManager* Base::ObjPoolMgr() { return Cached(pool_, ManagerName::ObjectPool); }
PanelManager* Base::PanelMgr() { return Cached(panel_, ManagerName::Panel); }
SDKManager* Base::SDKMgr() { return Cached(sdk_, ManagerName::SDK); }
CustomSceneManager* Base::SceneMgr() { return Cached(scene_, ManagerName::Scene); }

// The view and names are passed on unchanged; RemoveMessage takes the same pair to undo the
// registration.
void Base::RegisterMessage(View* view, const std::vector<std::string>& names) {
    facade().RegisterViewCommand(view, names);
}

void Base::RemoveMessage(View* view, const std::vector<std::string>& names) {
    facade().RemoveViewCommand(view, names);
}

void View::OnDestroy() {
    // Stale handles are skipped on delivery anyway; nothing to unregister eagerly.
}

}  // namespace Ashframe
