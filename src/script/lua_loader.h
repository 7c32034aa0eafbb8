#pragma once
// The script loader: finds a script by file or module name in the registered script bundles or,
// in development mode, in plain .lua files under the search folders.
//
// Packaging: a script at "dir/sub/file.lua" lives in the bundle whose key is "lua_dir_sub" (the
// folder path lower-cased, "/" replaced by "_"; "lua" for a script without folder), as the text
// asset "file.lua.bytes". A bundle's key is its list entry without "lua/" and ".cask3d",
// lower-cased ("lua/lua_common.cask3d" -> "lua_common").

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ashframe {

/// A script bundle as the loader reads it: text assets by name. Implementations are read on the
/// main thread only.
class ScriptBundle {
public:
    virtual ~ScriptBundle() = default;
    /// Names of every asset in the bundle ("file.lua.bytes", ...).
    virtual std::vector<std::string> List() const = 0;
    /// The bytes of the asset `name`, or nullopt when the bundle has no such asset.
    virtual std::optional<std::string> Read(std::string_view name) const = 0;
};

/// A folder of "*.lua.bytes" (or "*.lua") files presented as a bundle: for tests and for
/// unpacked bundles during development. Reads the disk on every call.
class FolderScriptBundle : public ScriptBundle {
public:
    explicit FolderScriptBundle(std::string folder) : folder_(std::move(folder)) {}
    std::vector<std::string> List() const override;
    std::optional<std::string> Read(std::string_view name) const override;

private:
    std::string folder_;
};

/// Opens the bundle file at `path` (enciphered when `encrypted`); nullptr when it cannot be
/// opened. The resource layer installs the real opener; without one, bundles are skipped.
using ScriptBundleOpener = std::function<std::unique_ptr<ScriptBundle>(const std::string& path, bool encrypted)>;

/// Where a script was found: its text and the chunk name for tracebacks ("@dir/file.lua").
struct LoadedScript {
    std::string text;
    std::string chunkName;
};

/// The loader. Owned by the script host; main thread only.
class LuaLoader {
public:
    /// Bundle mode (the default) reads scripts from registered bundles only. Development mode
    /// reads plain .lua files from the search folders first, then falls back to the bundles.
    bool beZip = true;

    /// Adds a folder searched for plain .lua files (development mode); duplicates are ignored.
    void AddSearchPath(const std::string& folder);
    /// Removes every search folder.
    void ClearSearchPaths();
    const std::vector<std::string>& SearchPaths() const { return searchPaths_; }

    /// Registers `bundle` under `key` (replacing one with the same key).
    void AddBundle(const std::string& key, std::unique_ptr<ScriptBundle> bundle);
    bool HasBundle(std::string_view key) const;
    std::vector<std::string> BundleKeys() const;

    /// Finds the script `fileName`: a path ("dir/sub/file.lua", ".lua" optional) or a module
    /// name ("dir.sub.file"). nullopt when it is nowhere. A name containing ".." parts, a
    /// backslash, a NUL or starting with "/" is never looked up outside the search folders.
    std::optional<LoadedScript> ReadFile(std::string_view fileName) const;

    /// The search key of the bundle holding `fileName` ("lua_dir_sub") and the asset name inside
    /// it ("file.lua.bytes"); nullopt for a name that is not a plain relative path.
    static std::optional<std::pair<std::string, std::string>> BundleLocation(std::string_view fileName);
    /// The key of a bundle list entry: "lua/lua_common.cask3d" -> "lua_common".
    static std::string BundleKey(std::string_view entry);

private:
    std::vector<std::string> searchPaths_;
    std::map<std::string, std::unique_ptr<ScriptBundle>, std::less<>> bundles_;
};

}  // namespace Ashframe
