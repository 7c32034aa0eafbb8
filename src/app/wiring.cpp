#include "app/wiring.h"

#include <memory>
#include <string>
#include <string_view>

#include "app/game_manager.h"
#include "app/start_up_command.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "base/noti_const.h"
#include "engine/assets/asset_ref.h"
#include "models/model3d.h"
#include "panels/debug_console.h"
#include "resources/resource_manager.h"
#include "resources/version_updater.h"
#include "sound/sound_manager.h"
#include "ui/panel_manager.h"

namespace Ashframe {

void WireClient() {
    // Every facade starts with the start-up command, which creates the managers.
    AppFacade::SetInitialCommands([](AppFacade& f) { f.RegisterCommand<StartUpCommand>(NotiConst::START_UP); });

    // Update audio comes from the bundles of the registered resource manager.
    SoundManager::SetBundleLoader([](const std::string& bundle, const std::string& asset) -> std::shared_ptr<ash::Asset> {
        ResourceManager* resources = ResourceManager::Current();
        if (!resources) return nullptr;
        auto clips = resources->LoadAudioClip(bundle, asset);
        if (!clips || clips->empty()) return nullptr;
        return (*clips)[0];
    });

    // Template fields that name an asset of another bundle ({"asset": ..., "bundle": ...}) are
    // loaded through the current resource manager.
    ash::SetGlobalAssetResolver([](std::string_view bundle, std::string_view name, std::string_view type) -> std::shared_ptr<ash::Asset> {
        ResourceManager* rm = ResourceManager::Current();
        if (!rm || bundle.empty()) return nullptr;
        auto b = rm->GetBundle(std::string(bundle));
        return b ? b->LoadAsset(name, type) : nullptr;
    });

    // The package downloader reaches the loading screen of the panel manager.
    VersionUpdater::ShowLoading = [] {
        if (PanelManager* p = PanelManager::Current()) p->EnableLoading(true);
    };
    VersionUpdater::SetLoadingProgress = [](const std::string& key, float value) {
        if (PanelManager* p = PanelManager::Current()) p->SetLoadingProgress(key, value);
    };

    // The start-up flow of the panel manager starts the game manager's boot flow.
    PanelManager::InitGameManager = [] {
        auto* gm = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game);
        if (gm) gm->Init();
        return gm != nullptr;
    };

    // The channel SDK and analytics hooks of the start-up flow (PanelManager::StartChannelSdk,
    // PanelManager::OpenAnalytics) belong here too, once the platform services exist.

    // Taps on 3D model views are mapped into the canvas of the panel on top.
    ModelObjectWithCamera::TopPanel = []() -> ash::SceneObject* {
        PanelManager* p = PanelManager::Current();
        return p ? p->CurrentOpenUI() : nullptr;
    };

    // Util.Log and friends reach the debug console (while AppConst.UseConsole is set), whose tool
    // panel the panel manager makes on the first line.
    DebugInfo::InstallConsoleWriter([] {
        PanelManager* panels = PanelManager::Current();
        return panels ? panels->DebugConsole() : nullptr;
    });
}

}  // namespace Ashframe
