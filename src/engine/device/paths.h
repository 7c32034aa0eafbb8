#pragma once
// The folders the engine reads and writes, fixed once at start-up (by the executable or a test).

#include <string>

namespace ash {

/// Engine folder locations. Set on the main thread before the World starts; read anywhere after.
/// Paths use "/" and carry no trailing "/".
struct Paths {
    /// Writable per-user folder (downloads, preferences, saves). Default: $XDG_DATA_HOME/ashclient
    /// or ~/.local/share/ashclient.
    static std::string persistentDataPath;
    /// The application's own read-only data folder (built-in resources live below it).
    static std::string dataPath;
    /// Read-only content packed into the application (the package content).
    static std::string streamingAssetsPath;
    /// Temporary folder for this run.
    static std::string temporaryCachePath;

    /// The default persistent-data folder for this user, from the environment.
    static std::string DefaultPersistentDataPath();
};

}  // namespace ash
