#pragma once
// Assets: the loaded content objects (textures, sprites, clips, fonts, materials, text assets,
// skeleton data, templates). Every asset is an engine Object, so scripts hold it by checked
// handle, and is owned through std::shared_ptr by whatever loaded it (a bundle, the built-in
// resource cache, a registry); it lives as long as one owner keeps it. Main thread only unless a
// type says otherwise.

#include <memory>
#include <string>

#include "engine/core/object.h"

namespace ash {

/// Base of every asset type. An asset made with std::make_shared can give back its shared owner
/// from a raw pointer (scripts hold assets by handle and pass them back by pointer).
class Asset : public Object, public std::enable_shared_from_this<Asset> {
public:
    static constexpr const char* kTypeName = "Asset";
    const char* TypeName() const override { return kTypeName; }
};

/// The shared owner of `asset` as a T, or nullptr when it has none (not made shared) or is not a T.
template <class T>
std::shared_ptr<T> SharedAsset(T* asset) {
    if (!asset) return nullptr;
    return std::dynamic_pointer_cast<T>(asset->weak_from_this().lock());
}

/// Declares an asset type's name (what bundle indexes, scripts and logs see).
#define ASH_ASSET(Type)                                                 \
public:                                                                 \
    static constexpr const char* kTypeName = #Type;                     \
    const char* TypeName() const override { return kTypeName; }

/// Raw bytes: a text asset (script sources, JSON tables, protocol descriptors, ...).
class TextAsset final : public Asset {
    ASH_ASSET(TextAsset)
public:
    TextAsset() = default;
    explicit TextAsset(std::string bytes) : bytes_(std::move(bytes)) {}
    /// The bytes as stored (not necessarily UTF-8).
    const std::string& bytes() const { return bytes_; }
    /// The same bytes, read as text.
    const std::string& text() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace ash
