#pragma once
// Turning stored bytes into assets, by asset type name. Shared by bundles and the built-in
// resources; the formats are in docs/formats.md.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"

namespace ash {

/// The asset type names a bundle index may use, in documentation order: "Template", "Texture",
/// "Sprite", "AudioClip", "Font", "Material", "TextAsset", "SkeletonData", "AssetBundleManifest".
const std::vector<std::string>& AssetTypeNames();
bool IsKnownAssetType(std::string_view type);

/// Finds the asset of that name and type among the decoder's neighbours (the same bundle or
/// folder): a sprite's texture, a material's textures, a template's referenced assets. An empty
/// type asks for every type.
using AssetLookup = std::function<std::vector<std::shared_ptr<Asset>>(const std::string& name, std::string_view type)>;

/// Decodes `bytes` as an asset of `type` named `name`. nullptr with the reason in `error` when
/// the bytes are not that type's format or a referenced neighbour is missing. Main thread.
std::shared_ptr<Asset> DecodeAsset(std::string_view type, const std::string& name, std::string bytes,
                                   const AssetLookup& neighbours, std::string* error);

}  // namespace ash
