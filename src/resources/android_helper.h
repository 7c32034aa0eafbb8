#pragma once
// The calls into the application's Android code that the package update needs.

#include <string>

/// Static helper for the Android activity. Main thread.
class AndroidHelper {
public:
    /// The native class whose static "InstallApk" installs a package.
    static constexpr const char* kActivityClass = "com.ashframe.player.PlayerActivity";

    /// Logs both values and "jc ok" (Util::Log); takes the current activity (logs "jo ok" when
    /// there is one) and calls the activity class's static method "InstallApk" with the activity,
    /// `installPath` and `apkName`, which installs installPath + "/" + apkName. Throws
    /// std::runtime_error with the platform's error text when the call fails. Without an activity
    /// (not on a phone) nothing is called.
    static void UpdateApk(const std::string& installPath, const std::string& apkName);
};
