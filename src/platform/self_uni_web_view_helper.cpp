/*
 * Runs a web view that sits on a panel. Awake finds the view and the close button among the
 * panel's children, and Start then wires their events, so the handles have to be set before Start.
 * Opening tells the caller's callback first, then picks the address, adds the role query where one
 * is asked for, loads the page and shows the view. Closing hides the view, runs its callback and,
 * on request, destroys the whole panel. The end of the code registers this component and its
 * platform neighbours with the component registry.
 */
#include "platform/self_uni_web_view_helper.h"

#include <stdexcept>

#include "base/util.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "platform/thinking_analytics_helper.h"

namespace Ashframe {

SelfUniWebViewHelper::Role SelfUniWebViewHelper::MakeRole(int64_t roleId, const std::string& roleName, int64_t userId) {
    Role r;
    r.roleId = roleId;
    r.roleName = roleName;
    r.userId = userId;
    if (userId == 0) {
        const std::string digits = "770000" + std::to_string(roleId);
        size_t used = 0;
        int64_t v = 0;
        // stoll throws when the digits exceed 64 bits. Resetting the count lets the test below
        // handle this and a partial read alike. A role id of 13 digits still fits, giving 19
        // digits that start with 77; one of 14 digits does not.
        try {
            v = std::stoll(digits, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // A role id of -5 would give "770000-5", from which stoll reads only the first 6 of 8
        // characters, so the sign and the count are both checked.
        if (roleId < 0 || used != digits.size()) throw std::out_of_range("user id " + digits + " is no 64-bit number");
        r.userId = v;
    }
    return r;
}

// Only the role name is encoded. The base is used as given and the "?" is added in every case, so
// the base should carry no query of its own.
std::string SelfUniWebViewHelper::RoleUrl(const std::string& base, const Role& role) {
    return base + "?roleId=" + std::to_string(role.roleId) + "&roleName=" + Util::UrlEncodeString(role.roleName) +
           "&userId=" + std::to_string(role.userId) + "&appId=" + std::to_string(role.appId) + "&game=" + role.game;
}

WebView* SelfUniWebViewHelper::View() {
    UniWebView* v = webView.Get();
    return v ? v->View() : nullptr;
}

// A missing child leaves its handle empty, and the later methods then skip the work on it. A
// "UniWebView" child without the component is given one.
void SelfUniWebViewHelper::Awake() {
    if (ash::SceneObject* child = sceneObject()->FindChild("UniWebView")) {
        UniWebView* v = child->GetComponent<UniWebView>();
        if (!v) v = child->AddComponent<UniWebView>();
        webView = v;
    }
    if (ash::SceneObject* child = sceneObject()->FindChild("UniButton")) closeView = child->GetComponent<ash::Button>();
}

void SelfUniWebViewHelper::Start() {
    if (ash::Button* b = closeView.Get()) {
        // Listeners put on the close button before Start are dropped here, which leaves one
        // action: close and destroy the panel.
        b->onClick.RemoveAllListeners();
        b->onClick.AddListener(this, [this] { CloseBrowser(true, nullptr); });
    }
    if (UniWebView* v = webView.Get()) {
        // A close request from the view itself only hides it, so the panel and its callbacks stay
        // usable, unlike after the close button.
        v->onShouldClose = [this] {
            CloseBrowser(false, nullptr);
            return true;
        };
        WebView* view = v->View();
        // The member is looked up when the notice arrives, so a callback set or replaced after
        // Start still takes effect.
        view->onPageFinished = [this](int, const std::string& url) {
            if (onPageFinishedCallBack) onPageFinishedCallBack(sceneObject(), url);
        };
        view->onPageStarted = [this](const std::string& url) {
            if (onPageStartCallBack) onPageStartCallBack(sceneObject(), url);
        };
        view->onPageErrorReceived = [](int code, const std::string& message) {
            ash::Log::Warning("web view: page error " + std::to_string(code) + ": " + message);
        };
        // The switches are copied to the view once, here. Changing a field later does not by
        // itself alter the view.
        view->SetOpenLinksInExternalBrowser(ExternalBrowser);
        view->SetShowSpinnerWhileLoading(ShowLoading);
        view->SetShowToolbar(ShowToolbar, false, true, false);
        // This is a static member, so the last panel to start decides it for all views.
        UniWebView::allowInlinePlay = AllowInlinePlay;
    }
}

void SelfUniWebViewHelper::OpenBrowser(const std::string& url, int64_t roleId, const std::string& roleName,
                                       int64_t userId, const PanelCallback& callback) {
    // The callback runs before anything loads and gets the address that was passed in, even if
    // loadUrl replaces it below or nothing is opened.
    if (callback) callback(sceneObject(), url);
    const std::string& base = isLoadInspector ? loadUrl : url;
    if (base.empty()) return;
    // MakeRole may throw for a user id of 0; by then the callback has run, but no page has been
    // loaded.
    OpenUrl(RoleUrl(base, MakeRole(roleId, roleName, userId)));
}

void SelfUniWebViewHelper::OpenBrowser(const std::string& url, const PanelCallback& callback) {
    if (callback) callback(sceneObject(), url);
    const std::string& chosen = isLoadInspector ? loadUrl : url;
    if (!chosen.empty()) OpenUrl(chosen);
}

void SelfUniWebViewHelper::CloseBrowser(bool destory, const std::function<void()>& callback) {
    // Hiding comes first because it reaches the view through the handle that is cleared below. The
    // callback follows while the panel still exists.
    Hide();
    if (callback) callback();
    if (destory) {
        // The page callbacks are dropped before the panel is destroyed, so a late page notice
        // finds nothing to call.
        webView = {};
        onPageStartCallBack = nullptr;
        onPageFinishedCallBack = nullptr;
        ash::Destroy(sceneObject());
    }
}

void SelfUniWebViewHelper::SetUniWebButtonClick(const std::string& name, std::function<void(ash::SceneObject*)> callback) {
    ash::SceneObject* child = sceneObject()->FindChild(name);
    if (!child) return;
    ash::Button* b = child->GetComponent<ash::Button>();
    if (!b) return;
    // Each call adds a listener, so setting the same button twice runs both callbacks on a click.
    // An unknown name or a child without a Button was ignored above.
    b->onClick.AddListener(this, [this, callback] {
        if (callback) callback(sceneObject());
    });
}

void SelfUniWebViewHelper::OpenUrl(const std::string& url) {
    ash::Log::Error("OpenUrl:" + url);
    LoadUrl(url);
    Show();
}

void SelfUniWebViewHelper::LoadUrl(const std::string& url) {
    if (WebView* v = View()) v->Load(url);
}

void SelfUniWebViewHelper::Show() {
    if (WebView* v = View()) {
        v->Show(false, 0, 0.4f);
        v->SetBouncesEnabled(false);
    }
}

void SelfUniWebViewHelper::Hide() {
    if (WebView* v = View()) {
        ash::Log::Error("webView  hide");
        v->Hide(false, 0, 0.4f);
        v->CleanCache();
    }
}

// The strings are the names under which the fields are exposed, so renaming a member does not
// rename its entry.
void RegisterPlatformComponents() {
    auto& reg = ash::ComponentRegistry::Instance();
    reg.Register<UniWebView>();
    reg.Register<SelfUniWebViewHelper>()
        .Field("loadUrl", &SelfUniWebViewHelper::loadUrl)
        .Field("isLoadInspector", &SelfUniWebViewHelper::isLoadInspector)
        .Field("ExternalBrowser", &SelfUniWebViewHelper::ExternalBrowser)
        .Field("ShowLoading", &SelfUniWebViewHelper::ShowLoading)
        .Field("ShowToolbar", &SelfUniWebViewHelper::ShowToolbar)
        .Field("AllowInlinePlay", &SelfUniWebViewHelper::AllowInlinePlay);
    reg.Register<ThinkingAnalyticsHelper>()
        .Field("isOpenThinkA", &ThinkingAnalyticsHelper::isOpenThinkA)
        .Field("enableLog", &ThinkingAnalyticsHelper::enableLog)
        .Field("networkType", &ThinkingAnalyticsHelper::networkType)
        .Field("_APPID", &ThinkingAnalyticsHelper::_APPID)
        .Field("_SERVER", &ThinkingAnalyticsHelper::_SERVER)
        .Field("onlyTestData", &ThinkingAnalyticsHelper::onlyTestData)
        .Field("CalibrationTime", &ThinkingAnalyticsHelper::CalibrationTime)
        .Field("CalibrationTimeUrl", &ThinkingAnalyticsHelper::CalibrationTimeUrl);
}

}  // namespace Ashframe
