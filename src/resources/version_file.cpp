/*
 * Splits version texts into their fields and decides from a remote and a local one whether a
 * package is offered. ApkUpdateToOffer asks NeedsApkUpdate first, then parses the remote text
 * again and lets the result through only if its file name passes IsPlainFileName. No state is kept
 * between calls.
 */
#include "resources/version_file.h"

#include <vector>

#include "engine/core/log.h"
#include "engine/core/text_util.h"
#include "resources/update_manifest.h"

namespace Ashframe {

namespace {

constexpr auto Trim = ash::TrimView;

// The pieces are views into s, and empty ones are kept: "1..3" split at '.' gives "1", "" and "3".
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) return out;
        start = p + 1;
    }
}

}  // namespace

VersionFile VersionFile::Parse(std::string_view text) {
    VersionFile v;
    auto f = Split(Trim(text), '|');
    if (f.size() > 0) v.version = std::string(Trim(f[0]));
    if (f.size() > 1) v.size = std::string(Trim(f[1]));
    if (f.size() > 2) v.apkName = std::string(Trim(f[2]));
    return v;
}

bool NeedsApkUpdate(std::string_view remoteText, std::string_view localText) {
    // Kept in named variables because the pieces below point into their strings.
    const VersionFile remoteFile = VersionFile::Parse(remoteText);
    const VersionFile localFile = VersionFile::Parse(localText);
    auto remote = Split(remoteFile.version, '.');
    auto local = Split(localFile.version, '.');
    if (remote.size() < 3 || local.size() < 3 || remote[2].size() < 3 || local[2].size() < 3) {
        ash::Log::Warning("version file: malformed version (remote \"" + std::string(remoteText) + "\", local \"" +
                          std::string(localText) + "\"); no package update");
        return false;
    }
    // Any difference counts, not only a higher number, so remote "1.2.100" against local "1.3.100"
    // gives true.
    if (remote[0] != local[0]) return true;
    if (remote[1] != local[1]) return true;
    // Builds "1234" and "1239" both give "123" here, so they count as equal.
    return remote[2].substr(0, 3) != local[2].substr(0, 3);
}

std::optional<VersionFile> ApkUpdateToOffer(std::string_view remoteText, std::string_view localText) {
    if (!NeedsApkUpdate(remoteText, localText)) return std::nullopt;
    VersionFile v = VersionFile::Parse(remoteText);
    if (!IsPlainFileName(v.apkName)) {
        ash::Log::Error("version file: the package file name is not a plain file name: \"" + v.apkName + "\"");
        return std::nullopt;
    }
    return v;
}

}  // namespace Ashframe
