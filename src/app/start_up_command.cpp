/*
 * Brings up the client's services when the start-up command is executed. It first registers the
 * command for dispatched socket messages, then adds the managers to the facade one by one under
 * their fixed names. Other code finds them later through those names.
 */
#include "app/start_up_command.h"

#include "app/custom_scene_manager.h"
#include "base/facade.h"
#include "app/game_manager.h"
#include "base/manager_name.h"
#include "base/noti_const.h"
#include "app/timer_manager.h"
#include "base/util.h"
#include "platform/sdk_manager.h"
#include "resources/object_pool_manager.h"
#include "resources/resource_down_manager.h"
#include "resources/resource_manager.h"
#include "resources/thread_manager.h"
#include "script/lua_manager.h"
#include "script/network_manager.h"
#include "script/socket_command.h"
#include "sound/sound_manager.h"
#include "ui/panel_manager.h"

namespace Ashframe {

void StartUpCommand::Execute(const Message& /*message*/) {
    // A failed check leaves the facade with neither the socket command nor any manager;
    // CheckEnvironment currently returns true in every case.
    if (!Util::CheckEnvironment()) return;
    AppFacade& f = AppFacade::Instance();
    // Registered ahead of the managers, so the command is already in place when the first Awake
    // runs.
    f.RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);

    // The order is part of the contract: later managers rely on earlier ones in Awake.
    f.AddManager<LuaManager>(ManagerName::Lua);
    f.AddManager<PanelManager>(ManagerName::Panel);
    f.AddManager<SoundManager>(ManagerName::Sound);
    f.AddManager<CustomSceneManager>(ManagerName::Scene);
    f.AddManager<TimerManager>(ManagerName::Timer);
    f.AddManager<NetworkManager>(ManagerName::Network);
    f.AddManager<ResourceManager>(ManagerName::Resource);
    f.AddManager<ThreadManager>(ManagerName::Thread);
    f.AddManager<ResourceDownManager>(ManagerName::ResourceDown);
    f.AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
    // Follows the resource, thread, download and pool managers, so their Awake has run before this
    // one's.
    f.AddManager<GameManager>(ManagerName::Game);
    // Added last, so a lookup of it from another manager's Awake during this sequence finds
    // nothing; such code has to wait until Start.
    f.AddManager<SDKManager>(ManagerName::SDK);
}

}  // namespace Ashframe
