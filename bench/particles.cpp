// 100 particle systems of 500 live particles each (50,000 particles, rate 500/s, life 1 s, a
// circle shape, gravity, colour and size over life, prewarmed so they start full), on a 1080 x 1920
// screen:
//   BM_ParticleSimulation   one frame's simulation of all systems (Step), nothing else
//   BM_ParticleFrameNull    one whole frame: simulation, draw list, null renderer
//   BM_ParticleFrameSoftware the same drawn by the software renderer
//   BM_EmptyFrameNull       the same frame without the systems (the frame loop's own cost and
//                           allocations, for comparison)
// Heap allocations per frame are counted by replacing the global allocator in this program.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/particles/particle_system.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/software_renderer.h"

// The replaced operator new below is malloc-based, so freeing with free() is the matching call.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<size_t> g_allocs{0};
}  // namespace

void* operator new(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kSystems = 100;
constexpr int kPerSystem = 500;

struct Scene {
    explicit Scene(std::unique_ptr<ash::Renderer> backend, int systemCount = kSystems) {
        device.Get().NullInfo()->SetScreen(1080, 1920, 320);
        render = std::make_unique<ash::RenderSystem>(world, std::move(backend));
        ash::SceneObject* camObj = ash::SceneObject::Create("Main Camera");
        camObj->transform()->SetPosition({0, 0, -10});
        auto* cam = camObj->AddComponent<ash::Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 9.6f;
        cam->clearFlags = ash::CameraClearFlags::SolidColor;
        auto tex = std::make_shared<ash::Texture>(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const float d = std::hypot(x - 7.5f, y - 7.5f) / 8.0f;
                tex->SetPixel(x, y, ash::Color(1, 1, 1, d < 1 ? 1 - d : 0));
            }
        auto sprite = ash::Sprite::Create(tex);
        ash::Gradient fade;
        fade.alphaKeys = {{0, 1}, {1, 0}};
        for (int i = 0; i < systemCount; ++i) {
            ash::SceneObject* o = ash::SceneObject::Create("fx");
            o->SetActive(false);
            o->transform()->SetPosition({-4.5f + float(i % 10), -8.5f + float(i / 10) * 1.9f, 0});
            auto* ps = o->AddComponent<ash::ParticleSystem>();
            ps->main.duration = 1;
            ps->main.prewarm = true;
            ps->main.useAutoRandomSeed = false;
            ps->main.randomSeed = uint32_t(i + 1);
            ps->main.maxParticles = kPerSystem;
            ps->main.startLifetime = 1.0f;
            ps->main.startSpeed = ash::MinMaxCurve::Range(0.2f, 0.8f);
            ps->main.startSize = ash::MinMaxCurve::Range(0.05f, 0.15f);
            ps->main.gravityModifier = 0.05f;
            ps->emission.rateOverTime = float(kPerSystem) * 1.05f;  // the pool stays full
            ps->shape.shapeType = ash::ParticleShapeType::Circle;
            ps->shape.radius = 0.3f;
            ps->colorOverLifetime.enabled = true;
            ps->colorOverLifetime.color = ash::MinMaxGradient::FromGradient(fade);
            ps->sizeOverLifetime.enabled = true;
            ps->sizeOverLifetime.size = ash::MinMaxCurve::FromCurve(ash::AnimationCurve::Linear(1, 0.5f));
            auto* r = o->AddComponent<ash::ParticleSystemRenderer>();
            r->sprite = sprite;
            r->blend = i % 2 ? ash::ParticleBlend::Additive : ash::ParticleBlend::AlphaBlend;
            o->SetActive(true);
            systems.push_back(ps);
        }
        for (int i = 0; i < 3; ++i) world.Step();  // warm: buffers reach their steady size
    }
    int Live() const {
        int n = 0;
        for (auto* ps : systems) n += ps->particleCount();
        return n;
    }
    ash::ScopedDevice device;
    ash::World world;
    std::unique_ptr<ash::RenderSystem> render;
    std::vector<ash::ParticleSystem*> systems;
};

void Report(benchmark::State& state, const Scene& s, size_t allocs) {
    state.counters["particles"] = s.Live();
    state.counters["allocs/frame"] = double(allocs) / double(std::max<int64_t>(1, state.iterations()));
}

void BM_ParticleSimulation(benchmark::State& state) {
    Scene s(nullptr);
    const size_t before = g_allocs.load();
    for (auto _ : state)
        for (auto* ps : s.systems) ps->Step(1.0f / 30);
    Report(state, s, g_allocs.load() - before);
}
BENCHMARK(BM_ParticleSimulation)->Unit(benchmark::kMillisecond);

void BM_ParticleFrameNull(benchmark::State& state) {
    Scene s(nullptr);
    const size_t before = g_allocs.load();
    for (auto _ : state) s.world.Step();
    Report(state, s, g_allocs.load() - before);
}
BENCHMARK(BM_ParticleFrameNull)->Unit(benchmark::kMillisecond);

void BM_ParticleFrameSoftware(benchmark::State& state) {
    Scene s(std::make_unique<ash::SoftwareRenderer>());
    const size_t before = g_allocs.load();
    for (auto _ : state) s.world.Step();
    Report(state, s, g_allocs.load() - before);
}
BENCHMARK(BM_ParticleFrameSoftware)->Unit(benchmark::kMillisecond);

void BM_EmptyFrameNull(benchmark::State& state) {
    Scene s(nullptr, 0);
    const size_t before = g_allocs.load();
    for (auto _ : state) s.world.Step();
    Report(state, s, g_allocs.load() - before);
}
BENCHMARK(BM_EmptyFrameNull)->Unit(benchmark::kMillisecond);

}  // namespace
