// A software-rendered 720 x 1280 frame of 500 sprites (64 x 64 pixels, alpha-blended, spread
// over the screen, every tenth one rotated):
//   BM_SoftwareFrame  one whole frame: draw list built and drawn into the RGBA frame
//   BM_NullFrame      the same scene through the null renderer (the draw-list cost alone)

#include <benchmark/benchmark.h>

#include <random>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/software_renderer.h"
#include "engine/render/sprite_renderer.h"

namespace {

struct Scene {
    explicit Scene(std::unique_ptr<ash::Renderer> backend) {
        device.Get().NullInfo()->SetScreen(720, 1280, 320);
        render = std::make_unique<ash::RenderSystem>(world, std::move(backend));
        ash::SceneObject* camObj = ash::SceneObject::Create("Main Camera");
        camObj->transform()->SetPosition({0, 0, -10});
        auto* cam = camObj->AddComponent<ash::Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 6.4f;
        cam->clearFlags = ash::CameraClearFlags::SolidColor;
        auto tex = std::make_shared<ash::Texture>(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
                tex->SetPixel(x, y, ash::Color(1, 0.6f, 0.2f, d < 1 ? 1 - d * d : 0));
            }
        auto sprite = ash::Sprite::Create(tex);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> px(-3.4f, 3.4f), py(-6.2f, 6.2f);
        for (int i = 0; i < 500; ++i) {
            ash::SceneObject* o = ash::SceneObject::Create("s");
            o->transform()->SetPosition({px(rng), py(rng), 0});
            if (i % 10 == 0) o->transform()->SetEulerAngles({0, 0, 30});
            auto* r = o->AddComponent<ash::SpriteRenderer>();
            r->sprite = sprite;
            r->sortingOrder = i % 7;
            r->color = ash::Color(1, 1, 1, 0.9f);
        }
        world.Step();
    }
    ash::ScopedDevice device;
    ash::World world;
    std::unique_ptr<ash::RenderSystem> render;
};

void BM_SoftwareFrame(benchmark::State& state) {
    Scene s(std::make_unique<ash::SoftwareRenderer>());
    for (auto _ : state) s.world.Step();
    state.counters["sprites"] = 500;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftwareFrame)->Unit(benchmark::kMillisecond);

void BM_NullFrame(benchmark::State& state) {
    Scene s(nullptr);
    for (auto _ : state) s.world.Step();
}
BENCHMARK(BM_NullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
