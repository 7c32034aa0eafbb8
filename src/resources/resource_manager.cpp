/*
 * Turns a short or full bundle name into an open bundle and its assets. A request is resolved
 * against the manifest's list, then served from the cache, or opened after its dependencies and
 * added to the cache. The typed loads go through Typed to LoadAssets, which reports a name or
 * bundle it cannot get and returns nothing. Initialize has to run first: it sets the folder and
 * the manifest that name resolution and dependency lookup read. Built-in resources take a separate
 * path that touches neither the cache nor the manifest.
 */
#include "resources/resource_manager.h"

#include <algorithm>

#include "base/util.h"
#include "base/app_const.h"
#include "engine/assets/asset_path.h"
#include "engine/assets/asset_ref.h"
#include "engine/assets/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/core/text_util.h"
#include "resources/bundle_aes.h"
#include "resources/bundle_names.h"

namespace Ashframe {

namespace {
constexpr std::string_view kExt = AppConst::ExtName;
ash::Handle<ResourceManager> gCurrent;

}  // namespace

// The entries are full bundle paths because UnLoadAllAssetBundles compares them unchanged with the
// cache keys; a short name here would match nothing.
const std::vector<std::string>& ResourceManager::KeptBundles() {
    static const std::vector<std::string> kKept{
        "spriteset/sprite_common_noalpha1.cask3d", "spriteset/sprite_common_noalpha2.cask3d",
        "spriteset/sprite_common_withalpha1.cask3d", "font/iskpotab.cask3d", "font/simkai.cask3d",
        "spriteset/sprite_toolsui.cask3d"};
    return kKept;
}

ResourceManager* ResourceManager::Current() { return gCurrent.Get(); }

void ResourceManager::Awake() {
    // The global asset resolver reaches the current manager (installed by app/wiring.cpp).
    gCurrent = ash::Handle<ResourceManager>(this);
}

void ResourceManager::OnDestroy() {
    // A newer manager may already have replaced this one in Awake; its registration must survive
    // the late destruction of the older one.
    if (gCurrent.Get() == this) gCurrent = {};
}

void ResourceManager::KeepBundle(const std::string& path) {
    if (std::find(mConstBundleNames.begin(), mConstBundleNames.end(), path) == mConstBundleNames.end())
        mConstBundleNames.push_back(path);
}

void ResourceManager::ReportMissing(const std::string& name) const {
    std::string line = "得不到正确的assetBundle：" + name;
    ash::Log::Error(line);
    Util::LogError(line);
}

// A false result leaves the kept names and the folder set, but not the manifest fields.
bool ResourceManager::Initialize(const std::string& manifestName, const std::function<void()>& initOK) {
    for (const auto& k : KeptBundles()) mConstBundleNames.push_back(k);
    m_BaseDownloadingURL = Util::GetRelativePath();
    // The folder must be set before this call, since LoadBundle builds the file path from it. The
    // type name passed here is what makes LoadAssets treat the bundle as the manifest.
    auto loaded = LoadAssets(manifestName, {kManifestAsset}, false, ash::AssetBundleManifest::kTypeName);
    auto manifest = loaded && !loaded->empty() ? std::dynamic_pointer_cast<ash::AssetBundleManifest>(loaded->front()) : nullptr;
    if (!manifest) {
        // When nothing was returned, LoadAssets has already logged the reason; only a bundle that
        // opened without a usable manifest asset still needs a message.
        if (loaded) ash::Log::Error("the bundle " + manifestName + " holds no AssetBundleManifest");
        return false;
    }
    // Both fields are filled before initOK runs, so the callback can already load bundles by short
    // name and with dependencies.
    m_AssetBundleManifest = manifest;
    m_AllManifest = manifest->GetAllAssetBundles();
    if (initOK) initOK();
    return true;
}

std::optional<std::string> ResourceManager::ResolveBundleName(std::string_view abName) const {
    // The manifest bundle is not looked up in the manifest's list, which is still empty when
    // Initialize asks for it, and its mixed-case name is returned unchanged.
    if (abName == kManifestBundle) return std::string(kManifestBundle);
    std::string why;
    std::optional<std::string> name = BundleNames::Resolve(abName, m_AllManifest, &why);
    // Only a refusal that comes with a reason is logged here; a name that is simply not found
    // stays quiet and is left to the caller to report.
    if (!name && !why.empty()) ash::Log::Error("the bundle name \"" + std::string(abName) + "\" is refused: " + why);
    return name;
}

// Opens `path` with its dependencies first and caches it. `inProgress` holds the paths tried
// during one top-level request and is not emptied on the way back, so a dependency that failed is
// not tried again within that request. If A and B need each other, loading A marks A, then loads
// B, which skips the marked A and opens; A opens last.
std::shared_ptr<ash::AssetBundle> ResourceManager::LoadBundle(const std::string& path, bool isManifest,
                                                              std::set<std::string>& inProgress) {
    if (auto it = bundles.find(path); it != bundles.end()) return it->second;
    // A cycle in the manifest's dependencies comes back here: each bundle is loaded once.
    if (!inProgress.insert(path).second) return nullptr;
    if (isManifest) {
        // A manifest load skips the dependency lookup and marks its bundle as kept, so
        // UnLoadAllAssetBundles leaves it in the cache.
        KeepBundle(path);
    } else if (m_AssetBundleManifest) {
        for (const auto& dep : m_AssetBundleManifest->GetAllDependencies(path))
            if (!bundles.count(dep) && !inProgress.count(dep))
                if (!LoadBundle(dep, false, inProgress))
                    ash::Log::Warning("the dependency " + dep + " of " + path + " cannot be loaded");
    }
    const std::string file = m_BaseDownloadingURL + path;
    std::string why;
    std::shared_ptr<ash::AssetBundle> bundle;
    // An enciphered bundle is decrypted whole and opened from memory, with the path passed along
    // as its name; a plain one is opened straight from the file.
    if (BundleNames::IsEnciphered(path)) {
        auto bytes = AES::AESFileByteDecrypt(file);
        if (bytes) bundle = ash::AssetBundle::OpenMemory(std::move(*bytes), file, &why);
        else why = "no readable file " + file;
    } else {
        bundle = ash::AssetBundle::OpenFile(file, &why);
    }
    if (!bundle) {
        ash::Log::Error("cannot open the bundle " + path + ": " + why);
        return nullptr;
    }
    // Only a bundle that opened is cached, so a failed one is tried again on the next request.
    bundles[path] = bundle;
    return bundle;
}

std::shared_ptr<ash::AssetBundle> ResourceManager::GetBundle(const std::string& abName) {
    auto path = ResolveBundleName(abName);
    if (!path) {
        ReportMissing(abName);
        return nullptr;
    }
    std::set<std::string> inProgress;
    auto b = LoadBundle(*path, false, inProgress);
    if (!b) ReportMissing(*path);
    return b;
}

ResourceManager::Assets<ash::Asset> ResourceManager::LoadAssets(const std::string& abName,
                                                                const std::vector<std::string>& names, bool loadAll,
                                                                std::string_view type) {
    auto path = ResolveBundleName(abName);
    if (!path) {
        // The name as resolved so far: lower-cased with the extension, as the log line expects.
        std::string shown = abName == kManifestBundle ? abName : ToLowerAscii(abName);
        // "UI" is reported as "ui.cask3d", while a name that already ends with the extension gets
        // no second one.
        if (abName != kManifestBundle && !shown.ends_with(kExt)) shown += kExt;
        ReportMissing(shown);
        return std::nullopt;
    }
    std::set<std::string> inProgress;
    // The requested type alone decides whether this is a manifest load.
    auto bundle = LoadBundle(*path, type == ash::AssetBundleManifest::kTypeName, inProgress);
    if (!bundle) {
        ReportMissing(*path);
        return std::nullopt;
    }
    // With loadAll the requested names are ignored, so callers may pass an empty one.
    if (loadAll) return bundle->LoadAllAssets(type);
    std::vector<std::shared_ptr<ash::Asset>> out;
    out.reserve(names.size());
    // One element is added per name, null ones included, so positions in the result match
    // positions in `names`.
    for (const auto& n : names) out.push_back(bundle->LoadAsset(n, type));
    return out;
}

// This and the typed loads below differ only in the asset class: Typed asks for that class's type
// name and casts each result, and an asset of another class becomes a null element.
ResourceManager::Assets<ash::TemplateAsset> ResourceManager::LoadPrefab(const std::string& abName, const std::string& assetName) {
    return Typed<ash::TemplateAsset>(abName, {assetName}, false);
}
ResourceManager::Assets<ash::TemplateAsset> ResourceManager::LoadPrefab(const std::string& abName,
                                                                        const std::vector<std::string>& assetNames) {
    return Typed<ash::TemplateAsset>(abName, assetNames, false);
}
ResourceManager::Assets<ash::TemplateAsset> ResourceManager::LoadPrefab(const std::string& abName,
                                                                        const std::vector<std::string>& assetNames,
                                                                        const std::function<void()>&) {
    return Typed<ash::TemplateAsset>(abName, assetNames, false);
}
ResourceManager::Assets<ash::AudioClip> ResourceManager::LoadAudioClip(const std::string& abName, const std::string& assetName) {
    return Typed<ash::AudioClip>(abName, {assetName}, false);
}
ResourceManager::Assets<ash::Font> ResourceManager::LoadFont(const std::string& abName, const std::string& assetName) {
    return Typed<ash::Font>(abName, {assetName}, false);
}
ResourceManager::Assets<ash::Material> ResourceManager::LoadMaterial(const std::string& abName, const std::string& assetName) {
    return Typed<ash::Material>(abName, {assetName}, false);
}
ResourceManager::Assets<ash::Texture> ResourceManager::LoadTexture(const std::string& abName, const std::string& assetName,
                                                                   bool loadAll) {
    return Typed<ash::Texture>(abName, {assetName}, loadAll);
}
ResourceManager::Assets<ash::Sprite> ResourceManager::LoadSprite(const std::string& abName, const std::string& assetName,
                                                                 bool loadAll) {
    return Typed<ash::Sprite>(abName, {assetName}, loadAll);
}
ResourceManager::Assets<ash::TextAsset> ResourceManager::LoadText(const std::string& abName, const std::string& assetName) {
    return Typed<ash::TextAsset>(abName, {assetName}, false);
}
ResourceManager::Assets<ash::SkeletonData> ResourceManager::LoadAnim(const std::string& abName, const std::string& assetName) {
    return Typed<ash::SkeletonData>(abName, {assetName}, false);
}

void ResourceManager::PreloadAssetBundle(const std::string& abName) { GetBundle(abName); }

void ResourceManager::UnLoadAllAssetBundles() {
    for (auto it = bundles.begin(); it != bundles.end();) {
        if (std::find(mConstBundleNames.begin(), mConstBundleNames.end(), it->first) != mConstBundleNames.end()) {
            ++it;
            continue;
        }
        // Unload(false) closes the bundle but leaves its loaded assets alone. It comes before the
        // erase, which drops the cache's reference and yields the next iterator.
        it->second->Unload(false);
        it = bundles.erase(it);
    }
}

std::optional<std::string> ResourceManager::LoadScript(const std::string& group, const std::string& name) {
    // Only `name` is lower-cased; `group` has to match as written: ("Lua", "Main") reads
    // "Lua/main".
    return ash::BuiltinResources::Instance().ReadText(group + "/" + ToLowerAscii(name));
}

std::shared_ptr<ash::Asset> ResourceManager::LoadFromResource(const std::string& fullName) {
    return ash::BuiltinResources::Instance().Load(fullName);
}

void ResourceManager::LoadFromResource(const std::string& fullName,
                                       const std::function<void(std::shared_ptr<ash::Asset>)>& callBack, bool loadAll) {
    std::shared_ptr<ash::Asset> a;
    if (loadAll) {
        auto all = ash::BuiltinResources::Instance().LoadAll(fullName);
        if (!all.empty()) a = all.front();
    } else {
        a = LoadFromResource(fullName);
    }
    if (callBack) callBack(std::move(a));
}

std::vector<std::shared_ptr<ash::Asset>> ResourceManager::LoadFromResourceAsync(const std::string& fullName, bool loadAll) {
    std::shared_ptr<ash::Asset> a;
    // The callback runs before LoadFromResource returns, so capturing the local by reference works
    // and `a` is filled by the next line.
    LoadFromResource(fullName, [&](std::shared_ptr<ash::Asset> r) { a = std::move(r); }, loadAll);
    return {a};
}

}  // namespace Ashframe
