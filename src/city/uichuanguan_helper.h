#pragma once
// The hero list of the challenge panel (UIChuanguanHelper): it scrolls only when it holds more
// than four heroes, and silences the speech bubble of the hero who talks once that hero has
// scrolled out of the band between `minPoint` and `maxPoint`.
//
//   {"type": "UIChuanguanHelper", "fields": {"maxPoint": {"path": "top"}, "minPoint": {"path": "bottom"},
//                                           "scrollRect": {"path": "list", "component": "ScrollRect"}}}
//
// Main thread only.

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace ash {
class LayoutElement;
class RectTransform;
class ScrollRect;
class SceneObject;
}  // namespace ash

class UIChuanguanHelper : public ash::Behaviour {
    ASH_COMPONENT(UIChuanguanHelper)
public:
    static constexpr int kScrollFrom = 5;          ///< heroes from which the list scrolls
    static constexpr float kScrollHeight = 800;    ///< the list's height while it scrolls
    static constexpr const char* kHeroItem = "@chaguanHeroItem";

    ash::Handle<ash::SceneObject> maxPoint, minPoint;
    ash::Handle<ash::ScrollRect> scrollRect;
    /// -1: nobody talks.
    int32_t currentTalkIndex = -1;

    void SetIsShow(bool show) { show_ = show; }
    void SetTalkingIndex(int32_t talkingIndex) { currentTalkIndex = talkingIndex; }
    bool isShow() const { return show_; }

    void Start() override;
    void Update() override;

private:
    ash::Handle<ash::LayoutElement> layout_;
    ash::Handle<ash::RectTransform> list_;
    bool show_ = false;
};

/// Registers UIChuanguanHelper with the component registry.
void RegisterCityComponents();
