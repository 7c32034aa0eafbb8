// Script binding of the engine's render folder (engine/render): CaskEngine.Camera,
// CaskEngine.Renderer and CaskEngine.SpriteRenderer. New engine/render types are bound here.

#include <memory>

#include "engine/assets/texture.h"
#include "engine/core/math.h"
#include "engine/render/camera.h"
#include "engine/render/image_effects.h"
#include "engine/render/sprite_renderer.h"
#include "script/bind/bind.h"

namespace {

template <class T>
std::shared_ptr<T> Shared(T* asset) {
    return asset ? ash::SharedAsset(asset) : nullptr;
}

}  // namespace

ASH_BIND_MODULE(EngineRender) {
    using namespace ash;
    using bind::Scope;

    reg.Class<Camera, Behaviour>("CaskEngine.Camera", Scope::NamespaceOnly)
        .StaticProperty("main", [] { return Camera::main(); })
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("depth", &Camera::depth)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("rect", &Camera::rect)
        .Property("cullingMask", [](const Camera& c) { return static_cast<double>(c.cullingMask); },
                  [](Camera& c, double m) { c.cullingMask = static_cast<uint32_t>(static_cast<int64_t>(m)); })
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
        .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
        .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint);
    reg.Class<RenderComponent, Behaviour>("CaskEngine.Renderer", Scope::NamespaceOnly)
        .Field("sortingOrder", &RenderComponent::sortingOrder)
        .Property("sortingLayerName", [](const RenderComponent& r) { return r.sortingLayerName(); },
                  [](RenderComponent& r, std::string n) { r.SetSortingLayerName(std::move(n)); });
    reg.Class<SpriteRenderer, RenderComponent>("CaskEngine.SpriteRenderer", Scope::NamespaceOnly)
        .Property("sprite", [](const SpriteRenderer& r) { return r.sprite.get(); },
                  [](SpriteRenderer& r, Sprite* s) { r.sprite = Shared(s); })
        .Field("color", &SpriteRenderer::color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);

    // Image effects and the outline highlighter:
    //   cam:GetComponent("MotionBlur").blurAmount = 0.6
    //   house:GetComponent("HighlightableObject"):ConstantOnImmediate(CaskEngine.Color.New(1, 0, 0, 1))
    reg.Class<ImageEffect, Behaviour>("CaskEngine.ImageEffect", Scope::NamespaceOnly);
    reg.Class<MotionBlur, ImageEffect>("CaskEngine.MotionBlur", Scope::NamespaceOnly)
        .Field("blurAmount", &MotionBlur::blurAmount);
    reg.Class<SaturationEffect, ImageEffect>("CaskEngine.SaturationEffect", Scope::NamespaceOnly)
        .Field("saturation", &SaturationEffect::saturation);
    reg.Class<MaterialImageEffect, ImageEffect>("CaskEngine.MaterialImageEffect", Scope::NamespaceOnly);
    reg.Class<HighlightableObject, Behaviour>("CaskEngine.HighlightableObject", Scope::NamespaceOnly)
        .Method("ConstantOnImmediate", &HighlightableObject::ConstantOnImmediate)
        .Method("ConstantOffImmediate", &HighlightableObject::ConstantOffImmediate)
        .Property("isOn", &HighlightableObject::isOn);
}
