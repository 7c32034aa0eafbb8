#pragma once
// What the running device says about itself: identity, network, screen and runtime permissions.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ash {

/// How the device reaches the internet (the numbering is the platform's).
enum class NetworkReachability {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

/// Device queries. Threading: main thread only.
class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;

    /// An identifier of this installation that stays the same across runs.
    virtual std::string DeviceUniqueIdentifier() = 0;
    /// Hardware model text, e.g. a phone's model name.
    virtual std::string DeviceModel() const = 0;
    /// The user-visible name of the device.
    virtual std::string DeviceName() const = 0;
    /// Operating system name and version text.
    virtual std::string OperatingSystem() const = 0;
    virtual NetworkReachability InternetReachability() const = 0;

    /// Screen size in pixels and density in dots per inch.
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    virtual float ScreenDpi() const = 0;

    /// Asks the user to grant a runtime permission (an Android permission name such as
    /// "android.permission.CAMERA"). The answer arrives later; query it with HasPermission.
    virtual void RequestPermission(std::string_view permission) = 0;
    /// Whether the permission is granted now.
    virtual bool HasPermission(std::string_view permission) const = 0;
};

/// The headless device: fixed, settable answers for runs without a phone and for tests.
///
/// The unique identifier is 32 lower-case hexadecimal digits from a cryptographic random source,
/// made on first use and kept in "device_id.txt" in the folder given at construction, so it is
/// stable per data folder. With an empty folder (or when the file cannot be written, which is
/// logged) it lives for this process only.
///
/// Defaults: reachable via local area network, 1080 x 1920 pixels at 420 dpi. Permission requests
/// are granted at once unless the permission was set to be denied.
class NullDeviceInfo : public DeviceInfo {
public:
    static constexpr const char* kIdFileName = "device_id.txt";

    /// `folder`: where the identifier is kept (usually the persistent-data folder); may be empty.
    explicit NullDeviceInfo(std::string folder = {});

    std::string DeviceUniqueIdentifier() override;
    std::string DeviceModel() const override { return m_model; }
    std::string DeviceName() const override { return m_name; }
    std::string OperatingSystem() const override { return m_os; }
    NetworkReachability InternetReachability() const override { return m_reachability; }
    int ScreenWidth() const override { return m_width; }
    int ScreenHeight() const override { return m_height; }
    float ScreenDpi() const override { return m_dpi; }
    void RequestPermission(std::string_view permission) override;
    bool HasPermission(std::string_view permission) const override;

    void SetModel(std::string model) { m_model = std::move(model); }
    void SetName(std::string name) { m_name = std::move(name); }
    void SetOperatingSystem(std::string os) { m_os = std::move(os); }
    void SetInternetReachability(NetworkReachability r) { m_reachability = r; }
    void SetScreen(int width, int height, float dpi);
    /// Makes later requests for `permission` be refused (true) or granted (false). Denying also
    /// revokes a grant made before.
    void SetPermissionDenied(std::string_view permission, bool denied);
    /// Every RequestPermission call so far, in order.
    const std::vector<std::string>& PermissionRequests() const { return m_requests; }

private:
    std::string m_folder;
    std::string m_id;
    std::string m_model = "Null Device";
    std::string m_name = "null";
    std::string m_os;
    NetworkReachability m_reachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    int m_width = 1080;
    int m_height = 1920;
    float m_dpi = 420.0f;
    std::set<std::string, std::less<>> m_granted;
    std::set<std::string, std::less<>> m_denied;
    std::vector<std::string> m_requests;
};

}  // namespace ash
