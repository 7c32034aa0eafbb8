// The software renderer's passes after a camera has drawn: the outline highlighter and the image
// effects of engine/render/image_effects.h.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/assets/material.h"
#include "engine/render/image_effects.h"
#include "engine/render/software_renderer.h"
#include "engine/render/triangle_raster.h"

namespace ash {
namespace {

constexpr int kOutlineWidth = 2;  // pixels

// The clamp keeps the cast in range and the added half rounds to nearest, so 0.5 becomes 128.
inline uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Calls f(pixel pointer, x, y) for every pixel inside the scissor.
template <class F>
void ForEachPixel(Texture& t, int x0, int y0, int x1, int y1, F f) {
    // Nothing is clipped here: the caller's bounds must already lie inside the texture.
    uint8_t* px = t.pixels().data();
    const int w = t.width();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) f(px + (size_t(y) * w + x) * 4, x, y);
}

// The weights add up to 1, so byte channels give a grey level from 0 to 1.
float Luma(const uint8_t* p) { return (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f; }

// Samples a texture's coverage (its alpha, or its red channel when opaque) at normalised (u, v).
float SampleMask(const Texture& t, float u, float v) {
    // An empty texture counts as full coverage, which darkens nothing in the vignette.
    if (t.width() <= 0 || t.height() <= 0) return 1;
    const int x = std::clamp(int(u * float(t.width())), 0, t.width() - 1);
    const int y = std::clamp(int(v * float(t.height())), 0, t.height() - 1);
    const uint8_t* p = t.pixels().data() + (size_t(y) * t.width() + x) * 4;
    // Chosen for each texel: only one with alpha 255 falls back to its red channel.
    return (p[3] < 255 ? p[3] : p[0]) / 255.0f;
}

// Mixes each pixel towards sepia, multiplies it by the light colour and then darkens it by the
// vignette. _lerpValue drives both the light colour and the crossfade between the two vignette
// textures.
void OldFilm(Texture& target, int x0, int y0, int x1, int y1, const Material& m) {
    const Color sepia = m.GetColor("_SepiaColor", Color::white());
    const Color lb = m.GetColor("_LightColorBegin", Color::white());
    const Color le = m.GetColor("_LightColorEnd", Color::white());
    const float lerp = std::clamp(m.GetFloat("_lerpValue", 0), 0.0f, 1.0f);
    const float effect = std::clamp(m.GetFloat("_EffectAmount", 1), 0.0f, 1.5f);
    const float vignette = std::clamp(m.GetFloat("_VignetteAmount", 1), 0.0f, 1.0f);
    const auto tex0 = m.GetTexture("_VignetteTex");
    const auto tex1 = m.GetTexture("_VignetteTex1");
    const Color light = Color::Lerp(lb, le, lerp);
    const float w = float(std::max(1, x1 - x0)), h = float(std::max(1, y1 - y0));
    ForEachPixel(target, x0, y0, x1, y1, [&](uint8_t* p, int x, int y) {
        // Measured at pixel centres within the pass rectangle, not the whole target, so the
        // vignette is centred on the camera's own view.
        const float u = (float(x - x0) + 0.5f) / w, v = (float(y - y0) + 0.5f) / h;
        const float l = Luma(p);
        // Sepia: the grey level in warm tones, times the tint.
        const float sr = std::min(1.0f, l * 1.07f) * sepia.r, sg = l * 0.74f * sepia.g, sb = l * 0.43f * sepia.b;
        const float k = std::min(1.0f, effect);
        float r = p[0] / 255.0f + (sr - p[0] / 255.0f) * k;
        float g = p[1] / 255.0f + (sg - p[1] / 255.0f) * k;
        float b = p[2] / 255.0f + (sb - p[2] / 255.0f) * k;
        r *= light.r, g *= light.g, b *= light.b;
        float mask;
        if (tex0 || tex1) {
            // With only the first texture c equals a and the crossfade changes nothing. With only
            // the second, the mask fades in from 1.
            const float a = tex0 ? SampleMask(*tex0, u, v) : 1.0f, c = tex1 ? SampleMask(*tex1, u, v) : a;
            mask = a + (c - a) * lerp;
        } else {
            // Dividing by half the diagonal makes d equal 1 at the corners. The mask stays 1 up to
            // d = 0.45 and then falls to 0: the middle of an edge has d = 0.71 and a mask of about
            // 0.53.
            const float dx = u - 0.5f, dy = v - 0.5f, d = std::sqrt(dx * dx + dy * dy) / 0.7071f;
            mask = 1 - std::clamp((d - 0.45f) / 0.55f, 0.0f, 1.0f);
        }
        // At vignette 0 the factor is 1 whatever the mask; at 1 it is the mask itself.
        const float vig = 1 + (mask - 1) * vignette;
        p[0] = Byte(r * vig), p[1] = Byte(g * vig), p[2] = Byte(b * vig);
    });
}

void Desaturate(Texture& target, int x0, int y0, int x1, int y1, float keep) {
    ForEachPixel(target, x0, y0, x1, y1, [&](uint8_t* p, int, int) {
        // Read before the loop, which overwrites the channels it is computed from. A keep of 1
        // leaves the pixel as it is and 0 makes it grey.
        const float l = Luma(p) * 255.0f;
        for (int c = 0; c < 3; ++c) p[c] = Byte((l + (p[c] - l) * keep) / 255.0f);
    });
}

}  // namespace

// Expects the pass to be fully drawn. Outlines come first, so the image effects also change them,
// and each effect works on the result of the one before.
void SoftwareRenderer::RunPassEffects(Texture& target, const RenderFrame& frame, const RenderPass& pass,
                                      const Scissor& sc) {
    if (sc.x0 >= sc.x1 || sc.y0 >= sc.y1) return;
    // Outlines: the outlined draws' coverage goes into a mask, and every pixel outside it but
    // within kOutlineWidth of it takes the outline colour. One mask per colour.
    Color done[4];
    int doneCount = 0;
    for (size_t i = pass.firstCommand; i < pass.firstCommand + pass.commandCount && i < frame.commands.size(); ++i) {
        const DrawCommand& first = frame.commands[i];
        if (!first.outlined || first.kind == DrawKind::Text) continue;
        const Color oc = first.outlineColor;
        if (std::find(done, done + doneCount, oc) != done + doneCount) continue;
        if (doneCount < 4) done[doneCount++] = oc;
        if (mask_.width() != target.width() || mask_.height() != target.height())
            mask_.Reinitialize(target.width(), target.height());
        // Emptied for each colour, since coverage left from another colour would be outlined too.
        std::fill(mask_.pixels().begin(), mask_.pixels().end(), uint8_t(0));
        for (size_t j = i; j < pass.firstCommand + pass.commandCount && j < frame.commands.size(); ++j) {
            const DrawCommand& c = frame.commands[j];
            if (!c.outlined || c.kind == DrawKind::Text || !(c.outlineColor == oc)) continue;
            // The copy drops tint, greying and blend mode so that the mask holds the image's own
            // alpha: a sprite faded to alpha 0.3 still gets its full outline.
            DrawCommand m = c;
            m.color = Color(1, 1, 1, 1);
            m.blend = BlendMode::Alpha;
            m.grey = false;
            // Triangle draws (armatures) cover their triangles, not their bounding quad.
            if (m.indexCount) RasterTriangles(mask_, frame, m, sc.x0, sc.y0, sc.x1, sc.y1);
            else Draw(mask_, m, sc);
        }
        const uint8_t* mp = mask_.pixels().data();
        const int w = mask_.width();
        const uint32_t r = Byte(oc.r), g = Byte(oc.g), b = Byte(oc.b), a = Byte(oc.a);
        // Half coverage is the limit, so faint edge pixels count as outside and can take the
        // outline colour.
        auto inside = [&](int x, int y) { return mp[(size_t(y) * w + x) * 4 + 3] >= 128; };
        ForEachPixel(target, sc.x0, sc.y0, sc.x1, sc.y1, [&](uint8_t* p, int x, int y) {
            if (inside(x, y)) return;
            bool near = false;
            for (int dy = -kOutlineWidth; dy <= kOutlineWidth && !near; ++dy)
                for (int dx = -kOutlineWidth; dx <= kOutlineWidth && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // Also keeps the mask lookup within its pixels, as the scissor lies inside the
                    // target.
                    if (nx < sc.x0 || ny < sc.y0 || nx >= sc.x1 || ny >= sc.y1) continue;
                    // The limit is 4 + 1 = 5, so offset (2, 1) counts and the corner (2, 2), at 8,
                    // does not. This rounds the outline's corners.
                    if (dx * dx + dy * dy <= kOutlineWidth * kOutlineWidth + 1 && inside(nx, ny)) near = true;
                }
            if (!near) return;
            const uint32_t ia = 255 - a;
            // Adding 127 rounds the division: 255 at alpha 128 over 0 gives 32767 / 255 = 128.
            p[0] = uint8_t((r * a + p[0] * ia + 127) / 255);
            p[1] = uint8_t((g * a + p[1] * ia + 127) / 255);
            p[2] = uint8_t((b * a + p[2] * ia + 127) / 255);
        });
    }

    for (const ImageEffectStep& step : pass.effects) {
        switch (step.kind) {
            case ImageEffectStep::Kind::MotionBlur: {
                // Accumulation: shown = new × (1 - amount) + last shown × amount.
                std::vector<uint8_t>& last = history_[step.source.Packed()];
                const size_t n = target.pixels().size();
                // On the first frame or after a size change there is nothing to mix with, so this
                // frame is stored and shown unblurred.
                if (last.size() != n) {
                    last = target.pixels();
                    break;
                }
                // The amount must lie in 0 to 1 so that 256 - k does not wrap. At 0.5 k is 128,
                // and a new 200 over a last 100 gives 38400 >> 8 = 150.
                const uint32_t k = uint32_t(step.amount * 256.0f);
                ForEachPixel(target, sc.x0, sc.y0, sc.x1, sc.y1, [&](uint8_t* p, int, int) {
                    uint8_t* q = last.data() + (p - target.pixels().data());
                    // The mixed value goes back into the history, not the raw frame, so a trail
                    // fades over many frames.
                    for (int c = 0; c < 3; ++c) q[c] = uint8_t((p[c] * (256 - k) + q[c] * k) >> 8);
                    q[3] = p[3];
                    std::memcpy(p, q, 4);
                });
                break;
            }
            case ImageEffectStep::Kind::Saturation: Desaturate(target, sc.x0, sc.y0, sc.x1, sc.y1, step.amount); break;
            case ImageEffectStep::Kind::Material:
                if (!step.material) break;
                if (step.material->shaderName() == "Effect/OldFilm") OldFilm(target, sc.x0, sc.y0, sc.x1, sc.y1, *step.material);
                else if (step.material->shaderName() == "Effect/Grey")
                    Desaturate(target, sc.x0, sc.y0, sc.x1, sc.y1, 1 - std::clamp(step.material->GetFloat("_Amount", 1), 0.0f, 1.0f));
                break;
        }
    }
}

}  // namespace ash
