#pragma once
// The bridge to the distribution channel's login SDK and to the phone's native code: login,
// logout, the exit dialog, activity calls and the messages the phone sends to "GameManager".

#include <string>
#include <vector>

#include "base/manager.h"
#include "engine/device/device.h"
#include "engine/device/activity_bridge.h"
#include "platform/channel_bridge.h"

namespace Ashframe {

/// Which account channel is in use.
enum class SDKType : int32_t { None = 1, OwnAndroid = 1001, OwnIOS = 2001, ChannelSdk = 3001 };

/// The channel SDK's listener: logs every result and hands logins and logouts to the scripts
/// through LoginCtrl.SetUserIdToken. Added to "GameManager" by SDKManager::StartSDK; on its
/// first frame it initialises the channel SDK and registers itself. Main thread only.
class EventHandle : public ash::Behaviour, public ChannelListener {
    ASH_COMPONENT(EventHandle)
public:
    void Start() override;
    void OnDestroy() override;

    void OnInitSuccess() override;
    void OnInitFailed(const std::string& errMsg) override;
    void OnLoginSuccess(const ChannelUser& user) override;
    void OnLoginFailed(const std::string& errMsg) override;
    void OnLogoutSuccess() override;
    void OnSwitchAccount(const ChannelUser& user) override;
    void OnExitSuccess() override;
    void OnSuccess(const std::string& msg) override;
    void OnFailed(const std::string& msg) override;

    /// "title: " + name + ", message: " + details, as every result is logged.
    static std::string LogLine(const std::string& name, const std::string& details);
    /// The login details of a user record (uid, userName, errMsg; never the token).
    static std::string UserDetails(const ChannelUser& user);
};

/// Registered as "SDK" by the start-up command. Main thread only.
class SDKManager : public Manager {
    ASH_COMPONENT(SDKManager)
public:
    SDKType mSDKType = SDKType::ChannelSdk;

    int32_t GetSDKType() const { return static_cast<int32_t>(mSDKType); }
    /// Adds an EventHandle to "GameManager" (once).
    void StartSDK();
    void QuickLogin();
    void QuickLogout();
    /// The channel's exit dialog when it has one, otherwise the client's own quit dialog
    /// (PanelManager.ShowQuit). The game manager calls it every frame the back key is held.
    void ShowExit();

    /// Calls the activity method `methodName` with `args` (none when empty); nothing without an
    /// activity.
    void CallAndoridFunction(const std::string& methodName, const std::vector<ash::ActivityArg>& args);
    /// Calls the activity method `methodName` without arguments.
    void CallAndoridFunction(const std::string& methodName);
    /// Calls an activity method with a typed result; `def` without an activity or on failure.
    template <class T>
    T CallAndroidFunctionWithRetrun(const std::string& method, const std::vector<ash::ActivityArg>& args, T def = T{});
    /// The activity method "joinQQGroup" with args[0]; false without an activity.
    bool JoinQQGroup(const std::vector<std::string>& args);

    /// The phone's messages to "GameManager".
    void IsCalledFromAndroid(const std::string& data);
    void callFromIOS(const std::string& data);
    void AGREEMENT_SURE(const std::string& r);
    void AGREEMENT_DECLINE(const std::string& r);
    void StartTapSDK() {}
    void OpenTapMoment() {}

    /// Hands one message of the phone's native code to its method; true when it had one.
    bool Deliver(const ash::NativeMessage& message);

    void Start() override;
    /// Delivers the messages the phone's native code posted since the last frame.
    void Update() override;
};

template <class T>
T SDKManager::CallAndroidFunctionWithRetrun(const std::string& method, const std::vector<ash::ActivityArg>& args, T def) {
    ash::ActivityBridge& bridge = ash::Device::Current().Activity();
    if (!bridge.HasActivity()) return def;
    return bridge.Call(method, args).template ValueOr<T>(def);
}

}  // namespace Ashframe
