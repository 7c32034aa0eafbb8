#pragma once
// 3D colliders and ray casts.
//
//   auto hits = ash::Physics::RaycastAll(ray, 10000, ash::Layers::GetMask({"3dModel"}));
//   for (const ash::RaycastHit& h : hits) ...   // nearest first, one hit per collider
//
// Colliders test in their object's local space (scale and rotation included). A mesh collider
// tests the triangles of its mesh (both faces) through a bounding volume hierarchy built once per
// mesh version. Main thread only.

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/camera.h"
#include "engine/scene3d/mesh.h"

namespace ash {

class Collider;

struct RaycastHit {
    Collider* collider = nullptr;
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    int triangleIndex = -1;  ///< mesh colliders: the triangle hit (index / 3 into the flat list)
};

class Collider : public Behaviour {
public:
    static constexpr const char* kTypeName = "Collider";
    const char* TypeName() const override { return kTypeName; }

    /// Tests a world-space ray up to `maxDistance`; the nearest hit on this collider.
    bool Raycast(const Ray& ray, float maxDistance, RaycastHit& hit) const;

    static const std::vector<Collider*>& Active();
    void OnEnable() override;
    void OnDisable() override;

protected:
    /// The test in local space: `dir` is not normalised (a local unit is not a world unit);
    /// `t` is the parameter along it, below `tMax`.
    virtual bool LocalRaycast(Vector3 origin, Vector3 dir, float tMax, float& t, Vector3& normal, int& tri) const = 0;

private:
    int index_ = -1;
};

class BoxCollider : public Collider {
    ASH_COMPONENT(BoxCollider)
public:
    Vector3 center;
    Vector3 size{1, 1, 1};

protected:
    bool LocalRaycast(Vector3 o, Vector3 d, float tMax, float& t, Vector3& n, int& tri) const override;
};

class SphereCollider : public Collider {
    ASH_COMPONENT(SphereCollider)
public:
    Vector3 center;
    float radius = 0.5f;

protected:
    bool LocalRaycast(Vector3 o, Vector3 d, float tMax, float& t, Vector3& n, int& tri) const override;
};

/// A bounding volume hierarchy over a mesh's triangles (all submeshes, in order).
class TriangleBvh {
public:
    explicit TriangleBvh(const Mesh& mesh);
    /// Nearest hit of the ray o + t d with t in [0, tMax].
    bool Raycast(Vector3 o, Vector3 d, float tMax, float& t, Vector3& normal, int& tri) const;
    size_t triangleCount() const { return tris_.size(); }
    size_t nodeCount() const { return nodes_.size(); }

private:
    struct Tri {
        Vector3 a, e1, e2;
        int index;
    };
    struct Node {
        Vector3 min, max;
        uint32_t first, count;  // leaf: triangle range; inner: count == 0, first = right child
    };
    uint32_t Build(uint32_t first, uint32_t count, std::vector<Vector3>& centres);
    std::vector<Tri> tris_;
    std::vector<Node> nodes_;
};

class MeshCollider : public Collider {
    ASH_COMPONENT(MeshCollider)
public:
    /// The mesh tested; null takes the MeshFilter's (or the skinned renderer's) mesh.
    std::shared_ptr<Mesh> sharedMesh;
    const TriangleBvh* bvh() const;

protected:
    bool LocalRaycast(Vector3 o, Vector3 d, float tMax, float& t, Vector3& n, int& tri) const override;

private:
    const Mesh* TestedMesh() const;
    mutable std::shared_ptr<const TriangleBvh> bvh_;
    mutable const Mesh* bvhMesh_ = nullptr;
    mutable uint64_t bvhVersion_ = 0;
};

class Physics {
public:
    /// Every collider on a layer of `layerMask` that the ray meets within `maxDistance`, one
    /// hit per collider, nearest first. The ray's direction need not be normalised.
    static std::vector<RaycastHit> RaycastAll(Ray ray, float maxDistance, uint32_t layerMask = 0xffffffffu);
    /// The nearest of them; false when there is none.
    static bool Raycast(Ray ray, RaycastHit& hit, float maxDistance, uint32_t layerMask = 0xffffffffu);
};

void RegisterColliderComponents();

}  // namespace ash
