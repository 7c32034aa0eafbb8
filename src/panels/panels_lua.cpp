// Script binding of the tool panel components: Waiting, Loading, LogoHelper, UerAgreement and
// HyperlinkText (globals of the same names).
//
//   local loading = go:GetComponent("Loading")
//   loading:SetLoadingProgress("LoadingRs", 0.5, "")
//   loading:EnableLoading(true)
//   local logo = tool:GetComponent("LogoHelper")
//   logo:Init(); logo:StartLogoAnimation(function() print("logo done") end)
//
// Widget fields reach scripts as their components (read-only).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/assets/font.h"
#include "engine/core/scene_object.h"
#include "panels/hyperlink_text.h"
#include "panels/loading.h"
#include "panels/logo_helper.h"
#include "panels/uer_agreement.h"
#include "panels/waiting.h"
#include "script/bind/bind.h"

namespace {

// Gives the widget getters below one common return type, Component*, whatever widget the handle
// holds. An empty handle comes out as a null pointer.
template <class T>
ash::Component* AsComponent(const ash::Handle<T>& h) {
    // The implicit upcast needs the full definition of T. With a mere forward declaration the
    // compiler does not know that T derives from Component, and the instantiation fails.
    return h.Get();
}

}  // namespace

// The macro supplies `reg`, the registrar that the class bindings below are added to.
ASH_BIND_MODULE(ToolPanels) {
    using Action = std::function<void()>;

    // The two Show forms differ in their argument count. The form without a delay calls w.Show()
    // with no argument, so the C++ side decides what that means and no default is repeated here.
    // The three object properties have a getter and no setter.
    reg.Class<Waiting, ash::Behaviour>("Waiting")
        .Field("refCount", &Waiting::refCount)
        .Property("root", [](const Waiting& w) { return w.root.Get(); })
        .Property("background", [](const Waiting& w) { return w.background.Get(); })
        .Property("animaitonTransfrom", [](const Waiting& w) { return w.animaitonTransfrom.Get(); })
        .Method("Init", &Waiting::Init)
        .Method("Show", [](Waiting& w) { w.Show(); })
        .Method("Show", [](Waiting& w, float delay) { w.Show(delay); })
        .Method("Hide", &Waiting::Hide);

    // Widgets go through AsComponent, while mazeNameBG, uiNode and downloadTips are returned
    // directly from their handles. SetFont receives a raw font pointer and wraps it with
    // SharedAsset before passing it on.
    reg.Class<Loading, ash::Behaviour>("Loading")
        .Property("loadingProgressImage", [](const Loading& l) { return AsComponent(l.loadingProgressImage); })
        .Property("LoadingBG", [](const Loading& l) { return AsComponent(l.LoadingBG); })
        .Property("loadingProgressText", [](const Loading& l) { return AsComponent(l.loadingProgressText); })
        .Property("loadingTips", [](const Loading& l) { return AsComponent(l.loadingTips); })
        .Property("mazeName", [](const Loading& l) { return AsComponent(l.mazeName); })
        .Property("mazeNameBG", [](const Loading& l) { return l.mazeNameBG.Get(); })
        .Property("uiNode", [](const Loading& l) { return l.uiNode.Get(); })
        .Property("downloadTips", [](const Loading& l) { return l.downloadTips.Get(); })
        .Property("downTextImage", [](const Loading& l) { return AsComponent(l.downTextImage); })
        .Property("downTextPrpgress", [](const Loading& l) { return AsComponent(l.downTextPrpgress); })
        .Property("downTextSpeed", [](const Loading& l) { return AsComponent(l.downTextSpeed); })
        .Method("SetFont", [](Loading& l, ash::Font* f) { l.SetFont(ash::SharedAsset(f)); })
        .Method("SetLoadingProgress", [](Loading& l, float v) { l.SetLoadingProgress(v); })
        .Method("SetLoadingProgress", [](Loading& l, const std::string& tips, float v, const std::string& extra) {
            // Forwards in the order tips, progress, extra, as in SetLoadingProgress("LoadingRs",
            // 0.5, ""). Both strings are plain parameters here, not optional ones as in
            // SetLoadingBG, so a script should pass "" when it has no extra text.
            l.SetLoadingProgress(tips, v, extra);
        })
        .Method("SetDownLoadingInfo", &Loading::SetDownLoadingInfo)
        .Method("SetLoadingBG", [](Loading& l, std::optional<std::string> name) { l.SetLoadingBG(name.value_or("")); })
        .Method("EnableLoading", &Loading::EnableLoading)
        .Method("SetLoadingBaseInfo", [](Loading& l, std::optional<std::string> tips, std::optional<std::string> maze) {
            // Each text falls back to "" on its own: a missing tips value with the maze name
            // "Cave" arrives as ("", "Cave").
            l.SetLoadingBaseInfo(tips.value_or(""), maze.value_or(""));
        });

    // Scripts call Init before StartLogoAnimation, as the example at the top shows. The callback
    // is taken by value and moved on, so no reference to the caller's argument is kept.
    reg.Class<LogoHelper, ash::Behaviour>("LogoHelper")
        .Property("orvelLogoBtn", [](const LogoHelper& h) { return AsComponent(h.orvelLogoBtn); })
        .Property("logoBtn", [](const LogoHelper& h) { return AsComponent(h.logoBtn); })
        .Property("phoneBtn", [](const LogoHelper& h) { return AsComponent(h.phoneBtn); })
        .Property("orvelImage", [](const LogoHelper& h) { return AsComponent(h.orvelImage); })
        .Property("orvelLogoImage", [](const LogoHelper& h) { return AsComponent(h.orvelLogoImage); })
        .Property("logoImage", [](const LogoHelper& h) { return AsComponent(h.logoImage); })
        .Property("phoneImage", [](const LogoHelper& h) { return AsComponent(h.phoneImage); })
        .Method("Init", &LogoHelper::Init)
        .Method("StartLogoAnimation", [](LogoHelper& h, Action callBack) { h.StartLogoAnimation(std::move(callBack)); });

    // isAgreeGou is bound as a field, whereas needMust has just a getter and cannot be assigned
    // from a script. Missing agreement content is passed on as an empty string.
    reg.Class<UerAgreement, ash::Behaviour>("UerAgreement")
        .Field("isAgreeGou", &UerAgreement::isAgreeGou)
        .Property("needMust", [](const UerAgreement& u) { return u.needMust; })
        .Method("SetAgreementBtnEvent", [](UerAgreement& u, Action c) { u.SetAgreementBtnEvent(std::move(c)); })
        .Method("SetActiveGameObject", &UerAgreement::SetActiveGameObject)
        .Method("GetThePermission", [](UerAgreement& u, Action ac) { u.GetThePermission(std::move(ac)); })
        .Method("SetAgreementContent",
                [](UerAgreement& u, std::optional<std::string> c) { u.SetAgreementContent(c.value_or("")); });

    // The setter assigns the string and does nothing else; it does not call SetVerticesDirty,
    // which is bound as a separate method. Both getters return copies, so a string a script has
    // read does not follow later changes.
    reg.Class<HyperlinkText, ash::Behaviour>("HyperlinkText")
        .Property("text", [](const HyperlinkText& h) { return h.text; },
                  [](HyperlinkText& h, const std::string& t) { h.text = t; })
        .Property("m_OutputText", [](const HyperlinkText& h) { return h.m_OutputText; })
        .Method("SetVerticesDirty", &HyperlinkText::SetVerticesDirty)
        .Method("AddHrefClickListener", [](HyperlinkText& h, std::function<void(std::string)> fn) {
            // An empty function is skipped, because calling an empty std::function throws, and
            // that would happen at the click, far from this call. The listener captures its own
            // copy of fn and so does not depend on the argument's lifetime. No removal method is
            // bound, so a script should add its listener once.
            if (fn) h.m_OnHrefClick.AddListener([fn](const std::string& a) { fn(a); });
        });
}
