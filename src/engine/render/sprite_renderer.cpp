/*
 * Holds the shared behaviour of world renderers and turns a sprite into a textured quad. Renderers
 * enter a process-wide list when enabled and leave it when disabled, each remembering its own
 * position so that removal needs no search. Sorting ranks are cached per renderer and looked up
 * again once the layer table's version moves. Registration at the end exposes the components'
 * fields by name.
 */
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_mesh.h"

#include "engine/core/component_registry.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/sorting_layers.h"
#include "engine/scene3d/mesh_renderer.h"

namespace ash {
namespace {
// The list holds plain pointers and owns nothing, so a renderer has to pass through OnDisable
// before it is destroyed.
std::vector<RenderComponent*>& Registry() {
    static std::vector<RenderComponent*> r;
    return r;
}
uint64_t g_serial = 0;
}  // namespace

RenderComponent::RenderComponent() : serial_(++g_serial) {}
RenderComponent::~RenderComponent() = default;

void RenderComponent::SetSortingLayerName(std::string name) {
    sortingLayerName_ = std::move(name);
    // Layer versions start at 1, so 0 forces a new lookup on the next read.
    layerVersion_ = 0;
}

int RenderComponent::sortingLayerValue() const {
    // An unknown name ranks 0 for now; adding that layer later bumps the version, and the next
    // call finds its real rank.
    if (layerVersion_ != SortingLayers::version()) {
        layerValue_ = SortingLayers::ValueOf(sortingLayerName_);
        layerVersion_ = SortingLayers::version();
    }
    return layerValue_;
}

Material* RenderComponent::material() {
    if (!instance_) {
        instance_ = sharedMaterial ? std::make_shared<Material>(*sharedMaterial)
                                   : std::make_shared<Material>("Sprites/Default");
        // The shared pointer is redirected to the copy, so code that reads `sharedMaterial` draws
        // with the same object the caller is about to change.
        sharedMaterial = instance_;
    }
    return instance_.get();
}

void RenderComponent::OnEnable() {
    auto& r = Registry();
    index_ = static_cast<int>(r.size());
    r.push_back(this);
}

void RenderComponent::OnDisable() {
    auto& r = Registry();
    // Returns quietly when this renderer is not in the list, for example when it was never enabled
    // or is already removed.
    if (index_ < 0 || index_ >= static_cast<int>(r.size()) || r[static_cast<size_t>(index_)] != this) return;
    // Swap-remove: the draw order comes from sorting, not from this list.
    r[static_cast<size_t>(index_)] = r.back();
    // Removing B from A, B, C moves C into slot 1, and C must learn its new index or its own
    // removal would fail the check above.
    r[static_cast<size_t>(index_)]->index_ = index_;
    r.pop_back();
    // Has to come last: when this renderer is itself the final entry, the line that updates the
    // moved entry writes to this same field.
    index_ = -1;
}

// This is the live list, so enabling or disabling a renderer while walking it can reorder or
// reallocate it.
const std::vector<RenderComponent*>& RenderComponent::Active() { return Registry(); }

bool SpriteRenderer::GetWorldQuad(WorldQuad& out) const {
    if (!sprite || !sprite->texture()) return false;
    const Texture& tex = *sprite->texture();
    const Rect& r = sprite->rect();
    const Vector2 size = sprite->worldSize();
    const Vector2 pivot = sprite->pivot();
    // The pivot is a fraction of the size: a 2 by 1 sprite with pivot (0.5, 0.5) spans -1 to 1 and
    // -0.5 to 0.5.
    const float x0 = -pivot.x * size.x, y0 = -pivot.y * size.y;
    const Transform* t = transform();
    out.corners[0] = t->TransformPoint({x0, y0, 0});
    out.corners[1] = t->TransformPoint({x0, y0 + size.y, 0});
    out.corners[2] = t->TransformPoint({x0 + size.x, y0 + size.y, 0});
    out.corners[3] = t->TransformPoint({x0 + size.x, y0, 0});
    out.texture = &tex;
    // The floor of 1 keeps an empty texture from causing a division by zero.
    const float tw = static_cast<float>(std::max(1, tex.width())), th = static_cast<float>(std::max(1, tex.height()));
    out.uv = {r.x / tw, r.y / th, r.width / tw, r.height / th};
    // Starting at the far edge with a negative width mirrors the picture: x 0.25, width 0.25
    // becomes x 0.5, width -0.25. The corners stay put, so it flips within its rectangle and not
    // about the pivot.
    if (flipX) {
        out.uv.x += out.uv.width;
        out.uv.width = -out.uv.width;
    }
    if (flipY) {
        out.uv.y += out.uv.height;
        out.uv.height = -out.uv.height;
    }
    out.color = color;
    return true;
}

void RegisterRenderComponents() {
    auto& reg = ComponentRegistry::Instance();
    reg.Register<Camera>()
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("rect", &Camera::rect)
        .Field("depth", &Camera::depth)
        .Field("cullingMask", &Camera::cullingMask)
        .Enum("clearFlags", &Camera::clearFlags,
              {{"Skybox", CameraClearFlags::Skybox}, {"SolidColor", CameraClearFlags::SolidColor},
               {"Depth", CameraClearFlags::Depth}, {"Nothing", CameraClearFlags::Nothing}})
        .Field("backgroundColor", &Camera::backgroundColor);
    // The layer name goes through its setter, not a plain field, so that loading it also drops the
    // cached rank.
    reg.Register<SpriteRenderer>()
        .Property<std::string>("sortingLayerName", &SpriteRenderer::sortingLayerName,
                               &SpriteRenderer::SetSortingLayerName)
        .Field<int>("sortingOrder", &SpriteRenderer::sortingOrder)
        .Field("color", &SpriteRenderer::color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
    reg.Register<TextMesh>()
        .Property<std::string>("sortingLayerName", &TextMesh::sortingLayerName, &TextMesh::SetSortingLayerName)
        .Field<int>("sortingOrder", &TextMesh::sortingOrder)
        .Field("text", &TextMesh::text)
        .Field("fontSize", &TextMesh::fontSize)
        .Field("characterSize", &TextMesh::characterSize)
        .Field("tabSize", &TextMesh::tabSize)
        .Field("lineSpacing", &TextMesh::lineSpacing)
        .Enum("anchor", &TextMesh::anchor,
              {{"UpperLeft", TextAnchor::UpperLeft}, {"UpperCenter", TextAnchor::UpperCenter},
               {"UpperRight", TextAnchor::UpperRight}, {"MiddleLeft", TextAnchor::MiddleLeft},
               {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
               {"LowerLeft", TextAnchor::LowerLeft}, {"LowerCenter", TextAnchor::LowerCenter},
               {"LowerRight", TextAnchor::LowerRight}})
        .Enum("alignment", &TextMesh::alignment,
              {{"Left", TextAlignment::Left}, {"Center", TextAlignment::Center}, {"Right", TextAlignment::Right}})
        .Field("color", &TextMesh::color)
        .Field("richText", &TextMesh::richText);
    RegisterScene3DComponents();
}

}  // namespace ash
