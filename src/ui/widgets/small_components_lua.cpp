// Script binding of the small UI pieces: ImageNumberHelper, GameObectOneInfo (its parts as
// GameObjectChildInfo records), LayElementMaxPreferSet, StringKeyValueArray and LanguageHelper.
//
//   go:GetComponent("ImageNumberHelper"):ShowImageNumber(true, -7)
//   local info = role:GetComponent("GameObectOneInfo")
//   info:AddGameObjectChildInfo("head", headObject)
//   info:SetAllLayerSortOrder("", 10)

#include <optional>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "script/bind/bind.h"
#include "ui/language_helper.h"
#include "ui/widgets/small_components.h"

namespace {

// Turns a possibly null record pointer into a value for a script. The script owns its copy:
// writing ChildInfoName on it leaves the component's record unchanged, and the copy stays usable
// after the record is removed.
std::optional<GameObjectChildInfo> Copy(const GameObjectChildInfo* c) {
    if (!c) return std::nullopt;
    return *c;
}

}  // namespace

// Str lets a script pass nil for a text argument. Each lambda replaces nil through value_or, so
// the native methods are handed a real string and need no nil case of their own.
ASH_BIND_MODULE(SmallUIComponents) {
    using Str = std::optional<std::string>;
    // ChildInfoObjct is held as a handle, so it is bound as a property that converts to and from a
    // plain object pointer; the other members bind directly.
    reg.Class<GameObjectChildInfo>("GameObjectChildInfo")
        .Field("ChildInfoName", &GameObjectChildInfo::ChildInfoName)
        .Field("ChildInfoDescription", &GameObjectChildInfo::ChildInfoDescription)
        .Field("OffSortOrder", &GameObjectChildInfo::OffSortOrder)
        .Property("ChildInfoObjct", [](const GameObjectChildInfo& c) { return c.ChildInfoObjct.Get(); },
                  [](GameObjectChildInfo& c, ash::SceneObject* o) { c.ChildInfoObjct = o; });

    // The number arrives as a double and the cast drops its fraction toward zero, so -7.9 is shown
    // as -7. It must be finite and fit an int64_t; beyond 2^53 a double no longer holds every
    // whole number.
    reg.Class<ImageNumberHelper, ash::Behaviour>("ImageNumberHelper")
        .Method("ShowImageNumber", [](ImageNumberHelper& h, bool sign, double n) { h.ShowImageNumber(sign, int64_t(n)); });

    // ChildrenInfo reads as the number of records, not as a list, so scripts reach a record by its
    // name. Two method names are bound twice with different parameter lists; a further overload
    // must stay distinguishable by its arguments.
    reg.Class<GameObectOneInfo, ash::Behaviour>("GameObectOneInfo")
        .Field("Key", &GameObectOneInfo::Key)
        .Field("GameType", &GameObectOneInfo::GameType)
        .Field("GameObectName", &GameObectOneInfo::GameObectName)
        .Field("IsCloneGet", &GameObectOneInfo::IsCloneGet)
        .Property("ChildrenInfo", [](const GameObectOneInfo& g) { return g.ChildrenInfo.size(); })
        .Method("SetKey", &GameObectOneInfo::SetKey)
        .Method("GetKey", &GameObectOneInfo::GetKey)
        .Method("SetGameType", &GameObectOneInfo::SetGameType)
        .Method("GetGameType", &GameObectOneInfo::GetGameType)
        // Child records reach scripts as copies (nil when there is none).
        .Method("GetGameObjectChildInfo", [](GameObectOneInfo& g, Str name) { return Copy(g.GetGameObjectChildInfo(name.value_or(""))); })
        .Method("GetGameObjectChildInfo", [](GameObectOneInfo& g, Str name, bool isClone) {
            return Copy(g.GetGameObjectChildInfo(name.value_or(""), isClone));
        })
        .Method("GetGameObjectChildInfoObject",
                [](GameObectOneInfo& g, Str name) { return g.GetGameObjectChildInfoObject(name.value_or("")); })
        .Method("SetAllLayerSortOrder",
                [](GameObectOneInfo& g, Str layer, int32_t order) { g.SetAllLayerSortOrder(layer.value_or(""), order); })
        .Method("AddGameObjectChildInfo", [](GameObectOneInfo& g, Str name, ash::SceneObject* o) {
            g.AddGameObjectChildInfo(name.value_or(""), o);
        })
        .Method("AddGameObjectChildInfo", [](GameObectOneInfo& g, Str name, Str desc, ash::SceneObject* o) {
            g.AddGameObjectChildInfo(name.value_or(""), desc.value_or(""), o);
        })
        .Method("RmoveGameObjectChildInfo", [](GameObectOneInfo& g, Str name) { g.RmoveGameObjectChildInfo(name.value_or("")); });

    // referRect has no setter, so scripts can read it but not replace it. The explicit return type
    // hands it over as a general component.
    reg.Class<LayElementMaxPreferSet, ash::Behaviour>("LayElementMaxPreferSet")
        .Field("maxHeight", &LayElementMaxPreferSet::maxHeight)
        .Property("referRect", [](const LayElementMaxPreferSet& l) -> ash::Component* { return l.referRect.Get(); });

    // The record's keys in order, and the strings of one key (nil when there is no such key).
    reg.Class<StringKeyValueArrayComponent, ash::Behaviour>("StringKeyValueArray")
        .Property("keys", [](const StringKeyValueArrayComponent& a) {
            // The list is built anew on each read, so a script that loops over it should read it
            // once. Repeated keys are kept: items keyed a, b, a give three entries.
            std::vector<std::string> keys;
            for (const auto& it : a.items) keys.push_back(it.key);
            return keys;
        })
        .Method("GetValues", [](const StringKeyValueArrayComponent& a, Str key) -> std::optional<std::vector<std::string>> {
            const std::vector<std::string>* v = a.Find(key.value_or(""));
            // Only a missing key gives nil; a key with no strings gives an empty table.
            if (!v) return std::nullopt;
            return *v;
        });

    // Scripts can read isOk but not set it.
    reg.Class<LanguageHelper, ash::Behaviour>("LanguageHelper")
        .Field("isOk", &LanguageHelper::isOk, ash::bind::Access::ReadOnly)
        .Method("Apply", &LanguageHelper::Apply);
}
