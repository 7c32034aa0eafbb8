#pragma once
// Build constants and the process-wide start-up configuration of the client.

#include <cstdint>
#include <string>

namespace Ashframe {

/// Build constants (compile-time) and mutable start-up statics.
///
/// The statics are written once by the start-up component on its first frame, on the main thread,
/// before any manager exists; after that native code only reads them (scripts may change them
/// through the binding layer, also on the main thread). Not synchronised.
struct AppConst {
    static constexpr bool zh_hant = true;
    static constexpr bool DebugMode = false;
    static constexpr bool useShadow = true;
    static constexpr bool ExampleMode = false;
    /// Always run the update check at start.
    static constexpr bool UpdateMode = true;
    /// Always load scripts from script bundles.
    static constexpr bool LuaBundleMode = true;
    static constexpr bool LuaByteMode = true;
    /// Timer manager interval, in seconds.
    static constexpr int TimerInterval = 1;
    /// Frames per second.
    static constexpr int GameFrameRate = 30;
    static constexpr const char* AppName = "Ashframe";
    static constexpr const char* LuaTempDir = "LuaTemp/";
    static constexpr const char* AppPrefix = "Ashframe_";
    static constexpr const char* ExtName = ".cask3d";
    static constexpr const char* AssetDir = "StreamingAssets";

    /// The default game server port, kept by the server choices that give no port of their own.
    static constexpr int32_t DefaultSocketPort = 8889;

    static inline std::string UserId;
    /// Game server host. Before start-up: the loopback default server.
    static inline std::string SocketAddress = "127.0.0.1";
    static inline int32_t SocketPort = DefaultSocketPort;
    /// Update base URL, ending in "/". Before start-up: the default server's HTTP endpoint.
    static inline std::string httpCommon = "http://127.0.0.1:10000/";
    static inline std::string platformName = "Android/";
    /// `httpCommon` + `platformName` + "AssetBundles/" until start-up derives the real folder.
    static inline std::string WebUrl = "http://127.0.0.1:10000/Android/AssetBundles/";
    /// `httpCommon` + `platformName` + "Data/updateApk.txt".
    static inline std::string VersionCodeAddress = "http://127.0.0.1:10000/Android/Data/updateApk.txt";
    /// `httpCommon` + `platformName` + "apk/".
    static inline std::string UpdateApkAddres = "http://127.0.0.1:10000/Android/apk/";
    static inline bool UseConsole = false;

    /// The engine data path followed by "/Ashframe" (only meaningful in an editor layout).
    static std::string FrameworkRoot();

    /// Puts every mutable static back to its value before start-up (tests, and a restart of the
    /// start-up sequence). Main thread only.
    static void ResetStatics();
};

}  // namespace Ashframe
