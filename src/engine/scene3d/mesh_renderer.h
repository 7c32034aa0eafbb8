#pragma once
// 3D renderer components and lights.
//
//   MeshFilter           the mesh an object draws (and a mesh collider may test)
//   MeshRenderer         draws its object's MeshFilter mesh, submesh i with material slot i
//   SkinnedMeshRenderer  draws its own mesh deformed by bone objects
//   Light                a directional or point light for the 3D pass
//
// Materials (the "Standard" shader model, see docs/rendering.md): "_Color" base colour,
// "_MainTex" base texture, "_Mode" 0 opaque / 1 cut-out / 2 blended, "_Cutoff" alpha cut-off,
// "_Cull" 0 double-sided / 2 back faces culled, "_Wrap" 1 repeat / 2 clamp (0: the texture's own); shaders whose name holds "Unlit" ignore lights.
// Main thread only.

#include <memory>
#include <vector>

#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene3d/mesh.h"

namespace ash {

class Transform;

class MeshFilter : public Component {
    ASH_COMPONENT(MeshFilter)
public:
    MeshFilter() { SetPassive(true); }
    std::shared_ptr<Mesh> sharedMesh;
};

class MeshRenderer : public RenderComponent {
    ASH_COMPONENT(MeshRenderer)
public:
    /// Material slots; slot i draws submesh i (an empty slot draws nothing).
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    /// This renderer's own copies of its materials, made on first use (as material() does).
    std::vector<std::shared_ptr<Material>>& materials();
    /// Replaces the slots (the copies made by materials() are dropped).
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> m);

    /// The mesh drawn: the MeshFilter's (a SkinnedMeshRenderer has its own).
    virtual const Mesh* drawnMesh() const;
    /// Meshes never take the sprite path of the render system.
    bool GetWorldQuad(WorldQuad&) const override { return false; }

    /// Enabled mesh renderers on active objects.
    static const std::vector<MeshRenderer*>& ActiveMeshes();
    void OnEnable() override;
    void OnDisable() override;

private:
    bool instanced_ = false;
    int meshIndex_ = -1;
};

class SkinnedMeshRenderer : public MeshRenderer {
    ASH_COMPONENT(SkinnedMeshRenderer)
public:
    std::shared_ptr<Mesh> sharedMesh;
    /// One object per bind pose of the mesh; a missing bone leaves its vertices undeformed.
    std::vector<Handle<SceneObject>> bones;
    const Mesh* drawnMesh() const override { return sharedMesh.get(); }
    /// Bone world matrix times bind pose, per bone, into `out` (world space).
    void SkinMatrices(std::vector<Matrix4x4>& out) const;
};

enum class LightType { Spot = 0, Directional = 1, Point = 2 };

class Light : public Behaviour {
    ASH_COMPONENT(Light)
public:
    LightType type = LightType::Point;
    Color color = Color::white();
    float intensity = 1;
    /// Point lights: the distance where the light has faded to nothing.
    float range = 10;
    /// Layers lit (bit i = layer i).
    uint32_t cullingMask = 0xffffffffu;

    /// The ambient light added to every lit surface.
    static Color ambientLight;
    static const std::vector<Light*>& Active();
    void OnEnable() override;
    void OnDisable() override;

private:
    int index_ = -1;
};

/// Registers the 3D components (also the colliders and the model animation) with the
/// component registry (idempotent).
void RegisterScene3DComponents();

}  // namespace ash
