#pragma once
// The current device: the one place engine and client code reach the phone's services.

#include <memory>
#include <string>

#include "engine/device/activity_bridge.h"
#include "engine/device/clipboard.h"
#include "engine/device/device_info.h"
#include "engine/device/preferences.h"

namespace ash {

/// The phone's services as one object: device queries, the preference store, the activity
/// bridge and the clipboard. Owns all four.
///
/// There is always a current device. Until the executable (or a test) installs one, it is a null
/// device whose preferences live in memory and whose identifier lasts for the process.
///
/// Threading: Current() may be read from any thread (the activity bridge's message queue is the
/// only member that other threads use); SetCurrent must only be called while no other thread is
/// using the device, typically at start-up or between tests.
class Device {
public:
    Device(std::unique_ptr<DeviceInfo> info, std::unique_ptr<ActivityBridge> activity,
           std::unique_ptr<Clipboard> clipboard, std::unique_ptr<Preferences> preferences);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    /// A headless device. With a non-empty `folder` (the persistent-data folder) the preferences
    /// are opened there with `policy` and the identifier is kept there; with an empty one both
    /// live in memory.
    static std::unique_ptr<Device> CreateNull(const std::string& folder = {},
                                              PreferencesSavePolicy policy = PreferencesSavePolicy::EveryChange);

    /// The current device.
    static Device& Current();
    /// Installs `device` as current and returns the one it replaces. Passing null installs a fresh
    /// in-memory null device.
    static std::unique_ptr<Device> SetCurrent(std::unique_ptr<Device> device);

    DeviceInfo& Info() { return *m_info; }
    ActivityBridge& Activity() { return *m_activity; }
    Clipboard& GetClipboard() { return *m_clipboard; }
    Preferences& Prefs() { return *m_preferences; }

    /// The null backends, or null when the device has real ones (for tests that drive them).
    NullDeviceInfo* NullInfo() { return dynamic_cast<NullDeviceInfo*>(m_info.get()); }
    NullActivityBridge* NullActivity() { return dynamic_cast<NullActivityBridge*>(m_activity.get()); }

private:
    std::unique_ptr<DeviceInfo> m_info;
    std::unique_ptr<ActivityBridge> m_activity;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<Preferences> m_preferences;
};

/// Installs a device for the life of the object and restores the previous one afterwards
/// (tests). Main thread.
class ScopedDevice {
public:
    /// `device` null: a fresh in-memory null device.
    explicit ScopedDevice(std::unique_ptr<Device> device = nullptr);
    ~ScopedDevice();
    ScopedDevice(const ScopedDevice&) = delete;
    ScopedDevice& operator=(const ScopedDevice&) = delete;

    Device& Get() { return *m_device; }

private:
    Device* m_device;
    std::unique_ptr<Device> m_previous;
};

}  // namespace ash
