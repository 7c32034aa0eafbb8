#pragma once
// The scene flow: moves the client between its scenes through the small scene "Loading" while
// the loading panel is shown, releases what the new scene no longer needs, preloads what it
// does, and hands control back to the scripts through their callback.

#include <functional>
#include <string>

#include "base/manager.h"
#include "engine/task/task.h"

namespace ash {
class SceneManager;
}

namespace Ashframe {

/// The scenes of the client: the transition scene, the login scene, the two city scenes and the
/// dungeon scene. Their contents are made by the scripts, so each starts empty.
inline constexpr const char* kClientScenes[] = {"Loading", "Login", "City", "NewCity", "Grave"};

/// Makes every scene of kClientScenes loadable in `scenes`: a name no builder or provider knows
/// yet gets an empty scene. Main thread.
void RegisterClientScenes(ash::SceneManager& scenes);

/// How eagerly the engine loads in the background while a scene change runs.
enum class LoadingPriority { Low, BelowNormal, Normal, High };

/// The scene flow. Registered as "CustomSceneManager" by the start-up command. Main thread only.
/// On creation it makes the client's scenes loadable in the current World.
class CustomSceneManager : public Manager {
    ASH_COMPONENT(CustomSceneManager)
public:
    using Callback = std::function<void()>;

    /// Pool and template of the dungeon's damage texts, made on the first entry to "Grave".
    static constexpr const char* kDamageTextPool = "map_dmgtext";
    static constexpr const char* kDamageTextBundle = "Map_DmgText.cask3d";
    static constexpr const char* kDamageTextAsset = "Map_DmgText";
    /// The city panel preloaded on entering a city scene.
    static constexpr const char* kCityPanel = "OutWorld_Waichudaomu";

    /// The engine's background loading priority: High while a change runs, Low after
    /// EndGotoSceneAsync. Process-wide.
    static inline LoadingPriority backgroundLoadingPriority = LoadingPriority::Normal;

    /// The scene most recently requested ("" at first); scripts read it as CurrentSceneName.
    std::string mCurrentSceneName;
    const std::string& CurrentSceneName() const { return mCurrentSceneName; }

    /// Requests a change to `sceneName`: the loading panel gets the background `loadingBG` and the
    /// base info (`tips`, `mazeName`); the scene-load task calls `callBack` (if set) when the new
    /// scene is ready. The loading panel stays up: the scripts hide it.
    void BeginGotoSceneAsync(const std::string& sceneName, const std::string& loadingBG, const std::string& tips,
                             const std::string& mazeName, Callback callBack);
    /// The same with the background "LoginBG" and no dungeon name.
    void BeginGotoSceneAsync(const std::string& sceneName, const std::string& tips, Callback callBack);
    /// Goes to "Login" through "Loading" at once: no loading panel, no callback.
    void GotoLoginScene();
    /// Lowers the background loading priority again.
    void EndGotoSceneAsync();
    /// No effect.
    void Initialize() {}
    void Release() {}

    /// Number of scene-load tasks running (tests).
    int runningLoads() const { return runningLoads_; }

    void Awake() override;
    void OnDestroy() override;

private:
    ash::Task LoadSceneTask(std::string sceneName, Callback callBack);
    ash::Task CityPreload(Callback callBack);
    /// Sets the loading panel's progress value.
    void Progress(float value);
    /// The managed and script garbage collections of a scene change.
    void CollectGarbage();

    int runningLoads_ = 0;
};

}  // namespace Ashframe
