/*
 * Connects the distribution channel, the phone's native code and the scripts. Login, logout and
 * exit requests go out to the current ChannelBridge, whose answers come back to EventHandle and,
 * for logins and logouts, on to LoginCtrl.SetUserIdToken. Native messages take another path:
 * Update drains them, Deliver picks the method by name, and login messages are split at the bars
 * before reaching the same script function. StartSDK must have run and the EventHandle must have
 * started before a login, or nobody hears the result.
 */
#include "platform/sdk_manager.h"

#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/device/device.h"
#include "script/util_call.h"
#include "ui/panel_manager.h"

namespace Ashframe {
namespace {

// Keeps empty fields, so positions stay fixed: "onLogin|a||b" gives "onLogin", "a", "" and "b".
// Empty text gives one empty field, which is why callers may read f[0] without a check.
std::vector<std::string> SplitBars(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

// Asks the bridge at the time of the call, so the text follows a bridge installed later.
std::string ChannelTypeText() { return std::to_string(ChannelBridge::Current().ChannelType()); }

}  // namespace

// --- EventHandle ----------------------------------------------------------------------------

std::string EventHandle::LogLine(const std::string& name, const std::string& details) {
    return "title: " + name + ", message: " + details;
}

std::string EventHandle::UserDetails(const ChannelUser& user) {
    return "uid: " + user.uid + " ,username: " + user.userName + ", msg: " + user.errMsg;
}

void EventHandle::Start() {
    ChannelBridge& channel = ChannelBridge::Current();
    // Must come before Init(), because the bridge may report its result from inside that call.
    channel.SetListener(this);
    channel.Init();
    if (ash::SceneObject* dialog = ash::SceneObject::Find("ExitDialog")) dialog->SetActive(false);
}

void EventHandle::OnDestroy() {
    ChannelBridge& channel = ChannelBridge::Current();
    // Clears the registration only if it is still this object's own; a listener set by someone
    // else in the meantime stays in place.
    if (channel.Listener() == this) channel.SetListener(nullptr);
}

void EventHandle::OnInitSuccess() { ash::Log::Info(LogLine("onInitSuccess", "")); }
void EventHandle::OnInitFailed(const std::string& errMsg) { ash::Log::Info(LogLine("onInitFailed", errMsg)); }

void EventHandle::OnLoginSuccess(const ChannelUser& user) {
    ash::Log::Info(LogLine("onLoginSuccess", UserDetails(user)));
    Util::CallMethod("LoginCtrl", "SetUserIdToken", user.uid, user.token, ChannelTypeText());
}

// Tells the scripts of a failure by an empty uid and token, exactly as a logout does. The error
// text goes to the log only.
void EventHandle::OnLoginFailed(const std::string& errMsg) {
    ash::Log::Info(LogLine("onLoginFailed", errMsg));
    Util::CallMethod("LoginCtrl", "SetUserIdToken", std::string(), std::string(), ChannelTypeText());
}

void EventHandle::OnLogoutSuccess() {
    ash::Log::Info(LogLine("onLogoutSuccess", ""));
    Util::CallMethod("LoginCtrl", "SetUserIdToken", std::string(), std::string(), ChannelTypeText());
}

void EventHandle::OnSwitchAccount(const ChannelUser& user) {
    ash::Log::Info(LogLine("onSwitchAccount", UserDetails(user)));
}

// Confirming the channel's dialog does not end the game by itself; this callback does, and it can
// run while ShowExitDialog() is still on the stack.
void EventHandle::OnExitSuccess() {
    ash::Log::Info(LogLine("onExitSuccess", ""));
    ChannelBridge::Current().ExitGame();
}

void EventHandle::OnSuccess(const std::string& msg) { ash::Log::Info(LogLine("onSuccess", msg)); }
void EventHandle::OnFailed(const std::string& msg) { ash::Log::Info(LogLine("onFailed", msg)); }

// --- SDKManager ------------------------------------------------------------------------------

void SDKManager::StartSDK() {
    ash::SceneObject* root = ash::SceneObject::Find("GameManager");
    // Without a "GameManager" object the listener lives on this component's own object.
    if (!root) root = sceneObject();
    // The check makes repeated calls harmless: a second EventHandle would take over as listener
    // and initialise the channel again.
    if (!root->GetComponent<EventHandle>()) root->AddComponent<EventHandle>();
}

void SDKManager::QuickLogin() { ChannelBridge::Current().Login(); }
void SDKManager::QuickLogout() { ChannelBridge::Current().Logout(); }

void SDKManager::ShowExit() {
    ChannelBridge& channel = ChannelBridge::Current();
    if (channel.HasExitDialog()) {
        channel.ShowExitDialog();
        return;
    }
    // Without a panel manager the request is dropped, and no dialog appears.
    if (PanelManager* panels = PanelMgr()) panels->ShowQuit();
}

void SDKManager::CallAndoridFunction(const std::string& methodName, const std::vector<ash::ActivityArg>& args) {
    ash::ActivityBridge& bridge = ash::Device::Current().Activity();
    // Returns silently, whereas the overload without an argument list logs an error in the same
    // case.
    if (!bridge.HasActivity()) return;
    if (!args.empty()) {
        ash::Log::Info("call android function with args:" + methodName);
        bridge.Call(methodName, args);
    } else {
        ash::Log::Info("call android function without args :" + methodName);
        bridge.Call(methodName);
    }
}

void SDKManager::CallAndoridFunction(const std::string& methodName) {
    ash::Log::Info("start call android function:" + methodName);
    ash::ActivityBridge& bridge = ash::Device::Current().Activity();
    if (!bridge.HasActivity()) {
        ash::Log::Error("call android function " + methodName + ": there is no activity");
        return;
    }
    bridge.Call(methodName);
}

bool SDKManager::JoinQQGroup(const std::vector<std::string>& args) {
    std::vector<ash::ActivityArg> call;
    // One argument is sent in every case: an empty string when `args` is empty, otherwise the
    // first entry. Further entries are ignored.
    call.emplace_back(args.empty() ? std::string() : args[0]);
    return CallAndroidFunctionWithRetrun<bool>("joinQQGroup", call, false);
}

void SDKManager::IsCalledFromAndroid(const std::string& data) {
    std::vector<std::string> f = SplitBars(data);
    if (f[0] != "onLogin") return;
    // The count includes the message name, so four parts mean three fields; the log subtracts one
    // for the same reason.
    if (f.size() < 4) {
        ash::Log::Warning("IsCalledFromAndroid: onLogin needs three fields, got " + std::to_string(f.size() - 1));
        return;
    }
    // "onLogin|u1|t1|5" passes "u1", "t1", a default-constructed argument and "5". The placeholder
    // holds the third position, so the last field arrives as the fourth argument.
    Util::CallMethodArgs("LoginCtrl", "SetUserIdToken", {f[1], f[2], ash::bind::DynamicArg(), f[3]});
}

void SDKManager::callFromIOS(const std::string& data) {
    std::vector<std::string> f = SplitBars(data);
    if (f[0] != "login") return;
    if (f.size() < 3) {
        ash::Log::Warning("callFromIOS: login needs two fields, got " + std::to_string(f.size() - 1));
        return;
    }
    // Passes two arguments only: "login|u1|t1" gives "u1" and "t1", with no channel type.
    Util::CallMethod("LoginCtrl", "SetUserIdToken", f[1], f[2]);
}

void SDKManager::AGREEMENT_SURE(const std::string&) {
    // The acceptance is stored even when there is no panel manager to show the logo.
    Util::SetValue("hasEnter", "true");
    if (PanelManager* panels = PanelMgr()) panels->StartShowLogo();
}

void SDKManager::AGREEMENT_DECLINE(const std::string&) { ash::Application::Quit(); }

// True means that a method was found, not that the content was usable: an "onLogin" with too few
// fields is logged by its own method and still counts as delivered. A new native message needs a
// branch here.
bool SDKManager::Deliver(const ash::NativeMessage& m) {
    if (m.objectName != "GameManager") return false;
    if (m.methodName == "IsCalledFromAndroid") IsCalledFromAndroid(m.argument);
    else if (m.methodName == "callFromIOS") callFromIOS(m.argument);
    else if (m.methodName == "AGREEMENT_SURE") AGREEMENT_SURE(m.argument);
    else if (m.methodName == "AGREEMENT_DECLINE") AGREEMENT_DECLINE(m.argument);
    else return false;
    return true;
}

void SDKManager::Start() {
    ash::ActivityBridge& bridge = ash::Device::Current().Activity();
    if (!bridge.HasActivity()) return;
    const ash::ActivityArg fix[] = {true};
    try {
        bridge.Call("TryFixGooglePlayService", fix);
    } catch (const std::exception&) {
        // The activity's own trouble; the game goes on without it.
    }
}

void SDKManager::Update() {
    ash::ActivityBridge& bridge = ash::Device::Current().Activity();
    if (bridge.PendingNativeMessages() == 0) return;
    for (const ash::NativeMessage& m : bridge.DrainNativeMessages()) {
        // A message without a receiver is logged and dropped; it is not queued again for a later
        // frame.
        if (!Deliver(m))
            ash::Log::Warning("native message " + m.objectName + "." + m.methodName + " has no receiver");
    }
}

}  // namespace Ashframe
