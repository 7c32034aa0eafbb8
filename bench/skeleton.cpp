// 500 armatures of 20 bones and 10 weighted meshes each (16 vertices, each on two bones), all
// playing one looping clip that turns every bone, on a 720 x 1280 null screen. One frame is the
// armatures' update (time, events, pose, skinning) plus the draw list through the null renderer:
//   BM_SkeletonFrame/cache:0/draw:1   live sampling every frame, update + draw list
//   BM_SkeletonFrame/cache:30/draw:1  the frame cache at 30 frames per second (sampled once per
//                                     cache frame and shared by every armature of the data)
//   .../draw:0                        the update alone, where the cache makes its difference
// Counters: armatures, and the time per armature (us_per_armature).

#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/skeleton/armature_component.h"

namespace {

constexpr int kArmatures = 500, kBones = 20, kMeshes = 10;

std::string BenchSke() {
    std::ostringstream s;
    s << R"({"version":"5.5","name":"bench","frameRate":30,"armature":[{"name":"bench","bone":[)";
    for (int b = 0; b < kBones; ++b) {
        if (b) s << ',';
        s << R"({"name":"b)" << b << '"';
        if (b) s << R"(,"parent":"b)" << (b - 1) / 2 << '"';  // a binary tree
        s << R"(,"length":10,"transform":{"x":)" << (b ? 10 : 0) << R"(,"skX":10,"skY":10}})";
    }
    s << R"(],"slot":[)";
    for (int m = 0; m < kMeshes; ++m) s << (m ? "," : "") << R"({"name":"s)" << m << R"(","parent":"b0"})";
    s << R"(],"skin":[{"slot":[)";
    for (int m = 0; m < kMeshes; ++m) {
        const int b0 = (m * 2) % kBones, b1 = (m * 2 + 1) % kBones;
        std::ostringstream v, uv, tri, w;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int i = y * 4 + x;
                v << (i ? "," : "") << x * 8 << ',' << y * 8;
                uv << (i ? "," : "") << x / 3.0 << ',' << y / 3.0;
                w << (i ? "," : "") << "2," << b0 << ',' << (1 - x / 3.0) << ',' << b1 << ',' << x / 3.0;
                if (x < 3 && y < 3) tri << (tri.tellp() > 0 ? "," : "") << i << ',' << i + 1 << ',' << i + 5 << ',' << i << ',' << i + 5 << ',' << i + 4;
            }
        s << (m ? "," : "") << R"({"name":"s)" << m << R"(","display":[{"type":"mesh","name":"m","vertices":[)" << v.str()
          << R"(],"uvs":[)" << uv.str() << R"(],"triangles":[)" << tri.str() << R"(],"weights":[)" << w.str()
          << R"(],"slotPose":[1,0,0,1,0,0],"bonePose":[)" << b0 << ",1,0,0,1,0,0," << b1 << R"(,1,0,0,1,0,0]}]})";
    }
    s << R"(]}],"animation":[{"name":"wave","duration":30,"playTimes":0,"bone":[)";
    for (int b = 0; b < kBones; ++b)
        s << (b ? "," : "") << R"({"name":"b)" << b
          << R"(","rotateFrame":[{"duration":15,"tweenEasing":0,"rotate":0},{"duration":15,"tweenEasing":0,"rotate":20},{"duration":0,"rotate":0}],)"
          << R"("translateFrame":[{"duration":30,"tweenEasing":0,"x":0},{"duration":0,"x":2}]})";
    s << "]}]}]}";
    return s.str();
}

std::string BenchTex() { return R"({"imagePath":"bench_tex.png","width":32,"height":32,"SubTexture":[{"name":"m","x":0,"y":0,"width":32,"height":32}]})"; }

void BM_SkeletonFrame(benchmark::State& state) {
    ash::ScopedDevice device;
    device.Get().NullInfo()->SetScreen(720, 1280, 320);
    ash::World world;
    ash::RenderSystem render(world);
    ash::SceneObject* camObj = ash::SceneObject::Create("Main Camera");
    camObj->transform()->SetPosition({0, 0, -10});
    auto* cam = camObj->AddComponent<ash::Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 6.4f;
    auto data = ash::SkeletonData::Parse(BenchSke(), BenchTex(), std::make_shared<ash::Texture>(32, 32, ash::Color::white()));
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> px(-3, 3), py(-6, 6), t0(0, 1);
    std::vector<ash::ArmatureComponent*> arms;
    for (int i = 0; i < kArmatures; ++i) {
        auto* a = ash::ArmatureComponent::Build(data, "bench", 0.01f);
        a->transform()->SetPosition({px(rng), py(rng), 0});
        a->SetFrameCacheRate(float(state.range(0)));
        a->GotoAndPlayByTime("wave", t0(rng));
        arms.push_back(a);
    }
    world.Step();
    const bool draw = state.range(1) != 0;
    for (auto _ : state) {
        for (auto* a : arms) a->armature()->Advance(1 / 30.0f);
        if (draw) render.RenderNow();
        benchmark::DoNotOptimize(arms.back()->armature()->boneMatrix(kBones - 1));
    }
    state.counters["armatures"] = kArmatures;
    state.counters["draws"] = double(render.lastFrame().commands.size());
    state.counters["us_per_armature"] =
        benchmark::Counter(double(state.iterations()) * kArmatures, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(BM_SkeletonFrame)->ArgNames({"cache", "draw"})->Args({0, 1})->Args({30, 1})->Args({0, 0})->Args({30, 0})->Unit(benchmark::kMillisecond);

}  // namespace
