/*
 * Implements the file side of Util: MD5 digests, text loading, the app's folders and the user-info
 * saves. Saving and loading user info take the same route: the name is checked, turned into a path
 * inside the Save folder, then handed to IOHelper. The folder strings are built from ash::Paths on
 * each call and not cached.
 */
#include <filesystem>
#include <stdexcept>

#include "base/hash.h"
#include "base/io_helper.h"
#include "base/util.h"
#include "engine/core/file_util.h"
#include "engine/device/paths.h"

namespace Ashframe {
namespace {

// User-info names become file names inside the Save folder; anything that could leave it
// (separators, parent references) or cut the path short (NUL) is refused.
void checkUserInfoName(const char* op, const std::string& name) {
    const bool bad = name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
                     name.find("..") != std::string::npos || name.find('\0') != std::string::npos;
    if (bad)
        throw std::invalid_argument(std::string(op) + ": user-info name must not contain '/', '\\', '..' or NUL: \"" +
                                    std::string(name.c_str()) + "\"");
}

std::string userInfoFile(const std::string& name) { return Util::UserInfoFolder() + "/" + name + ".sav"; }

}  // namespace

std::string Util::md5(std::string_view source) { return Hash::Md5Hex(source); }

std::string Util::Md5(std::string_view str) { return Hash::Md5Hex(str); }

std::string Util::md5file(const std::string& file) {
    try {
        return Hash::Md5FileHex(file);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("md5file() fail, error:") + e.what());
    }
}

std::string Util::GetFileText(const std::string& path) {
    std::string error;
    std::optional<std::string> text = ash::ReadFile(path, &error);
    if (!text) throw std::runtime_error("GetFileText: " + error);
    // Drops a UTF-8 byte order mark, so callers get the text alone. compare clamps its count to
    // the text's length, so a file shorter than three bytes just compares unequal.
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
    return std::move(*text);
}

std::string Util::DataPath() { return ash::Paths::persistentDataPath + "/ashframe/"; }

std::string Util::AppContentPath() { return ash::Paths::streamingAssetsPath + "/"; }

std::string Util::GetRelativePath() { return DataPath(); }

std::string Util::UserInfoFolder() { return ash::Paths::persistentDataPath + "/Save"; }

void Util::SaveUserInfo(std::string_view jsonData, const std::string& fileName) {
    // Checked first, so a refused name throws before the folder is created.
    checkUserInfoName("SaveUserInfo", fileName);
    IOHelper::CreateDirectory(UserInfoFolder());
    IOHelper::SetData(userInfoFile(fileName), jsonData);
}

std::string Util::DeCodeUserInfo(const std::string& fileName) {
    checkUserInfoName("DeCodeUserInfo", fileName);
    const std::string path = userInfoFile(fileName);
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a path that can't be examined
    // yields an empty JSON object, as a missing save does.
    if (!std::filesystem::exists(path, ec)) return "{}";
    return IOHelper::GetData(path);
}

}  // namespace Ashframe
