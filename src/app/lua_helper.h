#pragma once
// LuaHelper: the static accessors scripts use to reach managers and shared components.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Ashframe {

class PanelManager;
class SDKManager;
class ResourceManager;
class NetworkManager;
class SoundManager;
class CustomSceneManager;

/// Static accessors for scripts. Every getter returns nullptr while its manager is not
/// registered. Main thread only.
class LuaHelper {
public:
    static PanelManager* GetPanelManager();
    static SDKManager* GetSDKManager();
    static ResourceManager* GetResManager();
    static NetworkManager* GetNetManager();
    static SoundManager* GetSoundManager();
    static CustomSceneManager* GetSceneMager();

    /// Calls `func` (if present) with `data`, then logs the warning "OnCallLuaFunc length:>>"
    /// followed by the byte count.
    static void OnCallLuaFunc(const std::vector<uint8_t>& data, const std::function<void(const std::vector<uint8_t>&)>& func);
    /// Logs the warning "OnJsonCallback data:>>" + data + " lenght:>>" + its length in characters
    /// (Unicode code points), then calls `func` (if present) with `data`.
    static void OnJsonCallFunc(const std::string& data, const std::function<void(const std::string&)>& func);

    /// No effect.
    static void ClearCitySelected() {}
    /// Puts `str` on the device clipboard.
    static void CopyBuffer(std::string_view str);
};

}  // namespace Ashframe
