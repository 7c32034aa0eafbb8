/*
 * Turns a script name into text and a chunk name. Normalise first reduces the name to a relative
 * path without extension, and that one form serves both the search folders and the bundle lookup.
 * In development mode the folders are tried in order; after that, or at once in bundle mode,
 * BundleLocation computes the single bundle and asset to read. BundleKey must yield keys of the
 * same shape as BundleLocation, or registered bundles are not found.
 */
#include "script/lua_loader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/app_const.h"
#include "engine/core/text_util.h"

namespace Ashframe {
namespace {

constexpr auto Lower = ash::ToLowerAscii;

// A directory or a missing path gives nullopt, with the error code overload keeping the check from
// throwing. Binary mode keeps the bytes exactly as stored.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "dir.sub.file", "dir/sub/file" or "dir/sub/file.lua" -> "dir/sub/file" (no extension);
// nullopt for anything that is not a plain relative path.
std::optional<std::string> Normalise(std::string_view fileName) {
    std::string name(fileName);
    // Dots become slashes only for a name with neither the suffix nor a slash: "ui.login" gives
    // "ui/login", while "ui/v1.2" keeps its dot.
    if (name.ends_with(".lua")) name.resize(name.size() - 4);
    else if (name.find('/') == std::string::npos) std::replace(name.begin(), name.end(), '.', '/');
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    size_t start = 0;
    // The bound is inclusive so that a trailing slash is caught: for "a/" the second pass starts
    // at 2, equal to the size, finds an empty part and rejects the name.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string_view part = std::string_view(name).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return name;
}

}  // namespace

std::vector<std::string> FolderScriptBundle::List() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder_, ec))
        if (e.is_regular_file(ec)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the first match in ReadFile's caseless
    // search repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> FolderScriptBundle::Read(std::string_view name) const {
    // A name with a separator, or one that is a dot entry, is refused, so only direct children of
    // the folder are read.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name == "." || name == "..")
        return std::nullopt;
    return ReadWholeFile(std::filesystem::path(folder_) / std::string(name));
}

void LuaLoader::AddSearchPath(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && (f.back() == '/')) f.pop_back();
    // Insertion order is search order, so adding a folder again does not change its priority.
    if (std::find(searchPaths_.begin(), searchPaths_.end(), f) == searchPaths_.end()) searchPaths_.push_back(f);
}

void LuaLoader::ClearSearchPaths() { searchPaths_.clear(); }

void LuaLoader::AddBundle(const std::string& key, std::unique_ptr<ScriptBundle> bundle) {
    // A null bundle is ignored and leaves one already registered under the key in place.
    if (bundle) bundles_[Lower(key)] = std::move(bundle);
}

bool LuaLoader::HasBundle(std::string_view key) const { return bundles_.find(Lower(key)) != bundles_.end(); }

std::vector<std::string> LuaLoader::BundleKeys() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : bundles_) out.push_back(k);
    return out;
}

// Only the folder part is lower-cased: "UI/Panel/Login.lua" gives "lua_ui_panel" and
// "Login.lua.bytes", and "Main" gives "lua" and "Main.lua.bytes".
std::optional<std::pair<std::string, std::string>> LuaLoader::BundleLocation(std::string_view fileName) {
    std::optional<std::string> name = Normalise(fileName);
    if (!name) return std::nullopt;
    size_t slash = name->rfind('/');
    std::string key = "lua";
    std::string base = *name;
    if (slash != std::string::npos) {
        std::string folder = Lower(name->substr(0, slash));
        std::replace(folder.begin(), folder.end(), '/', '_');
        key += "_" + folder;
        base = name->substr(slash + 1);
    }
    return std::make_pair(key, base + ".lua.bytes");
}

std::string LuaLoader::BundleKey(std::string_view entry) {
    // Lower-casing comes first so that a prefix written "Lua/" is stripped too.
    std::string key = Lower(entry);
    if (key.rfind("lua/", 0) == 0) key.erase(0, 4);
    if (key.ends_with(AppConst::ExtName)) key.resize(key.size() - std::string_view(AppConst::ExtName).size());
    return key;
}

std::optional<LoadedScript> LuaLoader::ReadFile(std::string_view fileName) const {
    std::optional<std::string> name = Normalise(fileName);
    if (!name) return std::nullopt;
    if (!beZip) {
        for (const std::string& folder : searchPaths_) {
            std::filesystem::path p = std::filesystem::path(folder) / (*name + ".lua");
            if (auto text = ReadWholeFile(p)) return LoadedScript{std::move(*text), "@" + p.string()};
        }
    }
    auto where = BundleLocation(*name);
    if (!where) return std::nullopt;
    auto it = bundles_.find(where->first);
    if (it == bundles_.end()) return std::nullopt;
    // The exact spelling is tried first, so the bundle is listed only after a miss.
    std::optional<std::string> text = it->second->Read(where->second);
    if (!text) {
        // Asset names inside bundles are matched without regard to case.
        std::string wanted = Lower(where->second);
        for (const std::string& asset : it->second->List())
            if (Lower(asset) == wanted) {
                text = it->second->Read(asset);
                break;
            }
    }
    if (!text) return std::nullopt;
    // The chunk name is built from the script path and not from the bundle key, so tracebacks show
    // the source layout.
    return LoadedScript{std::move(*text), "@" + *name + ".lua"};
}

}  // namespace Ashframe
