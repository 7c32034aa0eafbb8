/*
 * Decides whether a downloaded file is complete, from its size on disk and its MD5. One check
 * hashes the file itself, the other relies on the hash and byte count gathered during the
 * transfer; both compare sizes before hashes.
 */
#include "resources/update_download.h"

#include <cctype>
#include <filesystem>

#include "base/hash.h"

namespace Ashframe {
namespace {

std::string Lower(std::string t) {
    // The cast matters: tolower is undefined for negative char values.
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

}  // namespace

std::string VerifyDownloadedFile(const std::string& path, const std::string& md5, int64_t size) {
    std::error_code ec;
    const auto actual = std::filesystem::file_size(path, ec);
    if (ec) return path + ": " + ec.message();
    // A size of 0 is still checked and demands an empty file; only a negative one skips the test.
    if (size >= 0 && static_cast<int64_t>(actual) != size)
        return path + ": size " + std::to_string(actual) + " differs from the manifest's " + std::to_string(size);
    if (md5.empty()) return {};
    // A failure while hashing is returned as the reason instead of being thrown.
    try {
        const std::string got = Hash::Md5FileHex(path);
        // Either case matches: an upper-case manifest must not fail every download.
        auto lower = [](std::string t) {
            for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        if (lower(got) != lower(md5)) return path + ": MD5 " + got + " differs from the manifest's " + md5;
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace Ashframe

namespace Ashframe {

std::string VerifyStreamedFile(const std::string& path, const ash::HttpResult& result, const std::string& md5,
                               int64_t size) {
    std::error_code ec;
    const auto actual = std::filesystem::file_size(path, ec);
    if (ec) return path + ": " + ec.message();
    // Catches bytes that never reached the disk: 4096 received but 4000 stored fails here, even
    // when no manifest size is known.
    if (static_cast<int64_t>(actual) != result.bytesReceived)
        return path + ": " + std::to_string(actual) + " bytes on disk of " + std::to_string(result.bytesReceived) +
               " received";
    if (size >= 0 && static_cast<int64_t>(actual) != size)
        return path + ": size " + std::to_string(actual) + " differs from the manifest's " + std::to_string(size);
    if (md5.empty()) return {};
    if (result.md5Hex.empty()) return path + ": no MD5 was computed while it arrived";
    // Either case matches: an upper-case manifest must not fail every download.
    if (result.md5Hex != Lower(md5))
        return path + ": MD5 " + result.md5Hex + " differs from the manifest's " + md5;
    return {};
}

}  // namespace Ashframe
