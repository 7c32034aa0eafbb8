#include "resources/update_extract.h"

#include <filesystem>

#include "base/util.h"
#include "engine/core/file_util.h"
#include "resources/update_manifest.h"

namespace fs = std::filesystem;

namespace Ashframe {

namespace {

std::string WithSlash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

bool DecideExtraction(const std::string& dataFolderIn, const std::string& /*contentFolder*/) {
    const std::string dataFolder = WithSlash(dataFolderIn);
    std::error_code ec;
    const bool folder = fs::is_directory(dataFolder, ec);
    const bool manifest = fs::exists(dataFolder + "files.txt", ec);
    const bool flag = Util::GetValue(kExtractFlagKey) == "true";
    if (folder && manifest) {
        if (flag) return false;
        fs::remove_all(dataFolder, ec);
    } else {
        Util::SetValue(kExtractFlagKey, "false");
    }
    return true;
}

bool ExtractFile(const std::string& contentFolder, const std::string& dataFolder, const std::string& rel,
                 std::string* error) {
    if (!IsSafeRelativePath(rel)) return Fail(error, "path leaves the data folder: \"" + rel + "\"");
    const fs::path from = WithSlash(contentFolder) + rel;
    const fs::path to = WithSlash(dataFolder) + rel;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    fs::remove(to, ec);
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec))
        return Fail(error, "cannot copy " + from.string() + ": " + ec.message());
    return true;
}

bool ExtractAll(const std::string& contentFolder, const std::string& dataFolder, std::string* error) {
    std::string err;
    auto text = ash::ReadFile(WithSlash(contentFolder) + "files.txt", &err);
    if (!text) return Fail(error, "files.txt: " + err);
    std::vector<ManifestEntry> entries;
    try {
        entries = ParseManifest(*text);
    } catch (const ManifestError& e) {
        return Fail(error, e.what());
    }
    if (!ash::CreateDirectories(WithSlash(dataFolder), &err)) return Fail(error, err);
    if (!ExtractFile(contentFolder, dataFolder, "files.txt", error)) return false;
    for (const auto& e : entries)
        if (!ExtractFile(contentFolder, dataFolder, e.path, error)) return false;
    Util::SetValue(kExtractFlagKey, "true");
    return true;
}

}  // namespace Ashframe
