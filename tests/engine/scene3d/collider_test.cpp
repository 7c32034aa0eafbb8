// Ray casts against box, sphere and mesh colliders: distances, sorting, layer masks, transformed
// colliders, and the mesh hierarchy against a brute-force test of every triangle.

#include <gtest/gtest.h>

#include <random>

#include "../ui/ui_fixture.h"
#include "engine/core/layers.h"
#include "engine/core/transform.h"
#include "engine/scene3d/collider.h"
#include "engine/scene3d/mesh_renderer.h"

namespace ash::test {
namespace {

// Triangle i owns vertices 3i to 3i+2 and shares none of them. Centres fall within 5 units of the
// origin on each axis and corners within 0.6 of their centre, so no coordinate passes 5.6. The
// fixed seed makes a failing ray repeatable.
std::shared_ptr<Mesh> RandomSoup(int tris, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> p(-5, 5), s(-0.6f, 0.6f);
    auto m = std::make_shared<Mesh>();
    m->submeshes.resize(1);
    for (int i = 0; i < tris; ++i) {
        // Braces evaluate their elements from left to right, so the order of the random draws is
        // fixed; constructor arguments in parentheses would not promise that.
        const Vector3 c{p(rng), p(rng), p(rng)};
        for (int k = 0; k < 3; ++k) {
            m->submeshes[0].push_back(uint32_t(m->vertices.size()));
            m->vertices.push_back(c + Vector3{s(rng), s(rng), s(rng)});
        }
    }
    m->RecalculateBounds();
    return m;
}

// The Möller-Trumbore test on each triangle in turn. The caller sets best to the greatest distance
// allowed; on a miss best and tri keep their values. Both sides of a triangle count, since the
// sign of det is not checked. Distances are in lengths of d.
bool BruteForce(const Mesh& m, Vector3 o, Vector3 d, float& best, int& tri) {
    bool hit = false;
    const auto& idx = m.submeshes[0];
    for (size_t i = 0; i < idx.size(); i += 3) {
        const Vector3 a = m.vertices[idx[i]], e1 = m.vertices[idx[i + 1]] - a, e2 = m.vertices[idx[i + 2]] - a;
        const Vector3 pv = Vector3::Cross(d, e2);
        const double det = Vector3::Dot(e1, pv);
        // A determinant near zero means the ray runs parallel to the triangle or the triangle has
        // no area, and the divisions below would blow up.
        if (std::fabs(det) < 1e-12) continue;
        const Vector3 tv = o - a;
        const double u = Vector3::Dot(tv, pv) / det;
        if (u < 0 || u > 1) continue;
        const Vector3 q = Vector3::Cross(tv, e1);
        const double v = Vector3::Dot(d, q) / det;
        if (v < 0 || u + v > 1) continue;
        const double t = Vector3::Dot(e2, q) / det;
        // The strict comparison keeps the first of two triangles at the same distance.
        if (t >= 0 && t < best) best = float(t), tri = int(i / 3), hit = true;
    }
    return hit;
}

TEST(Raycast3D, AllHitsSortedByDistanceAndFilteredByLayer) {
    UIScene scene;
    Layers::Define(9, "3dModel");
    auto at = [](const char* name, Vector3 pos, int layer) {
        SceneObject* o = SceneObject::Create(name);
        o->transform()->SetPosition(pos);
        o->SetLayer(layer);
        return o;
    };
    at("far box", {0, 0, 10}, 9)->AddComponent<BoxCollider>()->size = {2, 2, 2};
    at("sphere", {0, 0, 5}, 9)->AddComponent<SphereCollider>()->radius = 1;
    SceneObject* cube = at("mesh", {0, 0, 7.5f}, 9);
    auto mesh = std::make_shared<Mesh>();
    // The diagonal both triangles share passes through the middle of the quad, exactly where the
    // ray goes. The cast must still report this collider once.
    mesh->vertices = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    mesh->submeshes = {{0, 1, 2, 0, 2, 3}};
    cube->AddComponent<MeshFilter>()->sharedMesh = mesh;
    // The collider gets no mesh here, so the hit expected below relies on the one set on the
    // MeshFilter.
    cube->AddComponent<MeshCollider>();
    // This sphere sits on the ray in front of everything else, so only the layer mask keeps it
    // out. It is the fourth hit of the cast without a mask.
    at("other layer", {0, 0, 3}, 0)->AddComponent<SphereCollider>();
    at("aside", {5, 0, 5}, 9)->AddComponent<BoxCollider>();
    scene.world.Step();

    const Ray ray{{0, 0, 0}, {0, 0, 1}};
    auto hits = Physics::RaycastAll(ray, 10000, Layers::GetMask({"3dModel"}));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].collider->sceneObject()->GetName(), "sphere");
    EXPECT_NEAR(hits[0].distance, 4, 1e-4f);
    EXPECT_EQ(hits[1].collider->sceneObject()->GetName(), "mesh");
    EXPECT_NEAR(hits[1].distance, 7.5f, 1e-4f);
    EXPECT_EQ(hits[1].triangleIndex >= 0, true);
    EXPECT_EQ(hits[2].collider->sceneObject()->GetName(), "far box");
    // The box centre is at z 10 and half its depth is 1, so the near face is at 9.
    EXPECT_NEAR(hits[2].distance, 9, 1e-4f);
    EXPECT_NEAR(hits[2].normal.z, -1, 1e-4f);
    EXPECT_EQ(Physics::RaycastAll(ray, 10000).size(), 4u) << "every layer";
    EXPECT_EQ(Physics::RaycastAll(ray, 8, Layers::GetMask({"3dModel"})).size(), 2u) << "the box lies past 8 units";
    EXPECT_TRUE(Physics::RaycastAll({{0, 5, 0}, {0, 0, 1}}, 10000).empty()) << "a ray past everything";
}

TEST(Raycast3D, CollidersFollowTheirTransform) {
    UIScene scene;
    SceneObject* o = SceneObject::Create("box");
    o->AddComponent<BoxCollider>()->size = {1, 1, 1};
    o->transform()->SetPosition({3, 0, 0});
    o->transform()->SetLocalScale({4, 1, 1});                          // 4 wide
    o->transform()->SetLocalRotation(Quaternion::Euler(0, 90, 0));    // ... now 4 deep along z
    SceneObject* s = SceneObject::Create("sphere");
    s->AddComponent<SphereCollider>()->radius = 0.5f;
    s->transform()->SetPosition({0, 0, 0});
    s->transform()->SetLocalScale({2, 2, 2});
    scene.world.Step();
    RaycastHit h;
    ASSERT_TRUE(Physics::Raycast({{3, 0, -10}, {0, 0, 1}}, h, 100));
    // Turned, the box reaches 2 units either way along z, so its face is at z -2 and 8 units from
    // the start. Without the rotation the distance would be 9.5.
    EXPECT_NEAR(h.distance, 8, 1e-4f);
    ASSERT_TRUE(Physics::Raycast({{0, 0, -10}, {0, 0, 2}}, h, 100)) << "a direction of any length";
    // The distance is in world units, not multiples of the direction: radius 0.5 scaled by 2 puts
    // the surface at z -1, 9 units away, where a raw ray parameter would give 4.5.
    EXPECT_NEAR(h.distance, 9, 1e-4f);
    EXPECT_NEAR(h.point.z, -1, 1e-4f);
    ASSERT_TRUE(Physics::Raycast({{0, 0, 0}, {1, 0, 0}}, h, 100)) << "starting inside a sphere";
    EXPECT_NEAR(h.distance, 0, 1e-4f);
}

TEST(Raycast3D, MeshHierarchyAgreesWithEveryTriangle) {
    auto mesh = RandomSoup(3000, 11);
    TriangleBvh bvh(*mesh);
    EXPECT_EQ(bvh.triangleCount(), 3000u);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> p(-8, 8);
    int hits = 0;
    for (int i = 0; i < 500; ++i) {
        const Vector3 o{p(rng), p(rng), -12};
        // Unit length makes the ray parameter a distance for both methods, so tr and tb can be
        // compared directly.
        const Vector3 d = (Vector3{p(rng) * 0.3f, p(rng) * 0.3f, 10}).normalized();
        float tb = 1e9f, tr = 0;
        int ib = -1, ir = -1;
        Vector3 n;
        const bool want = BruteForce(*mesh, o, d, tb, ib);
        const bool got = bvh.Raycast(o, d, 1e9f, tr, n, ir);
        ASSERT_EQ(got, want) << "ray " << i;
        if (want) {
            ++hits;
            EXPECT_NEAR(tr, tb, 1e-3f) << "ray " << i;
        }
    }
    // Guards against a test that passes because nearly every ray misses both ways.
    EXPECT_GT(hits, 50);
}

}  // namespace
}  // namespace ash::test
