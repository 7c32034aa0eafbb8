/*
 * Gives the folder settings their starting values during static initialisation; the per-user data
 * folder comes from the environment, where an unset or empty variable falls through to the next
 * choice.
 */
#include "engine/device/paths.h"

#include <cstdlib>

namespace ash {

std::string Paths::persistentDataPath = Paths::DefaultPersistentDataPath();
std::string Paths::dataPath = ".";
std::string Paths::streamingAssetsPath = "./StreamingAssets";
std::string Paths::temporaryCachePath = "/tmp";

std::string Paths::DefaultPersistentDataPath() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/ashclient";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/ashclient";
    return "./ashclient-data";
}

}  // namespace ash
