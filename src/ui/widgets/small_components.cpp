/*
 * Holds the logic of several independent components. The number display turns a value into sprite
 * names and hands them to its children in order, the part registry searches a plain list by name,
 * and the height limiter copies a measured height to a layout element each frame. The key lookup
 * is a linear search as well.
 */
#include "ui/widgets/small_components.h"

#include <algorithm>

#include "engine/render/sprite_renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "resources/sprite_manager.h"

std::vector<std::string> ImageNumberHelper::SpriteNames(bool showSymbol, int64_t number) {
    // With the symbol, 120 gives sign_ADD, Num1, Num2, Num0; without it, -45 gives Num4, Num5.
    // Zero gets no sign in either case, just Num0.
    std::string text = std::to_string(number);
    if (number > 0) text = "+" + text;
    std::vector<std::string> names;
    for (char c : text) {
        if (c == '+' || c == '-') {
            if (showSymbol) names.push_back(c == '+' ? "sign_ADD" : "sign_DEC");
        } else {
            names.push_back(std::string("Num") + c);
        }
    }
    return names;
}

void ImageNumberHelper::ShowImageNumber(bool showSymbol, int64_t number) {
    ash::SceneObject* self = sceneObject();
    // Hides every slot first, so a shorter number leaves no digits behind from a longer one.
    for (int i = 0; i < self->childCount(); ++i) self->GetChild(i)->SetActive(false);
    const std::vector<std::string> names = SpriteNames(showSymbol, number);
    // Names beyond the last child are dropped, so +120 on three children shows +12; the object
    // needs a child for each character.
    for (size_t k = 0; k < names.size() && int(k) < self->childCount(); ++k) {
        ash::SceneObject* slot = self->GetChild(int(k));
        slot->SetActive(true);
        if (SpriteManager::Instance)
            SpriteManager::Instance->SetSprite<ash::Image, ash::SpriteRenderer>(names[k], slot->GetComponent<ash::Image>(),
                                                                                slot->GetComponent<ash::SpriteRenderer>(), {});
    }
}

GameObjectChildInfo* GameObectOneInfo::GetGameObjectChildInfo(const std::string& name) {
    // The result points into ChildrenInfo, so adding or removing entries can invalidate it; use it
    // at once and don't store it.
    for (auto& c : ChildrenInfo)
        if (c.ChildInfoName == name) return &c;
    return nullptr;
}

GameObjectChildInfo* GameObectOneInfo::GetGameObjectChildInfo(const std::string& name, bool isClone) {
    return isClone == IsCloneGet ? GetGameObjectChildInfo(name) : nullptr;
}

ash::SceneObject* GameObectOneInfo::GetGameObjectChildInfoObject(const std::string& name) {
    GameObjectChildInfo* c = GetGameObjectChildInfo(name);
    return c ? c->ChildInfoObjct.Get() : nullptr;
}

void GameObectOneInfo::SetAllLayerSortOrder(const std::string& layerName, int32_t order) {
    for (auto& c : ChildrenInfo) {
        ash::SceneObject* o = c.ChildInfoObjct.Get();
        auto* r = o ? o->GetComponent<ash::SpriteRenderer>() : nullptr;
        if (!r) continue;
        if (!layerName.empty()) r->SetSortingLayerName(layerName);
        // Computed from the stored offset and not from the renderer's present order, so repeated
        // calls don't add up: order 10 with offset 2 gives 12 each time.
        r->sortingOrder = order + c.OffSortOrder;
    }
}

void GameObectOneInfo::AddGameObjectChildInfo(const std::string& name, ash::SceneObject* object) {
    AddGameObjectChildInfo(name, "", object);
}

void GameObectOneInfo::AddGameObjectChildInfo(const std::string& name, const std::string& description,
                                              ash::SceneObject* object) {
    // Names aren't checked for duplicates: lookups return the earliest entry, while removal by
    // name erases all of them. The sorting offset starts at 0.
    ChildrenInfo.push_back({name, description, object, 0});
}

void GameObectOneInfo::RmoveGameObjectChildInfo(const std::string& name) {
    std::erase_if(ChildrenInfo, [&](const GameObjectChildInfo& c) { return c.ChildInfoName == name; });
}

void LayElementMaxPreferSet::Awake() {
    if (!layoutElement.Get()) layoutElement = ash::Handle<ash::LayoutElement>(sceneObject()->GetComponent<ash::LayoutElement>());
    if (!scrollRect.Get()) scrollRect = ash::Handle<ash::ScrollRect>(sceneObject()->GetComponent<ash::ScrollRect>());
}

void LayElementMaxPreferSet::Update() {
    ash::RectTransform* refer = referRect.Get();
    if (!refer) return;
    const float h = refer->rect().height;
    // With maxHeight 300, a height of 200 gives a preferred height of 200 and scrolling off; 300
    // or 450 gives 300 and scrolling on.
    const bool full = h >= maxHeight;
    if (ash::LayoutElement* le = layoutElement.Get()) le->preferredHeight = full ? maxHeight : h;
    if (ash::ScrollRect* sr = scrollRect.Get()) sr->SetEnabled(full);
}

const std::vector<std::string>* StringKeyValueArrayComponent::Find(const std::string& key) const {
    // The returned pointer refers to the list inside items and holds only while items is
    // unchanged.
    for (const auto& it : items)
        if (it.key == key) return &it.v;
    return nullptr;
}
