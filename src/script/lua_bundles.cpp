/*
 * Opens script bundles, plain or enciphered, through the engine's asset bundle reader and presents
 * them to the script loader as ScriptBundle objects. OpenBundleFile is installed as the opener
 * that LuaManager calls while starting.
 */
#include <memory>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/log.h"
#include "resources/bundle_aes.h"
#include "script/lua_manager.h"

namespace Ashframe {
namespace {

// A script bundle read through the asset bundle reader.
class AssetScriptBundle : public ScriptBundle {
public:
    explicit AssetScriptBundle(std::shared_ptr<ash::AssetBundle> bundle) : bundle_(std::move(bundle)) {}
    std::vector<std::string> List() const override { return bundle_->AssetNames(); }
    std::optional<std::string> Read(std::string_view name) const override {
        // Answering nullopt for an unknown name lets LuaLoader::ReadFile go on to its search
        // without regard to case.
        if (!bundle_->HasAsset(name)) return std::nullopt;
        return bundle_->ReadAsset(name);
    }

private:
    std::shared_ptr<ash::AssetBundle> bundle_;
};

std::unique_ptr<ScriptBundle> OpenBundleFile(const std::string& path, bool encrypted) {
    std::string error;
    std::shared_ptr<ash::AssetBundle> bundle;
    if (encrypted) {
        std::optional<std::string> bytes = AES::AESFileByteDecrypt(path);
        if (!bytes) return nullptr;  // the reason is logged by the cipher
        // The deciphered bytes are moved in and never written to disk here; path goes along beside
        // them.
        bundle = ash::AssetBundle::OpenMemory(std::move(*bytes), path, &error);
    } else {
        bundle = ash::AssetBundle::OpenFile(path, &error);
    }
    if (!bundle) {
        ash::Log::Warning("script bundle " + path + " cannot be opened: " + error);
        return nullptr;
    }
    return std::make_unique<AssetScriptBundle>(std::move(bundle));
}

}  // namespace

// Lets a caller put the built-in opener back after replacing bundleOpener.
ScriptBundleOpener LuaManager::DefaultBundleOpener() { return &OpenBundleFile; }

ScriptBundleOpener LuaManager::bundleOpener = &OpenBundleFile;

}  // namespace Ashframe
