// Script binding of the web-view panel component (Ashframe.SelfUniWebViewHelper) and of Util's
// web-view entries, which reach it through the panel manager's "Tools_UniWebView" panel.
//
//   Util.ShowBrowserWithRole("https://example.invalid/page", 42, "A B", 0, function(panel, url) end)
//   local panel = Util.ShowBrowser(url, nil) ; Util.HideBrowser(panel, nil) ; Util.HideBrowser(nil)

#include <string>

#include "base/util.h"
#include "engine/core/scene_object.h"
#include "platform/self_uni_web_view_helper.h"
#include "platform/web_view.h"
#include "script/bind/bind.h"
#include "ui/panel_manager.h"

namespace {

using Ashframe::SelfUniWebViewHelper;
using Fn = ash::bind::LuaFunction;

// An absent script function becomes a null callback, which the component's own tests then skip. A
// present one is captured by value, so the callback can be stored and called long after the
// binding call has returned.
SelfUniWebViewHelper::PanelCallback PanelCb(const Fn& fn) {
    if (!fn.IsPresent()) return nullptr;
    return [fn](ash::SceneObject* panel, const std::string& url) { fn.Call(panel, url); };
}

// The same conversion for closing, where the script function gets no arguments.
std::function<void()> PlainCb(const Fn& fn) {
    if (!fn.IsPresent()) return nullptr;
    return [fn] { fn.Call(); };
}

// Gives null for a null panel and for one without the component, so the entries below can take
// either and simply do nothing.
SelfUniWebViewHelper* HelperOf(ash::SceneObject* panel) {
    return panel ? panel->GetComponent<SelfUniWebViewHelper>() : nullptr;
}

// Shows the shared panel through the panel manager. The result is null when there is no manager,
// no panel, or no helper on it, and callers must test it.
SelfUniWebViewHelper* OpenPanel() {
    Ashframe::PanelManager* pm = Ashframe::PanelManager::Current();
    ash::SceneObject* panel = pm ? pm->ShowUniWebView() : nullptr;
    return HelperOf(panel);
}

}  // namespace

ASH_BIND_MODULE(SelfUniWebViewHelper) {
    using H = SelfUniWebViewHelper;
    reg.Class<Ashframe::UniWebView, ash::Behaviour>("Ashframe.UniWebView")
        .Method("RequestClose", &Ashframe::UniWebView::RequestClose)
        .Property("Url", [](Ashframe::UniWebView& v) { return v.View()->Url(); })
        .Property("Visible", [](Ashframe::UniWebView& v) { return v.View()->Visible(); });
    reg.Class<H, ash::Behaviour>("Ashframe.SelfUniWebViewHelper")
        .Field("loadUrl", &H::loadUrl)
        .Field("isLoadInspector", &H::isLoadInspector)
        .Field("ExternalBrowser", &H::ExternalBrowser)
        .Field("ShowLoading", &H::ShowLoading)
        .Field("ShowToolbar", &H::ShowToolbar)
        .Field("AllowInlinePlay", &H::AllowInlinePlay)
        .Property("webView", [](const H& h) { return h.webView.Get(); })
        .Method("OpenBrowser", [](H& h, const std::string& url, Fn cb) { h.OpenBrowser(url, PanelCb(cb)); })
        .Method("OpenBrowser", [](H& h, const std::string& url, int64_t roleId, const std::string& roleName, int64_t userId, Fn cb) {
            h.OpenBrowser(url, roleId, roleName, userId, PanelCb(cb));
        })
        .Method("CloseBrowser", [](H& h, bool destory, Fn cb) { h.CloseBrowser(destory, PlainCb(cb)); })
        .Method("SetUniWebButtonClick", [](H& h, const std::string& name, Fn cb) {
            // Click handlers receive the panel alone, so PanelCb, which also passes an address,
            // does not fit here.
            h.SetUniWebButtonClick(name, [cb](ash::SceneObject* panel) { cb.Call(panel); });
        })
        .Method("SetOnPageStartCallBack", [](H& h, Fn cb) { h.SetOnPageStartCallBack(PanelCb(cb)); })
        .Method("SetOnPageFinishedCallBack", [](H& h, Fn cb) { h.SetOnPageFinishedCallBack(PanelCb(cb)); });

    using Ashframe::Util;
    reg.Class<Util>("Ashframe.Util")
        .Static("ShowBrowserWithRole", [](const std::string& url, int64_t roleId, const std::string& roleName, int64_t userId, Fn cb) -> H* {
            // With a user id of 0 the address carries one built from the role id, and a role id
            // that is negative or too long makes the call throw after the script callback has run.
            H* h = OpenPanel();
            if (h) h->OpenBrowser(url, roleId, roleName, userId, PanelCb(cb));
            return h;
        })
        .Static("ShowBrowser", [](const std::string& url, Fn cb) -> ash::SceneObject* {
            H* h = OpenPanel();
            if (!h) return nullptr;
            h->OpenBrowser(url, PanelCb(cb));
            // This form returns the panel object, not the helper, so the script can hand it to the
            // entries that take a panel, such as HideBrowser.
            return h->sceneObject();
        })
        .Static("ShowBrowser", [](ash::SceneObject* panel, const std::string& url, Fn cb) -> H* {
            // Opens the page on the panel given, without asking the panel manager to show one.
            H* h = HelperOf(panel);
            if (h) h->OpenBrowser(url, PanelCb(cb));
            return h;
        })
        .Static("HideBrowser", [](Fn cb) {
            // Without a panel argument the manager's current web-view panel is closed and
            // destroyed, so the next ShowBrowser has to get a panel again through the manager.
            Ashframe::PanelManager* pm = Ashframe::PanelManager::Current();
            if (H* h = HelperOf(pm ? pm->GetUniWebView() : nullptr)) h->CloseBrowser(true, PlainCb(cb));
        })
        .Static("HideBrowser", [](ash::SceneObject* panel, Fn cb) {
            // With a panel argument the view is only hidden. The panel keeps its page callbacks
            // and can be opened again.
            if (H* h = HelperOf(panel)) h->CloseBrowser(false, PlainCb(cb));
        })
        .Static("SetUniWebButtonClick", [](ash::SceneObject* panel, const std::string& name, Fn cb) {
            if (H* h = HelperOf(panel)) h->SetUniWebButtonClick(name, [cb](ash::SceneObject* p) { cb.Call(p); });
        })
        .Static("SetOnPageStartCallBack", [](ash::SceneObject* panel, Fn cb) {
            // Replaces the earlier callback instead of adding to it, and an absent function clears
            // it.
            if (H* h = HelperOf(panel)) h->SetOnPageStartCallBack(PanelCb(cb));
        })
        .Static("SetOnPageFinishedCallBack", [](ash::SceneObject* panel, Fn cb) {
            // Works like the start callback, but reports the address with which the view says the
            // page finished.
            if (H* h = HelperOf(panel)) h->SetOnPageFinishedCallBack(PanelCb(cb));
        });
}
