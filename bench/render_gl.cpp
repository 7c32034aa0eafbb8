// One 1080 x 1920 frame of 10,000 sprites over 40 textures (64 x 64, alpha-blended, every tenth
// one rotated; sorting order follows the texture, as atlased game scenes are) plus 2,000 UI
// images over 4 sprites in runs of 100, drawn by:
//   BM_SoftwareFrame1080  the software renderer
//   BM_GlFrame1080        the OpenGL renderer (here: Mesa's llvmpipe), frame finished on the GPU
//   BM_NullFrame1080      the null renderer: building the sorted draw list alone
// Both counters: draw calls of the GL frame, and the texture changes in the sorted draw list
// (the floor for the draw calls). The GL path opens its window with SDL's offscreen driver
// (EGL, no display needed); it is skipped when that fails.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <random>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/gl/gl_renderer.h"
#include "engine/render/gl/gl_window.h"
#include "engine/render/render_system.h"
#include "engine/render/software_renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace {

constexpr int kW = 1080, kH = 1920;

std::shared_ptr<ash::Texture> Ball(float hue) {
    auto tex = std::make_shared<ash::Texture>(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
            tex->SetPixel(x, y, ash::Color(1, hue, 1 - hue, d < 1 ? 1 - d * d : 0));
        }
    return tex;
}

struct Scene {
    explicit Scene(std::unique_ptr<ash::Renderer> backend) {
        ash::RegisterRenderComponents();
        ash::RegisterUIComponents();
        device.Get().NullInfo()->SetScreen(kW, kH, 320);
        render = std::make_unique<ash::RenderSystem>(world, std::move(backend));
        ash::SceneObject* camObj = ash::SceneObject::Create("Main Camera");
        camObj->transform()->SetPosition({0, 0, -10});
        auto* cam = camObj->AddComponent<ash::Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 9.6f;
        cam->clearFlags = ash::CameraClearFlags::SolidColor;
        std::vector<std::shared_ptr<ash::Sprite>> sprites;
        for (int t = 0; t < 40; ++t) sprites.push_back(ash::Sprite::Create(Ball(float(t) / 39.0f)));
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> px(-5.1f, 5.1f), py(-9.3f, 9.3f);
        for (int i = 0; i < 10000; ++i) {
            ash::SceneObject* o = ash::SceneObject::Create("s");
            o->transform()->SetPosition({px(rng), py(rng), 0});
            if (i % 10 == 0) o->transform()->SetEulerAngles({0, 0, 30});
            auto* r = o->AddComponent<ash::SpriteRenderer>();
            r->sprite = sprites[size_t(i % 40)];
            r->sortingOrder = i % 40;
            r->color = ash::Color(1, 1, 1, 0.9f);
        }
        ash::SceneObject* canvasObj = ash::CreateUIObject("Hud");
        canvasObj->AddComponent<ash::Canvas>();
        std::uniform_real_distribution<float> ux(-500, 500), uy(-920, 920);
        for (int i = 0; i < 2000; ++i) {
            ash::SceneObject* o = ash::CreateUIObject("ui", canvasObj);
            auto* rt = dynamic_cast<ash::RectTransform*>(o->transform());
            rt->SetSizeDelta({48, 32});
            rt->SetAnchoredPosition({ux(rng), uy(rng)});
            auto* img = o->AddComponent<ash::Image>();
            img->sprite = sprites[size_t((i / 100) % 4)];
            img->color = ash::Color(1, 1, 1, 0.8f);
        }
        world.Step();
        const ash::RenderFrame& f = render->lastFrame();
        const ash::Texture* last = nullptr;
        for (size_t i = 0; i < f.commands.size(); ++i) {
            if (i == 0 || f.commands[i].texture != last) ++textureChanges;
            last = f.commands[i].texture;
        }
    }
    ash::ScopedDevice device;
    ash::World world;
    std::unique_ptr<ash::RenderSystem> render;
    int textureChanges = 0;
};

void BM_SoftwareFrame1080(benchmark::State& state) {
    Scene s(std::make_unique<ash::SoftwareRenderer>());
    for (auto _ : state) s.world.Step();
    state.counters["commands"] = double(s.render->lastFrame().commands.size());
    state.counters["texture_changes"] = s.textureChanges;
}
BENCHMARK(BM_SoftwareFrame1080)->Unit(benchmark::kMillisecond);

void BM_GlFrame1080(benchmark::State& state) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string error;
    auto window = ash::GlWindow::Open({"bench", kW, kH, false, true, false}, &error);
    if (!window) {
        state.SkipWithError(("no OpenGL window: " + error).c_str());
        return;
    }
    auto backend = std::make_unique<ash::GlRenderer>(window.get());
    ash::GlRenderer* gl = backend.get();
    {
        Scene s(std::move(backend));
        for (auto _ : state) {
            s.world.Step();
            glFinish();
        }
        state.counters["draw_calls"] = gl->lastStats().drawCalls;
        state.counters["texture_changes"] = s.textureChanges;
        state.counters["uploads_per_frame"] = gl->lastStats().textureUploads;
    }
}
BENCHMARK(BM_GlFrame1080)->Unit(benchmark::kMillisecond);

// The draw list alone (null renderer): the part of the frame both renderers share.
void BM_NullFrame1080(benchmark::State& state) {
    Scene s(nullptr);
    for (auto _ : state) s.world.Step();
}
BENCHMARK(BM_NullFrame1080)->Unit(benchmark::kMillisecond);

}  // namespace
