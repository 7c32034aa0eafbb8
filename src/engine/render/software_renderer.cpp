/*
 * Draws a frame's command list into pixels on the CPU. Render takes the passes in order: each
 * clears its rectangle if asked, draws its meshes, then its commands, and finally runs its effects
 * on the result. DrawOne sends a command to the triangle, text or quad code, and quads are drawn
 * by mapping target pixels back into the image. Mask shapes go through the same DrawOne into a
 * scratch texture, from which BuildCover works out where masked commands may show. The scratch
 * buffers are members reused from call to call, so one renderer cannot run two frames at once.
 */
#include "engine/render/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/nine_slice.h"
#include "engine/render/pixel_blend.h"
#include "engine/render/render_texture.h"
#include "engine/render/span_blend.h"
#include "engine/scene3d/raster3d.h"
#include "engine/render/triangle_raster.h"

namespace ash {
namespace {

inline uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Whether the point (s, t) of the image's unit square is kept by the fill.
bool FillKeeps(const DrawCommand& c, float s, float t) {
    const float a = c.fillAmount;
    switch (c.fillMethod) {
        // Origin 1 fills from the far end: an amount of 0.25 then keeps s from 0.75 up.
        case FillMethod::Horizontal: return c.fillOrigin == 1 ? s >= 1 - a : s <= a;
        case FillMethod::Vertical: return c.fillOrigin == 1 ? t >= 1 - a : t <= a;
        default: break;
    }
    // Radial fills sweep an angle around a centre: the corner (90), the middle of an edge (180)
    // or the middle of the image (360), starting at the origin edge.
    float cx = 0.5f, cy = 0.5f, start = 0, range = 360;
    // The mask keeps any origin within the four-row tables below.
    const int o = c.fillOrigin & 3;
    if (c.fillMethod == FillMethod::Radial90) {
        range = 90;
        // Each row is centre s, centre t and start angle. The image lies between the start angle
        // and 90 degrees counter-clockwise from it: seen from corner (0, 1) it spans 270 to 360.
        static const float corners[4][3] = {{0, 0, 0}, {0, 1, 270}, {1, 1, 180}, {1, 0, 90}};
        cx = corners[o][0], cy = corners[o][1], start = corners[o][2];
    } else if (c.fillMethod == FillMethod::Radial180) {
        range = 180;
        // Same layout, with the image spanning 180 degrees from the start angle.
        static const float edges[4][3] = {{0.5f, 0, 0}, {0, 0.5f, 270}, {0.5f, 1, 180}, {1, 0.5f, 90}};
        cx = edges[o][0], cy = edges[o][1], start = edges[o][2];
    } else {
        static const float starts[4] = {270, 0, 90, 180};  // bottom, right, top, left
        start = starts[o];
    }
    float ang = std::atan2(t - cy, s - cx) * kRad2Deg;  // counter-clockwise from +x
    if (c.fillMethod == FillMethod::Radial90 || c.fillMethod == FillMethod::Radial180) {
        // Measure from the start edge towards the inside of the image.
        float from = c.fillMethod == FillMethod::Radial90 ? start : start;
        // atan2 gives -180 to 180, so the difference must be wrapped. From corner (0, 1) with
        // start 270, a point at -45 gives -315, wrapped to 45: halfway through the sweep.
        float d = ang - from;
        while (d < 0) d += 360;
        while (d >= 360) d -= 360;
        if (c.fillClockwise) d = range - d;  // sweep the other way round
        // Rounding can put a border point just before the start, which wraps to nearly 360. It
        // counts as the end of the sweep and is kept only at full amount.
        if (d < 0 || d > range) d = range;   // on the outside edge
        return d <= range * a;
    }
    // Clockwise from the top (start 90) with amount 0.25, a point to the right at angle 0 has d =
    // 90 and is kept, while one to the left at 180 wraps to 270 and is dropped.
    float d = c.fillClockwise ? start - ang : ang - start;
    while (d < 0) d += 360;
    while (d >= 360) d -= 360;
    return d <= 360 * a;
}

}  // namespace

void SoftwareRenderer::Render(const RenderFrame& frame) {
    if (screen_.width() != frame.width || screen_.height() != frame.height) screen_.Reinitialize(frame.width, frame.height);
    auto clearRect = [](Texture& t, int x0, int y0, int x1, int y1, const uint8_t c[4]) {
        if (x0 >= x1) return;
        uint8_t* px = t.pixels().data();
        for (int y = y0; y < y1; ++y) span::Fill(px + (size_t(y) * t.width() + x0) * 4, x1 - x0, c);
    };
    auto passScissor = [](const Texture& target, const RenderPass& pass) {
        const Rect& r = pass.pixelRect;
        // Rounds outwards, so 10.2 to 20.5 covers columns 10 to 20, then clamps to the target. The
        // drawing code relies on this to stay inside the pixel buffer. A rectangle wholly outside
        // gives an empty scissor.
        return Scissor{std::max(0, int(std::floor(r.xMin()))), std::max(0, int(std::floor(r.yMin()))),
                       std::min(target.width(), int(std::ceil(r.xMax()))), std::min(target.height(), int(std::ceil(r.yMax())))};
    };
    {
        // Not when the first pass clears the whole screen anyway.
        const RenderPass* first = frame.passes.empty() ? nullptr : &frame.passes.front();
        bool covered = false;
        if (first && !first->target && first->clearColor) {
            const Scissor sc = passScissor(screen_, *first);
            covered = sc.x0 == 0 && sc.y0 == 0 && sc.x1 == screen_.width() && sc.y1 == screen_.height();
        }
        const uint8_t c[4] = {ToByte(clearColor.r), ToByte(clearColor.g), ToByte(clearColor.b), 255};
        if (!covered) clearRect(screen_, 0, 0, screen_.width(), screen_.height(), c);
    }
    for (const RenderPass& pass : frame.passes) {
        Texture& target = pass.target ? *static_cast<Texture*>(pass.target) : screen_;
        const Scissor sc = passScissor(target, pass);
        // A pass that does not clear draws over what its target already holds, which lets cameras
        // stack on the screen.
        if (pass.clearColor) {
            const float a = pass.target ? pass.background.a : 1.0f;  // the screen is opaque
            const uint8_t c[4] = {ToByte(pass.background.r), ToByte(pass.background.g), ToByte(pass.background.b), ToByte(a)};
            clearRect(target, sc.x0, sc.y0, sc.x1, sc.y1, c);
        }
        // Meshes come first, so the pass's other commands land on top of them.
        if (pass.meshes) DrawMeshPass(*pass.meshes, target, sc.x0, sc.y0, sc.x1, sc.y1);
        // The cached cover depends on the target's size and the pass scissor as well as the mask
        // index, so it must not carry over from another pass or frame.
        coverFor_ = -1;
        for (size_t i = pass.firstCommand; i < pass.firstCommand + pass.commandCount && i < frame.commands.size(); ++i) {
            const DrawCommand& cmd = frame.commands[i];
            Scissor s = sc;
            if (cmd.clipped) {
                // Clip edges round to the nearest pixel, unlike the pass rectangle. Two clips
                // sharing an edge at 10.4 both use 10 and so meet without gap or overlap.
                s.x0 = std::max(s.x0, int(std::floor(cmd.clip.xMin() + 0.5f)));
                s.y0 = std::max(s.y0, int(std::floor(cmd.clip.yMin() + 0.5f)));
                s.x1 = std::min(s.x1, int(std::floor(cmd.clip.xMax() + 0.5f)));
                s.y1 = std::min(s.y1, int(std::floor(cmd.clip.yMax() + 0.5f)));
            }
            if (s.x0 >= s.x1 || s.y0 >= s.y1) continue;
            // A negative or out-of-range index means the command is not masked.
            if (cmd.mask < 0 || size_t(cmd.mask) >= frame.masks.size()) {
                DrawOne(target, frame, cmd, s);
                continue;
            }
            // Masked: drawn as usual, then the pixels the mask does not let through are put back.
            if (coverFor_ != cmd.mask) BuildCover(frame, cmd.mask, target, sc);
            const int W = target.width(), rw = s.x1 - s.x0;
            // Holds just the scissor rectangle, packed without gaps. Each draw path is handed the
            // same rectangle, so this is enough to undo any pixel of the draw.
            saved_.resize(size_t(rw) * size_t(s.y1 - s.y0) * 4);
            uint8_t* px = target.pixels().data();
            for (int y = s.y0; y < s.y1; ++y)
                std::memcpy(&saved_[size_t(y - s.y0) * size_t(rw) * 4], px + (size_t(y) * W + s.x0) * 4, size_t(rw) * 4);
            DrawOne(target, frame, cmd, s);
            for (int y = s.y0; y < s.y1; ++y) {
                // The cover is indexed by target position, the saved pixels from the scissor's
                // corner.
                const uint8_t* cov = &cover_[size_t(y) * W];
                uint8_t* row = px + size_t(y) * W * 4;
                const uint8_t* old = &saved_[size_t(y - s.y0) * size_t(rw) * 4];
                // The cover is all or nothing: a pixel keeps the complete blended result or gets
                // its old value back.
                for (int x = s.x0; x < s.x1; ++x)
                    if (!cov[x]) std::memcpy(row + size_t(x) * 4, old + size_t(x - s.x0) * 4, 4);
            }
        }
        RunPassEffects(target, frame, pass, sc);
    }
}

void SoftwareRenderer::DrawOne(Texture& target, const RenderFrame& frame, const DrawCommand& cmd, const Scissor& s) {
    // Tested first, so a command with indices is drawn as triangles whatever its kind.
    if (cmd.indexCount) RasterTriangles(target, frame, cmd, s.x0, s.y0, s.x1, s.y1);
    else if (cmd.kind == DrawKind::Text) DrawText(target, cmd, s);
    else Draw(target, cmd, s);
}

// Leaves cover_ at 1 where each level of the mask chain lets the draw through and at 0 elsewhere.
// Shapes within a level add up, while levels cut each other down.
void SoftwareRenderer::BuildCover(const RenderFrame& frame, int mask, const Texture& target, const Scissor& sc) {
    const int W = target.width(), H = target.height();
    cover_.assign(size_t(W) * size_t(H), 1);
    // The shapes use the target's pixel coordinates, so the scratch texture must have its size.
    if (shapes_.width() != W || shapes_.height() != H) shapes_.Reinitialize(W, H);
    // Innermost first; each level keeps only what its shapes cover.
    for (int m = mask; m >= 0 && size_t(m) < frame.masks.size(); m = frame.masks[size_t(m)].parent) {
        // Must be emptied per level, or a parent's test would also pass where only its child's
        // shapes were drawn.
        std::fill(shapes_.pixels().begin(), shapes_.pixels().end(), uint8_t(0));
        const DrawMask& dm = frame.masks[size_t(m)];
        // A level that draws no shape leaves the texture empty, which clears the whole cover and
        // hides the masked command.
        for (uint32_t i = dm.firstShape; i < dm.firstShape + dm.shapeCount && i < frame.maskShapes.size(); ++i) {
            const DrawCommand& c = frame.maskShapes[i];
            Scissor s = sc;
            if (c.clipped) {
                // Rounded as in Render, so a mask's clipped edge falls on the same pixel as a
                // command's.
                s.x0 = std::max(s.x0, int(std::floor(c.clip.xMin() + 0.5f)));
                s.y0 = std::max(s.y0, int(std::floor(c.clip.yMin() + 0.5f)));
                s.x1 = std::min(s.x1, int(std::floor(c.clip.xMax() + 0.5f)));
                s.y1 = std::min(s.y1, int(std::floor(c.clip.yMax() + 0.5f)));
            }
            if (s.x0 >= s.x1 || s.y0 >= s.y1 || c.color.a <= 0) continue;
            DrawCommand opaque = c;  // only where, not how: normal blending keeps the alpha
            opaque.blend = BlendMode::Normal;
            DrawOne(shapes_, frame, opaque, s);
        }
        const uint8_t* sp = shapes_.pixels().data();
        // Any alpha above 0 lets the pixel through, so a shape's soft edge masks as if it were
        // solid.
        for (size_t p = 0, n = size_t(W) * size_t(H); p < n; ++p)
            if (sp[p * 4 + 3] == 0) cover_[p] = 0;
    }
    coverFor_ = mask;
}

void SoftwareRenderer::Draw(Texture& target, const DrawCommand& cmd, const Scissor& sc) {
    // Without a texture there are no borders to keep, so a sliced command is drawn as one plain
    // part.
    if (!cmd.sliced || !cmd.texture) {
        DrawPart(target, cmd, sc, 0, 1, 0, 1, cmd.uv);
        return;
    }
    // 9-slice: the border keeps its pixel size, the middle stretches.
    const float w = (cmd.quad[3] - cmd.quad[0]).magnitude(), h = (cmd.quad[1] - cmd.quad[0]).magnitude();
    // The sizes are side lengths of the quad, not of its bounding box, so turned images slice the
    // same way. A collapsed side has nothing to show.
    if (w <= 0 || h <= 0) return;
    ForEachSlicePart(cmd, w, h, [&](float s0, float s1, float t0, float t1, Rect uv) {
        DrawPart(target, cmd, sc, s0, s1, t0, t1, uv);
    });
}

// Draws the part of the image with s in s0 to s1 and t in t0 to t1, showing uv of the texture. For
// each row it solves which columns fall inside, then hands the row to a span kernel, or steps
// pixel by pixel when the command is filled or greyed or perPixel is set.
void SoftwareRenderer::DrawPart(Texture& target, const DrawCommand& cmd, const Scissor& sc, float s0, float s1,
                                float t0, float t1, Rect uv) {
    // The image is the parallelogram P(s, t) = q0 + s (q3 - q0) + t (q1 - q0); pixels are
    // mapped back to (s, t), which are linear in x along a row.
    const Vector2 o = cmd.quad[0];
    const Vector2 ex = cmd.quad[3] - o, ey = cmd.quad[1] - o;
    const float det = ex.x * ey.y - ex.y * ey.x;
    // The determinant is the quad's signed area. At nearly zero the mapping has no inverse, and
    // the divisions below would blow up.
    if (std::fabs(det) < 1e-9f) return;
    // For an upright 100 by 50 image the determinant is 5000, ia is 0.01, id is 0.02 and the other
    // two are 0: one pixel right adds 0.01 to s.
    const float ia = ey.y / det, ib = -ey.x / det, ic = -ex.y / det, id = ex.x / det;  // inverse matrix

    // Box around the part's four corners, which limits the rows and columns tried below.
    float minx = 1e30f, maxx = -1e30f, miny = 1e30f, maxy = -1e30f;
    for (float s : {s0, s1})
        for (float t : {t0, t1}) {
            const Vector2 p = o + ex * s + ey * t;
            minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
            miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
        }
    const int y0 = std::max(sc.y0, int(std::floor(miny))), y1 = std::min(sc.y1, int(std::ceil(maxy)));
    const int xa = std::max(sc.x0, int(std::floor(minx))), xb = std::min(sc.x1, int(std::ceil(maxx)));
    if (y0 >= y1 || xa >= xb) return;

    const Texture* tex = cmd.texture;
    const int tw = tex ? tex->width() : 1, th = tex ? tex->height() : 1;
    // Without a texel the clamps to tw - 1 and th - 1 would have their bounds reversed.
    if (tex && (tw <= 0 || th <= 0)) return;
    const uint8_t* tp = tex ? tex->pixels().data() : nullptr;
    const uint32_t cr = ToByte(cmd.color.r), cg = ToByte(cmd.color.g), cb = ToByte(cmd.color.b), ca = ToByte(cmd.color.a);
    const int W = target.width();
    uint8_t* dst = target.pixels().data();
    // Divisors for the texel steps below, so a textured part needs s and t ranges that are not
    // empty.
    const float ds = s1 - s0, dt = t1 - t0;
    // Row runs: texel offsets from the same float steps as the per-pixel loop, so the same texels.
    // A row starting at the same u as the last one (upright images) reuses its columns.
    const bool runs = !perPixel && !cmd.filled && !cmd.grey;
    const span::Tint tint{cr, cg, cb, ca};
    const bool additive = cmd.blend == BlendMode::Additive;
    float colsU = 0, colsDu = 0;
    int colsN = 0;  // columns computed (0: none yet)
    bool colsRun = false;

    for (int y = y0; y < y1; ++y) {
        // Sampled at the pixel's centre, hence the half.
        const float py = y + 0.5f - o.y;
        // s = ia * px + ib * py, t = ic * px + id * py with px = x + 0.5 - o.x.
        const float sBase = ib * py, tBase = id * py;
        // Columns where s0 <= s <= s1 and t0 <= t <= t1.
        float lo = float(xa), hi = float(xb);
        auto clampRange = [&](float k, float base, float mn, float mx) {
            // k * px + base in [mn, mx], px = x + 0.5 - o.x
            if (std::fabs(k) < 1e-12f) {
                // The coordinate is constant along this row, so the row is either wholly in or
                // wholly out; hi below lo marks it empty.
                if (base < mn - 1e-6f || base > mx + 1e-6f) hi = lo - 1;
                return;
            }
            // A negative k turns the interval round, hence the swap. For a 100 pixel wide image at
            // x = 10, a is 9.5 and b is 109.5, which gives columns 10 up to but not including 110.
            float a = (mn - base) / k + o.x - 0.5f, b = (mx - base) / k + o.x - 0.5f;
            if (a > b) std::swap(a, b);
            // The small tolerance keeps an edge pixel that rounding would push just outside.
            lo = std::max(lo, std::ceil(a - 1e-4f));
            hi = std::min(hi, std::floor(b + 1e-4f) + 1);
        };
        clampRange(ia, sBase, s0, s1);
        clampRange(ic, tBase, t0, t1);
        // lo and hi began at the scissored box and could only shrink, so the columns stay inside
        // the target.
        const int x0 = int(lo), x1 = int(hi);
        if (x0 >= x1) continue;
        uint8_t* row = dst + (size_t(y) * W) * 4;
        // s, t and the texel coordinates step linearly along the row.
        const float px0 = x0 + 0.5f - o.x;
        float s = ia * px0 + sBase, t = ic * px0 + tBase;
        const float su = tp ? uv.width / ds * float(tw) : 0, tv = tp ? uv.height / dt * float(th) : 0;
        float u = tp ? (uv.x + (s - s0) / ds * uv.width) * float(tw) : 0;
        float v = tp ? (uv.y + (t - t0) / dt * uv.height) * float(th) : 0;
        // Texels per pixel along the row: 64 texels over 128 pixels step by 0.5, so each shows
        // twice. In an upright image dv is 0.
        const float du = ia * su, dv = ic * tv;
        if (runs) {
            const int n = x1 - x0;
            uint8_t* d = row + size_t(x0) * 4;
            if (!tp) {
                span::Solid(kernels, d, n, tint, additive);
                continue;
            }
            // Both buffers grow together, so one size check serves for both.
            if (cols_.size() < size_t(n)) cols_.resize(size_t(n)), offs_.resize(size_t(n));
            // Each pixel may need another texel row, so the offsets count from the start of the
            // texture.
            if (dv != 0) {  // turned: texel rows change along the row
                float uu = u, vv = v;
                for (int k = 0; k < n; ++k, uu += du, vv += dv)
                    offs_[size_t(k)] = int(std::clamp(vv, 0.0f, float(th - 1))) * tw + int(std::clamp(uu, 0.0f, float(tw - 1)));
                span::Texels(kernels, d, n, tp, offs_.data(), false, tint, additive);
                continue;
            }
            // A longer row computed earlier also serves a shorter one, as the first n columns are
            // the same.
            if (!(colsN >= n && u == colsU && du == colsDu)) {
                float uu = u;
                colsRun = true;
                for (int k = 0; k < n; ++k, uu += du) {
                    cols_[size_t(k)] = int(std::clamp(uu, 0.0f, float(tw - 1)));
                    // Stays true while the columns follow one another without skips or repeats, as
                    // at 1:1 scale; the kernel is told so through colsRun.
                    colsRun = colsRun && cols_[size_t(k)] == cols_[0] + k;
                }
                colsU = u, colsDu = du, colsN = n;
            }
            const int ty = int(std::clamp(v, 0.0f, float(th - 1)));  // one texel row
            // cols_ holds columns within one texel row, so the source pointer moves to that row
            // first.
            span::Texels(kernels, d, n, tp + size_t(ty) * size_t(tw) * 4, cols_.data(), colsRun, tint, additive);
            continue;
        }
        // The steps sit in the loop header so that a skipped pixel still advances s, t, u and v.
        for (int x = x0; x < x1; ++x, s += ia, t += ic, u += du, v += dv) {
            if (cmd.filled && !FillKeeps(cmd, s, t)) continue;
            uint32_t r = cr, g = cg, b = cb, a = ca;
            if (tp) {
                // Clamped before the cast, so the truncation is a floor.
                const int tx = int(std::clamp(u, 0.0f, float(tw - 1)));
                const int ty = int(std::clamp(v, 0.0f, float(th - 1)));
                const uint8_t* texel = tp + (size_t(ty) * tw + tx) * 4;
                a = Div255(texel[3] * ca + 127);
                if (a == 0) continue;
                r = Div255(texel[0] * cr + 127);
                g = Div255(texel[1] * cg + 127);
                b = Div255(texel[2] * cb + 127);
            }
            // Greying comes after the tint, so it acts on the final colour before blending.
            if (cmd.grey) GreyLook(r, g, b, cmd.greyAmount);
            if (cmd.blend == BlendMode::Additive) BlendAdd(row + size_t(x) * 4, r, g, b, a);
            else BlendOver(row + size_t(x) * 4, r, g, b, a);
        }
    }
}

void SoftwareRenderer::DrawText(Texture& target, const DrawCommand& cmd, const Scissor& sc) {
    float minx = 1e30f, maxx = -1e30f, miny = 1e30f, maxy = -1e30f;
    // Text is laid out upright in the quad's bounding box, even if the quad is turned.
    for (const Vector2& p : cmd.quad) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    if (cmd.text.pixelSize < 1) return;
    FontCache::Instance().Layout(cmd.text, maxx - minx, maxy - miny, &glyphs_);
    const uint32_t cr = ToByte(cmd.color.r), cg = ToByte(cmd.color.g), cb = ToByte(cmd.color.b), ca = ToByte(cmd.color.a);
    const int W = target.width();
    uint8_t* dst = target.pixels().data();
    // Whole-pixel origin, so glyph bitmaps map one to one onto target pixels. Target y grows
    // upwards, so layout starts at the largest y and pg.y is subtracted from it.
    const int left = int(std::floor(minx + 0.5f)), top = int(std::floor(maxy + 0.5f));
    for (const PlacedGlyph& pg : glyphs_) {
        const Glyph& g = *pg.glyph;
        uint32_t r = cr, gg = cg, b = cb, a = ca;
        if (pg.hasColor) {
            // A run's own colour replaces the command's, but its alpha is still multiplied by the
            // command's, so fading the text fades coloured runs too.
            r = ToByte(pg.color.r), gg = ToByte(pg.color.g), b = ToByte(pg.color.b);
            a = ToByte(pg.color.a * cmd.color.a);
        }
        if (cmd.grey) GreyLook(r, gg, b, cmd.greyAmount);
        const int gx = left + int(pg.x), gyTop = top - int(pg.y);  // bitmap row 0 sits at gyTop - 1
        // Bold draws each bitmap row twice, the second time one pixel to the right.
        const int strokes = pg.bold ? 2 : 1;
        for (int row = 0; row < g.height; ++row) {
            const int y = gyTop - 1 - row;
            if (y < sc.y0 || y >= sc.y1) continue;
            // Italic leans rows above the baseline to the right.
            const int lean = pg.italic ? int(std::lround(-(float(g.yoff) + float(row)) * 0.2f)) : 0;
            const uint8_t* src = g.alpha.data() + size_t(row) * g.width;
            for (int s = 0; s < strokes; ++s)
                for (int col = 0; col < g.width; ++col) {
                    // With italic, a row with yoff + row = -10 leans 2 pixels right, and one at 0
                    // stays put.
                    const int x = gx + col + s + lean;
                    if (x < sc.x0 || x >= sc.x1 || src[col] == 0) continue;
                    // Coverage scales the alpha, rounded: coverage 128 at alpha 255 gives 128.
                    BlendOver(dst + (size_t(y) * W + x) * 4, r, gg, b, (src[col] * a + 127) / 255);
                }
        }
    }
}

}  // namespace ash
