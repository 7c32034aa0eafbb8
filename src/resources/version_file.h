#pragma once
// The application version file "updateApk.txt" ("version|size|package file name") and the
// comparison that decides whether a new application package is offered.

#include <optional>
#include <string>
#include <string_view>

namespace Ashframe {

/// A parsed version file.
struct VersionFile {
    /// Field 1: "major.minor.build".
    std::string version;
    /// Field 2: the package download size in megabytes, as text (shown as is).
    std::string size;
    /// Field 3: the package file name in the package folder.
    std::string apkName;

    /// Splits at "|" (surrounding white space of each field removed; a trailing line end is
    /// ignored). Missing fields stay empty.
    static VersionFile Parse(std::string_view text);
};

/// Whether the remote version text announces a new package against the local one: major parts
/// differ as text, or minor parts differ as text, or the first three characters of the build
/// parts differ. A version with fewer than three parts, or a build part shorter than three
/// characters, on either side, gives false (with a warning logged).
bool NeedsApkUpdate(std::string_view remoteText, std::string_view localText);

/// The package update to offer, or nullopt: NeedsApkUpdate, and the remote package file name is
/// a plain file name (one that names a folder or a path is refused with an error logged).
std::optional<VersionFile> ApkUpdateToOffer(std::string_view remoteText, std::string_view localText);

}  // namespace Ashframe
