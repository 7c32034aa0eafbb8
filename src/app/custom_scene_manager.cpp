/*
 * Runs scene changes as coroutine tasks. A request records the scene name, fills in the loading
 * panel and starts LoadSceneTask, which loads "Loading" and then the target, releases old assets,
 * prepares what the target needs and calls the script callback last. City scenes finish in
 * CityPreload, which takes the callback over. Manager lookups are checked for null, so a missing
 * panel, sprite or script manager skips that step. A failed scene load or missing damage text
 * template ends the task without a callback.
 */
#include "app/custom_scene_manager.h"

#include <memory>

#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "resources/object_pool_manager.h"
#include "resources/resource_manager.h"
#include "resources/sprite_manager.h"
#include "script/lua_manager.h"
#include "ui/panel_manager.h"

namespace Ashframe {
namespace {

constexpr const char* kLoadError = "加载资源出错了";

// The fixed message for the debug console, and the same with what was missing for the log.
void LogLoadError(const std::string& what) {
    Util::LogError(kLoadError);
    ash::Log::Error(std::string(kLoadError) + ": " + what);
}
constexpr const char* kCitySprites[] = {"TitleMapLD", "TitleMapLU", "TitleMapRD", "TitleMapRU"};
constexpr const char* kCityBundles[] = {"sprite_common_outworld1.cask3d", "sprite_common_outworld2.cask3d",
                                        "sprite_pvp_withalpha.cask3d", "sprite_pvp_noalpha.cask3d"};

// Counts a running scene-load task for as long as its coroutine frame lives.
struct RunningLoad {
    // Tied to the coroutine frame, so the count drops on an early co_return and also when a
    // suspended task is stopped and its frame destroyed.
    explicit RunningLoad(int& n) : count(n) { ++count; }
    ~RunningLoad() { --count; }
    int& count;
};

}  // namespace

// Names that can already be loaded keep their builder, so calling this again changes nothing.
void RegisterClientScenes(ash::SceneManager& scenes) {
    for (const char* name : kClientScenes)
        if (!scenes.CanLoad(name)) scenes.RegisterScene(name, [](ash::Scene&) {});
}

void CustomSceneManager::Awake() {
    if (ash::World* world = ash::World::Current()) RegisterClientScenes(world->scenes());
}

void CustomSceneManager::OnDestroy() { StopAllTasks(); }

void CustomSceneManager::BeginGotoSceneAsync(const std::string& sceneName, const std::string& loadingBG,
                                             const std::string& tips, const std::string& mazeName, Callback callBack) {
    mCurrentSceneName = sceneName;
    if (PanelManager* panels = PanelMgr()) {
        panels->SetLoadingBG(loadingBG);
        panels->SetLoadingBaseInfo(tips, mazeName);
    }
    // The task takes its own copies of the name and callback: the references passed in here may be
    // gone by the time it resumes.
    StartTask(LoadSceneTask(sceneName, std::move(callBack)));
}

void CustomSceneManager::BeginGotoSceneAsync(const std::string& sceneName, const std::string& tips, Callback callBack) {
    BeginGotoSceneAsync(sceneName, "LoginBG", tips, "", std::move(callBack));
}

void CustomSceneManager::GotoLoginScene() {
    mCurrentSceneName = "Login";
    ash::World* world = ash::World::Current();
    if (!world) return;
    world->scenes().LoadScene("Loading");
    CollectGarbage();
    world->scenes().LoadScene("Login");
}

// Nothing in LoadSceneTask lowers the priority, so it stays High after a change until this is
// called.
void CustomSceneManager::EndGotoSceneAsync() { backgroundLoadingPriority = LoadingPriority::Low; }

void CustomSceneManager::Progress(float value) {
    if (PanelManager* panels = PanelMgr()) panels->SetLoadingProgress(value);
}

void CustomSceneManager::CollectGarbage() {
    // Native memory is released as its last owner lets go; only the scripts collect.
    if (LuaManager* host = LuaMgr()) host->LuaGC();
}

ash::Task CustomSceneManager::LoadSceneTask(std::string sceneName, Callback callBack) {
    RunningLoad running(runningLoads_);
    Util::Log("LoadSceneAsync");
    if (PanelManager* panels = PanelMgr()) panels->EnableLoading(true);
    backgroundLoadingPriority = LoadingPriority::High;
    Progress(0);
    ash::World* world = ash::World::Current();
    if (!world) co_return;
    const ash::Scene* active = world->scenes().activeScene();
    // Read before "Loading" becomes the active scene; later the scene being left could no longer
    // be told.
    const std::string previous = active ? active->name() : std::string();

    std::shared_ptr<ash::AsyncOperation> loading = world->scenes().LoadSceneAsync("Loading");
    // The shared pointer lives in the coroutine frame across the wait, which keeps the raw pointer
    // in the lambda valid.
    const ash::AsyncOperation* pending = loading.get();
    co_await ash::Until([pending] { return pending->isDone(); });
    Util::Log("Loading");

    std::shared_ptr<ash::AsyncOperation> target = world->scenes().LoadSceneAsync(sceneName);
    pending = target.get();
    co_await ash::Until([pending] { return pending->isDone(); });
    if (target->hasError()) {
        // The scripts get no callback; the log says why their change never completes.
        const std::string why = "CustomSceneManager: the scene \"" + sceneName + "\" cannot be loaded: " + target->error();
        Util::LogError(why);
        ash::Log::Error(why);
        co_return;
    }

    // City to Grave releases sprites and bundles. City to City keeps them because the scene is the
    // same, and so does leaving Login. With no active scene before, the name is "" and the release
    // runs.
    if (previous != sceneName && previous != "Login") {
        if (SpriteManager::Instance) SpriteManager::Instance->ClearAllSprite();
        if (ResourceManager* resources = ResMgr()) resources->UnLoadAllAssetBundles();
    }
    Util::Log("AfterLoading");
    co_await ash::Seconds(0.05f);

    if (sceneName == "Grave") {
        ObjectPoolManager* pools = ObjPoolMgr();
        // The pool is made once; later entries to "Grave" find it and skip the load.
        if (pools && !pools->GetPool(kDamageTextPool)) {
            ResourceManager* resources = ResMgr();
            auto prefab = resources ? resources->LoadPrefab(kDamageTextBundle, kDamageTextAsset) : std::nullopt;
            if (!prefab || prefab->empty() || !(*prefab)[0]) {
                LogLoadError(std::string("the damage texts \"") + kDamageTextAsset + "\" of " + kDamageTextBundle);
                co_return;
            }
            pools->CreatePool(kDamageTextPool, 1, (*prefab)[0]);
        }
    }

    CollectGarbage();
    // Assets nobody references are gone once their owners let go; give that a frame.
    co_await ash::NextFrame();

    if (sceneName == "Login") {
        Progress(1);
        co_await ash::Seconds(1.0f);
        if (callBack) callBack();
    } else if (sceneName == "City" || sceneName == "NewCity") {
        // The callback moves along and CityPreload calls it at its own end, so it must not be used
        // here afterwards.
        co_await CityPreload(std::move(callBack));
    } else if (sceneName == "Grave") {
        co_await ash::Seconds(0.1f);
        if (callBack) callBack();
    } else {
        if (callBack) callBack();
    }
}

ash::Task CustomSceneManager::CityPreload(Callback callBack) {
    for (int k = 0; k < 4; ++k) {
        if (SpriteManager::Instance) SpriteManager::Instance->PreloadSprite(kCitySprites[k]);
        // The four sprites take the bar to 0.1, 0.2, 0.3 and 0.4; the pause after each gives the
        // panel time to show it.
        Progress(static_cast<float>(k + 1) * 0.4f / 4.0f);
        co_await ash::Seconds(0.1f);
    }
    for (int k = 0; k < 4; ++k) {
        if (ResourceManager* resources = ResMgr()) resources->PreloadAssetBundle(kCityBundles[k]);
        // The bundles continue from there: 0.5, 0.6, 0.7 and 0.8.
        Progress(static_cast<float>(k + 1) * 0.4f / 4.0f + 0.4f);
        co_await ash::Seconds(0.1f);
    }
    Progress(0.9f);
    if (PanelManager* panels = PanelMgr()) panels->PreloadUI(kCityPanel);
    co_await ash::Seconds(0.1f);
    Progress(1);
    if (callBack) callBack();
}

}  // namespace Ashframe
