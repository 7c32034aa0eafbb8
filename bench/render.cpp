// A software-rendered 720 x 1280 frame of 500 sprites (64 x 64 pixels, alpha-blended, spread
// over the screen, every tenth one rotated):
//   BM_SoftwareFrame  one whole frame: draw list built and drawn into the RGBA frame
//   BM_NullFrame      the same scene through the null renderer (the draw-list cost alone)
//   BM_SoftwareRender the software renderer alone on the scene's draw list
//   BM_SoftwareRenderSse2  the same with the SSE2 kernels (the default takes AVX2 where there is)
//   BM_PerPixelRender the same, with the plain pixel-by-pixel quad loop
//   BM_Sse2Reference  the peer: a loop written for exactly this scene (textured quads blended
//                     onto the opaque screen, SSE2 four pixels at a time), giving the same pixels
//                     (checked before timing: the benchmark fails when they differ); its
//                     texel coordinates step along the row as the renderer's do
//   BM_Sse2VectorUvReference  the same loop with the texel coordinates of four pixels computed at
//                     once (u0 + k du): faster, but a few bytes differ ("bytes_differing")

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/software_renderer.h"
#include "engine/render/span_blend.h"
#include "engine/render/sprite_renderer.h"

namespace {

// Draws with a software renderer and keeps a copy of the last draw list.
class Capture : public ash::Renderer {
public:
    void Render(const ash::RenderFrame& frame) override {
        last = frame;
        sw.Render(frame);
    }
    const ash::Texture* frameTexture() const override { return sw.frameTexture(); }
    ash::SoftwareRenderer sw;
    ash::RenderFrame last;
};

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

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

#if defined(__SSE2__)
__m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// Two pixels (16-bit channels) of texel times tint, blended source-over onto opaque pixels.
__m128i BlendTwo(__m128i t16, __m128i d16, __m128i tint) {
    const __m128i k127 = _mm_set1_epi16(127);
    const __m128i s = Div255(_mm_add_epi16(_mm_mullo_epi16(t16, tint), k127));
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return Div255(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d16, ia)), k127));
}

#endif

inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// The scene's frame: the camera's clear, then every quad row by row. Texels are found as the
// renderer finds them (the image's inverse matrix, u and v stepped along the row).
template <bool kStepped>
void ReferenceFrame(const ash::RenderFrame& f, std::vector<uint8_t>& out) {
    const int W = f.width, H = f.height;
    out.resize(size_t(W) * H * 4);
    const ash::Color bg = f.passes.at(0).background;
    const uint32_t bgPixel = ToByte(bg.r) | ToByte(bg.g) << 8 | ToByte(bg.b) << 16 | 0xFF000000u;
#if defined(__SSE2__)
    const __m128i clear = _mm_set1_epi32(int(bgPixel));
    for (size_t i = 0; i + 16 <= out.size(); i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[i]), clear);
    const __m128i z = _mm_setzero_si128(), opaque = _mm_set1_epi32(int(0xFF000000u));
#else
    for (size_t i = 0; i + 4 <= out.size(); i += 4) std::memcpy(&out[i], &bgPixel, 4);
#endif
    for (const ash::DrawCommand& c : f.commands) {
        const ash::Vector2 o = c.quad[0], ex = c.quad[3] - o, ey = c.quad[1] - o;
        const float det = ex.x * ey.y - ex.y * ey.x;
        const float ia = ey.y / det, ib = -ey.x / det, ic = -ex.y / det, id = ex.x / det;
        float minx = 1e30f, maxx = -1e30f, miny = 1e30f, maxy = -1e30f;
        for (const ash::Vector2& p : c.quad)
            minx = std::min(minx, p.x), maxx = std::max(maxx, p.x), miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
        const int y0 = std::max(0, int(std::floor(miny))), y1 = std::min(H, int(std::ceil(maxy)));
        const int xa = std::max(0, int(std::floor(minx))), xb = std::min(W, int(std::ceil(maxx)));
        const int tw = c.texture->width(), th = c.texture->height();
        const uint8_t* tp = c.texture->pixels().data();
        const uint32_t cr = ToByte(c.color.r), cg = ToByte(c.color.g), cb = ToByte(c.color.b), ca = ToByte(c.color.a);
#if defined(__SSE2__)
        const __m128i tint = _mm_setr_epi16(short(cr), short(cg), short(cb), short(ca), short(cr), short(cg), short(cb), short(ca));
#endif
        const float su = c.uv.width * float(tw), tv = c.uv.height * float(th);
        for (int y = y0; y < y1; ++y) {
            const float py = y + 0.5f - o.y, sBase = ib * py, tBase = id * py;
            float lo = float(xa), hi = float(xb);
            auto clampRange = [&](float k, float base) {
                if (std::fabs(k) < 1e-12f) {
                    if (base < -1e-6f || base > 1 + 1e-6f) hi = lo - 1;
                    return;
                }
                float a = (0 - base) / k + o.x - 0.5f, b = (1 - base) / k + o.x - 0.5f;
                if (a > b) std::swap(a, b);
                lo = std::max(lo, std::ceil(a - 1e-4f));
                hi = std::min(hi, std::floor(b + 1e-4f) + 1);
            };
            clampRange(ia, sBase);
            clampRange(ic, tBase);
            const int x0 = int(lo), x1 = int(hi);
            if (x0 >= x1) continue;
            const float px0 = x0 + 0.5f - o.x;
            const float s = ia * px0 + sBase, t = ic * px0 + tBase;
            float u = (c.uv.x + (s - 0) / 1 * c.uv.width) * float(tw), v = (c.uv.y + (t - 0) / 1 * c.uv.height) * float(th);
            const float du = ia * su, dv = ic * tv;
            uint8_t* row = out.data() + (size_t(y) * W) * 4;
            int x = x0;
#if defined(__SSE2__)
            const __m128 u0v = _mm_set1_ps(u), v0v = _mm_set1_ps(v), duv = _mm_set1_ps(du), dvv = _mm_set1_ps(dv);
            const __m128 twm = _mm_set1_ps(float(tw - 1)), thm = _mm_set1_ps(float(th - 1)), twf = _mm_set1_ps(float(tw));
            for (; x + 4 <= x1; x += 4) {
                int px[4];
                if (kStepped) {
                    for (int j = 0; j < 4; ++j, u += du, v += dv) {
                        const int tx = int(std::clamp(u, 0.0f, float(tw - 1))), ty = int(std::clamp(v, 0.0f, float(th - 1)));
                        std::memcpy(&px[j], tp + (size_t(ty) * tw + tx) * 4, 4);
                    }
                } else {
                    const __m128 k = _mm_add_ps(_mm_set1_ps(float(x - x0)), _mm_setr_ps(0, 1, 2, 3));
                    const __m128 uu = _mm_add_ps(u0v, _mm_mul_ps(k, duv)), vv = _mm_add_ps(v0v, _mm_mul_ps(k, dvv));
                    const __m128 tx = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(uu, _mm_setzero_ps()), twm)));
                    const __m128 ty = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(vv, _mm_setzero_ps()), thm)));
                    alignas(16) int32_t off[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(off), _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(ty, twf), tx)));
                    for (int j = 0; j < 4; ++j) std::memcpy(&px[j], tp + size_t(off[j]) * 4, 4);
                }
                const __m128i sp = _mm_setr_epi32(px[0], px[1], px[2], px[3]);  // in registers, not through memory
                __m128i* dp = reinterpret_cast<__m128i*>(row + size_t(x) * 4);
                const __m128i d = _mm_loadu_si128(dp);
                const __m128i lo16 = BlendTwo(_mm_unpacklo_epi8(sp, z), _mm_unpacklo_epi8(d, z), tint);
                const __m128i hi16 = BlendTwo(_mm_unpackhi_epi8(sp, z), _mm_unpackhi_epi8(d, z), tint);
                _mm_storeu_si128(dp, _mm_or_si128(_mm_packus_epi16(lo16, hi16), opaque));
            }
#endif
            if (!kStepped) {  // the tail's texels as the vector steps find them
                u = u + float(x - x0) * du, v = v + float(x - x0) * dv;
            }
            for (; x < x1; ++x, u += du, v += dv) {
                const int tx = int(std::clamp(u, 0.0f, float(tw - 1))), ty = int(std::clamp(v, 0.0f, float(th - 1)));
                const uint8_t* t = tp + (size_t(ty) * tw + tx) * 4;
                const uint32_t a = Div255(t[3] * ca + 127), na = 255 - a;
                const uint32_t r = Div255(t[0] * cr + 127), g = Div255(t[1] * cg + 127), b = Div255(t[2] * cb + 127);
                uint8_t* d = row + size_t(x) * 4;
                d[0] = uint8_t(Div255(r * a + d[0] * na + 127));
                d[1] = uint8_t(Div255(g * a + d[1] * na + 127));
                d[2] = uint8_t(Div255(b * a + d[2] * na + 127));
            }
        }
    }
}

// The software renderer alone on the scene's draw list, with the given quad path; the reference
// frame is checked against it first.
void RenderOnly(benchmark::State& state, bool perPixel, ash::span::Kernels kernels = ash::span::Best()) {
    auto cap = std::make_unique<Capture>();
    Capture* c = cap.get();
    Scene s(std::move(cap));
    ash::SoftwareRenderer sw;
    sw.perPixel = perPixel;
    sw.kernels = kernels;
    sw.Render(c->last);
    std::vector<uint8_t> ref;
    ReferenceFrame<true>(c->last, ref);
    if (ref != sw.frameTexture()->pixels()) {
        state.SkipWithError("the reference frame differs from the renderer's");
        return;
    }
    for (auto _ : state) sw.Render(c->last);
    static const char* const names[] = {"portable", "sse2", "avx2"};
    state.SetLabel(perPixel ? "per pixel" : names[int(kernels)]);
}

void BM_SoftwareRender(benchmark::State& state) { RenderOnly(state, false); }
BENCHMARK(BM_SoftwareRender)->Unit(benchmark::kMillisecond);

void BM_SoftwareRenderSse2(benchmark::State& state) { RenderOnly(state, false, ash::span::Kernels::Sse2); }
BENCHMARK(BM_SoftwareRenderSse2)->Unit(benchmark::kMillisecond);

void BM_PerPixelRender(benchmark::State& state) { RenderOnly(state, true); }
BENCHMARK(BM_PerPixelRender)->Unit(benchmark::kMillisecond);

template <bool kStepped>
void Reference(benchmark::State& state) {
    auto cap = std::make_unique<Capture>();
    Capture* c = cap.get();
    Scene s(std::move(cap));
    std::vector<uint8_t> ref;
    ReferenceFrame<kStepped>(c->last, ref);
    size_t differ = 0;
    for (size_t i = 0; i < ref.size(); ++i) differ += ref[i] != c->sw.frameTexture()->pixels()[i];
    if (kStepped && differ) {
        state.SkipWithError("the reference frame differs from the renderer's");
        return;
    }
    state.counters["bytes_differing"] = double(differ);
    for (auto _ : state) {
        ReferenceFrame<kStepped>(c->last, ref);
        benchmark::DoNotOptimize(ref.data());
    }
}

void BM_Sse2Reference(benchmark::State& state) { Reference<true>(state); }
BENCHMARK(BM_Sse2Reference)->Unit(benchmark::kMillisecond);

void BM_Sse2VectorUvReference(benchmark::State& state) { Reference<false>(state); }
BENCHMARK(BM_Sse2VectorUvReference)->Unit(benchmark::kMillisecond);

void BM_NullFrame(benchmark::State& state) {
    Scene s(nullptr);
    for (auto _ : state) s.world.Step();
}
BENCHMARK(BM_NullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
