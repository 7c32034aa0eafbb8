#pragma once
// Bundle names shared by the script host and the resource manager.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/text_util.h"

namespace Ashframe {

/// The bundle lists and name rules of script bundles.
struct BundleNames {
    /// The 31 script bundles the list `encryptBundleName` starts with.
    static const std::vector<std::string>& DefaultEncryptBundleNames();
    /// The script bundles, in load order: the script host loads them and scripts may change the
    /// list (as `LuaManager.encryptBundleName`, the same vector).
    static std::vector<std::string> encryptBundleName;
    /// True when `bundlePath` (a full bundle path) is in the current list `encryptBundleName`,
    /// compared lower-cased.
    static bool IsEnciphered(std::string_view bundlePath);

    /// The search key of the script bundle a script at `scriptPath` lives in: "lua" for a script
    /// without folder, else "lua_" + the folder path lower-cased with "/" as "_"
    /// ("dir/sub/x.lua" -> "lua_dir_sub").
    static std::string ScriptBundleKey(std::string_view scriptPath);
    /// The asset name of a script inside its bundle: the file name, with ".lua" added when
    /// missing, then ".bytes" ("dir/x" -> "x.lua.bytes").
    static std::string ScriptAssetName(std::string_view scriptPath);
    /// A bundle's key from its list entry: without "lua/" and ".cask3d", lower-cased
    /// ("lua/lua_common.cask3d" -> "lua_common").
    static std::string KeyOfBundle(std::string_view entry);
    /// The full bundle path of a script bundle key ("lua_common" -> "lua/lua_common.cask3d").
    static std::string BundleOfKey(std::string_view key);

    /// The full bundle path a reference names ("UI", "ui.cask3d", "prefab/ui.cask3d"), as the
    /// resource manager and the content packer both resolve it: lower-cased, the extension added
    /// when missing; a name with a folder is taken as it is, a short one is the first of
    /// `allBundles` with that file name. Nothing when a short name is in none of them, or when
    /// the name is not a safe relative path: only then is `why` (when given) set, to the reason.
    static std::optional<std::string> Resolve(std::string_view name, const std::vector<std::string>& allBundles,
                                              std::string* why = nullptr);
};

using ash::ToLowerAscii;

}  // namespace Ashframe
