#pragma once
// The asset bundle resource manager: bundles from the data folder by short or full name, with
// their dependencies, through the bundle cipher for enciphered ones, cached until
// UnLoadAllAssetBundles; and the built-in resources.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/manager.h"
#include "engine/assets/asset.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/bundle_manifest.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/skeleton/skeleton_data.h"
#include "engine/assets/template_asset.h"
#include "engine/assets/texture.h"

namespace Ashframe {

/// Loads assets for native code and scripts. Registered as "ResourceManager" by the start-up
/// command. Every load is synchronous on the main thread. Loaded bundles are owned by the cache
/// (`bundles`); loaded assets are shared with their bundle and live while anyone holds them.
///
/// A bundle load returns the assets in the order of the requested names, with a null element
/// for a name the bundle lacks; it returns nothing when the bundle cannot be obtained (then
/// "得不到正确的assetBundle：" + the resolved name is logged).
class ResourceManager : public Manager {
    ASH_COMPONENT(ResourceManager)
public:
    template <class T> using Assets = std::optional<std::vector<std::shared_ptr<T>>>;

    /// The name of the manifest bundle and of its one asset.
    static constexpr const char* kManifestBundle = "StreamingAssets";
    static constexpr const char* kManifestAsset = "AssetBundleManifest";
    /// The bundles that UnLoadAllAssetBundles keeps (Initialize adds them).
    static const std::vector<std::string>& KeptBundles();

    /// Folder bundle files are read from (ends with "/"; empty until Initialize).
    std::string m_BaseDownloadingURL;
    /// Every bundle path of the manifest, in manifest order.
    std::vector<std::string> m_AllManifest;
    std::shared_ptr<ash::AssetBundleManifest> m_AssetBundleManifest;
    /// Not used; kept for scripts that read it.
    std::map<std::string, std::shared_ptr<ash::AssetBundle>> loadedBundles;
    /// The bundle cache: full bundle path to bundle.
    std::map<std::string, std::shared_ptr<ash::AssetBundle>> bundles;
    /// Bundles that UnLoadAllAssetBundles never unloads.
    std::vector<std::string> mConstBundleNames;

    /// Reads the manifest from bundle `manifestName` in Util::GetRelativePath() and calls
    /// `initOK` when it is ready. On failure the error is logged, `initOK` is not called, and
    /// false is returned.
    bool Initialize(const std::string& manifestName, const std::function<void()>& initOK);

    /// The full bundle path of `abName` ("UI", "ui.cask3d", "prefab/ui.cask3d"); nothing when a
    /// short name is not in the manifest or the name is unsafe.
    std::optional<std::string> ResolveBundleName(std::string_view abName) const;

    Assets<ash::TemplateAsset> LoadPrefab(const std::string& abName, const std::string& assetName);
    Assets<ash::TemplateAsset> LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames);
    /// `func` is not called (kept for callers that pass one).
    Assets<ash::TemplateAsset> LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                                          const std::function<void()>& func);
    Assets<ash::AudioClip> LoadAudioClip(const std::string& abName, const std::string& assetName);
    Assets<ash::Font> LoadFont(const std::string& abName, const std::string& assetName);
    Assets<ash::Material> LoadMaterial(const std::string& abName, const std::string& assetName);
    Assets<ash::Texture> LoadTexture(const std::string& abName, const std::string& assetName, bool loadAll = false);
    Assets<ash::Sprite> LoadSprite(const std::string& abName, const std::string& assetName, bool loadAll = false);
    Assets<ash::TextAsset> LoadText(const std::string& abName, const std::string& assetName);
    Assets<ash::SkeletonData> LoadAnim(const std::string& abName, const std::string& assetName);

    /// Loads assets of any type name ("" for any type); the general form behind the loads above.
    Assets<ash::Asset> LoadAssets(const std::string& abName, const std::vector<std::string>& names, bool loadAll,
                                  std::string_view type);

    /// Loads the bundle and its dependencies into the cache.
    void PreloadAssetBundle(const std::string& abName);
    /// The cached or newly loaded bundle (with its dependencies), or nullptr (logged).
    std::shared_ptr<ash::AssetBundle> GetBundle(const std::string& abName);
    /// Unloads every cached bundle that is not kept; assets already loaded stay alive.
    void UnLoadAllAssetBundles();

    // ---- built-in resources ------------------------------------------------------------------
    /// The bytes of the built-in text resource group + "/" + lower-cased name, or nothing.
    std::optional<std::string> LoadScript(const std::string& group, const std::string& name);
    std::shared_ptr<ash::Asset> LoadFromResource(const std::string& fullName);
    /// Calls `callBack` at once with the resource (nullptr when missing); with `loadAll`, with
    /// the first of every resource at `fullName`.
    void LoadFromResource(const std::string& fullName, const std::function<void(std::shared_ptr<ash::Asset>)>& callBack,
                          bool loadAll);
    /// A one-element list with the resource (null element when missing); loaded at once.
    std::vector<std::shared_ptr<ash::Asset>> LoadFromResourceAsync(const std::string& fullName, bool loadAll);
    /// No effect.
    void LoadResource(const std::string& /*fullName*/, const std::function<void()>& /*callBac*/) {}

    /// The process-wide instance registered by the start-up command, or nullptr.
    static ResourceManager* Current();

    void Awake() override;
    void OnDestroy() override;

private:
    template <class T>
    Assets<T> Typed(const std::string& abName, const std::vector<std::string>& names, bool loadAll);
    std::shared_ptr<ash::AssetBundle> LoadBundle(const std::string& path, bool isManifest, std::set<std::string>& inProgress);
    void KeepBundle(const std::string& path);
    void ReportMissing(const std::string& name) const;
};

template <class T>
ResourceManager::Assets<T> ResourceManager::Typed(const std::string& abName, const std::vector<std::string>& names,
                                                  bool loadAll) {
    auto all = LoadAssets(abName, names, loadAll, T::kTypeName);
    if (!all) return std::nullopt;
    std::vector<std::shared_ptr<T>> out;
    out.reserve(all->size());
    for (auto& a : *all) out.push_back(std::dynamic_pointer_cast<T>(a));
    return out;
}

}  // namespace Ashframe
