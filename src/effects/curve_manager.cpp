/*
 * Looks up a scene's named curves by key and reads them from JSON. Awake makes the newest
 * component the shared Instance; FindCurve matches a key exactly, and GetCurve falls back to the
 * first item. The pointers they return lead into curveItems, so changing that list can leave them
 * dangling.
 */
#include "effects/curve_manager.h"

#include <stdexcept>

#include "engine/core/component_registry.h"

namespace ash {
template <>
struct FieldTraits<CurveManager::CurveItem> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const CurveManager::CurveItem& v, const FieldRefs&) {
        return {{"key", v.key}, {"curve", CurveToJson(v.curve)}};
    }
    static void Read(CurveManager::CurveItem& v, const nlohmann::json& j, const FieldRefs&) {
        if (!j.is_object() || !j.contains("key") || !j["key"].is_string())
            throw std::invalid_argument("expected {\"key\": name, \"curve\": [[time, value], ...]}");
        v.key = j["key"].get<std::string>();
        // A missing "curve" gives an empty curve, while a missing or non-string key throws.
        v.curve = j.contains("curve") ? CurveFromJson(j["curve"]) : AnimationCurve{};
    }
};
}  // namespace ash

CurveManager* CurveManager::Instance = nullptr;

void CurveManager::Awake() { Instance = this; }

void CurveManager::OnDestroy() {
    // A newer component may already hold the slot, and destroying an older one must not clear it.
    if (Instance == this) Instance = nullptr;
}

const ash::AnimationCurve* CurveManager::FindCurve(const std::string& key) const {
    for (const auto& i : curveItems)
        if (i.key == key) return &i.curve;
    return nullptr;
}

const ash::AnimationCurve* CurveManager::GetCurve(const std::string& key) const {
    if (const ash::AnimationCurve* c = FindCurve(key)) return c;
    return curveItems.empty() ? nullptr : &curveItems.front().curve;
}

void RegisterCurveManager() {
    ash::ComponentRegistry::Instance().Register<CurveManager>().Field("curveItems", &CurveManager::curveItems);
}
