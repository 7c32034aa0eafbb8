/*
 * Translates between the names a script bundle goes by: script path, search key, list entry and
 * full bundle path. The rules lower-case bundle names and keys, while the asset name of a script
 * keeps its case. Apart from the changeable list `encryptBundleName`, the functions hold no state.
 */
#include "resources/bundle_names.h"

#include <algorithm>

#include "base/app_const.h"
#include "engine/assets/asset_path.h"

namespace Ashframe {

namespace {
const std::vector<std::string> kDefaultBundles{
    "lua/lua.cask3d",
    "lua/lua_math.cask3d",
    "lua/lua_system.cask3d",
    "lua/lua_system_reflection.cask3d",
    "lua/lua_caskengine.cask3d",
    "lua/lua_common.cask3d",
    "lua/lua_config.cask3d",
    "lua/lua_logic.cask3d",
    "lua/lua_view.cask3d",
    "lua/lua_controller.cask3d",
    "lua/lua_misc.cask3d",
    "lua/lua_map.cask3d",
    "lua/lua_buffeffect.cask3d",
    "lua/lua_ai.cask3d",
    "lua/lua_appendeffect.cask3d",
    "lua/lua_ability.cask3d",
    "lua/lua_statemachine.cask3d",
    "lua/lua_skill.cask3d",
    "lua/lua_goods.cask3d",
    "lua/lua_config_layerdata.cask3d",
    "lua/lua_config_roomdata.cask3d",
    "lua/lua_config_layerdata_chiyoudata.cask3d",
    "lua/lua_config_roomdata_chiyouroom.cask3d",
    "lua/lua_activity.cask3d",
    "lua/lua_protobuf.cask3d",
    "lua/lua_3rd_cjson.cask3d",
    "lua/lua_3rd_luabitop.cask3d",
    "lua/lua_3rd_pbc.cask3d",
    "lua/lua_3rd_pblua.cask3d",
    "lua/lua_3rd_sproto.cask3d",
    "lua/lua_guide.cask3d",
};
}  // namespace

const std::vector<std::string>& BundleNames::DefaultEncryptBundleNames() { return kDefaultBundles; }

// A copy, so changes made by scripts leave the defaults intact. It must stay below
// `kDefaultBundles` in this file, since statics are initialised in order of definition.
std::vector<std::string> BundleNames::encryptBundleName = kDefaultBundles;


bool BundleNames::IsEnciphered(std::string_view bundlePath) {
    std::string p = ToLowerAscii(bundlePath);
    const auto& list = encryptBundleName;
    // Entries are lower-cased at each comparison because the list can change at run time and may
    // hold mixed case.
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& e) { return ToLowerAscii(e) == p; });
}

std::string BundleNames::ScriptBundleKey(std::string_view scriptPath) {
    auto slash = scriptPath.rfind('/');
    if (slash == std::string_view::npos) return "lua";
    std::string folder = ToLowerAscii(scriptPath.substr(0, slash));
    std::replace(folder.begin(), folder.end(), '/', '_');
    return "lua_" + folder;
}

std::string BundleNames::ScriptAssetName(std::string_view scriptPath) {
    auto slash = scriptPath.rfind('/');
    std::string file(slash == std::string_view::npos ? scriptPath : scriptPath.substr(slash + 1));
    // The length test comes first because `size() - 4` would wrap around for a short name such as
    // "x". The match is case-sensitive: "x.lua" stays, while "X.LUA" becomes "X.LUA.lua".
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".lua") != 0) file += ".lua";
    return file + ".bytes";
}

// Both parts are optional, so a bare key passes through merely lower-cased. "lua/lua.cask3d" gives
// "lua", the key ScriptBundleKey returns for a script without a folder.
std::string BundleNames::KeyOfBundle(std::string_view entry) {
    std::string k = ToLowerAscii(entry);
    if (k.rfind("lua/", 0) == 0) k.erase(0, 4);
    if (k.ends_with(AppConst::ExtName)) k.resize(k.size() - std::string_view(AppConst::ExtName).size());
    return k;
}

std::string BundleNames::BundleOfKey(std::string_view key) { return "lua/" + ToLowerAscii(key) + AppConst::ExtName; }

std::optional<std::string> BundleNames::Resolve(std::string_view name, const std::vector<std::string>& allBundles,
                                                std::string* why) {
    std::string n = ToLowerAscii(name);
    if (!n.ends_with(AppConst::ExtName)) n += AppConst::ExtName;
    // Checked before the folder test, as a name with a folder is returned without being looked up
    // in `allBundles`.
    if (!ash::IsSafeRelativePath(n, why)) return std::nullopt;
    if (n.find('/') != std::string::npos) return n;
    for (const std::string& entry : allBundles) {
        const size_t slash = entry.rfind('/');
        // Only the requested name was lower-cased, so an entry must have a lower-case file name to
        // match. "UI" becomes "ui.cask3d" and finds "prefab/ui.cask3d"; the entry comes back with
        // its folder.
        if (std::string_view(entry).substr(slash == std::string::npos ? 0 : slash + 1) == n) return entry;
    }
    return std::nullopt;
}

}  // namespace Ashframe
