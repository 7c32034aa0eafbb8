// Util's forwards to the panel manager (tool panels) and to the game manager.

#include <memory>

#include "base/facade.h"
#include "app/game_manager.h"
#include "base/manager_name.h"
#include "base/util.h"
#include "engine/assets/template_asset.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "script/util_call.h"
#include "ui/panel_manager.h"

namespace Ashframe {
namespace {

// Looks up the panel manager for one forward; the argument only names the calling operation in the
// warning. A null result makes the forward do nothing, so these calls are harmless before the
// managers exist.
PanelManager* Panels(const char* what) {
    PanelManager* pm = AppFacade::Instance().GetManager<PanelManager>(ManagerName::Panel);
    if (!pm) ash::Log::Warning(std::string("Util.") + what + ": there is no panel manager");
    return pm;
}

GameManager* Game(const char* what) {
    GameManager* gm = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game);
    if (!gm) ash::Log::Warning(std::string("Util.") + what + ": there is no game manager");
    return gm;
}

using TemplateLoader = std::shared_ptr<ash::TemplateAsset> (GameManager::*)(const std::string&);

// Shared body of the two Generate functions, which differ only in the loader member they pass. It
// reuses or replaces an object of that name, and returns nullptr when the manager, template or
// copy is unavailable.
ash::SceneObject* Generate(const char* what, TemplateLoader load, const std::string& name, bool destory) {
    if (ash::SceneObject* existing = ash::SceneObject::Find(name)) {
        // Without destory, an existing object is returned as it is, with its position unchanged
        // and without needing the game manager.
        if (!destory) return existing;
        // The old object goes before the new one is loaded, so it is gone even if a later step
        // returns nullptr. Immediate destruction keeps two objects from sharing the name.
        ash::DestroyImmediate(existing);
    }
    GameManager* gm = Game(what);
    if (!gm) return nullptr;
    std::shared_ptr<ash::TemplateAsset> tmpl = (gm->*load)(name);
    if (!tmpl) return nullptr;  // the game manager has logged it
    ash::SceneObject* copy = tmpl->Instantiate(nullptr);
    if (!copy) return nullptr;
    // The lookup at the top searches by this name, so the copy must carry it for the next call to
    // find it.
    copy->SetName(name);
    copy->transform()->SetPosition({0, 0, 0});
    return copy;
}

}  // namespace

void Util::ShowWaiting() {
    if (auto* pm = Panels("ShowWaiting")) pm->ShowWaiting();
}
void Util::ShowWaiting(float delayTime) {
    if (auto* pm = Panels("ShowWaiting")) pm->ShowWaiting(delayTime);
}
void Util::HideWaiting() {
    if (auto* pm = Panels("HideWaiting")) pm->HideWaiting();
}
// The short overload supplies a time of 2; the tips with icon and the event tips do the same.
void Util::ShowTips(const std::string& tips) { ShowTips(tips, 2); }
void Util::ShowTips(const std::string& tips, float time) {
    if (auto* pm = Panels("ShowTips")) pm->ShowToolTips(tips, time, 1);
}
void Util::ShowTipsWithIcon(const std::string& tips, const std::string& icon) { ShowTipsWithIcon(tips, icon, 2); }
void Util::ShowTipsWithIcon(const std::string& tips, const std::string& icon, float time) {
    if (auto* pm = Panels("ShowTipsWithIcon")) pm->ShowToolTips(tips, icon, time, 1);
}
void Util::ShowEventTips(const std::string& tips) { ShowEventTips(tips, 2); }
void Util::ShowEventTips(const std::string& tips, float time) {
    // Uses the same panel call as ShowTips, but with 2 instead of 1 as the last argument.
    if (auto* pm = Panels("ShowEventTips")) pm->ShowToolTips(tips, time, 2);
}
void Util::ShowChengjiuTips(int32_t chengjiuID, const std::string& icon, const std::string& text) {
    if (auto* pm = Panels("ShowChengjiuTips")) pm->ShowChengjiu(chengjiuID, icon, text);
}
void Util::ClearAnnounces() {
    if (auto* pm = Panels("ClearAnnounces")) pm->ClearAnnounces();
}
void Util::ShowAnnounces(const std::string& text, float speed, float y) {
    if (auto* pm = Panels("ShowAnnounces")) pm->ShowAnnounces(text, speed, y);
}
void Util::ShowReconnection() {
    if (auto* pm = Panels("ShowReconnection")) pm->ShowReconnect();
}
void Util::ShowSystemSetting() {
    if (auto* pm = Panels("ShowSystemSetting")) pm->ShowSytemSetting();
}
// Without a panel manager the callback is never called, so callers must not depend on it to
// continue. PlayCartoon behaves the same way.
void Util::PlayStory(const std::string& storyId, std::function<void()> callBack) {
    if (auto* pm = Panels("PlayStory")) pm->PlayStory(storyId, callBack);
}
void Util::PlayCartoon(const std::string& cartoonId, const std::string& animatorName, std::function<void()> callBack) {
    if (auto* pm = Panels("PlayCartoon")) pm->PlayCartoon(cartoonId, animatorName, callBack);
}
void Util::UpdateApk(const std::string& size, const std::string& apkName) {
    if (auto* pm = Panels("UpdateApk")) pm->ShowUpdateApk(size, apkName);
}

// The game manager reports its result through a callback. The panel manager is looked up only
// inside it, and only when an update is needed, so no panel pointer is held while the check runs.
void Util::CheckUpdate() {
    GameManager* gm = Game("CheckUpdate");
    if (!gm) return;
    gm->CheckUpdate([](bool needed) {
        if (!needed) return;
        // The panel receives two actions: the first restarts the app, the second quits it.
        if (auto* pm = Panels("CheckUpdate"))
            pm->ShowUpdate(0, [] { Util::TryReStartApp(); }, [] { ash::Application::Quit(); });
    });
}

// Passes the loader as a member pointer, because Generate fetches the game manager only after its
// search for an existing object.
ash::SceneObject* Util::Generate3DManger(const std::string& abAssetsName, bool destory) {
    return Generate("Generate3DManger", &GameManager::Generate3DManger, abAssetsName, destory);
}
ash::SceneObject* Util::GenerateSimulateMapHelper(const std::string& abAssetsName, bool destory) {
    return Generate("GenerateSimulateMapHelper", &GameManager::GenerateSimulateMapHelper, abAssetsName, destory);
}

// Calls a method by name through CallMethod and does not call Application::Quit, unlike the second
// action in CheckUpdate.
void Util::QuitGame() { CallMethod("Network", "doReloginByBtn"); }

}  // namespace Ashframe
