#pragma once
// Renderer components: scene objects that draw in the world (sprites now; meshes and particles
// derive the same way). Each has a sorting layer and order and a material. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/render/draw_list.h"

namespace ash {

class Camera;
struct ScreenProjector;
struct DrawCommand;
struct RenderFrame;

/// Base of the components that draw in the world. Enabled renderers on active objects are kept
/// in one list the render system walks, so a frame never searches the scene for them.
class RenderComponent : public Behaviour {
public:
    static constexpr const char* kTypeName = "Renderer";
    const char* TypeName() const override { return kTypeName; }

    RenderComponent();
    ~RenderComponent() override;

    const std::string& sortingLayerName() const { return sortingLayerName_; }
    void SetSortingLayerName(std::string name);
    /// Rank of the sorting layer (see SortingLayers).
    int sortingLayerValue() const;
    int sortingOrder = 0;

    /// The material shared with other renderers (may be null: the default sprite material).
    std::shared_ptr<Material> sharedMaterial;
    /// This renderer's own material: on first use a copy of the shared one is made and used
    /// from then on, so changing it affects this renderer only.
    Material* material();

    /// Creation serial: the last tie-breaker of the draw order (earlier first).
    uint64_t serial() const { return serial_; }

    /// Appends this renderer's draw (world-space corners etc.); false when it draws nothing.
    struct WorldQuad {
        Vector3 corners[4];  ///< bottom-left, top-left, top-right, bottom-right, world units
        const Texture* texture = nullptr;
        Rect uv{0, 0, 1, 1};
        Color color = Color::white();
    };
    virtual bool GetWorldQuad(WorldQuad& out) const = 0;
    /// Renderers that draw several pieces (particle systems, armatures) append their own commands
    /// to `frame.commands`, each a copy of `base` (source, pass, sorting values filled in), and
    /// return true; the others return false and are drawn from GetWorldQuad.
    virtual bool AppendDraws(const Camera& /*camera*/, const ScreenProjector& /*proj*/, const DrawCommand& /*base*/,
                             RenderFrame& /*frame*/) const {
        return false;
    }

    /// Enabled renderers on active objects.
    static const std::vector<RenderComponent*>& Active();

    void OnEnable() override;
    void OnDisable() override;

private:
    std::string sortingLayerName_ = "Default";
    mutable int layerValue_ = 0;
    mutable unsigned layerVersion_ = 0;
    std::shared_ptr<Material> instance_;
    uint64_t serial_;
    int index_ = -1;
};

/// Draws a sprite at its object's transform: the sprite's pixels map to world units through its
/// pixels per unit, centred on its pivot.
class SpriteRenderer : public RenderComponent {
    ASH_COMPONENT(SpriteRenderer)

public:
    std::shared_ptr<Sprite> sprite;
    /// Tint multiplied with the sprite's pixels.
    Color color = Color::white();
    bool flipX = false;
    bool flipY = false;

    bool GetWorldQuad(WorldQuad& out) const override;
};

/// Registers the render components with the component registry (idempotent).
void RegisterRenderComponents();

}  // namespace ash
