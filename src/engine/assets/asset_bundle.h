#pragma once
// Asset bundles (".cask3d"): a zip archive with a JSON index "index.json" that lists every asset
// by name, type and entry (docs/formats.md, "Asset bundles").

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/bundle_source.h"

namespace ash {

/// One line of a bundle index.
struct BundleAssetInfo {
    std::string name;   ///< asset name, unique per type within the bundle
    std::string type;   ///< asset type name (see AssetTypeNames)
    std::string entry;  ///< path of the archive entry holding its bytes
};

/// An opened bundle. The index is checked when the bundle opens: a damaged archive, a missing or
/// malformed index, an unknown type, an unsafe name or an entry the archive lacks refuses the
/// whole bundle. Assets are decoded on first load and kept (the same object for every later
/// load) until Unload(true). Owned through std::shared_ptr by whoever opened it. Main thread.
class AssetBundle : public BundleSource {
public:
    /// The index entry's name.
    static constexpr const char* kIndexEntry = "index.json";
    /// The most bytes one entry may declare (docs/formats.md, "Limits"). An index, or an entry it
    /// names, that declares more, or more than the archive's own size can hold, refuses the bundle.
    static constexpr uint64_t kMaxEntrySize = uint64_t{256} << 20;

    /// Opens a bundle file; small files are read into memory, larger ones stay open on disk.
    /// nullptr with the reason in `error` when it cannot be opened.
    static std::shared_ptr<AssetBundle> OpenFile(const std::string& path, std::string* error = nullptr);
    /// Opens a bundle from its bytes; `label` names it in messages.
    static std::shared_ptr<AssetBundle> OpenMemory(std::string bytes, std::string label, std::string* error = nullptr);

    ~AssetBundle() override;
    AssetBundle(const AssetBundle&) = delete;
    AssetBundle& operator=(const AssetBundle&) = delete;

    /// The path or label it was opened from.
    const std::string& label() const { return label_; }
    const std::vector<BundleAssetInfo>& assets() const { return index_; }

    /// The asset of that name and type (a type name such as "Sprite"; "" for the first of any
    /// type). nullptr when the bundle has none, when it is unloaded and the asset was never
    /// loaded, or when it does not decode (logged as an error). A Font's head is checked now and
    /// its bytes are read on first use (ash::Font::data), even after the bundle is unloaded.
    std::shared_ptr<Asset> LoadAsset(std::string_view name, std::string_view type);
    template <class T> std::shared_ptr<T> Load(std::string_view name) {
        return std::dynamic_pointer_cast<T>(LoadAsset(name, T::kTypeName));
    }
    /// Every asset of `type` ("" for all), in index order; those that do not decode are left out.
    std::vector<std::shared_ptr<Asset>> LoadAllAssets(std::string_view type);

    /// Drops the archive (file handle or bytes). Assets already loaded stay alive with their
    /// owners; with `unloadAllLoadedObjects` the bundle also forgets them.
    void Unload(bool unloadAllLoadedObjects);
    bool unloaded() const { return archive_ == nullptr; }

    // BundleSource
    std::vector<std::string> AssetNames() const override;
    bool HasAsset(std::string_view name) const override;
    std::optional<std::string> ReadAsset(std::string_view name) const override;

    /// The raw bytes of an archive entry; nothing (and `error` set) when it cannot be read.
    std::optional<std::string> ReadEntry(const std::string& entry, std::string* error = nullptr) const;

private:
    struct Archive;
    AssetBundle() = default;
    static std::shared_ptr<AssetBundle> Finish(std::unique_ptr<Archive> archive, std::string label, std::string* error);
    static std::optional<std::string> Read(Archive& archive, const std::string& entry, uint64_t limit, std::string* error);
    std::shared_ptr<Asset> LoadFontOnUse(const BundleAssetInfo& info);
    const BundleAssetInfo* Find(std::string_view name, std::string_view type) const;

    std::string label_;
    // Shared with the fonts read on first use, which may outlive the bundle.
    std::shared_ptr<Archive> archive_;
    std::vector<BundleAssetInfo> index_;
    std::map<std::string, std::vector<size_t>, std::less<>> byName_;  // index lines per asset name
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Asset>, std::less<>> loaded_;
    std::set<std::pair<std::string, std::string>> loading_;  // guards against self-referencing templates
};

}  // namespace ash
