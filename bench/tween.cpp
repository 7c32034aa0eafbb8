// One frame with 5,000 running tweens: the whole World frame, and the tween phase alone.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/tween/tween.h"

namespace {

// Both benchmarks build 5,000 objects and give each index one endless tween through StartMix; one
// then times whole world steps, the other calls the tween manager's Update directly, so the gap
// between them is the rest of the frame.
constexpr int kTweens = 5000;

// A realistic mix: moves, scales, rotations, shakes and accessor floats, all looping forever
// so every frame has the full count running.
void StartMix(std::vector<ash::SceneObject*>& objs, std::vector<float>& values) {
    // Sized in full before the loop, because the accessor tweens below keep pointers into this
    // vector; resizing it while they run would leave those pointers dangling.
    values.assign(kTweens, 0.0f);
    for (int i = 0; i < kTweens; ++i) {
        ash::SceneObject* o = objs[i];
        ash::Tween t;
        switch (i % 5) {
            case 0: t = ash::tween::LocalMove(o->transform(), {5, 3, 0}, 1.0f); break;
            case 1: t = ash::tween::Scale(o->transform(), {2, 2, 2}, 0.7f); break;
            case 2: t = ash::tween::LocalRotate(o->transform(), {0, 0, 170}, 1.3f); break;
            case 3: t = ash::tween::ShakePosition(o->transform(), 0.5f, {0.3f, 0.3f, 0}, 30); break;
            default: {
                float* v = &values[i];
                t = ash::tween::To([v] { return *v; }, [v](float x) { *v = x; }, 1.0f, 0.9f);
            }
        }
        // 5 and 32 share no factor, so every kind of tween meets every ease number within 160
        // indices: i = 37 is a LocalRotate (37 % 5 = 2) with ease 5 (37 % 32).
        t.SetEase(i % 32).SetLoops(-1, ash::LoopType::Yoyo);
    }
}

void BM_FrameWith5000Tweens(benchmark::State& state) {
    ash::World world;
    std::vector<ash::SceneObject*> objs;
    for (int i = 0; i < kTweens; ++i) objs.push_back(world.CreateObject("t" + std::to_string(i)));
    std::vector<float> values;
    ash::TweenManager::Current();
    world.Step();
    StartMix(objs, values);
    // Takes the new tweens through their first frame before timing starts, so the loop measures
    // only later frames.
    world.Step();
    for (auto _ : state) world.Step();
    state.counters["tweens"] = static_cast<double>(ash::TweenManager::Find()->ActiveCount());
}
BENCHMARK(BM_FrameWith5000Tweens)->Unit(benchmark::kMicrosecond);

void BM_TweenUpdateOnly5000(benchmark::State& state) {
    ash::World world;
    std::vector<ash::SceneObject*> objs;
    for (int i = 0; i < kTweens; ++i) objs.push_back(world.CreateObject("t" + std::to_string(i)));
    std::vector<float> values;
    ash::TweenManager* m = ash::TweenManager::Current();
    StartMix(objs, values);
    // With no untimed update beforehand, the tweens' first update falls inside the timed loop.
    for (auto _ : state) m->Update(1.0f / 30, 1.0f / 30);
    state.counters["tweens"] = static_cast<double>(m->ActiveCount());
}
BENCHMARK(BM_TweenUpdateOnly5000)->Unit(benchmark::kMicrosecond);

}  // namespace
