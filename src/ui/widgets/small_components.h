#pragma once
// Small UI pieces: a row of images that spells a signed number with digit sprites
// (ImageNumberHelper), a per-object registry of named parts with sorting offsets
// (GameObectOneInfo with GameObjectChildInfo), a layout element that grows with its content up
// to a maximum height and then lets its scroll view scroll (LayElementMaxPreferSet), and a
// key -> string-list record a template carries (StringKeyValueArray). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/component_registry.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "resources/sprite_manager.h"

/// Its children are image slots, one per character, in order.
class ImageNumberHelper : public ash::Behaviour {
    ASH_COMPONENT(ImageNumberHelper)
public:
    /// Shows `number` ("+" before positive numbers, "-" before negative ones): the sign as
    /// "sign_ADD" / "sign_DEC" in the first child when `showSymbol`, then the digits as "Num<d>".
    /// Without the sign the digits start at the first child. Children beyond are hidden.
    void ShowImageNumber(bool showSymbol, int64_t number);
    /// The sprite names ShowImageNumber gives the children, in order.
    static std::vector<std::string> SpriteNames(bool showSymbol, int64_t number);
};

/// One named part of an object.
struct GameObjectChildInfo {
    std::string ChildInfoName;
    std::string ChildInfoDescription;
    ash::Handle<ash::SceneObject> ChildInfoObjct;
    int32_t OffSortOrder = 0;
};

class GameObectOneInfo : public ash::Behaviour {
    ASH_COMPONENT(GameObectOneInfo)
public:
    int32_t Key = 0;
    int32_t GameType = 0;
    std::string GameObectName;
    bool IsCloneGet = false;
    std::vector<GameObjectChildInfo> ChildrenInfo;

    void SetKey(int32_t key) { Key = key; }
    int32_t GetKey() const { return Key; }
    void SetGameType(int32_t gameType) { GameType = gameType; }
    int32_t GetGameType() const { return GameType; }
    /// The first entry named `name`, or nullptr.
    GameObjectChildInfo* GetGameObjectChildInfo(const std::string& name);
    /// The same, but only when `isClone` equals IsCloneGet.
    GameObjectChildInfo* GetGameObjectChildInfo(const std::string& name, bool isClone);
    ash::SceneObject* GetGameObjectChildInfoObject(const std::string& name);
    /// Every part's sprite renderer: on layer `layerName` (unless it is "") at `order` + its offset.
    void SetAllLayerSortOrder(const std::string& layerName, int32_t order);
    void AddGameObjectChildInfo(const std::string& name, ash::SceneObject* object);
    void AddGameObjectChildInfo(const std::string& name, const std::string& description, ash::SceneObject* object);
    void RmoveGameObjectChildInfo(const std::string& name);
};

/// Every frame: while `referRect` is at least `maxHeight` high, the layout element's preferred
/// height is `maxHeight` and the scroll view scrolls; below that the preferred height follows
/// the content and the scroll view is off.
class LayElementMaxPreferSet : public ash::Behaviour {
    ASH_COMPONENT(LayElementMaxPreferSet)
public:
    /// The layout element and scroll view on the same object (found when the template sets none).
    ash::Handle<ash::LayoutElement> layoutElement;
    ash::Handle<ash::ScrollRect> scrollRect;
    /// The content rectangle measured (template setting).
    ash::Handle<ash::RectTransform> referRect;
    /// The largest preferred height (template setting).
    float maxHeight = 0;

    void Awake() override;
    void Update() override;
};

/// One key and its strings.
using StringKeyValueArrayItem = StringKeyValueArray::Item;

/// A key -> string-list record on an object, in the JSON form of the sprite mapping:
///   {"type": "StringKeyValueArray", "fields": {"items": [{"key": "atlas_a", "v": ["a1", "a2"]}]}}
/// (the component is registered under the record's name).
class StringKeyValueArrayComponent : public ash::Behaviour {
public:
    static constexpr const char* kTypeName = "StringKeyValueArray";
    const char* TypeName() const override { return kTypeName; }

    std::vector<StringKeyValueArrayItem> items;

    /// The strings of the first item with `key`, or nullptr.
    const std::vector<std::string>* Find(const std::string& key) const;
    /// The items as the record the sprite registry reads.
    StringKeyValueArray ToRecord() const { return StringKeyValueArray{items}; }
};

namespace ash {
/// Template fields of StringKeyValueArray items: {"key": "...", "v": ["...", ...]}.
template <>
struct FieldTraits<StringKeyValueArrayItem> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const StringKeyValueArrayItem& v, const FieldRefs&) {
        return nlohmann::json{{"key", v.key}, {"v", v.v}};
    }
    static void Read(StringKeyValueArrayItem& v, const nlohmann::json& j, const FieldRefs&) {
        if (!j.is_object() || !j.contains("key") || !j["key"].is_string())
            throw std::invalid_argument("expected {\"key\": text, \"v\": [texts]}");
        v.key = j["key"].get<std::string>();
        v.v.clear();
        if (auto it = j.find("v"); it != j.end()) {
            if (!it->is_array()) throw std::invalid_argument("\"v\" is not a list");
            for (const auto& n : *it) {
                if (!n.is_string()) throw std::invalid_argument("a value of \"v\" is not text");
                v.v.push_back(n.get<std::string>());
            }
        }
    }
};
}  // namespace ash
