/*
 * Builds the framework folder from the engine data path and restores the mutable start-up settings
 * to their initial values.
 */
#include "base/app_const.h"

#include "engine/device/paths.h"

namespace Ashframe {

std::string AppConst::FrameworkRoot() { return ash::Paths::dataPath + "/Ashframe"; }

void AppConst::ResetStatics() {
    UserId.clear();
    SocketAddress = "127.0.0.1";
    SocketPort = DefaultSocketPort;
    httpCommon = "http://127.0.0.1:10000/";
    platformName = "Android/";
    // httpCommon and platformName must be reset before this point, as the three addresses from
    // here on are joined from them.
    WebUrl = httpCommon + platformName + "AssetBundles/";
    VersionCodeAddress = httpCommon + platformName + "Data/updateApk.txt";
    UpdateApkAddres = httpCommon + platformName + "apk/";
    UseConsole = false;
}

}  // namespace Ashframe
