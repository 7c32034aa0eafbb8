// Util: scene-object operations, preferences, device queries and logging. The parts that reach
// managers (script GC, the main scene, script timers) are in app/util_managers.cpp.

#include <exception>

#include "base/app_const.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/device/device.h"

namespace Ashframe {

// ---- scene objects ---------------------------------------------------------------------------

ash::SceneObject* Util::Child(const ash::SceneObject* obj, std::string_view subnode) {
    return obj ? obj->FindChild(subnode) : nullptr;
}

// The search starts at the parent, so a root object has no peers and gives null, as a null obj
// does.
ash::SceneObject* Util::Peer(const ash::SceneObject* obj, std::string_view subnode) {
    if (!obj || !obj->parent()) return nullptr;
    return obj->parent()->FindChild(subnode);
}

void Util::ClearChild(ash::SceneObject* obj) {
    if (!obj) return;
    // Goes from the last child down, so the indexes still to visit stay valid even if a destroyed
    // child leaves the list at once: with three children the order is 2, 1, 0.
    for (int i = obj->childCount() - 1; i >= 0; --i) ash::Destroy(obj->GetChild(i));
}

// Depth first, parent before children: children that the action adds under obj are therefore
// visited in the same pass. An empty action returns early, as calling an empty std::function would
// throw.
void Util::walk(ash::SceneObject* obj, const std::function<void(ash::SceneObject*)>& action) {
    if (!obj || !action) return;
    action(obj);
    // Children are read by index each time: the action may add or destroy objects.
    for (int i = 0; i < obj->childCount(); ++i) walk(obj->GetChild(i), action);
}

// ---- preferences -----------------------------------------------------------------------------

std::string Util::GetValue(std::string_view key) { return ash::Device::Current().Prefs().GetString(key, ""); }

void Util::SetValue(std::string_view key, std::string_view value) {
    ash::Device::Current().Prefs().SetString(key, value);
}

// A missing key reads as -1, so a stored -1 can't be told apart from a value that was never set.
float Util::GetValueFloat(std::string_view key) { return ash::Device::Current().Prefs().GetFloat(key, -1.0f); }

void Util::SetValueFloat(std::string_view key, float value) { ash::Device::Current().Prefs().SetFloat(key, value); }

// ---- device ----------------------------------------------------------------------------------

bool Util::NetAvailable() {
    // Tests for "not unreachable" rather than for one kind of network, so a local network counts
    // here as well as in IsWifi.
    return ash::Device::Current().Info().InternetReachability() != ash::NetworkReachability::NotReachable;
}

bool Util::IsWifi() {
    return ash::Device::Current().Info().InternetReachability() ==
           ash::NetworkReachability::ReachableViaLocalAreaNetwork;
}

std::string Util::GetDeviceUniqueIdentifier() { return ash::Device::Current().Info().DeviceUniqueIdentifier(); }

ash::Vector2 Util::GetScreenSize() {
    ash::DeviceInfo& info = ash::Device::Current().Info();
    return ash::Vector2(static_cast<float>(info.ScreenWidth()), static_cast<float>(info.ScreenHeight()));
}

void Util::GetPermission(std::string_view permission) {
    ash::Device::Current().Info().RequestPermission(permission);
}

bool Util::HasGetPermission(std::string_view permission) {
    return ash::Device::Current().Info().HasPermission(permission);
}

void Util::TryReStartApp() {
    // The activity method is named by a string, so the compiler can't check that the name and the
    // argument array match it.
    const ash::ActivityArg args[] = {200};
    ash::Device::Current().Activity().Call("doRestart", args);
}

// ---- logging ---------------------------------------------------------------------------------

namespace {
// Shared exit of the three log functions. A message is dropped, not queued, while the switch is
// off or no writer is set.
void toConsole(ash::LogLevel level, const std::string& str) {
    if (AppConst::UseConsole && Util::consoleWriter) Util::consoleWriter(level, str);
}
}  // namespace

void Util::Log(const std::string& str) { toConsole(ash::LogLevel::Info, str); }
void Util::LogWarning(const std::string& str) { toConsole(ash::LogLevel::Warning, str); }
void Util::LogError(const std::string& str) { toConsole(ash::LogLevel::Error, str); }

// Callback form of the two-argument overload. The callback runs before this returns, and the
// vector it gets is a local, so it must copy whatever it wants to keep.
void Util::GetStringSplit(std::string_view text, int32_t len,
                          const std::function<void(const std::vector<std::string>&)>& callback) {
    std::vector<std::string> chunks = GetStringSplit(text, len);
    if (callback) callback(chunks);
}

}  // namespace Ashframe
