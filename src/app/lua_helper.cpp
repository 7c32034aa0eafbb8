/*
 * Fetches managers from the application facade by name and type, and hands data to callbacks with
 * a warning-level log line per call. The getters share one lookup helper and keep no state, and
 * the two callback methods run the callback before they return.
 */
#include "app/lua_helper.h"

#include "app/custom_scene_manager.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/core/log.h"
#include "engine/device/device.h"
#include "platform/sdk_manager.h"
#include "resources/resource_manager.h"
#include "script/network_manager.h"
#include "sound/sound_manager.h"
#include "ui/panel_manager.h"

namespace Ashframe {

namespace {
// Looks the manager up again on each call, so a getter that returned null before registration
// finds the manager afterwards.
template <class T>
T* Find(const char* name) {
    return AppFacade::Instance().GetManager<T>(name);
}

// Counts the bytes not of the form 10xxxxxx, because valid UTF-8 has exactly one such byte per
// code point. The bytes C3 A9 form one character: C3 counts, A9 does not, giving 1 where size()
// gives 2.
size_t CodePoints(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

PanelManager* LuaHelper::GetPanelManager() { return Find<PanelManager>(ManagerName::Panel); }
SDKManager* LuaHelper::GetSDKManager() { return Find<SDKManager>(ManagerName::SDK); }
ResourceManager* LuaHelper::GetResManager() { return Find<ResourceManager>(ManagerName::Resource); }
NetworkManager* LuaHelper::GetNetManager() { return Find<NetworkManager>(ManagerName::Network); }
SoundManager* LuaHelper::GetSoundManager() { return Find<SoundManager>(ManagerName::Sound); }
CustomSceneManager* LuaHelper::GetSceneMager() { return Find<CustomSceneManager>(ManagerName::Scene); }

void LuaHelper::OnCallLuaFunc(const std::vector<uint8_t>& data, const std::function<void(const std::vector<uint8_t>&)>& func) {
    // The callback runs before the log line, so an exception from it leaves the call unlogged.
    // OnJsonCallFunc logs first and keeps its line in that case.
    if (func) func(data);
    ash::Log::Warning("OnCallLuaFunc length:>>" + std::to_string(data.size()));
}

void LuaHelper::OnJsonCallFunc(const std::string& data, const std::function<void(const std::string&)>& func) {
    ash::Log::Warning("OnJsonCallback data:>>" + data + " lenght:>>" + std::to_string(CodePoints(data)));
    if (func) func(data);
}

void LuaHelper::CopyBuffer(std::string_view str) { ash::Device::Current().GetClipboard().SetText(str); }

}  // namespace Ashframe
