// Script binding of the scene flow manager: Ashframe.CustomSceneManager.
//
//   local scenes = LuaHelper.GetSceneMager()
//   scenes:BeginGotoSceneAsync("Grave", "MapBG_1", "Entering the tomb", "Tomb of the King", nil,
//                              function() PanelManager:EnableLoading(false) end)
//   scenes:BeginGotoSceneAsync("City", "Back to town", "", nil, onCity)  -- background "LoginBG"

#include <functional>
#include <string>

#include "app/custom_scene_manager.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(CustomSceneManager) {
    using Ashframe::CustomSceneManager;
    using ash::bind::LuaRef;
    using Callback = std::function<void()>;
    reg.Class<CustomSceneManager, Ashframe::Manager>("Ashframe.CustomSceneManager")
        // `preload` is accepted and not used; the 5-argument form ignores its `mazeName` too.
        .Method("BeginGotoSceneAsync",
                [](CustomSceneManager& m, const std::string& sceneName, const std::string& loadingBG,
                   const std::string& tips, const std::string& mazeName, LuaRef /*preload*/, Callback callBack) {
                    m.BeginGotoSceneAsync(sceneName, loadingBG, tips, mazeName, std::move(callBack));
                })
        .Method("BeginGotoSceneAsync",
                [](CustomSceneManager& m, const std::string& sceneName, const std::string& tips,
                   const std::string& /*mazeName*/, LuaRef /*preload*/, Callback callBack) {
                    m.BeginGotoSceneAsync(sceneName, tips, std::move(callBack));
                })
        .Method("GotoLoginScene", &CustomSceneManager::GotoLoginScene)
        .Method("EndGotoSceneAsync", &CustomSceneManager::EndGotoSceneAsync)
        .Method("Initialize", &CustomSceneManager::Initialize)
        .Method("Release", &CustomSceneManager::Release)
        .Property("CurrentSceneName", [](const CustomSceneManager& m) { return m.mCurrentSceneName; });
}
