#include "app/wiring.h"

#include <memory>
#include <string>
#include <string_view>

#include "app/game_manager.h"
#include "app/start_up_command.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "base/noti_const.h"
#include "city/uichuanguan_helper.h"
#include "effects/curve_manager.h"
#include "engine/assets/asset_ref.h"
#include "models/model3d.h"
#include "engine/audio/audio_source.h"
#include "engine/render/sprite_renderer.h"
#include "engine/skeleton/armature_component.h"
#include "engine/ui/ui_system.h"
#include "panels/waiting.h"
#include "resources/db_animation_manager.h"
#include "sound/audio_count_checker.h"
#include "ui/ui_layout.h"
#include "panels/debug_console.h"
#include "platform/self_uni_web_view_helper.h"
#include "platform/sdk_manager.h"
#include "platform/thinking_analytics_helper.h"
#include "resources/resource_manager.h"
#include "resources/version_updater.h"
#include "sound/sound_manager.h"
#include "story/openning_animation.h"
#include "ui/lua_behaviour.h"
#include "ui/panel_manager.h"

namespace Ashframe {

void RegisterClientComponents() {
    ash::RegisterRenderComponents();
    ash::RegisterUIComponents();
    ash::RegisterAudioComponents();
    RegisterSoundComponents();
    RegisterPanelManagerComponents();
    RegisterToolPanelComponents();
    RegisterResourceComponents();
    ash::RegisterSkeletonComponents();
    RegisterModel3DComponents();
    RegisterPlatformComponents();
    RegisterStoryComponents();
    RegisterCityComponents();
}

void WireClient() {
    // Every facade starts with the start-up command, which creates the managers.
    AppFacade::SetInitialCommands([](AppFacade& f) { f.RegisterCommand<StartUpCommand>(NotiConst::START_UP); });

    // Update audio (the clip list, a text asset, and the clips) comes from the bundles of the
    // registered resource manager, each asset by the type the sound manager asks for.
    SoundManager::SetBundleLoader([](const std::string& bundle, const std::string& asset,
                                     const std::string& type) -> std::shared_ptr<ash::Asset> {
        ResourceManager* resources = ResourceManager::Current();
        if (!resources) return nullptr;
        auto found = resources->LoadAssets(bundle, {asset}, false, type);
        if (!found || found->empty()) return nullptr;
        return (*found)[0];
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

    // A failed package download is a failed boot, told with the versions of the offer.
    VersionUpdater::PackageDownloadFailed = [](const std::string& error) {
        if (auto* gm = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game)) gm->OnPackageDownloadFailed(error);
    };

    // The start-up flow of the panel manager starts the game manager's boot flow.
    PanelManager::InitGameManager = [] {
        auto* gm = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game);
        if (gm) gm->Init();
        return gm != nullptr;
    };

    // The start-up flow of the panel manager starts the channel SDK and analytics.
    PanelManager::StartChannelSdk = [] {
        if (auto* sdk = AppFacade::Instance().GetManager<SDKManager>(ManagerName::SDK)) sdk->StartSDK();
    };
    PanelManager::OpenAnalytics = [] {
        if (ThinkingAnalyticsHelper* ta = ThinkingAnalyticsHelper::EnsureInstance()) ta->OpenThinkingAnalytics();
    };

    // Taps on 3D model views are mapped into the canvas of the panel on top.
    ModelObjectWithCamera::TopPanel = []() -> ash::SceneObject* {
        PanelManager* p = PanelManager::Current();
        return p ? p->CurrentOpenUI() : nullptr;
    };

    // Panel scripts reach the curve registry, the page animations and the challenge hero list
    // through the panel binding.
    LuaBehaviour::curveLookup = [](const std::string& key, float t, float& out) {
        const ash::AnimationCurve* c = CurveManager::Instance ? CurveManager::Instance->FindCurve(key) : nullptr;
        if (!c) return false;
        out = c->Evaluate(t);
        return true;
    };
    LuaBehaviour::startOpeningAnimationFromUI = [](ash::SceneObject* go, std::function<void()> done) {
        auto* a = go->GetComponent<OpenningAnimation>();
        if (a) a->StartOpeningAnimationFromUI(std::move(done));
        return a != nullptr;
    };
    LuaBehaviour::setChuanguanTalkingIndex = [](ash::SceneObject* go, int32_t index) {
        auto* h = go->GetComponent<UIChuanguanHelper>();
        if (h) h->SetTalkingIndex(index);
        return h != nullptr;
    };
    LuaBehaviour::setChuanguanIsShow = [](ash::SceneObject* go, bool show) {
        auto* h = go->GetComponent<UIChuanguanHelper>();
        if (h) h->SetIsShow(show);
        return h != nullptr;
    };

    // Util.Log and friends reach the debug console (while AppConst.UseConsole is set), whose tool
    // panel the panel manager makes on the first line.
    DebugInfo::InstallConsoleWriter([] {
        PanelManager* panels = PanelManager::Current();
        return panels ? panels->DebugConsole() : nullptr;
    });
}

}  // namespace Ashframe
