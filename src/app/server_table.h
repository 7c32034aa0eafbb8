#pragma once
// The start-up configuration steps of the start-up component's first frame: the server choice,
// the platform and publish mode, and the update addresses derived from them.
//
// All functions write AppConst statics: main thread only, before any manager exists.

#include <cstdint>
#include <optional>
#include <string>

#include "base/main_settings.h"
#include "base/settings.h"

namespace Ashframe {

/// One row of the server table.
struct ServerEntry {
    /// Update base URL, ending in "/".
    std::string httpCommon;
    /// Game server host.
    std::string socketAddress;
    /// Game server port; nullopt keeps AppConst::SocketPort as it is (8889 by default).
    std::optional<int32_t> socketPort;
};

/// The table row for `server`, with host names from `settings`; nullopt for a value outside the enum.
std::optional<ServerEntry> ServerTableEntry(MainSettings::Server server, const Settings& settings);

/// Applies the server choice to AppConst::httpCommon, SocketAddress and (where the row gives one)
/// SocketPort. Returns false and changes nothing for a value outside the enum.
bool ApplyServer(MainSettings::Server server, const Settings& settings);

/// Android sets AppConst::platformName to "Android/", Ios to "Ios/"; other values change nothing.
void ApplyPlatform(MainSettings::Platform platform);

/// Debug turns AppConst::UseConsole on, Release off; other values change nothing.
void ApplyPublish(MainSettings::Publish publish);

/// Derives WebUrl (bundle folder "AssetBundles_2022_64/"), VersionCodeAddress and
/// UpdateApkAddres from AppConst::httpCommon and platformName.
void DeriveAddresses();

/// The configuration part of the start-up component's first frame, in order: classify the
/// `screenWidth` x `screenHeight` screen into MainSettings::deviceScrrenRatio, apply the server
/// choice, log "server address>>>>>" + the socket address, apply platform and publish mode and
/// derive the addresses. Starting the application facade is left to the caller.
void ApplyStartupConfiguration(const MainSettings& fields, int screenWidth, int screenHeight,
                               const Settings& settings);

}  // namespace Ashframe
