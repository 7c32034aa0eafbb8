// Whole frames of a busy screen:
//   BM_TweensAndRaycastFrame  one World frame with 5,000 running tweens (2,000 of them pulsing the
//                             UI cells themselves) and a finger moving over a 40 x 50 grid of
//                             2,000 UI images on a 720 x 1280 canvas: input, the event system's
//                             raycast with enter/exit events to the rows' pointer listeners, the
//                             UI pass and the tweens
//   BM_SoftwareSpriteFrame    one World frame software-rendered to a 720 x 1280 RGBA frame with
//                             500 alpha-blended 64 x 64 sprites spread over the screen (every
//                             tenth one rotated)

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/software_renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"
#include "ui/widgets/ui_listener.h"

namespace {

// The grid claims the first 40 * 50 = 2,000 tweens and the other 3,000 run on objects outside the
// UI, so changing kCols or kRows also shifts that split.
constexpr int kTweens = 5000;
constexpr int kCols = 40, kRows = 50;  // 2,000 graphics

// The constructor does all the setup, so a benchmark that builds this before its loop times only
// the frames. Listener and tween callbacks keep pointers into the object, so it must stay where it
// was built.
struct BusyScreen {
    BusyScreen() {
        device.Get().NullInfo()->SetScreen(720, 1280, 320);
        ash::SceneObject::Create("EventSystem")->AddComponent<ash::EventSystem>();
        ash::SceneObject* root = ash::CreateUIObject("Canvas");
        root->AddComponent<ash::Canvas>();
        root->AddComponent<ash::GraphicRaycaster>();
        std::vector<ash::SceneObject*> cells;
        for (int row = 0; row < kRows; ++row) {
            ash::SceneObject* line = ash::CreateUIObject("row", root);
            // The listener sits on the row, so 50 listeners serve 2,000 images. It captures this
            // to reach presses.
            UIListener::Get(line)->onPress.AddListener([this](ash::SceneObject*, bool, bool) { ++presses; });
            for (int col = 0; col < kCols; ++col) {
                ash::SceneObject* o = ash::CreateUIObject("cell", line);
                auto* rt = dynamic_cast<ash::RectTransform*>(o->transform());
                rt->SetSizeDelta({16, 22});
                // Centres run from -351 to -351 + 18 * 39 = 351 across and from -600 to -600 + 24
                // * 49 = 576 up. A 16 x 22 cell in an 18 x 24 pitch leaves gaps of 2, so
                // neighbours do not overlap at rest.
                rt->SetAnchoredPosition({-351.0f + 18.0f * float(col), -600.0f + 24.0f * float(row)});
                o->AddComponent<ash::Image>();
                cells.push_back(o);
            }
        }
        world.Step();
        // Sized once before any tween takes an address into it; a later resize could move the
        // floats and leave those pointers dangling.
        values.assign(kTweens, 0.0f);
        std::vector<ash::SceneObject*> plain;
        for (int i = 0; i < kTweens - kCols * kRows; ++i) plain.push_back(ash::SceneObject::Create("t"));
        for (int i = 0; i < kTweens; ++i) {
            ash::Tween t;
            if (i < kCols * kRows) {
                t = ash::tween::Scale(cells[i]->transform(), {1.2f, 1.2f, 1}, 0.8f);
            } else {
                // Tween numbers past the grid map back to plain from zero: i = 2000 takes plain[0]
                // and, as 2000 % 4 is 0, a move. The four kinds get 750 tweens each.
                ash::SceneObject* o = plain[i - kCols * kRows];
                switch (i % 4) {
                    case 0: t = ash::tween::LocalMove(o->transform(), {5, 3, 0}, 1.0f); break;
                    case 1: t = ash::tween::LocalRotate(o->transform(), {0, 0, 170}, 1.3f); break;
                    case 2: t = ash::tween::ShakePosition(o->transform(), 0.5f, {0.3f, 0.3f, 0}, 30); break;
                    default: {
                        // The slot is picked by tween number, so no two tweens share a float. The
                        // lambdas copy the pointer, not the loop's locals.
                        float* v = &values[i];
                        t = ash::tween::To([v] { return *v; }, [v](float x) { *v = x; }, 1.0f, 0.9f);
                    }
                }
            }
            t.SetEase(i % 32).SetLoops(-1, ash::LoopType::Yoyo);
        }
        // The touch begins and gets its own frame here, so the Moved events of the timed loop
        // continue a finger that is already down.
        input.InjectTouch(0, ash::TouchPhase::Began, {10, 40});
        world.Step();
    }
    // Members are built in this order before the constructor body runs and destroyed in reverse,
    // so input, which is given world, goes before it.
    ash::ScopedDevice device;
    ash::World world;
    ash::InputSystem input{world};
    std::vector<float> values;
    int presses = 0;
};

void BM_TweensAndRaycastFrame(benchmark::State& state) {
    BusyScreen s;
    float x = 10;
    for (auto _ : state) {
        // x runs 10, 17, ... 703 and then returns to 10, a cycle of 100 frames.
        x = x > 700 ? 10 : x + 7;
        // y climbs 21 a frame and wraps below 1240: x = 395 gives 40 + 1185 = 1225, x = 402 gives
        // 40 + 6 = 46. The path thus crosses both rows and columns.
        s.input.InjectTouch(0, ash::TouchPhase::Moved, {x, 40 + std::fmod(x * 3, 1200.0f)});
        s.world.Step();
    }
    // Read after the loop, so it reports the tweens still active then, not the number created.
    state.counters["tweens"] = static_cast<double>(ash::TweenManager::Find()->ActiveCount());
    state.counters["graphics"] = kCols * kRows;
    // kIsRate divides the frame count by the measured seconds: 1,000 frames in 2 s show as 500.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TweensAndRaycastFrame)->Unit(benchmark::kMicrosecond);

struct SpriteScreen {
    SpriteScreen() {
        device.Get().NullInfo()->SetScreen(720, 1280, 320);
        ash::SceneObject* camObj = ash::SceneObject::Create("Main Camera");
        camObj->transform()->SetPosition({0, 0, -10});
        auto* cam = camObj->AddComponent<ash::Camera>();
        cam->orthographic = true;
        cam->orthographicSize = 6.4f;
        cam->clearFlags = ash::CameraClearFlags::SolidColor;
        auto tex = std::make_shared<ash::Texture>(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Distance from the texture's centre, which lies between pixels 31 and 32. Alpha
                // falls from nearly 1 there to 0.03 at (0, 31), and the corners, at d = 1.39, are
                // fully transparent.
                const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 32.0f;
                tex->SetPixel(x, y, ash::Color(0.3f, 0.7f, 1, d < 1 ? 1 - d * d : 0));
            }
        auto sprite = ash::Sprite::Create(tex);
        // The fixed seed repeats the same layout on every construction, so runs draw the same
        // overlaps.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> px(-3.4f, 3.4f), py(-6.2f, 6.2f);
        for (int i = 0; i < 500; ++i) {
            ash::SceneObject* o = ash::SceneObject::Create("s");
            o->transform()->SetPosition({px(rng), py(rng), 0});
            if (i % 10 == 0) o->transform()->SetEulerAngles({0, 0, 30});
            auto* r = o->AddComponent<ash::SpriteRenderer>();
            r->sprite = sprite;
            // Creation order and sorting order differ: neighbours in creation cycle through orders
            // 0 to 6.
            r->sortingOrder = i % 7;
            r->color = ash::Color(1, 1, 1, 0.9f);
        }
        world.Step();
    }
    ash::ScopedDevice device;
    ash::World world;
    ash::RenderSystem render{world, std::make_unique<ash::SoftwareRenderer>()};
};

void BM_SoftwareSpriteFrame(benchmark::State& state) {
    SpriteScreen s;
    for (auto _ : state) s.world.Step();
    state.counters["sprites"] = 500;
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoftwareSpriteFrame)->Unit(benchmark::kMillisecond);

}  // namespace
