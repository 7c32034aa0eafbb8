#pragma once
// The component on the web-view tool panel ("Tools_UniWebView"): opens pages (optionally with the
// player's role in the address), hides and closes the view, and hands the page notices to the
// scripts. The view is the UniWebView on the panel's child "UniWebView"; the close button is the
// Button on the child "UniButton".

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/selectable.h"
#include "platform/web_view.h"

namespace Ashframe {

class SelfUniWebViewHelper : public ash::Behaviour {
    ASH_COMPONENT(SelfUniWebViewHelper)
public:
    /// The player's identity in a page address.
    struct Role {
        int64_t roleId = 0;
        std::string roleName;
        int64_t userId = 0;
        int32_t appId = 2;
        std::string game = "game";
    };
    using PanelCallback = std::function<void(ash::SceneObject* panel, const std::string& url)>;

    ash::Handle<UniWebView> webView;
    std::string loadUrl;
    bool isLoadInspector = false;
    ash::Handle<ash::Button> closeView;
    PanelCallback onPageStartCallBack;
    PanelCallback onPageFinishedCallBack;
    bool ExternalBrowser = false;
    bool ShowLoading = false;
    bool ShowToolbar = false;
    bool AllowInlinePlay = true;

    /// The role for (roleId, roleName, userId); a user id of 0 becomes the digits "770000"
    /// followed by the role id. Throws std::out_of_range when that is no signed 64-bit number.
    static Role MakeRole(int64_t roleId, const std::string& roleName, int64_t userId);
    /// `base` followed by "?roleId=..&roleName=..&userId=..&appId=..&game=..", the name
    /// form-encoded.
    static std::string RoleUrl(const std::string& base, const Role& role);

    void OpenBrowser(const std::string& url, int64_t roleId, const std::string& roleName, int64_t userId,
                     const PanelCallback& callback);
    void OpenBrowser(const std::string& url, const PanelCallback& callback);
    void CloseBrowser(bool destory, const std::function<void()>& callback);
    void SetUniWebButtonClick(const std::string& name, std::function<void(ash::SceneObject*)> callback);
    void SetOnPageStartCallBack(PanelCallback cb) { onPageStartCallBack = std::move(cb); }
    void SetOnPageFinishedCallBack(PanelCallback cb) { onPageFinishedCallBack = std::move(cb); }

    void Awake() override;
    void Start() override;

private:
    void OpenUrl(const std::string& url);
    void LoadUrl(const std::string& url);
    void Show();
    void Hide();
    WebView* View();
};

void RegisterPlatformComponents();

}  // namespace Ashframe
