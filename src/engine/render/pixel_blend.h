#pragma once
// Pixel arithmetic shared by the software rasterisers (quads, triangles): 8-bit channels, alpha
// not premultiplied.

#include <algorithm>
#include <cstdint>

namespace ash {

inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }  // exact for x <= 255 * 255

// The grey look on a drawn colour (channels 0..255): all the way in the integer luma, part of the
// way (`amount` < 1) as the full-screen grey pass mixes.
inline void GreyLook(uint32_t& r, uint32_t& g, uint32_t& b, float amount) {
    if (amount >= 1) {
        r = g = b = (r * 77 + g * 150 + b * 29) >> 8;
        return;
    }
    const float l = 0.299f * float(r) + 0.587f * float(g) + 0.114f * float(b), keep = 1 - amount;
    auto mix = [&](uint32_t c) { return uint32_t(std::clamp(l + (float(c) - l) * keep, 0.0f, 255.0f) + 0.5f); };
    r = mix(r), g = mix(g), b = mix(b);
}

// Source-over blend of a non-premultiplied colour (channels 0..255, alpha 0..255).
inline void BlendOver(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (a == 0) return;
    if (a == 255) {
        d[0] = uint8_t(r), d[1] = uint8_t(g), d[2] = uint8_t(b), d[3] = 255;
        return;
    }
    const uint32_t ia = 255 - a;
    const uint32_t da = d[3];
    if (da == 255) {  // the usual case: an opaque target
        d[0] = uint8_t(Div255(r * a + d[0] * ia + 127));
        d[1] = uint8_t(Div255(g * a + d[1] * ia + 127));
        d[2] = uint8_t(Div255(b * a + d[2] * ia + 127));
        return;
    }
    const uint32_t wd = Div255(da * ia + 127);
    const uint32_t oa = a + wd;
    if (oa == 0) return;
    // Weighted by coverage so blending onto a transparent target keeps the source colour.
    d[0] = uint8_t((r * a + d[0] * wd + oa / 2) / oa);
    d[1] = uint8_t((g * a + d[1] * wd + oa / 2) / oa);
    d[2] = uint8_t((b * a + d[2] * wd + oa / 2) / oa);
    d[3] = uint8_t(oa);
}

// Additive blend of the quads: the colour times its alpha is added, saturating.
inline void BlendAdd(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    d[0] = uint8_t(std::min<uint32_t>(255, d[0] + Div255(r * a + 127)));
    d[1] = uint8_t(std::min<uint32_t>(255, d[1] + Div255(g * a + 127)));
    d[2] = uint8_t(std::min<uint32_t>(255, d[2] + Div255(b * a + 127)));
    d[3] = uint8_t(std::min<uint32_t>(255, d[3] + a));
}

}  // namespace ash
