// Script binding of the engine's 3D types: CaskEngine.Light, CaskEngine.Mesh,
// CaskEngine.MeshFilter, CaskEngine.MeshRenderer, CaskEngine.SkinnedMeshRenderer,
// CaskEngine.Collider (box, sphere, mesh), CaskEngine.ModelAnimator and CaskEngine.RenderTexture.
//
//   local light = studio.pointLight
//   light.range = 8 ; light.intensity = 1.5
//   local anim = model:GetComponent("ModelAnimator") ; anim:Play("Wave")

#include "engine/render/render_texture.h"
#include "engine/scene3d/collider.h"
#include "engine/scene3d/mesh_renderer.h"
#include "engine/scene3d/model_animation.h"
#include "script/bind/bind.h"

// Exposes 3D scene components mainly for inspection and light tuning. Meshes, render texture sizes
// and material lists can be read but not replaced, while light settings, collider dimensions and
// animator speed can be written. Assets are handed out as bare pointers and stay owned by the
// component that holds them.
ASH_BIND_MODULE(Scene3D) {
    using namespace ash;
    using ash::bind::Scope;
    // The size has getters only, while depth is a plain field that a script may assign.
    reg.Class<RenderTexture, Texture>("CaskEngine.RenderTexture", Scope::NamespaceOnly)
        .Property("width", [](const RenderTexture& t) { return t.width(); })
        .Property("height", [](const RenderTexture& t) { return t.height(); })
        .Field("depth", &RenderTexture::depth);
    // Counts are computed from the mesh on each read and narrowed to int for the script.
    reg.Class<Mesh, Asset>("CaskEngine.Mesh", Scope::NamespaceOnly)
        .Property("vertexCount", [](const Mesh& m) { return int(m.vertexCount()); })
        .Property("subMeshCount", [](const Mesh& m) { return int(m.submeshes.size()); })
        .Property("triangleCount", [](const Mesh& m) { return int(m.triangleCount()); });
    // The light type is clamped to 0 through 2 before the cast, so 7 is stored as 2 and -3 as 0.
    // The other members are written directly, with no range applied here.
    reg.Class<Light, Behaviour>("CaskEngine.Light", Scope::NamespaceOnly)
        .Property("type", [](const Light& l) { return int(l.type); }, [](Light& l, int t) { l.type = LightType(std::clamp(t, 0, 2)); })
        .Field("color", &Light::color)
        .Field("intensity", &Light::intensity)
        .Field("range", &Light::range)
        .Field("cullingMask", &Light::cullingMask);
    // There is no setter, so a script can look at the mesh but cannot swap it.
    reg.Class<MeshFilter, Component>("CaskEngine.MeshFilter", Scope::NamespaceOnly)
        .Property("sharedMesh", [](const MeshFilter& f) { return f.sharedMesh.get(); });
    reg.Class<MeshRenderer, RenderComponent>("CaskEngine.MeshRenderer", Scope::NamespaceOnly)
        .Property("materialCount", [](const MeshRenderer& r) { return int(r.sharedMaterials.size()); })
        .Method("GetSharedMaterial", [](const MeshRenderer& r, int i) -> Material* {
            // Indices start at 0, unlike Lua's own arrays: with a materialCount of 3, 0 to 2 are
            // valid, and 3 or -1 return null. The sign is tested before the cast because a
            // negative int would turn into a huge size_t. A slot holding no material returns null
            // as well, so compare the index with materialCount to tell the cases apart.
            return i >= 0 && size_t(i) < r.sharedMaterials.size() ? r.sharedMaterials[size_t(i)].get() : nullptr;
        });
    // A skinned renderer holds its mesh itself, whereas a plain MeshRenderer has no mesh property
    // here and the mesh is read from MeshFilter. Material access comes from the MeshRenderer base.
    reg.Class<SkinnedMeshRenderer, MeshRenderer>("CaskEngine.SkinnedMeshRenderer", Scope::NamespaceOnly)
        .Property("sharedMesh", [](const SkinnedMeshRenderer& r) { return r.sharedMesh.get(); });
    // Carries no members; it is the common base of the three collider shapes below.
    reg.Class<Collider, Behaviour>("CaskEngine.Collider", Scope::NamespaceOnly);
    reg.Class<BoxCollider, Collider>("CaskEngine.BoxCollider", Scope::NamespaceOnly)
        .Field("center", &BoxCollider::center)
        .Field("size", &BoxCollider::size);
    reg.Class<SphereCollider, Collider>("CaskEngine.SphereCollider", Scope::NamespaceOnly)
        .Field("center", &SphereCollider::center)
        .Field("radius", &SphereCollider::radius);
    // Unlike the box and sphere, this shape offers no dimensions of its own to scripts.
    reg.Class<MeshCollider, Collider>("CaskEngine.MeshCollider", Scope::NamespaceOnly);
    // loop and speed are written straight into the animator, while isPlaying and currentClip are
    // read-only and follow from Play and Stop.
    reg.Class<ModelAnimator, Behaviour>("CaskEngine.ModelAnimator", Scope::NamespaceOnly)
        .Field("loop", &ModelAnimator::loop)
        .Field("speed", &ModelAnimator::speed)
        .Property("isPlaying", &ModelAnimator::isPlaying)
        .Property("currentClip", [](const ModelAnimator& a) { return a.currentClip(); })
        .Method("Play", &ModelAnimator::Play)
        .Method("Stop", &ModelAnimator::Stop);
}
