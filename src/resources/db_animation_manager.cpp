/*
 * Looks up skeleton data by animation name. Awake reads the built-in name list into `dbDic`;
 * LoadDBFromAb later fills the mapping component from a bundle template and the set `updateDic`
 * from a text asset. Get asks `updateDic` first and `dbDic` second, and does not consult the
 * mapping component, which has its own lookup.
 */
#include "resources/db_animation_manager.h"

#include <stdexcept>

#include "base/app_const.h"
#include "engine/assets/asset_ref.h"
#include "engine/assets/builtin_resources.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/text_util.h"
#include "resources/resource_manager.h"

namespace {
// Empty parts are kept: "a||b" gives "a", "", "b", and an empty text gives one empty part. Callers
// drop the blanks themselves.
std::vector<std::string> SplitBar(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // `<=` lets a trailing bar yield its last empty part: for "a|" the second round starts at 2,
    // the text's size.
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

using ash::Trim;
}  // namespace

namespace ash {
// Teaches the component registry to store one mapping item as JSON. It has to be declared before
// RegisterResourceComponents, which registers the `dbMapping` field made of these items.
template <>
struct FieldTraits<DBAnimaitonMapping::Item> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const DBAnimaitonMapping::Item& v, const FieldRefs& refs) {
        return {{"key", v.key}, {"data", FieldTraits<std::shared_ptr<SkeletonData>>::Write(v.data, refs)}};
    }
    static void Read(DBAnimaitonMapping::Item& v, const nlohmann::json& j, const FieldRefs& refs) {
        if (!j.is_object() || !j.contains("key") || !j["key"].is_string())
            throw std::invalid_argument("expected {\"key\": name, \"data\": {\"asset\": name}}");
        v.key = j["key"].get<std::string>();
        // Without a "data" entry the item's present data is left alone.
        if (auto d = j.find("data"); d != j.end()) FieldTraits<std::shared_ptr<SkeletonData>>::Read(v.data, *d, refs);
    }
};
}  // namespace ash

void RegisterResourceComponents() {
    ash::ComponentRegistry::Instance().Register<DBAnimaitonMapping>().Field("dbMapping", &DBAnimaitonMapping::dbMapping);
}

// GetDBData returns null both for an unknown key and for a key stored with null data, so the
// second test looks at the keys themselves. A key added with null data therefore blocks later data
// for the same key.
void DBAnimaitonMapping::AddMapping(const std::string& key, std::shared_ptr<ash::SkeletonData> data) {
    if (!GetDBData(key) && std::none_of(dbMapping.begin(), dbMapping.end(), [&](const Item& i) { return i.key == key; }))
        dbMapping.push_back({key, std::move(data)});
}

std::shared_ptr<ash::SkeletonData> DBAnimaitonMapping::GetDBData(const std::string& key) const {
    for (const auto& i : dbMapping)
        if (i.key == key) return i.data;
    return nullptr;
}

std::string DBAnimaitonMapping::ToString() const {
    for (const auto& i : dbMapping) ash::Log::Info(i.key);
    ash::Log::Info(std::to_string(dbMapping.size()));
    return "";
}

DBAnimationManager* DBAnimationManager::Instance = nullptr;

std::map<std::string, std::string> DBAnimationManager::ParseBuiltinList(const std::string& text) {
    std::map<std::string, std::string> out;
    for (const auto& entry : SplitBar(text)) {
        // Splits at the first "@", so "a@x@y" is name "a" with path "x@y". Entries without "@" or
        // with a blank side are dropped.
        auto at = entry.find('@');
        if (at == std::string::npos) continue;
        std::string name = Trim(entry.substr(0, at)), path = Trim(entry.substr(at + 1));
        if (!name.empty() && !path.empty()) out.emplace(name, path);  // the first entry wins
    }
    return out;
}

void DBAnimationManager::Awake() {
    Instance = this;
    if (auto* o = sceneObject()) {
        // The registry has to outlive scene changes, as other code reaches it through Instance.
        o->SetSurvivesSceneLoad(true);
        dbMapping = ash::Handle<DBAnimaitonMapping>(o->AddComponent<DBAnimaitonMapping>());
    }
    if (auto list = ash::BuiltinResources::Instance().ReadText("Data/animation")) dbDic = ParseBuiltinList(*list);
    // Until the bundle list is loaded, Get serves built-in animations only.
    updateDic.clear();
}

void DBAnimationManager::OnDestroy() {
    // Another manager may have taken over Instance in its own Awake; that one must not be cleared.
    if (Instance == this) Instance = nullptr;
}

void DBAnimationManager::LoadDBFromAb() {
    auto* rm = Ashframe::ResourceManager::Current();
    if (!rm) return;
    auto t = rm->LoadPrefab("dbanimapping.cask3d", "DBMapping");
    // Returning before `initialized` is set lets a caller see that the load did not happen and try
    // again.
    if (!t || t->empty() || !t->front()) return;
    const auto& tmpl = *t->front();
    // The template's DBAnimaitonMapping component: fields.dbMapping = [{"key", "data": {"asset"}}].
    const auto& tree = tmpl.tree();
    // The mapping is read straight from the template's JSON tree, with no instance of the prefab
    // made. Malformed components and items are skipped one by one, so the rest still load.
    if (auto cs = tree.find("components"); cs != tree.end() && cs->is_array() && dbMapping) {
        for (const auto& c : *cs) {
            if (!c.is_object() || c.value("type", "") != DBAnimaitonMapping::kTypeName) continue;
            auto f = c.find("fields");
            if (f == c.end() || !f->contains("dbMapping") || !(*f)["dbMapping"].is_array()) continue;
            for (const auto& item : (*f)["dbMapping"]) {
                if (!item.is_object() || !item.contains("key") || !item["key"].is_string()) continue;
                std::shared_ptr<ash::SkeletonData> data;
                if (auto d = item.find("data"); d != item.end() && d->is_object() && d->contains("asset")) {
                    std::string asset = (*d)["asset"].is_string() ? (*d)["asset"].get<std::string>() : "";
                    // The JSON holds just an asset name, resolved among the template's own assets.
                    // The cast passes over assets of another type with the same name. If none
                    // fits, the key is still added, with null data.
                    for (const auto& a : tmpl.localAssets())
                        if (a->GetName() == asset)
                            if (auto s = std::dynamic_pointer_cast<ash::SkeletonData>(a)) data = s;
                }
                dbMapping->AddMapping(item["key"].get<std::string>(), std::move(data));
            }
        }
    }
    // `initialized` becomes true even if this list cannot be read.
    LoadUpdateAniFromAb();
    initialized = true;
}

void DBAnimationManager::LoadUpdateAniFromAb() {
    auto* rm = Ashframe::ResourceManager::Current();
    if (!rm) return;
    auto t = rm->LoadText("update_ani.cask3d", "update_ani");
    if (!t || t->empty() || !t->front()) return;
    for (auto& name : SplitBar(t->front()->text())) {
        name = Trim(name);
        // Names are added to those already present, so a repeated load never removes any.
        if (!name.empty()) updateDic.insert(name);
    }
}

std::shared_ptr<ash::SkeletonData> DBAnimationManager::Get(const std::string& name) {
    // A listed name is served from its bundle alone, with no fallback to the built-in data when
    // that fails. "hero_attack" loads the asset "hero_attack_Data" from the bundle
    // "hero_attack.cask3d".
    if (updateDic.count(name)) {
        auto* rm = Ashframe::ResourceManager::Current();
        if (!rm) return nullptr;
        auto d = rm->LoadAnim(name + Ashframe::AppConst::ExtName, name + "_Data");
        return d && !d->empty() ? d->front() : nullptr;
    }
    if (auto it = dbDic.find(name); it != dbDic.end())
        return ash::BuiltinResources::Instance().Load<ash::SkeletonData>(it->second);
    return nullptr;
}
