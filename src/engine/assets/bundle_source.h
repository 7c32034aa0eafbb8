#pragma once
// What a reader of raw assets needs from a bundle: its asset names and an asset's bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ash {

/// A source of named raw assets (an asset bundle, or anything shaped like one). The script host
/// reads ".lua.bytes" assets from script bundles through this. Implementations are safe to read
/// from one thread at a time; the main thread in the client.
class BundleSource {
public:
    virtual ~BundleSource() = default;
    /// Every asset name, in index order (a name listed under several types appears once).
    virtual std::vector<std::string> AssetNames() const = 0;
    virtual bool HasAsset(std::string_view name) const = 0;
    /// The stored bytes of the first asset of that name, or nothing when the bundle lacks it or
    /// its entry cannot be read (the reason is logged).
    virtual std::optional<std::string> ReadAsset(std::string_view name) const = 0;
};

}  // namespace ash
