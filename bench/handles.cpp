// Resolving typed handles: Handle<T>::Get on 4,096 live components, through a handle of the
// object's exact type, through a handle of one of its bases, and through a handle of a type the
// object is not (which resolves to nullptr). BM_DynamicCastResolve is the plain
// dynamic_cast-after-Resolve lookup, for comparison. Time is per Get.

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace {

class Probe : public ash::Behaviour {
    ASH_COMPONENT(Probe)
public:
    int value = 1;
};

class Other : public ash::Behaviour {
    ASH_COMPONENT(Other)
};

constexpr int kCount = 4096;

struct Scene {
    ash::World world;
    std::vector<ash::ObjectId> ids;
    Scene() {
        for (int i = 0; i < kCount; ++i) ids.push_back(ash::SceneObject::Create("p")->AddComponent<Probe>()->Id());
    }
};

template <class T>
void Lookup(benchmark::State& state) {
    Scene s;
    std::vector<ash::Handle<T>> handles;
    for (ash::ObjectId id : s.ids) handles.emplace_back(id);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(handles[i].Get());
        i = (i + 1) & (kCount - 1);
    }
}

void BM_HandleGetExact(benchmark::State& state) { Lookup<Probe>(state); }
void BM_HandleGetBase(benchmark::State& state) { Lookup<ash::Component>(state); }
void BM_HandleGetWrongType(benchmark::State& state) { Lookup<Other>(state); }

void BM_DynamicCastResolve(benchmark::State& state) {
    Scene s;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dynamic_cast<Probe*>(ash::Object::Resolve(s.ids[i])));
        i = (i + 1) & (kCount - 1);
    }
}

}  // namespace

BENCHMARK(BM_HandleGetExact);
BENCHMARK(BM_HandleGetBase);
BENCHMARK(BM_HandleGetWrongType);
BENCHMARK(BM_DynamicCastResolve);
