#pragma once
// The ashclient command line and settings file, resolved into one set of run options.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/main_settings.h"
#include "engine/core/log.h"

namespace Ashframe {

/// How frame time advances.
enum class ClockMode { Real, Virtual };
/// Where sound goes: nowhere (headless) or the default output device through SDL2.
enum class AudioMode { Null, Sdl };

/// Everything a run of the client needs to know before the first frame.
struct ClientOptions {
    std::string configFile;   ///< settings file that was read ("" for none)
    std::string dataDir;      ///< persistent-data folder
    std::string packageDir;   ///< package content (read-only)
    bool packageGiven = false;  ///< packageDir came from --package or the settings, not the default
    std::string builtinDir;   ///< built-in resources
    MainSettings mainFields;  ///< the build settings of `Main`
    int screenWidth = 1080;
    int screenHeight = 1920;
    ClockMode clock = ClockMode::Real;
    AudioMode audio = AudioMode::Null;
    std::optional<uint64_t> frames;   ///< stop after this many frames
    std::optional<double> seconds;    ///< stop after this much time on the client's clock
    /// Every this many seconds on the client's clock, log the frames run so far (--frame-report),
    /// for tools that measure the frame rate of running clients.
    std::optional<double> frameReport;
    bool headless = true;
    /// A desktop window with the OpenGL renderer and the window's input (--window, or
    /// `window = true` under [client]); headless (null renderer, injected input) otherwise.
    bool window = false;
    /// Lua file run in the started client (--script); "" for a normal run, which starts the boot
    /// flow. With a script the boot flow runs only if the script starts it.
    std::string script;

    /// Update base URL replacing AppConst::httpCommon before the update addresses are derived
    /// (--update-url); "" keeps the server choice's. Always ends in "/".
    std::string updateUrl;
    /// Game server replacing the server choice's (--socket HOST:PORT); empty host keeps it.
    std::string socketHost;
    int32_t socketPort = 0;
    /// Stored preferences written before the first frame (--pref KEY=VALUE, in order).
    std::vector<std::pair<std::string, std::string>> prefs;
    /// Dialogs that would wait for a person confirm themselves (--auto-confirm).
    bool autoConfirm = false;
    /// Wall-clock seconds after which a run that has not ended is stopped as a failure
    /// (--timeout); unset: no limit. With the virtual clock, frames race ahead of real downloads
    /// and connections, so unattended runs bound their wall time with this, not with --seconds.
    std::optional<double> timeout;
    /// PNG file the last frame is written to when the run ends (--screenshot); "" for none.
    std::string screenshot;
    /// Development folder (--dev): its lua/ scripts run as plain files and reload when saved.
    std::string devDir;
    /// Unix socket of the control channel (--control); "" for none.
    std::string control;
    /// The screenshot leaves the debug console's button and panel out (--screenshot-no-debug).
    bool screenshotNoDebug = false;
    /// Stored preferences removed before the first frame (--unset-pref KEY), before `prefs`.
    std::vector<std::string> unsetPrefs;
    /// Lines below this level are not shown on stderr (--log-level; default info).
    ash::LogLevel logLevel = ash::LogLevel::Info;
    /// File every shown log line is appended to as well (--log-file); "" for none.
    std::string logFile;
};

/// The outcome of reading the command line: options to run with, or an exit (help, version, or
/// a usage error, with its text and status).
struct ParsedCommandLine {
    std::optional<ClientOptions> options;
    int exitCode = 0;
    std::string output;  ///< text for stdout (help, version) or stderr (errors)
};

/// Reads the command line. --api-json gives an exit with the script catalogue as output. The settings file (--config, else the default one when it exists) is
/// read first; flags override its [client] values. Loads the settings into Settings::Current().
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

/// The folder of the content shipped with the client (built-in resources, default settings).
std::string DefaultContentDir();

/// Parses "WxH" (positive integers). nullopt when malformed.
std::optional<std::pair<int, int>> ParseScreenSize(const std::string& text);

/// Parses "HOST:PORT" (also "[v6 address]:PORT"): a host of letters, digits, ".", "-" and "_"
/// (or an IPv6 address in brackets) and a port from 1 to 65535. nullopt when malformed.
std::optional<std::pair<std::string, int32_t>> ParseSocketAddress(const std::string& text);

/// Checks an update base URL: "http://" or "https://" (any case), a host, no white space,
/// control characters, query or fragment. Returns it ending in "/", or nullopt.
std::optional<std::string> ParseUpdateUrl(const std::string& text);

/// The flag among `flags` closest to the mistyped `given` (at most a third of its letters off),
/// or "" when none is close.
std::string NearestFlag(const std::string& given, const std::vector<std::string>& flags);

/// Parses "KEY=VALUE" (the first "=" splits; the key must not be empty). nullopt when malformed.
std::optional<std::pair<std::string, std::string>> ParsePreference(const std::string& text);

}  // namespace Ashframe
