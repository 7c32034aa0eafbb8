/*
 * Keeps one replaceable process-wide bridge and implements the two back ends behind it. A caller
 * takes the bridge from Current(), and its answer reaches the registered listener before the call
 * returns, so a listener set after Init() misses that result. The listener pointer belongs to each
 * bridge, so installing another one does not carry the registration over.
 */
#include "platform/channel_bridge.h"

#include "base/settings.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/device/device.h"
#include "engine/device/preferences.h"

namespace Ashframe {
namespace {

// A function-local static is built on first use, so the slot is ready even when another static
// initialiser asks for it.
std::unique_ptr<ChannelBridge>& Installed() {
    static std::unique_ptr<ChannelBridge> bridge;
    return bridge;
}

}  // namespace

const char* RoleReportName(RoleReport kind) {
    switch (kind) {
    case RoleReport::CreateRole: return "CreateRole";
    case RoleReport::EnterGame: return "EnterGame";
    case RoleReport::UpdateRole: return "UpdateRole";
    }
    return "?";
}

// The reference into the installed bridge is valid only while that bridge lives, so fetch it anew
// after a SetCurrent() rather than storing it.
ChannelBridge& ChannelBridge::Current() {
    static NullChannelBridge fallback;
    if (auto& b = Installed()) return *b;
    return fallback;
}

// Ownership of the previous bridge passes to the caller; ignoring the result destroys it at once.
// The first installation returns null, because the fallback twin never sits in the slot.
std::unique_ptr<ChannelBridge> ChannelBridge::SetCurrent(std::unique_ptr<ChannelBridge> bridge) {
    std::unique_ptr<ChannelBridge> old = std::move(Installed());
    Installed() = std::move(bridge);
    return old;
}

// --- null twin -------------------------------------------------------------------------------

void NullChannelBridge::Init() {
    calls.push_back("Init");
    if (ChannelListener* l = Listener()) {
        if (initSucceeds) l->OnInitSuccess();
        else l->OnInitFailed("init failed");
    }
}

void NullChannelBridge::Login() {
    // Recorded before the listener check, so the call shows up even when nobody is listening.
    calls.push_back("Login");
    ChannelListener* l = Listener();
    if (!l) return;
    if (loginSucceeds) l->OnLoginSuccess(loginUser);
    else l->OnLoginFailed(loginError);
}

void NullChannelBridge::Logout() {
    calls.push_back("Logout");
    if (ChannelListener* l = Listener()) l->OnLogoutSuccess();
}

void NullChannelBridge::ShowExitDialog() {
    calls.push_back("ShowExitDialog");
    // A declined dialog reports nothing to the listener; the entry in `calls` is its only trace.
    if (!exitConfirmed) return;
    if (ChannelListener* l = Listener()) l->OnExitSuccess();
}

void NullChannelBridge::ExitGame() { calls.push_back("ExitGame"); }

void NullChannelBridge::ReportRole(RoleReport kind, const ChannelRoleInfo& role) {
    calls.push_back(std::string("ReportRole ") + RoleReportName(kind) + " " + role.gameRoleID);
    roles.push_back(role);
}

// --- desktop channel -------------------------------------------------------------------------

void DesktopChannelBridge::Init() {
    if (ChannelListener* l = Listener()) l->OnInitSuccess();
}

void DesktopChannelBridge::Login() {
    ash::Preferences& prefs = ash::Device::Current().Prefs();
    std::string account = prefs.GetString(kAccountPref, "");
    std::string token = prefs.GetString(kTokenPref, "");
    // The settings replace the stored pair only as a whole. A stored account "a" with an empty
    // token is not completed from the settings, so the login fails and two sources are never
    // mixed.
    if (account.empty() && token.empty()) {
        account = Settings::Current().channelAccount;
        token = Settings::Current().channelToken;
    }
    ChannelListener* l = Listener();
    if (account.empty() || token.empty()) {
        loggedIn_ = false;
        if (l) l->OnLoginFailed("no channel account configured");
        return;
    }
    loggedIn_ = true;
    // The account serves as both uid and userName.
    if (l) l->OnLoginSuccess(ChannelUser{account, account, token, ""});
}

void DesktopChannelBridge::Logout() {
    loggedIn_ = false;
    if (ChannelListener* l = Listener()) l->OnLogoutSuccess();
}

void DesktopChannelBridge::ExitGame() { ash::Application::Quit(); }

void DesktopChannelBridge::ReportRole(RoleReport kind, const ChannelRoleInfo& role) {
    ash::Log::Info(std::string("channel role report ") + RoleReportName(kind) + ": id " + role.gameRoleID + ", level " +
                   role.gameRoleLevel + ", name " + role.gameRoleName + ", created " + role.roleCreateTime);
}

}  // namespace Ashframe
