/*
 * Builds devices out of their four service objects and keeps the process-wide current one. The
 * owning pointer behind owned() and g_current move in step: a new device is first stored in the
 * owner, then its address is published, so readers in Current take no lock once a device exists.
 * ScopedDevice sits on top of SetCurrent and holds the replaced device until its destructor puts
 * it back.
 */
#include "engine/device/device.h"

#include <atomic>
#include <mutex>

namespace ash {
namespace {

// The installed device is owned here; the atomic pointer lets other threads read it without a
// lock. The built-in default is made on first use.
std::unique_ptr<Device>& owned() {
    static std::unique_ptr<Device> device;
    return device;
}
std::atomic<Device*> g_current{nullptr};
std::once_flag g_defaultOnce;

}  // namespace

// A null argument is replaced by its headless or in-memory counterpart, so the accessors can
// dereference the members without a check.
Device::Device(std::unique_ptr<DeviceInfo> info, std::unique_ptr<ActivityBridge> activity,
               std::unique_ptr<Clipboard> clipboard, std::unique_ptr<Preferences> preferences)
    : m_info(info ? std::move(info) : std::make_unique<NullDeviceInfo>()),
      m_activity(activity ? std::move(activity) : std::make_unique<NullActivityBridge>()),
      m_clipboard(clipboard ? std::move(clipboard) : std::make_unique<NullClipboard>()),
      m_preferences(preferences ? std::move(preferences) : std::make_unique<Preferences>()) {}

Device::~Device() = default;

std::unique_ptr<Device> Device::CreateNull(const std::string& folder, PreferencesSavePolicy policy) {
    auto prefs = std::make_unique<Preferences>();
    if (!folder.empty()) prefs->Open(folder, policy);
    return std::make_unique<Device>(std::make_unique<NullDeviceInfo>(folder), std::make_unique<NullActivityBridge>(),
                                    std::make_unique<NullClipboard>(), std::move(prefs));
}

Device& Device::Current() {
    Device* d = g_current.load(std::memory_order_acquire);
    if (d) return *d;
    // Threads arriving together wait here until one has stored the default, so the load below
    // finds a device.
    std::call_once(g_defaultOnce, [] {
        if (g_current.load(std::memory_order_acquire)) return;
        owned() = CreateNull();
        g_current.store(owned().get(), std::memory_order_release);
    });
    return *g_current.load(std::memory_order_acquire);
}

std::unique_ptr<Device> Device::SetCurrent(std::unique_ptr<Device> device) {
    // Make sure the default exists first, so a later Current() never races to create one.
    Current();
    if (!device) device = CreateNull();
    // The old device has to leave the owner before the assignment below, which would otherwise
    // destroy it instead of handing it back.
    std::unique_ptr<Device> previous = std::move(owned());
    owned() = std::move(device);
    g_current.store(owned().get(), std::memory_order_release);
    return previous;
}

ScopedDevice::ScopedDevice(std::unique_ptr<Device> device) {
    if (!device) device = Device::CreateNull();
    m_device = device.get();
    m_previous = Device::SetCurrent(std::move(device));
}

// SetCurrent returns the device that was current until now, and dropping that result destroys it
// here.
ScopedDevice::~ScopedDevice() { Device::SetCurrent(std::move(m_previous)); }

}  // namespace ash
