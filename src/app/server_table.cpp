/*
 * Turns the build settings into the global addresses and flags in AppConst. A server choice
 * selects a table row whose host names come from Settings; applying the row writes the update base
 * URL and the socket address. Platform and publish mode are written next, and the update addresses
 * are then joined from the stored parts. The steps communicate through AppConst statics, so their
 * order matters.
 */
#include "app/server_table.h"

#include "base/app_const.h"
#include "engine/core/log.h"

namespace Ashframe {
namespace {

// Ends in "/" like the other URL parts, because DeriveAddresses joins them without adding
// separators.
constexpr const char* kBundleFolder = "AssetBundles_2022_64/";

std::string publicUpdate(const Settings& s, bool https) {
    return std::string(https ? "https://" : "http://") + s.publicUpdateHost + "/update/";
}

std::string lanTestUpdate(const Settings& s) { return "http://" + s.lanTestMachine1 + ":10000/"; }

}  // namespace

std::optional<ServerEntry> ServerTableEntry(MainSettings::Server server, const Settings& s) {
    using S = MainSettings::Server;
    // There is no default case, so a value outside the enum leaves the switch and reaches the
    // nullopt below. A row with nullopt as its port leaves the current port alone.
    switch (server) {
        case S::Server73: return ServerEntry{publicUpdate(s, false), s.lanServerA, std::nullopt};
        case S::OurPublicServer: return ServerEntry{publicUpdate(s, true), s.publicGameHost, 8000};
        case S::Server74: return ServerEntry{publicUpdate(s, true), s.secondPublicHost, 18889};
        case S::LocalTest: return ServerEntry{lanTestUpdate(s), s.lanTestMachine1, std::nullopt};
        case S::LocalTest1: return ServerEntry{lanTestUpdate(s), s.lanTestMachine2, std::nullopt};
        case S::Server75: return ServerEntry{publicUpdate(s, false), s.secondPublicHost, 28889};
        case S::Server72: return ServerEntry{publicUpdate(s, false), s.lanServerB, std::nullopt};
        case S::Server77: return ServerEntry{publicUpdate(s, true), s.secondPublicHost, 38889};
    }
    return std::nullopt;
}

bool ApplyServer(MainSettings::Server server, const Settings& settings) {
    std::optional<ServerEntry> entry = ServerTableEntry(server, settings);
    // Leaves before the first write, so an unknown server cannot change only part of the
    // configuration.
    if (!entry) return false;
    AppConst::httpCommon = entry->httpCommon;
    AppConst::SocketAddress = entry->socketAddress;
    // With the default port 8889, OurPublicServer changes it to 8000, while LocalTest leaves it at
    // 8889.
    if (entry->socketPort) AppConst::SocketPort = *entry->socketPort;
    return true;
}

void ApplyPlatform(MainSettings::Platform platform) {
    switch (platform) {
        case MainSettings::Platform::Android: AppConst::platformName = "Android/"; break;
        case MainSettings::Platform::Ios: AppConst::platformName = "Ios/"; break;
    }
}

void ApplyPublish(MainSettings::Publish publish) {
    switch (publish) {
        case MainSettings::Publish::Debug: AppConst::UseConsole = true; break;
        case MainSettings::Publish::Release: AppConst::UseConsole = false; break;
    }
}

void DeriveAddresses() {
    const std::string base = AppConst::httpCommon + AppConst::platformName;
    AppConst::WebUrl = base + kBundleFolder;
    AppConst::VersionCodeAddress = base + "Data/updateApk.txt";
    AppConst::UpdateApkAddres = base + "apk/";
}

void ApplyStartupConfiguration(const MainSettings& fields, int screenWidth, int screenHeight,
                               const Settings& settings) {
    MainSettings::deviceScrrenRatio =
        ClassifyScreen(screenWidth, screenHeight, MainSettings::deviceScrrenRatio);
    // The result is not checked: for an unknown server, start-up goes on with the addresses
    // AppConst already holds.
    ApplyServer(fields.server, settings);
    ash::Log::Debug("server address>>>>>" + AppConst::SocketAddress);
    ApplyPlatform(fields.platform);
    ApplyPublish(fields.publish);
    // Must follow ApplyServer and ApplyPlatform, whose httpCommon and platformName it reads.
    DeriveAddresses();
}

}  // namespace Ashframe
