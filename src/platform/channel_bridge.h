#pragma once
// The distribution channel's account SDK as the client sees it: initialise, login, logout, the
// exit dialog and role reports, with results reported to one listener. Two back ends: the null
// twin (records calls, answers with scripted results; tests and headless runs) and the desktop
// channel (an account and token from the settings or a stored preference).
//
// Threading: main thread only. Results are reported synchronously, from inside the call that
// caused them.

#include <memory>
#include <string>
#include <vector>

namespace Ashframe {

/// A user record of a login result.
struct ChannelUser {
    std::string uid;
    std::string userName;
    std::string token;
    std::string errMsg;
};

/// A role report (create role, enter game, update role).
struct ChannelRoleInfo {
    std::string gameRoleID;
    std::string gameRoleLevel;
    std::string gameRoleName;
    std::string roleCreateTime;
    std::string gameRoleBalance = "0";
    std::string partyName = "partyName";
    std::string vipLevel = "1";
    std::string serverName = "serverName";
    std::string serverID = "1";
};

/// Receives the channel's results.
class ChannelListener {
public:
    virtual ~ChannelListener() = default;
    virtual void OnInitSuccess() {}
    virtual void OnInitFailed(const std::string& /*errMsg*/) {}
    virtual void OnLoginSuccess(const ChannelUser& /*user*/) {}
    virtual void OnLoginFailed(const std::string& /*errMsg*/) {}
    virtual void OnLogoutSuccess() {}
    virtual void OnSwitchAccount(const ChannelUser& /*user*/) {}
    virtual void OnExitSuccess() {}
    virtual void OnSuccess(const std::string& /*msg*/) {}
    virtual void OnFailed(const std::string& /*msg*/) {}
};

enum class RoleReport { CreateRole, EnterGame, UpdateRole };

/// The channel SDK.
class ChannelBridge {
public:
    virtual ~ChannelBridge() = default;

    virtual void Init() = 0;
    /// The one listener (null: none). The listener must outlive its registration.
    void SetListener(ChannelListener* listener) { listener_ = listener; }
    ChannelListener* Listener() const { return listener_; }
    virtual void Login() = 0;
    virtual void Logout() = 0;
    /// Whether the channel has its own exit dialog.
    virtual bool HasExitDialog() const = 0;
    virtual void ShowExitDialog() = 0;
    /// Ends the game the channel's way.
    virtual void ExitGame() = 0;
    virtual int ChannelType() const = 0;
    virtual void ReportRole(RoleReport kind, const ChannelRoleInfo& role) = 0;

    /// The bridge in use: the one installed last, else a process-wide null twin.
    static ChannelBridge& Current();
    /// Installs `bridge` (null: back to the null twin) and returns the previous one.
    static std::unique_ptr<ChannelBridge> SetCurrent(std::unique_ptr<ChannelBridge> bridge);

private:
    ChannelListener* listener_ = nullptr;
};

/// The headless twin: records every call as a line ("Init", "Login", "ReportRole EnterGame 7",
/// ...) and answers with the results set beforehand.
class NullChannelBridge : public ChannelBridge {
public:
    void Init() override;
    void Login() override;
    void Logout() override;
    bool HasExitDialog() const override { return hasExitDialog; }
    void ShowExitDialog() override;
    void ExitGame() override;
    int ChannelType() const override { return channelType; }
    void ReportRole(RoleReport kind, const ChannelRoleInfo& role) override;

    /// The next logins succeed with `loginUser` when `loginSucceeds`, else fail with `loginError`.
    bool loginSucceeds = true;
    ChannelUser loginUser{"uid-1", "player", "token-1", ""};
    std::string loginError = "login cancelled";
    /// Whether Init reports success (else failure with "init failed").
    bool initSucceeds = true;
    /// Whether the channel has its own exit dialog, and whether the player confirms it.
    bool hasExitDialog = false;
    bool exitConfirmed = true;
    int channelType = 1;

    std::vector<std::string> calls;
    std::vector<ChannelRoleInfo> roles;
};

/// The desktop channel: the account and token come from the stored preferences
/// "channel_account" and "channel_token" (--pref), else from the settings' [channel] section.
/// A login without both fails with "no channel account configured". There is no exit dialog of
/// its own (the client's quit dialog shows); role reports are logged (never the token).
class DesktopChannelBridge : public ChannelBridge {
public:
    static constexpr const char* kAccountPref = "channel_account";
    static constexpr const char* kTokenPref = "channel_token";
    /// The channel type reported for the desktop.
    static constexpr int kChannelType = 9;

    void Init() override;
    void Login() override;
    void Logout() override;
    bool HasExitDialog() const override { return false; }
    void ShowExitDialog() override {}
    void ExitGame() override;
    int ChannelType() const override { return kChannelType; }
    void ReportRole(RoleReport kind, const ChannelRoleInfo& role) override;

private:
    bool loggedIn_ = false;
};

const char* RoleReportName(RoleReport kind);

}  // namespace Ashframe
