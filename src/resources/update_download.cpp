#include "resources/update_download.h"

#include <filesystem>

#include "base/hash.h"

namespace Ashframe {

std::string VerifyDownloadedFile(const std::string& path, const std::string& md5, int64_t size) {
    std::error_code ec;
    const auto actual = std::filesystem::file_size(path, ec);
    if (ec) return path + ": " + ec.message();
    if (size >= 0 && static_cast<int64_t>(actual) != size)
        return path + ": size " + std::to_string(actual) + " differs from the manifest's " + std::to_string(size);
    if (md5.empty()) return {};
    try {
        const std::string got = Hash::Md5FileHex(path);
        if (got != md5) return path + ": MD5 " + got + " differs from the manifest's " + md5;
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace Ashframe
