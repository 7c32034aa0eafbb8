/*
 * Turns the effect components on a camera's object into an ordered list of steps, and tells
 * renderers whether they are outlined. An effect fills in its step through GetStep and returns
 * false when it would change nothing. The highlighter keeps a global count of active marks,
 * changed only in SetCounted, so that OutlineOf can skip its walk up the hierarchy.
 */
#include "engine/render/image_effects.h"

#include <algorithm>

#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"

namespace ash {
namespace {
int g_highlightsOn = 0;  // highlightable objects that are on and enabled
}  // namespace

bool MotionBlur::GetStep(ImageEffectStep& out) const {
    out.kind = ImageEffectStep::Kind::MotionBlur;
    // The cap below 1 lets some of the new picture through; at 1 the old one would stay for good.
    out.amount = std::clamp(blurAmount, 0.0f, 0.95f);
    return out.amount > 0;
}

bool SaturationEffect::GetStep(ImageEffectStep& out) const {
    out.kind = ImageEffectStep::Kind::Saturation;
    out.amount = std::clamp(saturation, 0.0f, 1.0f);
    return out.amount < 1;
}

bool MaterialImageEffect::GetStep(ImageEffectStep& out) const {
    if (!material) return false;
    out.kind = ImageEffectStep::Kind::Material;
    // The step borrows the material through a plain pointer; the component's shared_ptr keeps it
    // alive.
    out.material = material.get();
    return true;
}

void CollectImageEffects(const Camera& camera, std::vector<ImageEffectStep>& out) {
    const SceneObject* obj = camera.sceneObject();
    for (size_t i = 0, n = obj->componentCount(); i < n; ++i) {
        const auto* fx = dynamic_cast<const ImageEffect*>(obj->GetComponentAt(i));
        if (!fx || !fx->isActiveAndEnabled() || fx->isDestroying()) continue;
        ImageEffectStep step;
        step.source = fx->Id();
        if (fx->GetStep(step)) out.push_back(step);
    }
}

// ---- outline highlighter ------------------------------------------------------------------

HighlightableObject::~HighlightableObject() { SetCounted(false); }

// Repeated calls with the same state change nothing, so switching a mark on twice still adds 1 and
// one switch-off takes it back.
void HighlightableObject::SetCounted(bool counted) {
    if (counted == counted_) return;
    counted_ = counted;
    g_highlightsOn += counted ? 1 : -1;
}

void HighlightableObject::ConstantOnImmediate(Color color) {
    color_ = color;
    on_ = true;
    // On a disabled object only the wish is stored in on_; OnEnable counts it later.
    SetCounted(isActiveAndEnabled());
}

void HighlightableObject::ConstantOffImmediate() {
    on_ = false;
    SetCounted(false);
}

void HighlightableObject::OnEnable() { SetCounted(on_); }
void HighlightableObject::OnDisable() { SetCounted(false); }

bool HighlightableObject::OutlineOf(const RenderComponent& renderer, Color& color) {
    if (g_highlightsOn <= 0) return false;
    // The search starts at the renderer's own object and goes up, so the nearest counted mark
    // decides the colour.
    for (const SceneObject* o = renderer.sceneObject(); o; o = o->parent()) {
        for (size_t i = 0, n = o->componentCount(); i < n; ++i) {
            const auto* h = dynamic_cast<const HighlightableObject*>(o->GetComponentAt(i));
            if (h && h->counted_) {
                color = h->color_;
                return true;
            }
        }
    }
    return false;
}

void RegisterImageEffectComponents() {
    auto& reg = ComponentRegistry::Instance();
    reg.Register<MotionBlur>().Field("blurAmount", &MotionBlur::blurAmount);
    reg.Register<SaturationEffect>().Field("saturation", &SaturationEffect::saturation);
    reg.Register<MaterialImageEffect>().Field("material", &MaterialImageEffect::material);
    reg.Register<HighlightableObject>();
}

}  // namespace ash
