/*
 * Hands a package's folder and name to the Android activity class through the device's activity
 * bridge, and turns a failed call into an exception.
 */
#include "resources/android_helper.h"

#include <stdexcept>
#include <vector>

#include "base/util.h"
#include "engine/device/device.h"

void AndroidHelper::UpdateApk(const std::string& installPath, const std::string& apkName) {
    Ashframe::Util::Log(installPath);
    Ashframe::Util::Log(apkName);
    Ashframe::Util::Log("jc ok");
    ash::ActivityBridge& bridge = ash::Device::Current().Activity();
    if (!bridge.HasActivity()) return;
    Ashframe::Util::Log("jo ok");
    const std::vector<ash::ActivityArg> args = {ash::ActivityObject{}, installPath, apkName};
    ash::ActivityCallResult r = bridge.CallStatic(kActivityClass, "InstallApk", args);
    // Only the Failed status throws; any other returns normally, so a return does not prove that
    // the package was installed.
    if (r.status == ash::ActivityCallStatus::Failed) throw std::runtime_error("InstallApk: " + r.error);
}
