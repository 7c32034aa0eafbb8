// Script binding of the panel manager (Ashframe.PanelManager, also the global PanelManager) and of
// the UI camera's motion-blur effect.
//
//   local panels = LuaHelper.GetPanelManager()
//   panels:ShowUI("OutWorld_Main", function(go) ... end)
//   panels:HideUI("OutWorld_Main", false)
//   panels:ShowToolTips("hello", 2, 1)
//   panels:TryCheckLoading(function(loading) loading:EnableLoading(true) end)

#include <functional>
#include <string>

#include "engine/assets/font.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "panels/loading.h"
#include "script/bind/bind.h"
#include "ui/motion_blur_effects.h"
#include "ui/panel_manager.h"

// Ties script names to C++ members; the strings are what scripts depend on, so a member can be
// renamed in C++ as long as its string stays. Lambdas serve, among others, overloaded names,
// because a bare &PanelManager::ShowWaiting would be ambiguous, and methods with default
// arguments, because a default is not part of a member pointer's type. HideUI's lambda therefore
// passes on the destroy value it was given, and the C++ default plays no part. DebugConsole,
// PlayStoryItem and PlayCartoonItem are not bound here; scripts start stories and cartoons through
// PlayStory and PlayCartoon.
ASH_BIND_MODULE(PanelManager) {
    using Ashframe::PanelManager;
    using ash::SceneObject;
    using ash::bind::Access;
    using ash::bind::LuaFunction;
    using Action = std::function<void()>;
    using ObjectCallback = PanelManager::ObjectCallback;

    // Intensity is also registered under this name with the component registry in
    // RegisterPanelManagerComponents. The two registrations are separate, so a renamed or added
    // field has to be changed in both.
    reg.Class<MotionBlurEffects, ash::Behaviour>("MotionBlurEffects").Field("Intensity", &MotionBlurEffects::Intensity);

    // Element type of chengjiuList; these fields let scripts read the id and the two strings of a
    // waiting tip.
    reg.Class<PanelManager::ChengjiuItem>("Ashframe.PanelManager.ChengjiuItem", ash::bind::Scope::NamespaceOnly)
        .Field("chengjiuID", &PanelManager::ChengjiuItem::chengjiuID)
        .Field("icon", &PanelManager::ChengjiuItem::icon)
        .Field("tex", &PanelManager::ChengjiuItem::tex);

    // Names that differ only in case are not the same: "parent" is the cached handle as it stands,
    // empty until the first lookup, while "Parent" calls the getter, which looks the root up by
    // path when needed. The same holds for the tool root, the mask and the camera. The two
    // callback queues appear as plain counts, so three waiting requests read as 3 and scripts
    // cannot reach the callbacks. The lambda for GetOpenUInoHide returns by value, so a script
    // gets a copy of the list; changes go through AddOpenUInoHide and RemoveOpenUInoHide.
    reg.Class<PanelManager, Ashframe::Manager>("Ashframe.PanelManager")
        .Field("openedUI", &PanelManager::openedUI)
        .Field("popUIs", &PanelManager::popUIs)
        .Field("openUInoHide", &PanelManager::openUInoHide)
        .Field("constToolUIs", &PanelManager::constToolUIs)
        .Field("currentSortingOrder", &PanelManager::currentSortingOrder)
        .Field("currentOpenUI", &PanelManager::currentOpenUI)
        .Field("uiCamera", &PanelManager::uiCamera)
        .Field("uiName2CtrlNames", &PanelManager::uiName2CtrlNames)
        .Field("parent", &PanelManager::parent)
        .Field("toolUIParent", &PanelManager::toolUIParent)
        .Field("commonMask", &PanelManager::commonMask)
        .Field("mHasShowLogo", &PanelManager::mHasShowLogo)
        .Field("chengjiuList", &PanelManager::chengjiuList, Access::ReadOnly)
        .Property("loadingCallBacks", [](const PanelManager& p) { return static_cast<int32_t>(p.loadingCallBacks.size()); })
        .Property("guideCallBacks", [](const PanelManager& p) { return static_cast<int32_t>(p.guideCallBacks.size()); })
        .Property("Parent", [](PanelManager& p) { return p.Parent(); })
        .Property("ToolUIParent", [](PanelManager& p) { return p.ToolUIParent(); })
        .Property("CommonMask", [](PanelManager& p) { return p.CommonMask(); })
        .Property("UICamera", [](PanelManager& p) { return p.UICamera(); })
        .Property("HasShowLogo", &PanelManager::HasShowLogo)
        .Property("CurrentOpenUI", &PanelManager::CurrentOpenUI)
        // lists
        .Method("AddPopUIs", &PanelManager::AddPopUIs)
        .Method("RemovePopUIs", &PanelManager::RemovePopUIs)
        .Method("AddConstToolUIs", &PanelManager::AddConstToolUIs)
        .Method("RemoveConstToolUIs", &PanelManager::RemoveConstToolUIs)
        .Method("AddUiName2CtrlNames", &PanelManager::AddUiName2CtrlNames)
        .Method("RemoveUiName2CtrlNames", &PanelManager::RemoveUiName2CtrlNames)
        .Method("AddOpenUInoHide", &PanelManager::AddOpenUInoHide)
        .Method("RemoveOpenUInoHide", &PanelManager::RemoveOpenUInoHide)
        .Method("GetOpenUInoHide", [](PanelManager& p) { return p.GetOpenUInoHide(); })
        .Method("RemoveAllOpenUInoHide", &PanelManager::RemoveAllOpenUInoHide)
        // lookup
        .Method("GetUICtrl", &PanelManager::GetUICtrl)
        .Method("FindToolUI", &PanelManager::FindToolUI)
        // panels
        .Method("ShowUI", [](PanelManager& p, const std::string& name, ObjectCallback func) { p.ShowUI(name, func); })
        .Method("PreloadUI", &PanelManager::PreloadUI)
        .Method("HideUI", [](PanelManager& p, const std::string& name, bool destroy) { p.HideUI(name, destroy); })
        .Method("HideAllUI", [](PanelManager& p, bool des) { p.HideAllUI(des); })
        .Method("OnInit", &PanelManager::OnInit)
        // tool panels
        .Method("CreateToolsUI", &PanelManager::CreateToolsUI)
        .Method("SetToolsUI", [](PanelManager& p, SceneObject* go, SceneObject* parent) { p.SetToolsUI(go, parent); })
        .Method("ShowWaiting", [](PanelManager& p) { p.ShowWaiting(); })
        .Method("ShowWaiting", [](PanelManager& p, float delay) { p.ShowWaiting(delay); })
        .Method("HideWaiting", &PanelManager::HideWaiting)
        .Method("ShowToolTips", [](PanelManager& p, const std::string& tips, float time, int32_t type) {
            // The form without an icon takes three arguments; the one below takes four, with the
            // icon second, before the time.
            p.ShowToolTips(tips, time, type);
        })
        .Method("ShowToolTips", [](PanelManager& p, const std::string& tips, const std::string& icon, float time,
                                   int32_t type) { p.ShowToolTips(tips, icon, time, type); })
        .Method("ShowQuit", &PanelManager::ShowQuit)
        .Method("ShowReconnect", &PanelManager::ShowReconnect)
        .Method("ShowAnnounces", &PanelManager::ShowAnnounces)
        .Method("ClearAnnounces", &PanelManager::ClearAnnounces)
        .Method("ShowChengjiu", &PanelManager::ShowChengjiu)
        .Method("ShowSytemSetting", &PanelManager::ShowSytemSetting)
        .Method("ShowGuide", [](PanelManager& p, LuaFunction fn) {
            // The closure holds its own copy of fn because the request may wait in guideCallBacks
            // until the guide panel exists, long after this call has returned. Capturing by
            // reference would leave it pointing at a dead parameter.
            p.ShowGuide([fn](ash::Component* guide) { fn.Call(guide); });
        })
        .Method("TryCheckLoading", [](PanelManager& p, LuaFunction fn) {
            // Copied for the same reason as in ShowGuide: the request may wait in
            // loadingCallBacks. The script function receives the Loading component itself, not its
            // scene object.
            p.TryCheckLoading([fn](Loading* loading) { fn.Call(loading); });
        })
        .Method("ShowComfirmDowan", [](PanelManager& p, int32_t type, int64_t size, Action con, Action cancel) {
            // The size stays int64_t all the way to the manager: a value such as 3000000000 is
            // above the int32_t limit of 2147483647 and would not survive a narrower parameter.
            p.ShowComfirmDowan(type, size, con, cancel);
        })
        .Method("ShowUpdate", [](PanelManager& p, int64_t size, Action con, Action cancel) { p.ShowUpdate(size, con, cancel); })
        .Method("ShowUpdateApk", &PanelManager::ShowUpdateApk)
        .Method("ShowDebug", &PanelManager::ShowDebug)
        .Method("ShowUniWebView", &PanelManager::ShowUniWebView)
        .Method("GetUniWebView", &PanelManager::GetUniWebView)
        .Method("PlayStory", [](PanelManager& p, const std::string& storyId, Action cb) { p.PlayStory(storyId, cb); })
        .Method("PlayCartoon", [](PanelManager& p, const std::string& cartoon, const std::string& name, Action cb) {
            // Both strings have the same type, so swapping cartoon and name would still compile;
            // keep the order of the manager's declaration.
            p.PlayCartoon(cartoon, name, cb);
        })
        // loading screen
        .Method("SetLoadingProgress", [](PanelManager& p, float value) { p.SetLoadingProgress(value); })
        .Method("SetLoadingProgress", [](PanelManager& p, const std::string& tips, float value) {
            // The three forms of SetLoadingProgress differ in argument count: value alone, tips
            // and value, or tips, value and extra.
            p.SetLoadingProgress(tips, value);
        })
        .Method("SetLoadingProgress", [](PanelManager& p, const std::string& tips, float value, const std::string& extra) {
            // Here extra comes last, after the value, in the same order as in
            // SetDownLoadingProgress.
            p.SetLoadingProgress(tips, value, extra);
        })
        .Method("SetDownLoadingProgress", &PanelManager::SetDownLoadingProgress)
        .Method("SetFont", [](PanelManager& p, ash::Font* font) {
            // Scripts pass a raw pointer, while SetFont takes shared ownership, so the font can be
            // held while the request waits for the loading panel. Building a std::shared_ptr
            // straight from the pointer would start a second, independent count, so the conversion
            // goes through SharedAsset.
            p.SetFont(ash::SharedAsset(font));
        })
        .Method("EnableLoading", &PanelManager::EnableLoading)
        .Method("SetLoadingBG", &PanelManager::SetLoadingBG)
        .Method("SetLoadingBaseInfo", &PanelManager::SetLoadingBaseInfo)
        // start-up flow and effects
        .Method("ShowPermission", &PanelManager::ShowPermission)
        .Method("ShowLogo", &PanelManager::ShowLogo)
        .Method("StartShowLogo", &PanelManager::StartShowLogo)
        .Method("StartEnterShowLogo", &PanelManager::StartEnterShowLogo)
        .Method("SetMotionBlurEffects", &PanelManager::SetMotionBlurEffects);
}
