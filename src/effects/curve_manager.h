#pragma once
// The scene's named easing curves (CurveManager): float curves over 0..1 under string keys,
// set in the scene's template and read by the motions that take a curve key (anchored UI moves,
// jumps and camera moves).
//
//   {"type": "CurveManager", "fields": {"curveItems": [
//       {"key": "overshoot", "curve": [[0, 0], [0.7, 1.2], [1, 1]]}]}}
//
// Main thread only.

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/particles/particle_curves.h"

class CurveManager : public ash::Behaviour {
    ASH_COMPONENT(CurveManager)
public:
    struct CurveItem {
        std::string key;
        ash::AnimationCurve curve;
    };
    /// The last one created; null once it is destroyed.
    static CurveManager* Instance;

    std::vector<CurveItem> curveItems;

    /// The curve of the first item with `key`, else the first item's curve; null without items.
    const ash::AnimationCurve* GetCurve(const std::string& key) const;
    /// The curve of the first item with exactly `key`, or null.
    const ash::AnimationCurve* FindCurve(const std::string& key) const;

    void Awake() override;
    void OnDestroy() override;
};

/// Registers CurveManager with the component registry (idempotent).
void RegisterCurveManager();
