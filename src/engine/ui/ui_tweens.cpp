/*
 * Builds each tween from a getter and a setter lambda that share a Handle to the component,
 * captured by value so it outlives the call. The finished tween is tagged with the component's id
 * through SetTarget, which is the link the manager follows. A null component yields a
 * default-constructed Tween. Once the component is gone, the getter returns a default value and
 * the setter does nothing.
 */
#include "engine/ui/ui_tweens.h"

#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace ash::tween {
namespace {

// The component behind a tween is reached through its handle each frame, so a tween never touches
// a destroyed component even before the manager notices the link is gone.
template <class T>
T* Live(const Handle<T>& h) {
    return h.Get();
}

}  // namespace

// The value type is written ash::Color throughout, because inside this namespace the plain name
// Color finds these functions and hides the type.
Tween Color(Graphic* g, ash::Color end, float duration) {
    if (!g) return {};
    Handle<Graphic> h(g);
    return To([h] { auto* p = Live(h); return p ? p->color : ash::Color(); },
              [h](ash::Color c) { if (auto* p = Live(h)) p->color = c; }, end, duration)
        .SetTarget(g->Id());
}

// ToAlpha takes a getter and setter for the whole colour but only an end alpha, so no end value
// for red, green or blue is given.
Tween Fade(Graphic* g, float endAlpha, float duration) {
    if (!g) return {};
    Handle<Graphic> h(g);
    return ToAlpha([h] { auto* p = Live(h); return p ? p->color : ash::Color(); },
                   [h](ash::Color c) { if (auto* p = Live(h)) p->color = c; }, endAlpha, duration)
        .SetTarget(g->Id());
}

Tween Fade(CanvasGroup* group, float endAlpha, float duration) {
    if (!group) return {};
    Handle<CanvasGroup> h(group);
    return To([h] { auto* p = Live(h); return p ? p->alpha : 0.0f; },
              [h](float a) { if (auto* p = Live(h)) p->alpha = a; }, endAlpha, duration)
        .SetTarget(group->Id());
}

// Goes through the image's accessor and SetFillAmount, where the colour tweens write the field
// directly.
Tween FillAmount(Image* image, float end, float duration) {
    if (!image) return {};
    Handle<Image> h(image);
    return To([h] { auto* p = Live(h); return p ? p->fillAmount() : 0.0f; },
              [h](float v) { if (auto* p = Live(h)) p->SetFillAmount(v); }, end, duration)
        .SetTarget(image->Id());
}

Tween AnchorPos(RectTransform* rect, Vector2 end, float duration) {
    if (!rect) return {};
    Handle<RectTransform> h(rect);
    return To([h] { auto* p = Live(h); return p ? p->anchoredPosition() : Vector2(); },
              [h](Vector2 v) { if (auto* p = Live(h)) p->SetAnchoredPosition(v); }, end, duration)
        .SetTarget(rect->Id());
}

Tween Color(SpriteRenderer* r, ash::Color end, float duration) {
    if (!r) return {};
    Handle<SpriteRenderer> h(r);
    return To([h] { auto* p = Live(h); return p ? p->color : ash::Color(); },
              [h](ash::Color c) { if (auto* p = Live(h)) p->color = c; }, end, duration)
        .SetTarget(r->Id());
}

Tween Fade(SpriteRenderer* r, float endAlpha, float duration) {
    if (!r) return {};
    Handle<SpriteRenderer> h(r);
    return ToAlpha([h] { auto* p = Live(h); return p ? p->color : ash::Color(); },
                   [h](ash::Color c) { if (auto* p = Live(h)) p->color = c; }, endAlpha, duration)
        .SetTarget(r->Id());
}

}  // namespace ash::tween
