// The software renderer's quad paths give the same pixels: the per-pixel loop, the row runs with
// the portable kernels and with the vector kernels, on a table of draw lists covering tint,
// alpha, turned and mirrored images, scaling, clips, 9-slices, fills, grey, solid colours, the
// blend modes and a transparent render texture as the target.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "engine/render/render_texture.h"
#include "engine/render/software_renderer.h"

namespace ash::test {
namespace {

// The per-pixel loop, then every set of kernels this machine runs.
struct Path {
    bool perPixel;
    span::Kernels kernels;
    const char* name;
};
// The per-pixel entry has to stay first, because the test takes its pixels as the expected bytes
// and compares the entries after it with them. The portable kernels are listed unconditionally,
// the SSE2 and AVX2 ones when span::Available accepts them, so the list holds two to four entries.
std::vector<Path> Paths() {
    std::vector<Path> p = {{true, span::Kernels::Portable, "per pixel"}, {false, span::Kernels::Portable, "portable"}};
    if (span::Available(span::Kernels::Sse2)) p.push_back({false, span::Kernels::Sse2, "sse2"});
    if (span::Available(span::Kernels::Avx2)) p.push_back({false, span::Kernels::Avx2, "avx2"});
    return p;
}

// Noise texels with every kind of alpha: 0, 255 and in between.
std::shared_ptr<Texture> Noise(int w, int h, uint32_t seed) {
    auto t = std::make_shared<Texture>(w, h);
    std::mt19937 rng(seed);
    for (uint8_t& b : t->pixels()) b = uint8_t(rng());
    // Alpha is the last of the four bytes of a texel. A random byte would be 0 or 255 about once
    // in 128 texels, so about one texel in four is forced to each; k of 2 or 3 keeps the random
    // alpha.
    for (size_t i = 3; i < t->pixels().size(); i += 4) {
        const uint32_t k = rng() % 4;
        if (k == 0) t->pixels()[i] = 0;
        if (k == 1) t->pixels()[i] = 255;
    }
    return t;
}

struct Quad {
    Vector2 centre;
    // A negative width or height swaps the corners on that axis, which mirrors the image.
    Vector2 size;
    float degrees = 0;
    // Not owned: the texture must outlive the render. Null is used for the solid colours.
    const Texture* texture = nullptr;
    Color color = Color::white();
    BlendMode blend = BlendMode::Normal;
};

// Builds a sprite command by turning the four corner offsets about the origin and then moving them
// to the centre. Corners run lower left, upper left, upper right, lower right, so an unturned quad
// with centre {40, 30} and size {64, 48} gives (8, 6), (8, 54), (72, 54), (72, 6).
DrawCommand Make(const Quad& q) {
    DrawCommand c;
    c.kind = DrawKind::Sprite;
    c.texture = q.texture;
    c.color = q.color;
    c.blend = q.blend;
    const float r = q.degrees * 3.14159265f / 180, cs = std::cos(r), sn = std::sin(r);
    const Vector2 h = q.size * 0.5f;
    const Vector2 corners[4] = {{-h.x, -h.y}, {-h.x, h.y}, {h.x, h.y}, {h.x, -h.y}};
    for (int i = 0; i < 4; ++i)
        c.quad[i] = q.centre + Vector2(corners[i].x * cs - corners[i].y * sn, corners[i].x * sn + corners[i].y * cs);
    return c;
}

struct Case {
    const char* name;
    std::function<void(std::vector<DrawCommand>&)> draws;
    bool toRenderTexture = false;  // drawn into a render texture cleared to transparent
};

TEST(SoftwareQuadPaths, AllPathsGiveTheSamePixels) {
    auto noise = Noise(16, 12, 1), big = Noise(64, 48, 2), opaque = Noise(8, 8, 3);
    for (size_t i = 3; i < opaque->pixels().size(); i += 4) opaque->pixels()[i] = 255;
    const Texture* n = noise.get();
    const Texture* b = big.get();
    const Texture* o = opaque.get();
    // Four different channel values, so a kernel that swaps channels changes the result.
    const Color tint(0.8f, 0.45f, 0.3f, 0.7f);

    const std::vector<Case> cases = {
        {"untinted, one texel per pixel", [&](auto& d) { d.push_back(Make({{40, 30}, {64, 48}, 0, b})); }},
        {"tinted with alpha", [&](auto& d) { d.push_back(Make({{40.3f, 29.6f}, {64, 48}, 0, b, tint})); }},
        {"opaque texels, alpha tint", [&](auto& d) { d.push_back(Make({{30, 30}, {40, 40}, 0, o, {1, 1, 1, 0.5f}})); }},
        {"scaled up, scaled down, sub-pixel",
         [&](auto& d) {
             // The edges fall inside pixels: 20.25 - 18.5 = 1.75 on the left and 38.75 on the
             // right. The 16-texel image is stretched over 37 pixels, and the next quad squeezes
             // 64 texels into 23.3.
             d.push_back(Make({{20.25f, 20.75f}, {37, 29}, 0, n}));
             d.push_back(Make({{60.6f, 35.1f}, {23.3f, 17}, 0, b, tint}));
         }},
        {"turned and overlapping",
         [&](auto& d) {
             for (int i = 0; i < 7; ++i)
                 d.push_back(Make({{15.0f + i * 11.3f, 25.0f + (i % 3) * 9}, {30, 22}, 13.0f * i, i % 2 ? n : b,
                                   Color(1, 1 - i * 0.1f, 1, 0.4f + i * 0.08f)}));
         }},
        {"mirrored and sub-rectangle of the texture",
         [&](auto& d) {
             // Width -50 puts quad[0] at x = 73 and quad[2] at x = 23, so the image runs from
             // right to left.
             DrawCommand c = Make({{48, 30}, {-50, 40}, 0, b, tint});
             c.uv = Rect(0.25f, 0.1f, 0.5f, 0.7f);
             d.push_back(c);
         }},
        {"clipped",
         [&](auto& d) {
             DrawCommand c = Make({{48, 30}, {70, 50}, 10, b, tint});
             c.clipped = true;
             // The clip runs from 13.4 to 64.6 across and from 7.6 to 40.9 up, so its edges cut
             // through pixels and each path has to round them alike.
             c.clip = Rect(13.4f, 7.6f, 51.2f, 33.3f);
             d.push_back(c);
         }},
        {"sliced",
         [&](auto& d) {
             DrawCommand c = Make({{45, 30}, {80, 44}, 0, n, tint});
             c.sliced = true;
             c.border = Vector4(4, 3, 5, 2);
             c.borderScale = 1.5f;
             d.push_back(c);
         }},
        {"filled radially and horizontally",
         [&](auto& d) {
             DrawCommand c = Make({{30, 30}, {40, 40}, 0, b, tint});
             c.filled = true, c.fillMethod = FillMethod::Radial360, c.fillAmount = 0.6f;
             d.push_back(c);
             DrawCommand h = Make({{70, 30}, {30, 40}, 0, n});
             h.filled = true, h.fillMethod = FillMethod::Horizontal, h.fillAmount = 0.4f;
             d.push_back(h);
         }},
        {"grey", [&](auto& d) {
             DrawCommand c = Make({{45, 30}, {60, 40}, 5, b, tint});
             c.grey = true;
             d.push_back(c);
         }},
        {"solid colours: opaque, half, clear, turned",
         [&](auto& d) {
             d.push_back(Make({{20, 20}, {30, 25}, 0, nullptr, Color(0.2f, 0.7f, 0.1f, 1)}));
             d.push_back(Make({{40, 35}, {50, 30}, 0, nullptr, Color(0.9f, 0.3f, 0.6f, 0.5f)}));
             d.push_back(Make({{60, 20}, {20, 20}, 0, nullptr, Color(1, 1, 1, 0)}));
             d.push_back(Make({{70, 40}, {25, 25}, 33, nullptr, Color(0.1f, 0.2f, 0.9f, 0.8f)}));
         }},
        {"blend modes",
         [&](auto& d) {
             d.push_back(Make({{30, 30}, {50, 40}, 0, b, tint, BlendMode::Additive}));
             d.push_back(Make({{55, 30}, {50, 40}, 20, n, Color::white(), BlendMode::Additive}));
             d.push_back(Make({{45, 25}, {40, 30}, 0, nullptr, Color(0.5f, 0.2f, 0.9f, 0.6f), BlendMode::Additive}));
             // Multiply and Screen land on pixels that the additive quads have already changed, so
             // the order of these pushes is part of the picture.
             d.push_back(Make({{50, 35}, {40, 30}, 0, b, tint, BlendMode::Multiply}));
             d.push_back(Make({{60, 30}, {40, 30}, 0, n, tint, BlendMode::Screen}));
         }},
        {"transparent render texture target",
         [&](auto& d) {
             d.push_back(Make({{20, 18}, {30, 24}, 0, b, tint}));
             d.push_back(Make({{28, 22}, {30, 24}, 15, n}));
             d.push_back(Make({{25, 20}, {20, 20}, 0, nullptr, Color(0.3f, 0.8f, 0.5f, 0.5f)}));
             d.push_back(Make({{35, 12}, {20, 16}, 0, b, Color::white(), BlendMode::Additive}));
         },
         true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderTexture rt(45, 37);
        RenderFrame f;
        // 97 and 45 are not multiples of 4 or 8, so a full-width row leaves pixels over after
        // whole groups: 97 = 12 x 8 + 1 and 45 = 5 x 8 + 5.
        f.width = 97, f.height = 61;
        RenderPass pass;
        pass.pixelRect = c.toRenderTexture ? Rect(0, 0, 45, 37) : Rect(0, 0, 97, 61);
        // Each path of a case draws into the same rt, so the clear is what keeps one path's pixels
        // out of the next comparison.
        pass.clearColor = true;
        pass.background = c.toRenderTexture ? Color(0, 0, 0, 0) : Color(0.1f, 0.15f, 0.3f, 1);
        pass.target = c.toRenderTexture ? &rt : nullptr;
        c.draws(f.commands);
        // Set after the draws have been appended and before push_back copies the pass into the
        // frame.
        pass.commandCount = f.commands.size();
        f.passes.push_back(pass);

        std::vector<uint8_t> expected;
        for (const Path& p : Paths()) {
            SoftwareRenderer sw;
            sw.perPixel = p.perPixel;
            sw.kernels = p.kernels;
            sw.Render(f);
            const std::vector<uint8_t>& got = c.toRenderTexture ? rt.pixels() : sw.frameTexture()->pixels();
            if (p.perPixel) {
                // A copy, since got refers to pixels that belong to sw or that the next path draws
                // over.
                expected = got;
                // The scene draws something: not only the clear colour.
                RenderTexture blank(45, 37);
                SoftwareRenderer clearOnly;
                RenderFrame empty = f;
                empty.commands.clear();
                // The copied pass still carries the old count, which must drop to 0 along with the
                // cleared commands. The separate blank target leaves rt as drawn.
                empty.passes[0].commandCount = 0;
                empty.passes[0].target = c.toRenderTexture ? &blank : nullptr;
                clearOnly.Render(empty);
                EXPECT_NE(expected, c.toRenderTexture ? blank.pixels() : clearOnly.frameTexture()->pixels());
                continue;
            }
            ASSERT_EQ(got.size(), expected.size());
            // Counts the differing bytes so that a path is reported once. With a width of 97, byte
            // 402 is channel 2 of pixel 100, which is column 3 of stored row 1.
            size_t diff = 0, first = got.size();
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != expected[i]) ++diff, first = std::min(first, i);
            EXPECT_EQ(diff, 0u) << p.name << " kernels: first byte off at " << first;
        }
    }
}

// The screen is cleared once per frame; a frame whose camera clears only part of the screen
// still starts from the renderer's clear colour around it.
TEST(SoftwareQuadPaths, PartialCameraKeepsTheClearColourAround) {
    RenderFrame f;
    f.width = 20, f.height = 10;
    RenderPass pass;
    // Covers columns 5 to 14, so columns 2 and 17 below lie outside the camera.
    pass.pixelRect = Rect(5, 0, 10, 10);
    pass.clearColor = true;
    pass.background = Color(0, 0, 1, 1);
    f.passes.push_back(pass);
    SoftwareRenderer sw;
    sw.clearColor = Color(1, 0, 0, 1);
    sw.Render(f);
    // The second render starts with the first picture already in the renderer, so the surround
    // must hold on a reused renderer too.
    sw.Render(f);
    EXPECT_EQ(sw.frameTexture()->GetPixel(2, 5), Color(1, 0, 0, 1));
    EXPECT_EQ(sw.frameTexture()->GetPixel(7, 5), Color(0, 0, 1, 1));
    EXPECT_EQ(sw.frameTexture()->GetPixel(17, 5), Color(1, 0, 0, 1));
}

}  // namespace
}  // namespace ash::test
