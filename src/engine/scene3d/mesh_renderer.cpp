/*
 * Keeps flat lists of the enabled mesh renderers and lights, and supplies what is needed to draw
 * them: the mesh, the material slots and the skinning matrices. OnEnable appends a component to
 * its list and OnDisable takes it out, with the component storing its own position so that removal
 * needs no search. It also registers the components' fields by name with the component registry.
 */
#include "engine/scene3d/mesh_renderer.h"

#include <algorithm>

#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/scene3d/collider.h"
#include "engine/scene3d/model_animation.h"

namespace ash {
namespace {

// Records the position before appending, so `index` is the slot that `self` is about to take.
template <class T>
void Add(std::vector<T*>& list, T* self, int& index) {
    index = static_cast<int>(list.size());
    list.push_back(self);
}

// Moves the last entry into the freed slot and updates that entry's index, so removal takes
// constant time but does not keep the order. Removing A from [A, B, C] leaves [C, B] with C at 0.
// A component that is not listed is left alone.
template <class T, class IndexOf>
void Remove(std::vector<T*>& list, T* self, int& index, IndexOf indexOf) {
    if (index < 0 || index >= static_cast<int>(list.size()) || list[size_t(index)] != self) return;
    list[size_t(index)] = list.back();
    indexOf(list[size_t(index)]) = index;
    list.pop_back();
    // Must come last: when `self` is the final entry, the line that updates the moved entry writes
    // to this same index.
    index = -1;
}

std::vector<MeshRenderer*>& Meshes() {
    static std::vector<MeshRenderer*> r;
    return r;
}
std::vector<Light*>& Lights() {
    static std::vector<Light*> r;
    return r;
}

}  // namespace

Color Light::ambientLight{0.2f, 0.2f, 0.2f, 1};

// The copies replace the entries of sharedMaterials itself. Two slots that shared one material get
// separate copies, and empty slots stay empty.
std::vector<std::shared_ptr<Material>>& MeshRenderer::materials() {
    if (!instanced_) {
        for (auto& m : sharedMaterials)
            if (m) m = std::make_shared<Material>(*m);
        instanced_ = true;
        // sharedMaterial mirrors slot 0, so it has to follow to the new copy.
        sharedMaterial = sharedMaterials.empty() ? nullptr : sharedMaterials.front();
    }
    return sharedMaterials;
}

void MeshRenderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> m) {
    sharedMaterials = std::move(m);
    instanced_ = false;
    sharedMaterial = sharedMaterials.empty() ? nullptr : sharedMaterials.front();
}

// Looks the filter up on each call, so a mesh swapped in the filter is picked up at once. The
// pointer does not own the mesh.
const Mesh* MeshRenderer::drawnMesh() const {
    const MeshFilter* f = sceneObject()->GetComponent<MeshFilter>();
    return f ? f->sharedMesh.get() : nullptr;
}

const std::vector<MeshRenderer*>& MeshRenderer::ActiveMeshes() { return Meshes(); }

void MeshRenderer::OnEnable() {
    RenderComponent::OnEnable();
    // Slots filled directly, without SetSharedMaterials, leave sharedMaterial null; slot 0 is
    // taken over here.
    if (!sharedMaterial && !sharedMaterials.empty()) sharedMaterial = sharedMaterials.front();
    Add(Meshes(), this, meshIndex_);
}

void MeshRenderer::OnDisable() {
    RenderComponent::OnDisable();
    Remove(Meshes(), this, meshIndex_, [](MeshRenderer* r) -> int& { return r->meshIndex_; });
}

// The bind pose acts first (mesh to bone space), then the bone's world matrix, so the result
// already includes the bone's placement in the world. The output has one matrix per bind pose:
// with 3 bind poses and 2 bones, the third is the renderer's own matrix.
void SkinnedMeshRenderer::SkinMatrices(std::vector<Matrix4x4>& out) const {
    out.clear();
    if (!sharedMesh) return;
    const Matrix4x4 self = transform()->localToWorldMatrix();
    out.reserve(sharedMesh->bindposes.size());
    for (size_t i = 0; i < sharedMesh->bindposes.size(); ++i) {
        SceneObject* bone = i < bones.size() ? bones[i].Get() : nullptr;
        // A missing bone keeps its vertices where the renderer's own transform puts them.
        out.push_back(bone ? bone->transform()->localToWorldMatrix() * sharedMesh->bindposes[i] : self);
    }
}

const std::vector<Light*>& Light::Active() { return Lights(); }

void Light::OnEnable() { Add(Lights(), this, index_); }

void Light::OnDisable() {
    Remove(Lights(), this, index_, [](Light* l) -> int& { return l->index_; });
}

void RegisterScene3DComponents() {
    auto& reg = ComponentRegistry::Instance();
    reg.Register<MeshFilter>().Field("mesh", &MeshFilter::sharedMesh);
    reg.Register<MeshRenderer>()
        .Field("materials", &MeshRenderer::sharedMaterials)
        .Property<std::string>("sortingLayerName", &MeshRenderer::sortingLayerName, &MeshRenderer::SetSortingLayerName)
        .Field<int>("sortingOrder", &MeshRenderer::sortingOrder);
    reg.Register<SkinnedMeshRenderer>()
        .Inherit<MeshRenderer>()
        .Field("mesh", &SkinnedMeshRenderer::sharedMesh)
        .Field("bones", &SkinnedMeshRenderer::bones);
    reg.Register<Light>()
        .Enum("type", &Light::type, {{"Spot", LightType::Spot}, {"Directional", LightType::Directional}, {"Point", LightType::Point}})
        .Field("color", &Light::color)
        .Field("intensity", &Light::intensity)
        .Field("range", &Light::range)
        .Field("cullingMask", &Light::cullingMask);
    RegisterColliderComponents();
    RegisterModelAnimationComponents();
}

}  // namespace ash
