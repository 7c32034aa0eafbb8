// Base's typed accessors: they name every manager, so they sit in the composition layer while
// Base itself stays in the base layer.
#include "app/custom_scene_manager.h"
#include "app/timer_manager.h"
#include "base/facade.h"
#include "base/manager.h"
#include "base/manager_name.h"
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

// The slot belongs to this Base object, so each component fills its own cache on first use. The
// name must belong to a manager of type T, because both go into the same facade lookup.
template <class T>
T* Base::Cached(ash::Handle<T>& slot, const char* name) {
    // Testing the handle on every call, rather than keeping a raw pointer, lets a slot that no
    // longer yields an object be filled again.
    if (T* m = slot.Get()) return m;
    T* m = facade().GetManager<T>(name);
    // Stored even when the lookup found nothing; the next call then fails the test above and asks
    // the facade again, so a manager added later is still picked up.
    slot = ash::Handle<T>(m);
    return m;
}

// Slot and name must match in each accessor: two accessors sharing a slot would return whichever
// manager was cached first.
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

}  // namespace Ashframe
