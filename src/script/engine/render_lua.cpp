// Script binding of the engine's render folder (engine/render): CaskEngine.Camera,
// CaskEngine.Renderer, CaskEngine.SpriteRenderer and CaskEngine.TextMesh (world-space text;
// anchor and alignment as numbers: anchors 0 upper left ... 8 lower right, alignments 0 left,
// 1 centre, 2 right). New engine/render types are bound here.

#include <algorithm>
#include <memory>

#include "engine/assets/texture.h"
#include "engine/core/math.h"
#include "engine/render/camera.h"
#include "engine/render/image_effects.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"
#include "script/bind/bind.h"

namespace {

// Turns the raw asset pointer a script passes into the shared pointer a component stores. A null
// pointer gives an empty shared pointer without calling SharedAsset, which lets the sprite and
// font setters below clear their asset. T is deduced from the argument, so one helper serves both
// Sprite and Font.
template <class T>
std::shared_ptr<T> Shared(T* asset) {
    return asset ? ash::SharedAsset(asset) : nullptr;
}

}  // namespace

// Registers the render types with each base ahead of the types derived from it: RenderComponent
// before SpriteRenderer and TextMesh, ImageEffect before its effects. Plain data is bound as
// fields. Lambdas step in where a value needs converting, as with masks, enums and shared assets,
// or where a change must go through a setter.
ASH_BIND_MODULE(EngineRender) {
    using namespace ash;
    using bind::Scope;

    // cullingMask is a 32-bit mask carried as a double, so a mask with all bits set reads as
    // 4294967295 and not as a negative number. The write goes through int64_t, so a script may
    // also assign -1 to set every bit. main has no setter, and its lambda asks Camera::main() for
    // the camera.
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
    // The sorting layer is changed through SetSortingLayerName, not by writing a member, so the
    // component takes part in each change. The string arrives by value and is moved on, which
    // saves a copy.
    reg.Class<RenderComponent, Behaviour>("CaskEngine.Renderer", Scope::NamespaceOnly)
        .Field("sortingOrder", &RenderComponent::sortingOrder)
        .Property("sortingLayerName", [](const RenderComponent& r) { return r.sortingLayerName(); },
                  [](RenderComponent& r, std::string n) { r.SetSortingLayerName(std::move(n)); });
    // Reading sprite hands out a bare pointer while the renderer keeps its shared one, so the read
    // alone does not extend the sprite's life. Writing goes through Shared, which makes the
    // renderer a co-owner.
    reg.Class<SpriteRenderer, RenderComponent>("CaskEngine.SpriteRenderer", Scope::NamespaceOnly)
        .Property("sprite", [](const SpriteRenderer& r) { return r.sprite.get(); },
                  [](SpriteRenderer& r, Sprite* s) { r.sprite = Shared(s); })
        .Field("color", &SpriteRenderer::color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
    // anchor and alignment are clamped before the cast, so an out-of-range number lands on the
    // nearest end and never yields an invalid enum value: anchor 12 becomes 8, anchor -1 becomes
    // 0, and alignment 5 becomes 2. font follows the same ownership pattern as a sprite.
    reg.Class<TextMesh, RenderComponent>("CaskEngine.TextMesh", Scope::NamespaceOnly)
        .Field("text", &TextMesh::text)
        .Field("fontSize", &TextMesh::fontSize)
        .Field("characterSize", &TextMesh::characterSize)
        .Field("tabSize", &TextMesh::tabSize)
        .Field("lineSpacing", &TextMesh::lineSpacing)
        .Field("color", &TextMesh::color)
        .Field("richText", &TextMesh::richText)
        .Property("font", [](const TextMesh& t) { return t.font.get(); }, [](TextMesh& t, Font* f) { t.font = Shared(f); })
        .Property("anchor", [](const TextMesh& t) { return static_cast<int>(t.anchor); },
                  [](TextMesh& t, int a) { t.anchor = static_cast<TextAnchor>(std::clamp(a, 0, 8)); })
        .Property("alignment", [](const TextMesh& t) { return static_cast<int>(t.alignment); },
                  [](TextMesh& t, int a) { t.alignment = static_cast<TextAlignment>(std::clamp(a, 0, 2)); });

    // Image effects and the outline highlighter:
    //   cam:GetComponent("MotionBlur").blurAmount = 0.6
    //   house:GetComponent("HighlightableObject"):ConstantOnImmediate(CaskEngine.Color.New(1, 0, 0, 1))
    reg.Class<ImageEffect, Behaviour>("CaskEngine.ImageEffect", Scope::NamespaceOnly);
    reg.Class<MotionBlur, ImageEffect>("CaskEngine.MotionBlur", Scope::NamespaceOnly)
        .Field("blurAmount", &MotionBlur::blurAmount);
    reg.Class<SaturationEffect, ImageEffect>("CaskEngine.SaturationEffect", Scope::NamespaceOnly)
        .Field("saturation", &SaturationEffect::saturation);
    // Registered with no members of its own, so it adds only the type name and its place under
    // ImageEffect. The material behind the effect is not reachable from here.
    reg.Class<MaterialImageEffect, ImageEffect>("CaskEngine.MaterialImageEffect", Scope::NamespaceOnly);
    // Derives from Behaviour and not from ImageEffect, since it sits on the object to be outlined
    // and not on the camera. isOn is read-only; the two methods switch the outline.
    reg.Class<HighlightableObject, Behaviour>("CaskEngine.HighlightableObject", Scope::NamespaceOnly)
        .Method("ConstantOnImmediate", &HighlightableObject::ConstantOnImmediate)
        .Method("ConstantOffImmediate", &HighlightableObject::ConstantOffImmediate)
        .Property("isOn", &HighlightableObject::isOn);
}
