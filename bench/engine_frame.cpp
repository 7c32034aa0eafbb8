// One frame of the engine loop: N active scene objects, each with one updating component, plus
// some running timed tasks. Reports the time per frame, the heap bytes per object (scene object,
// transform, component and their share of the World's lists) and heap allocations per frame,
// counted by replacing the global allocator in this program.
//
// BM_UpdateFloor is the anchor: the same components, built the same way, updated by one plain
// loop of virtual calls over a vector. BM_EngineFrame/N/0 against BM_UpdateFloor/N is the frame
// loop's overhead.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/task/task.h"

// The replaced operator new below is malloc-based, so freeing with free() is the matching call.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<size_t> g_bytes{0};
std::atomic<size_t> g_allocs{0};

}  // namespace

void* operator new(size_t n) {
    g_bytes.fetch_add(n, std::memory_order_relaxed);
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

class Spinner : public ash::Behaviour {
    ASH_COMPONENT(Spinner)
public:
    float angle = 0;
    void Update() override { angle += 90.0f * ash::Time::deltaTime(); }
};

ash::Task Ticker(int* ticks) {
    for (;;) {
        ++*ticks;
        co_await ash::NextFrame();
    }
}

void BM_EngineFrame(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    const int tasks = static_cast<int>(state.range(1));
    ash::World world;
    ash::SceneObject* root = ash::SceneObject::Create("Root");

    size_t before = g_bytes.load();
    for (int i = 0; i < objects; ++i) {
        ash::SceneObject* o = ash::SceneObject::Create("Obj", root);
        o->AddComponent<Spinner>();
    }
    size_t perObject = (g_bytes.load() - before) / static_cast<size_t>(objects);

    int ticks = 0;
    for (int i = 0; i < tasks; ++i) root->GetChild(i % objects)->GetComponent<Spinner>()->StartTask(Ticker(&ticks));
    world.Step();  // starts everything and settles the lists

    size_t allocsBefore = g_allocs.load();
    for (auto _ : state) {
        world.Step();
    }
    size_t allocsPerFrame = (g_allocs.load() - allocsBefore) / static_cast<size_t>(state.iterations());

    state.counters["bytes_per_object"] = static_cast<double>(perObject);
    state.counters["allocs_per_frame"] = static_cast<double>(allocsPerFrame);
    state.counters["ns_per_object"] = benchmark::Counter(
        static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(ticks);
}

void BM_UpdateFloor(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    ash::World world;
    ash::SceneObject* root = ash::SceneObject::Create("Root");
    std::vector<ash::Component*> comps;
    comps.reserve(static_cast<size_t>(objects));
    for (int i = 0; i < objects; ++i) {
        ash::SceneObject* o = ash::SceneObject::Create("Obj", root);
        comps.push_back(o->AddComponent<Spinner>());
    }
    world.Step();
    for (auto _ : state) {
        for (ash::Component* c : comps) c->Update();
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_object"] = benchmark::Counter(
        static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_EngineFrame)->Args({10000, 1000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFrame)->Args({10000, 0})->Args({100000, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
