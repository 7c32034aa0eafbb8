/*
 * Fills a draw command's indexed triangles into a four-byte-per-pixel texture on the CPU.
 * RasterTriangles clips the pixel box to the target, checks the index range and hands index
 * triples to Triangle. That walks the triangle's bounding box, tests pixel centres with edge
 * functions, interpolates colour and texture coordinates and passes the result to Put for
 * blending. Triangles are blended in index order over what the target already holds.
 */
#include "engine/render/triangle_raster.h"

#include "engine/render/pixel_blend.h"

#include <algorithm>
#include <cmath>

namespace ash {
namespace {

// Blends one source pixel, channels 0 to 255, into the bytes at d. Additive, Multiply and Screen
// change the three colour bytes and leave d[3] as it was; Normal goes on to BlendOver.
inline void Put(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a, BlendMode mode) {
    if (a == 0) return;
    const uint32_t ia = 255 - a;
    switch (mode) {
        case BlendMode::Additive:
            // The sum can pass 255, and narrowing it to a byte would wrap to a dark value, hence
            // the min.
            d[0] = uint8_t(std::min<uint32_t>(255, d[0] + Div255(r * a)));
            d[1] = uint8_t(std::min<uint32_t>(255, d[1] + Div255(g * a)));
            d[2] = uint8_t(std::min<uint32_t>(255, d[2] + Div255(b * a)));
            return;
        case BlendMode::Multiply:
            // dst * (src * a + (1 - a))
            d[0] = uint8_t(Div255(d[0] * (Div255(r * a) + ia)));
            d[1] = uint8_t(Div255(d[1] * (Div255(g * a) + ia)));
            d[2] = uint8_t(Div255(d[2] * (Div255(b * a) + ia)));
            return;
        case BlendMode::Screen: {
            // 1 - (1 - dst)(1 - src * a)
            d[0] = uint8_t(255 - Div255((255 - d[0]) * (255 - Div255(r * a))));
            d[1] = uint8_t(255 - Div255((255 - d[1]) * (255 - Div255(g * a))));
            d[2] = uint8_t(255 - Div255((255 - d[2]) * (255 - Div255(b * a))));
            return;
        }
        case BlendMode::Normal: break;
    }
    BlendOver(d, r, g, b, a);
}

// Twice the signed area of (a, b, p).
inline float Edge(Vector2 a, Vector2 b, float px, float py) { return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x); }

// Top-left rule in a y-up raster: an edge owns the pixel centres on it when it is a left edge
// or a top edge (for counter-clockwise winding).
inline bool Owns(Vector2 a, Vector2 b) { return (b.y < a.y) || (b.y == a.y && b.x < a.x); }

// `grey`: the grey look's amount, or 0 for none.
void Triangle(Texture& target, const Texture* tex, Color tint, BlendMode mode, float grey, MeshVertex v0, MeshVertex v1, MeshVertex v2,
              int bx0, int by0, int bx1, int by1) {
    // The sign tells the winding. For (0,0), (4,0), (0,4) it is 4 * 4 - 0 = 16, twice the area and
    // counter-clockwise.
    float area = Edge(v0.position, v1.position, v2.position.x, v2.position.y);
    // A sliver would make 1 / area explode, and a NaN or infinity must not reach the conversions
    // to int below.
    if (std::fabs(area) < 1e-8f || !std::isfinite(area)) return;
    if (area < 0) {  // make it counter-clockwise
        std::swap(v1, v2);
        area = -area;
    }
    const Vector2 p0 = v0.position, p1 = v1.position, p2 = v2.position;
    // The box is half-open, hence the + 1 on the upper ends: corners from x 1.2 to 3.7 give x0 = 1
    // and x1 = 5, so columns 1 to 4 are tested.
    const int x0 = std::max(bx0, int(std::floor(std::min({p0.x, p1.x, p2.x}))));
    const int x1 = std::min(bx1, int(std::ceil(std::max({p0.x, p1.x, p2.x}))) + 1);
    const int y0 = std::max(by0, int(std::floor(std::min({p0.y, p1.y, p2.y}))));
    const int y1 = std::min(by1, int(std::ceil(std::max({p0.y, p1.y, p2.y}))) + 1);
    if (x0 >= x1 || y0 >= y1) return;
    // Edge i lies opposite vertex i, so w0, taken over p1 to p2, is the weight of p0.
    const bool o0 = Owns(p1, p2), o1 = Owns(p2, p0), o2 = Owns(p0, p1);
    const float inv = 1 / area;
    const int tw = tex ? tex->width() : 0, th = tex ? tex->height() : 0;
    // Without a texture, or with an empty one, tp stays null and the triangle shows only its
    // tinted vertex colours.
    const uint8_t* tp = tex && tw > 0 && th > 0 ? tex->pixels().data() : nullptr;
    const int W = target.width();
    uint8_t* dst = target.pixels().data();
    // Edge functions step linearly along x.
    const float d0 = -(p2.y - p1.y), d1 = -(p0.y - p2.y), d2 = -(p1.y - p0.y);
    for (int y = y0; y < y1; ++y) {
        // Samples lie at pixel centres. The weights are computed afresh for each row, so rounding
        // from the steps along x does not build up down the triangle.
        const float py = float(y) + 0.5f, px = float(x0) + 0.5f;
        float w0 = Edge(p1, p2, px, py), w1 = Edge(p2, p0, px, py), w2 = Edge(p0, p1, px, py);
        uint8_t* row = dst + size_t(y) * size_t(W) * 4;
        for (int x = x0; x < x1; ++x, w0 += d0, w1 += d1, w2 += d2) {
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            // A centre exactly on an edge counts only if this triangle owns the edge; otherwise
            // two neighbours would both blend there and leave a visible seam in translucent draws.
            if ((w0 == 0 && !o0) || (w1 == 0 && !o1) || (w2 == 0 && !o2)) continue;
            const float b0 = w0 * inv, b1 = w1 * inv, b2 = 1 - b0 - b1;
            const float cr = (v0.color.r * b0 + v1.color.r * b1 + v2.color.r * b2) * tint.r;
            const float cg = (v0.color.g * b0 + v1.color.g * b1 + v2.color.g * b2) * tint.g;
            const float cb = (v0.color.b * b0 + v1.color.b * b1 + v2.color.b * b2) * tint.b;
            const float ca = (v0.color.a * b0 + v1.color.a * b1 + v2.color.a * b2) * tint.a;
            uint32_t r = uint32_t(std::clamp(cr, 0.0f, 1.0f) * 255 + 0.5f), g = uint32_t(std::clamp(cg, 0.0f, 1.0f) * 255 + 0.5f);
            uint32_t b = uint32_t(std::clamp(cb, 0.0f, 1.0f) * 255 + 0.5f), a = uint32_t(std::clamp(ca, 0.0f, 1.0f) * 255 + 0.5f);
            if (tp) {
                const float u = v0.uv.x * b0 + v1.uv.x * b1 + v2.uv.x * b2;
                const float v = v0.uv.y * b0 + v1.uv.y * b1 + v2.uv.y * b2;
                // Coordinates outside 0 to 1 take the border texel. In a texture 4 wide, u = 0.6
                // gives texel 2, and u = 1 gives 4, clamped to 3.
                const int tx = int(std::clamp(u * float(tw), 0.0f, float(tw - 1)));
                const int ty = int(std::clamp(v * float(th), 0.0f, float(th - 1)));
                const uint8_t* t = tp + (size_t(ty) * size_t(tw) + size_t(tx)) * 4;
                a = Div255(t[3] * a + 127);
                if (a == 0) continue;
                r = Div255(t[0] * r + 127), g = Div255(t[1] * g + 127), b = Div255(t[2] * b + 127);
            }
            if (grey > 0) GreyLook(r, g, b, grey);
            Put(row + size_t(x) * 4, r, g, b, a, mode);
        }
    }
}

}  // namespace

void RasterTriangles(Texture& target, const RenderFrame& frame, const DrawCommand& cmd, int x0, int y0, int x1, int y1) {
    // Triangle writes pixels without a bounds check of its own and relies on this clipped box.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, target.width()), y1 = std::min(y1, target.height());
    if (x0 >= x1 || y0 >= y1) return;
    const size_t end = size_t(cmd.firstIndex) + cmd.indexCount;
    // An index range that runs past the array draws nothing, not even its valid part.
    if (end > frame.meshIndices.size()) return;
    const size_t nv = frame.meshVertices.size();
    // One or two indices left over at the end are ignored: 7 indices draw two triangles.
    for (size_t i = cmd.firstIndex; i + 2 < end + 0 && i + 2 < frame.meshIndices.size() + 0; i += 3) {
        const uint32_t a = frame.meshIndices[i], b = frame.meshIndices[i + 1], c = frame.meshIndices[i + 2];
        if (a >= nv || b >= nv || c >= nv) return;
        Triangle(target, cmd.texture, cmd.color, cmd.blend, cmd.grey ? cmd.greyAmount : 0.0f, frame.meshVertices[a], frame.meshVertices[b], frame.meshVertices[c], x0, y0, x1, y1);
    }
}

}  // namespace ash
