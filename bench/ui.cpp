// Pointer raycasts over 2,000 UI graphics (a 40 x 50 grid of images on one 720 x 1280 canvas):
//   BM_PointerFrame  one whole frame with a finger moving over the grid: input, the UI pass
//                    (layout and collection of every graphic) and the event system's raycast
//                    and enter/exit events; also reports heap allocations per frame
//   BM_UIPass        the UI pass alone (layout and collection of the 2,000 graphics)
//   BM_RaycastOnly   one topmost-graphic raycast at a point that misses everything (the worst
//                    case: every graphic is tested) against an already collected frame

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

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

struct Grid {
    Grid() {
        device.Get().NullInfo()->SetScreen(720, 1280, 320);
        ash::SceneObject::Create("EventSystem")->AddComponent<ash::EventSystem>();
        ash::SceneObject* root = ash::CreateUIObject("Canvas");
        root->AddComponent<ash::Canvas>();
        root->AddComponent<ash::GraphicRaycaster>();
        for (int row = 0; row < 50; ++row) {
            ash::SceneObject* line = ash::CreateUIObject("row", root);
            for (int col = 0; col < 40; ++col) {
                ash::SceneObject* o = ash::CreateUIObject("cell", line);
                auto* rt = dynamic_cast<ash::RectTransform*>(o->transform());
                rt->SetSizeDelta({16, 22});
                rt->SetAnchoredPosition({-351.0f + 18.0f * float(col), -600.0f + 24.0f * float(row)});
                o->AddComponent<ash::Image>();
            }
        }
        world.Step();
    }
    ash::ScopedDevice device;
    ash::World world;
    ash::InputSystem input{world};
};

void BM_PointerFrame(benchmark::State& state) {
    Grid g;
    g.input.InjectTouch(0, ash::TouchPhase::Began, {10, 10});
    g.world.Step();
    float x = 10;
    size_t allocs = 0;
    for (auto _ : state) {
        x = x > 700 ? 10 : x + 7;
        g.input.InjectTouch(0, ash::TouchPhase::Moved, {x, 640});
        const size_t before = g_allocs.load();
        g.world.Step();
        allocs += g_allocs.load() - before;
    }
    state.counters["graphics"] = 2000;
    state.counters["allocs/frame"] = benchmark::Counter(double(allocs) / double(state.iterations()));
}
BENCHMARK(BM_PointerFrame)->Unit(benchmark::kMicrosecond);

void BM_RaycastOnly(benchmark::State& state) {
    Grid g;
    ash::UISystem::Update({});
    for (auto _ : state) {
        ash::RaycastResult r = ash::UISystem::RaycastTop({719.5f, 5});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RaycastOnly)->Unit(benchmark::kMicrosecond);

void BM_UIPass(benchmark::State& state) {
    Grid g;
    for (auto _ : state) ash::UISystem::Update({});
}
BENCHMARK(BM_UIPass)->Unit(benchmark::kMicrosecond);

}  // namespace
