/*
 * Finds sprites by name alone. The mapping is parsed from JSON and turned into an index from
 * sprite name to atlas; a request looks in the sprite cache first, then in the index, and loads
 * the whole atlas through the resource manager on a miss. LoadSpirteFromAb or SetMapping has to
 * succeed before SetSprite does anything.
 */
#include "resources/sprite_manager.h"

#include <nlohmann/json.hpp>

#include "base/util.h"
#include "base/app_const.h"
#include "engine/assets/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "resources/resource_manager.h"

SpriteManager* SpriteManager::Instance = nullptr;

StringKeyValueArray StringKeyValueArray::Parse(std::string_view text) {
    // With exceptions switched off, malformed JSON comes back as a discarded value, so it ends in
    // the same invalid_argument as a wrong shape.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("items") || !j["items"].is_array())
        throw std::invalid_argument("the sprite mapping is not {\"items\": [...]}");
    StringKeyValueArray out;
    for (const auto& it : j["items"]) {
        if (!it.is_object() || !it.contains("key") || !it["key"].is_string())
            throw std::invalid_argument("a sprite mapping item has no \"key\"");
        Item item{it["key"].get<std::string>(), {}};
        // An item without "v" is accepted as an atlas with no sprites; a "v" that is not a list of
        // strings rejects the whole text.
        if (auto v = it.find("v"); v != it.end()) {
            if (!v->is_array()) throw std::invalid_argument("\"v\" of " + item.key + " is not a list");
            for (const auto& n : *v) {
                if (!n.is_string()) throw std::invalid_argument("a sprite name of " + item.key + " is not text");
                item.v.push_back(n.get<std::string>());
            }
        }
        out.items.push_back(std::move(item));
    }
    return out;
}

void SpriteManager::Awake() {
    Instance = this;
    // A mapping set before Awake does not count: SetSprite stays idle until SetMapping runs again.
    initialized = false;
    if (auto* o = sceneObject()) o->SetSurvivesSceneLoad(true);
}

void SpriteManager::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

// Replaces the mapping and rebuilds atlasOf_, whose values are positions in mapping.items, so the
// two must change together. With items a: [x] and b: [x, y], x maps to 0 and y to 1. Sprites
// already cached stay cached.
void SpriteManager::SetMapping(StringKeyValueArray m) {
    mapping = std::move(m);
    atlasOf_.clear();
    for (size_t i = 0; i < mapping.items.size(); ++i)
        for (const auto& n : mapping.items[i].v) atlasOf_.emplace(n, i);  // the first atlas wins
    initialized = true;
}

void SpriteManager::LoadSpirteFromAb() {
    auto* rm = Ashframe::ResourceManager::Current();
    if (!rm) return;
    auto texts = rm->LoadText("spritemapping.cask3d", "spriteMapping");
    // The list can hold a null element when the bundle opens but lacks the asset. On this and the
    // other failures the previous mapping stays in force.
    if (!texts || texts->empty() || !texts->front()) return;
    try {
        SetMapping(StringKeyValueArray::Parse(texts->front()->text()));
    } catch (const std::exception& e) {
        ash::Log::Error(std::string("spriteMapping: ") + e.what());
    }
}

std::string SpriteManager::AtlasOf(const std::string& key) const {
    auto it = atlasOf_.find(key);
    return it == atlasOf_.end() ? std::string() : mapping.items[it->second].key;
}

std::shared_ptr<ash::Sprite> SpriteManager::GetCached(const std::string& key) const {
    auto it = mSpriteMap.find(key);
    return it == mSpriteMap.end() ? nullptr : it->second;
}

bool SpriteManager::LoadAtlas(const std::string& atlas) {
    auto* rm = Ashframe::ResourceManager::Current();
    if (!rm) return false;
    auto sprites = rm->LoadSprite(atlas + Ashframe::AppConst::ExtName, "", true);
    if (!sprites) return false;
    // The whole atlas goes into the cache, so later requests for its other sprites need no load.
    for (auto& s : *sprites)
        if (s) mSpriteMap.emplace(s->GetName(), s);  // names already cached keep their sprite
    return true;
}

void SpriteManager::SetSprite(const std::string& key, const Sink& image, const Sink& spriteRenderer,
                              const Callback& callBack) {
    if (key.empty() || !initialized) return;
    auto show = [&](const std::shared_ptr<ash::Sprite>& s) {
        if (image) image(s);
        if (spriteRenderer) spriteRenderer(s);
        if (callBack) callBack(s, nullptr);
    };
    // The cache is asked before the mapping, so a cached sprite is shown even if the current
    // mapping does not list it.
    if (auto s = GetCached(key)) return show(s);
    std::string atlas = AtlasOf(key);
    if (atlas.empty()) {
        std::string line = "目标：" + key + "不存在任何图集中";
        ash::Log::Error(line);
        Ashframe::Util::LogError(line);
        return;
    }
    LoadAtlas(atlas);
    // The second lookup decides, not LoadAtlas's result: if the atlas fails to load or lacks the
    // sprite, neither the sinks nor callBack are called.
    if (auto s = GetCached(key)) show(s);
}

void SpriteManager::SetSprite(const std::string& key, const Sink& image, const Sink& spriteRenderer,
                              const Callback& callBack, bool /*includeMat*/) {
    SetSprite(key, image, spriteRenderer, callBack);
}

void SpriteManager::PreloadSprite(const std::string& key) {
    if (key.empty() || GetCached(key)) return;
    std::string atlas = AtlasOf(key);
    // Before a mapping is set the index is empty, so the atlas is "" and nothing is loaded; unlike
    // SetSprite, an unknown name is not logged.
    if (!atlas.empty()) LoadAtlas(atlas);
}

void SpriteManager::LoadingSpriteFromResources(const std::string& path, const std::string& /*spriteName*/) {
    ash::BuiltinResources::Instance().LoadAll(path, ash::Sprite::kTypeName);
}
