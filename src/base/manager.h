#pragma once
// Component bases of the client: the manager accessor base, managers and message views.

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "base/message.h"

namespace Ashframe {

class LuaManager;
class PanelManager;
class SoundManager;
class AppFacade;
class CustomSceneManager;
class TimerManager;
class NetworkManager;
class ResourceManager;
class ThreadManager;
class ResourceDownManager;
class ObjectPoolManager;
class SDKManager;

class View;

/// Manager accessor base: the facade, and one accessor per manager that looks the manager up by
/// its registered name on first use and keeps a checked handle to it (so a destroyed manager is
/// looked up again, never used). Each accessor returns nullptr while its manager is missing.
/// Main thread only.
class Base : public ash::Behaviour {
    ASH_COMPONENT(Base)
public:
    static AppFacade& facade();

    LuaManager* LuaMgr();
    ResourceManager* ResMgr();
    NetworkManager* NetMgr();
    SoundManager* SoundMgr();
    TimerManager* TimerMgr();
    ThreadManager* ThreadMgr();
    ResourceDownManager* ResDownMgr();
    ObjectPoolManager* ObjPoolMgr();
    PanelManager* PanelMgr();
    SDKManager* SDKMgr();
    CustomSceneManager* SceneMgr();

    /// Registers `view` to receive the messages sent under each of `names`.
    static void RegisterMessage(View* view, const std::vector<std::string>& names);
    /// Removes `view` from each of `names`.
    static void RemoveMessage(View* view, const std::vector<std::string>& names);

private:
    template <class T> T* Cached(ash::Handle<T>& slot, const char* name);

    ash::Handle<LuaManager> lua_;
    ash::Handle<ResourceManager> res_;
    ash::Handle<NetworkManager> net_;
    ash::Handle<SoundManager> sound_;
    ash::Handle<TimerManager> timer_;
    ash::Handle<ThreadManager> thread_;
    ash::Handle<ResourceDownManager> resDown_;
    ash::Handle<ObjectPoolManager> pool_;
    ash::Handle<PanelManager> panel_;
    ash::Handle<SDKManager> sdk_;
    ash::Handle<CustomSceneManager> scene_;
};

/// Component base of every client manager. Managers live on the "GameManager" scene object and
/// are reached by name through the facade's registry.
class Manager : public Base {
    ASH_COMPONENT(Manager)
};

/// Component base of message receivers; a view registered for a name gets every message sent
/// under it in OnMessage.
class View : public Base {
    ASH_COMPONENT(View)
public:
    virtual void OnMessage(const Message& /*message*/) {}
    void OnDestroy() override;
};

}  // namespace Ashframe
