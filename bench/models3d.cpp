// 3D in the software renderer: a 20,000-triangle textured, lit sphere (100 x 100 segments,
// 256 x 256 checker texture, a directional and a point light) seen by a perspective camera that
// renders into a 1024 x 1024 render texture.
//   BM_Model20kFrame    one whole frame (draw list built, meshes transformed, lit and drawn)
//   BM_Model20kRaycast  one ray cast against the model's mesh collider (rays through its box)

#include <benchmark/benchmark.h>

#include <random>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/render_texture.h"
#include "engine/render/software_renderer.h"
#include "engine/scene3d/collider.h"
#include "engine/scene3d/mesh_renderer.h"

namespace {

// Builds a unit sphere as a grid of (rings + 1) x (segments + 1) vertices. The last column repeats
// the first one's positions so that u can run from 0 to 1 without wrapping back inside a triangle.
// With 100 x 100 that is 10,201 vertices and 20,000 triangles, counting the zero-area ones where a
// whole ring collapses into a pole.
std::shared_ptr<ash::Mesh> Sphere(int rings, int segments) {
    auto m = std::make_shared<ash::Mesh>();
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            // th runs from the +y pole down to the -y pole, ph once around y. The radius is 1, so
            // the same vector serves as position and normal.
            const float th = ash::kPi * float(r) / float(rings), ph = 2 * ash::kPi * float(s) / float(segments);
            const ash::Vector3 n{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
            m->vertices.push_back(n);
            m->normals.push_back(n);
            m->uv.push_back({float(s) / float(segments), 1 - float(r) / float(rings)});
        }
    m->submeshes.resize(1);
    auto& idx = m->submeshes[0];
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // One row holds segments + 1 vertices, which is the step from a to c directly below
            // it. With 100 segments, r = 1 and s = 0 give a = 101, b = 102, c = 202, d = 203.
            const uint32_t a = uint32_t(r * (segments + 1) + s), b = a + 1, c = a + uint32_t(segments + 1), d = c + 1;
            idx.insert(idx.end(), {a, b, c, b, d, c});
        }
    m->RecalculateBounds();
    return m;
}

struct Scene {
    Scene() {
        device.Get().NullInfo()->SetScreen(720, 1280, 320);
        render = std::make_unique<ash::RenderSystem>(world, std::make_unique<ash::SoftwareRenderer>());
        ash::SceneObject* camObj = ash::SceneObject::Create("rendererCamera");
        // The sphere's outline lies asin(1 / 2.6), about 22.6 degrees, off the axis, inside the 30
        // degree half angle, so the whole model is in view.
        camObj->transform()->SetPosition({0, 0, -2.6f});
        auto* cam = camObj->AddComponent<ash::Camera>();
        cam->fieldOfView = 60;
        cam->clearFlags = ash::CameraClearFlags::SolidColor;
        cam->targetTexture = std::make_shared<ash::RenderTexture>(1024, 1024, 24);
        auto tex = std::make_shared<ash::Texture>(256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) tex->SetPixel(x, y, ((x / 16 + y / 16) % 2) ? ash::Color(1, 0.8f, 0.3f) : ash::Color(0.2f, 0.3f, 0.8f));
        tex->wrapMode = ash::WrapMode::Repeat;
        auto mat = std::make_shared<ash::Material>("Standard");
        mat->SetTexture("_MainTex", tex);
        model = ash::SceneObject::Create("model");
        mesh = Sphere(100, 100);
        model->AddComponent<ash::MeshFilter>()->sharedMesh = mesh;
        model->AddComponent<ash::MeshRenderer>()->sharedMaterials = {mat};
        model->AddComponent<ash::MeshCollider>();
        auto* sun = ash::SceneObject::Create("sun")->AddComponent<ash::Light>();
        sun->type = ash::LightType::Directional;
        sun->transform()->SetEulerAngles({40, 30, 0});
        auto* point = ash::SceneObject::Create("point")->AddComponent<ash::Light>();
        point->transform()->SetPosition({1, 1, -2});
        point->range = 5;
        // One frame before any timing, so that first-frame work stays out of the measured loops.
        world.Step();
    }
    // Declaration order matters: the device and world exist before the constructor body uses them,
    // and the render system, which is built on the world, is destroyed before it.
    ash::ScopedDevice device;
    ash::World world;
    std::unique_ptr<ash::RenderSystem> render;
    ash::SceneObject* model = nullptr;
    std::shared_ptr<ash::Mesh> mesh;
};

void BM_Model20kFrame(benchmark::State& state) {
    Scene s;
    float angle = 0;
    for (auto _ : state) {
        // Turning the model 2 degrees per frame gives every frame a new transform.
        s.model->transform()->SetLocalEulerAngles({0, angle += 2, 0});
        s.world.Step();
    }
    state.counters["triangles"] = double(s.mesh->triangleCount());
}
BENCHMARK(BM_Model20kFrame)->Unit(benchmark::kMillisecond);

void BM_Model20kRaycast(benchmark::State& state) {
    Scene s;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> p(-1.2f, 1.2f);
    std::vector<ash::Ray> rays;
    // Origins spread past the unit radius and directions tilt slightly, so some rays miss. The
    // fixed seed repeats the same rays on each run.
    for (int i = 0; i < 1024; ++i) rays.push_back({{p(rng), p(rng), -5}, ash::Vector3{p(rng) * 0.1f, p(rng) * 0.1f, 1}.normalized()});
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        // The mask works because there are 1024 rays, a power of two: after index 1023 comes 0.
        auto h = ash::Physics::RaycastAll(rays[i++ & 1023], 10000);
        hits += h.size();
        benchmark::DoNotOptimize(h);
    }
    state.counters["triangles"] = double(s.mesh->triangleCount());
    // Average number of hits returned per ray.
    state.counters["hitRate"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_Model20kRaycast)->Unit(benchmark::kMicrosecond);

}  // namespace
