#pragma once
// The ashclient command line and settings file, resolved into one set of run options.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/main_settings.h"

namespace Ashframe {

/// How frame time advances.
enum class ClockMode { Real, Virtual };

/// Everything a run of the client needs to know before the first frame.
struct ClientOptions {
    std::string configFile;   ///< settings file that was read ("" for none)
    std::string dataDir;      ///< persistent-data folder
    std::string packageDir;   ///< package content (read-only)
    std::string builtinDir;   ///< built-in resources
    MainSettings mainFields;  ///< the build settings of `Main`
    int screenWidth = 1080;
    int screenHeight = 1920;
    ClockMode clock = ClockMode::Real;
    std::optional<uint64_t> frames;   ///< stop after this many frames
    std::optional<double> seconds;    ///< stop after this much time on the client's clock
    bool headless = true;
    /// Lua file run in the started client (--script); "" for a normal run, which starts the boot
    /// flow. With a script the boot flow runs only if the script starts it.
    std::string script;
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

}  // namespace Ashframe
