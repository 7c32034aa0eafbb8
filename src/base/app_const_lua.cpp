// Script binding of the build constants and start-up statics: AppConst.

#include "base/app_const.h"
#include "script/bind/bind.h"

namespace {


}  // namespace

// The entries fall into three kinds. Properties run their getter on each read, fields point at the
// live static, so a script's write is what native code reads next, and constants hand over a
// compile-time value at registration. The fields are independent strings: changing httpCommon or
// platformName from a script does not rebuild WebUrl, VersionCodeAddress or UpdateApkAddres, which
// must then be set as well.
ASH_BIND_MODULE(AppConst) {
    using Ashframe::AppConst;
    using ash::bind::Access;
    // The text constants are wrapped in std::string by their getters, since AppConst holds them as
    // plain character pointers.
    reg.Class<AppConst>("Ashframe.AppConst")
        .StaticProperty("AppName", [] { return std::string(AppConst::AppName); })
        .StaticProperty("LuaTempDir", [] { return std::string(AppConst::LuaTempDir); })
        .StaticProperty("AppPrefix", [] { return std::string(AppConst::AppPrefix); })
        .StaticProperty("ExtName", [] { return std::string(AppConst::ExtName); })
        .StaticProperty("AssetDir", [] { return std::string(AppConst::AssetDir); })
        .StaticProperty("FrameworkRoot", [] { return AppConst::FrameworkRoot(); })
        .StaticField("UserId", &AppConst::UserId)
        .StaticField("SocketAddress", &AppConst::SocketAddress)
        .StaticField("SocketPort", &AppConst::SocketPort)
        .StaticField("httpCommon", &AppConst::httpCommon)
        .StaticField("platformName", &AppConst::platformName)
        .StaticField("WebUrl", &AppConst::WebUrl)
        .StaticField("VersionCodeAddress", &AppConst::VersionCodeAddress)
        .StaticField("UpdateApkAddres", &AppConst::UpdateApkAddres)
        .StaticField("UseConsole", &AppConst::UseConsole)
        .Constant("DebugMode", AppConst::DebugMode)
        .Constant("UpdateMode", AppConst::UpdateMode)
        .Constant("LuaBundleMode", AppConst::LuaBundleMode)
        .Constant("LuaByteMode", AppConst::LuaByteMode)
        .Constant("TimerInterval", AppConst::TimerInterval)
        .Constant("GameFrameRate", AppConst::GameFrameRate);
}
