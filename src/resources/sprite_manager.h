#pragma once
// The sprite registry: finds a sprite by name alone through the sprite mapping (which atlas
// bundle holds which sprite names) and caches whole atlases on first use.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/core/component.h"

/// The sprite mapping's JSON shape: {"items": [{"key": atlas, "v": [sprite names]}]}.
struct StringKeyValueArray {
    struct Item {
        std::string key;             ///< atlas bundle name without ".cask3d"
        std::vector<std::string> v;  ///< sprite names in that atlas
    };
    std::vector<Item> items;

    /// Throws std::invalid_argument when `text` is not that shape.
    static StringKeyValueArray Parse(std::string_view text);
};

/// Process-wide sprite registry on a scene object of the first scene (it survives scene loads).
/// Reached through Instance. The cache owns the sprites it holds. Main thread.
class SpriteManager : public ash::Behaviour {
    ASH_COMPONENT(SpriteManager)
public:
    /// Receives the sprite that was set (and the material, always null here).
    using Callback = std::function<void(std::shared_ptr<ash::Sprite>, std::shared_ptr<ash::Material>)>;
    /// Something that shows a sprite (an image, a sprite renderer).
    using Sink = std::function<void(const std::shared_ptr<ash::Sprite>&)>;

    static SpriteManager* Instance;

    bool initialized = false;
    StringKeyValueArray mapping;
    /// The cache: sprite name to sprite.
    std::unordered_map<std::string, std::shared_ptr<ash::Sprite>> mSpriteMap;

    /// Loads the text asset "spriteMapping" from "spritemapping.cask3d" through the resource
    /// manager; when found and well-formed, takes it as the mapping and sets `initialized`.
    void LoadSpirteFromAb();
    /// Takes `m` as the mapping (used by LoadSpirteFromAb and by tests).
    void SetMapping(StringKeyValueArray m);

    /// Shows sprite `key` through `image` and `spriteRenderer` (either may be empty) and calls
    /// `callBack` (if given), loading the sprite's whole atlas first when it is not cached.
    /// Nothing happens for an empty key or before the mapping is loaded; a name in no atlas is
    /// logged as "目标：" + key + "不存在任何图集中".
    void SetSprite(const std::string& key, const Sink& image, const Sink& spriteRenderer, const Callback& callBack);
    /// `includeMat` has no effect.
    void SetSprite(const std::string& key, const Sink& image, const Sink& spriteRenderer, const Callback& callBack,
                   bool includeMat);
    /// The same for components that hold a `sprite` member (images, sprite renderers).
    template <class ImageT, class RendererT>
    void SetSprite(const std::string& key, ImageT* image, RendererT* spriteRenderer, const Callback& callBack) {
        Sink a, b;
        if (image) a = [h = ash::Handle<ImageT>(image)](const std::shared_ptr<ash::Sprite>& s) { if (auto* i = h.Get()) i->sprite = s; };
        if (spriteRenderer) b = [h = ash::Handle<RendererT>(spriteRenderer)](const std::shared_ptr<ash::Sprite>& s) { if (auto* r = h.Get()) r->sprite = s; };
        SetSprite(key, a, b, callBack);
    }
    /// Loads the atlas of `key` into the cache without showing anything.
    void PreloadSprite(const std::string& key);
    /// The cached sprite, or nullptr (no loading).
    std::shared_ptr<ash::Sprite> GetCached(const std::string& key) const;
    /// Empties the cache; bundles are not touched.
    void ClearAllSprite() { mSpriteMap.clear(); }
    /// Loads every built-in sprite at `path`; returns nothing.
    void LoadingSpriteFromResources(const std::string& path, const std::string& spriteName);

    /// The atlas that holds `key` (the first mapping entry that lists it), or "".
    std::string AtlasOf(const std::string& key) const;

    void Awake() override;
    void OnDestroy() override;

private:
    bool LoadAtlas(const std::string& atlas);
    std::unordered_map<std::string, size_t> atlasOf_;  // sprite name -> first mapping item
};
