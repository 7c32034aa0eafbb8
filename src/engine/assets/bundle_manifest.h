#pragma once
// The bundle manifest: every bundle of a content set with its dependencies. Stored as the asset
// "AssetBundleManifest" of the manifest bundle "StreamingAssets" (docs/formats.md).

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset.h"

namespace ash {

class AssetBundleManifest : public Asset {
    ASH_ASSET(AssetBundleManifest)
public:
    struct Entry {
        std::string name;                       ///< full bundle path, e.g. "lua/lua_view.cask3d"
        std::vector<std::string> dependencies;  ///< direct dependencies, in order
    };

    /// Reads the JSON form. Throws std::invalid_argument when it is not that form. Entries whose
    /// names or dependency names are unsafe paths (".." steps, absolute, backslashes) or listed
    /// twice are dropped with an error logged, so those bundles count as missing.
    static std::shared_ptr<AssetBundleManifest> Parse(std::string_view text);
    static std::shared_ptr<AssetBundleManifest> FromEntries(std::vector<Entry> entries);
    nlohmann::json ToJson() const;

    /// Every bundle, in manifest order.
    const std::vector<std::string>& GetAllAssetBundles() const { return names_; }
    bool Contains(std::string_view bundle) const;
    /// Direct dependencies of `bundle` (empty for an unknown one).
    std::vector<std::string> GetDirectDependencies(std::string_view bundle) const;
    /// Every bundle `bundle` needs, directly or through others, depth first in manifest order,
    /// each once and never `bundle` itself. Safe with cycles. A chain longer than
    /// kMaxDependencyChain links is cut there (logged): the bundles beyond are left out.
    std::vector<std::string> GetAllDependencies(std::string_view bundle) const;
    /// The same bundles in the order they are to be loaded, each after everything it needs, and
    /// `bundle` itself last.
    std::vector<std::string> GetLoadOrder(std::string_view bundle) const;

    /// The longest chain of dependencies followed from one bundle (docs/formats.md, "Limits").
    static constexpr size_t kMaxDependencyChain = 256;

private:
    // Depth-first walk without recursion: `first` gets each bundle when it is reached (not
    // `bundle` itself), `done` each once everything it needs was (`bundle` last). Either may be null.
    void Walk(std::string_view bundle, std::vector<std::string>* first, std::vector<std::string>* done) const;

    std::vector<Entry> entries_;
    std::vector<std::string> names_;
    std::map<std::string, size_t, std::less<>> index_;
};

}  // namespace ash
