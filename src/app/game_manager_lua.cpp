// Script binding of the game manager (the boot flow): Ashframe.GameManager.
//
//   local gm = CaskEngine.GameObject.Find("GameManager"):GetComponent("GameManager")
//   gm:CheckUpdate(function(found) if found then Util.UpdateApk(...) end end)
//   local tpl = gm:Generate3DManger("Model3DManager")     -- the template, or nil
//
// Templates reach scripts as handles, valid while their bundle is cached or native code holds them.

#include <functional>
#include <string>

#include "app/game_manager.h"
#include "engine/assets/template_asset.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(GameManager) {
    using Ashframe::GameManager;
    reg.Class<GameManager, Ashframe::Manager>("Ashframe.GameManager")
        .Method("Init", &GameManager::Init)
        .Method("CheckExtractResource", &GameManager::CheckExtractResource)
        .Method("CheckUpdate", [](GameManager& g, std::function<void(bool)> callBack) { g.CheckUpdate(std::move(callBack)); })
        .Method("OnResourceInited", &GameManager::OnResourceInited)
        .Method("Generate3DManger",
                [](GameManager& g, const std::string& name) { return g.Generate3DManger(name).get(); })
        .Method("GenerateSimulateMapHelper",
                [](GameManager& g, const std::string& name) { return g.GenerateSimulateMapHelper(name).get(); })
        .Field("isDownFail", &GameManager::isDownFail)
        .Field("showFail", &GameManager::showFail);
}
