/*
 * Turns the meshes a camera sees into shaded pixels in a software colour buffer. BuildMeshPass
 * gathers camera, lights and visible meshes into a pass; DrawMeshPass clears the depth and lets
 * EmitMeshTriangles feed projected triangles to RasterTriangle. Inside EmitMeshTriangles, prepare
 * fills scratch arrays for one item, drawSub lights and assembles its vertices, and drawTri clips
 * and projects them, so prepare has to run before drawSub whenever the item changes. The depth
 * buffer is one static shared by the DrawMeshPass calls, so two passes can't be drawn at once.
 */
#include "engine/scene3d/raster3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/scene3d/mesh_renderer.h"

namespace ash {
namespace {

// Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and values above 1 from
// bright lights saturate at 255.
inline uint8_t ToByte(float v) { return static_cast<uint8_t>((v <= 0 ? 0 : (v >= 1 ? 1 : v)) * 255.0f + 0.5f); }

// Normal transform: the inverse transpose of the matrix's 3x3 part, applied to n.
inline Vector3 NormalTimes(const Matrix4x4& inv, Vector3 n) {
    // Summing over the first index does the transposing, so callers pass the plain inverse. With x
    // stretched by 2 the normal (1, 1, 0) becomes (0.5, 1, 0), still perpendicular to the
    // stretched surface. The result is not unit length; prepare normalises it.
    return {inv.at(0, 0) * n.x + inv.at(1, 0) * n.y + inv.at(2, 0) * n.z,
            inv.at(0, 1) * n.x + inv.at(1, 1) * n.y + inv.at(2, 1) * n.z,
            inv.at(0, 2) * n.x + inv.at(1, 2) * n.y + inv.at(2, 2) * n.z};
}

// Attributes here are not yet divided by depth, so plain linear interpolation between two of these
// is correct in view space. The division waits until RasterTriangle.
struct ViewVertex {
    Vector3 p;  // view space
    float u, v;
    Color color;
};

ViewVertex LerpVertex(const ViewVertex& a, const ViewVertex& b, float t) {
    return {Vector3::Lerp(a.p, b.p, t), a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t, Color::Lerp(a.color, b.color, t)};
}

// The depth buffer, kept between frames (one target at a time draws).
std::vector<float>& DepthBuffer() {
    // Grows but never shrinks. Rows are laid out with the current target's width, so the contents
    // mean nothing to a target of another width until DrawMeshPass clears its rectangle.
    static std::vector<float> d;
    return d;
}

}  // namespace

Color ShadeVertex(const LightSet& lights, uint32_t layerBit, Vector3 p, Vector3 n, bool twoSided) {
    Color c = lights.ambient;
    c.a = 1;
    auto add = [&](Color col, float ndl, float k) {
        // A two-sided surface is lit from behind as if its normal were flipped.
        if (twoSided) ndl = std::fabs(ndl);
        if (ndl <= 0) return;
        c.r += col.r * ndl * k, c.g += col.g * ndl * k, c.b += col.b * ndl * k;
    };
    // The stored direction is where the light travels, hence the minus sign to get the cosine
    // towards the light.
    for (const auto& d : lights.directional)
        if (d.cullingMask & layerBit) add(d.color, -Vector3::Dot(n, d.direction), 1);
    for (const auto& pt : lights.points) {
        // Written as a negated comparison so that a zero, negative or NaN range is skipped before
        // it is used as a divisor.
        if (!(pt.cullingMask & layerBit) || !(pt.range > 0)) continue;
        const Vector3 toLight = pt.position - p;
        const float d2 = toLight.sqrMagnitude();
        // Works on squared distances, so points out of range cost no square root. At distance 5
        // with range 10, r2 is 0.25 and the fade is 0.75 * 0.75 = 0.5625.
        const float r2 = d2 / (pt.range * pt.range);
        if (r2 >= 1) continue;
        const float d = std::sqrt(d2);
        const float f = (1 - r2) * (1 - r2);
        // At the light's own position there is no direction to normalise, so the point counts as
        // fully facing the light.
        add(pt.color, d > 1e-6f ? Vector3::Dot(n, toLight / d) : 1.0f, f);
    }
    return c;
}

// A null material yields the defaults: white, opaque, lit and back-face culled.
SurfaceState SurfaceState::FromMaterial(const Material* m) {
    SurfaceState s;
    if (!m) return s;
    s.color = m->GetColor("_Color", Color::white());
    auto tex = m->GetTexture("_MainTex");
    // Only a bare pointer is kept, so the texture needs another owner for as long as the state is
    // used.
    s.texture = tex.get();
    const int mode = m->GetInt("_Mode", 0);
    // 1 is cutout, 2 and above blend, and anything else, negatives included, opaque.
    s.mode = mode == 1 ? Cutout : (mode >= 2 ? Blend : Opaque);
    s.cutoff = m->GetFloat("_Cutoff", 0.5f);
    s.cullBack = m->GetInt("_Cull", 2) != 0;
    s.lit = m->shaderName().find("Unlit") == std::string::npos;
    s.wrap = m->GetInt("_Wrap", 0);
    return s;
}

int RasterTriangle(const RasterTarget& t, const RasterVertex& a, const RasterVertex& b0, const RasterVertex& c0,
                   const SurfaceState& s) {
    // Twice the signed area, positive when a, b0, c0 run counter-clockwise with y up. Zero means a
    // degenerate triangle, which would make the later division by the area fail.
    float area = (b0.x - a.x) * (c0.y - a.y) - (b0.y - a.y) * (c0.x - a.x);
    if (area == 0 || !std::isfinite(area)) return 0;
    // Front faces wind clockwise on the target: a positive (counter-clockwise) area is a back face.
    if (area > 0 && s.cullBack) return 0;
    // Swaps two vertices of a clockwise triangle so that a, b, c run counter-clockwise from here
    // on. The edge functions and the top-left test both depend on that order.
    const RasterVertex& b = area > 0 ? b0 : c0;
    const RasterVertex& c = area > 0 ? c0 : b0;
    area = std::fabs(area);

    const float minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const float minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    // Finds the pixels whose centres fall inside the bounds. For minX 2.3 and maxX 5.2 that is
    // ceil(1.8) = 2 to floor(4.7) = 4, with centres 2.5 to 4.5, then cut to the scissor.
    const int px0 = std::max(t.x0, int(std::ceil(std::max(minX - 0.5f, -1e6f)))), px1 = std::min(t.x1 - 1, int(std::floor(std::min(maxX - 0.5f, 1e6f))));
    const int py0 = std::max(t.y0, int(std::ceil(std::max(minY - 0.5f, -1e6f)))), py1 = std::min(t.y1 - 1, int(std::floor(std::min(maxY - 0.5f, 1e6f))));
    if (px0 > px1 || py0 > py1) return 0;

    // Edge functions, positive inside: e0 weighs a (edge b->c), e1 weighs b (c->a), e2 weighs c (a->b).
    struct Edge {
        float dx, dy, ox, oy;
        bool topLeft;
        // Twice the signed area of the triangle made by the edge and the point. Inside, the three
        // values add up to the whole area, so each divided by it is a barycentric weight.
        float At(float x, float y) const { return dx * (y - oy) - dy * (x - ox); }
    };
    auto edge = [](const RasterVertex& p, const RasterVertex& q) {
        const float dx = q.x - p.x, dy = q.y - p.y;
        // With counter-clockwise winding and y up, a left edge runs downwards and a top edge runs
        // leftwards.
        return Edge{dx, dy, p.x, p.y, dy < 0 || (dy == 0 && dx < 0)};
    };
    const Edge e0 = edge(b, c), e1 = edge(c, a), e2 = edge(a, b);
    const float inv = 1.0f / area;

    // Attributes over w, interpolated linearly on the target.
    const float aw = a.invW, bw = b.invW, cw = c.invW;
    // The last column is 1 / w itself, interpolated alongside so that the pixel loop can divide it
    // back out.
    const float A[3][7] = {{a.u * aw, a.v * aw, a.color.r * aw, a.color.g * aw, a.color.b * aw, a.color.a * aw, aw},
                           {b.u * bw, b.v * bw, b.color.r * bw, b.color.g * bw, b.color.b * bw, b.color.a * bw, bw},
                           {c.u * cw, c.v * cw, c.color.r * cw, c.color.g * cw, c.color.b * cw, c.color.a * cw, cw}};

    const Texture* tex = s.texture;
    const int tw = tex ? tex->width() : 0, th = tex ? tex->height() : 0;
    // Stays null for a missing or empty texture, and the pixels then take the vertex colour alone.
    const uint8_t* tp = tex && tw > 0 && th > 0 ? tex->pixels().data() : nullptr;
    const bool repeat = tex && (s.wrap == 1 || (s.wrap == 0 && tex->wrapMode == WrapMode::Repeat));
    // Blended surfaces are still tested against the depth buffer but leave it unchanged, so they
    // don't hide other blended surfaces drawn after them.
    const bool depthWrite = s.mode != SurfaceState::Blend;

    int written = 0;
    for (int py = py0; py <= py1; ++py) {
        // Edge values are evaluated afresh at the start of a row and then stepped by -dy per
        // pixel, so rounding errors build up along one row only.
        const float fy = float(py) + 0.5f, fx = float(px0) + 0.5f;
        float w0 = e0.At(fx, fy), w1 = e1.At(fx, fy), w2 = e2.At(fx, fy);
        const float s0 = -e0.dy, s1 = -e1.dy, s2 = -e2.dy;
        float* zrow = t.depth + size_t(py) * size_t(t.width);
        uint8_t* crow = t.color + size_t(py) * size_t(t.width) * 4;
        for (int px = px0; px <= px1; ++px, w0 += s0, w1 += s1, w2 += s2) {
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            // A centre exactly on an edge counts only if that edge is top or left. Two triangles
            // sharing an edge run along it in opposite directions, so just one of them takes the
            // pixel and blending doesn't hit it twice.
            if ((w0 == 0 && !e0.topLeft) || (w1 == 0 && !e1.topLeft) || (w2 == 0 && !e2.topLeft)) continue;
            const float l0 = w0 * inv, l1 = w1 * inv, l2 = w2 * inv;
            const float depth = l0 * a.depth + l1 * b.depth + l2 * c.depth;
            // Strictly nearer wins, so at equal depth the surface drawn first stays. The negated
            // form also rejects a NaN depth.
            if (!(depth > zrow[px])) continue;
            float at[7];
            for (int k = 0; k < 7; ++k) at[k] = l0 * A[0][k] + l1 * A[1][k] + l2 * A[2][k];
            // Undoes the division by w. Halfway on screen between depth 1 (u = 0) and depth 2 (u =
            // 1), u / w is 0.25 and 1 / w is 0.75, so u is 0.333 rather than 0.5.
            const float rw = at[6] != 0 ? 1.0f / at[6] : 0;
            float r = at[2] * rw, g = at[3] * rw, bl = at[4] * rw, al = at[5] * rw;
            if (tp) {
                // Clamped so that wild coordinates (a mesh's, not the maths') stay integers.
                const float fu = std::clamp(at[0] * rw * float(tw), -1e8f, 1e8f), fv = std::clamp(at[1] * rw * float(th), -1e8f, 1e8f);
                // Floor rather than truncation, so that -0.25 lands in texel -1 and not in texel
                // 0.
                int ix = int(std::floor(fu)), iy = int(std::floor(fv));
                if (repeat) {
                    ix %= tw, iy %= th;
                    // The remainder keeps the sign of the dividend: texel -1 of a texture 4 wide
                    // stays -1 and is moved to 3 here.
                    if (ix < 0) ix += tw;
                    if (iy < 0) iy += th;
                } else {
                    ix = std::clamp(ix, 0, tw - 1), iy = std::clamp(iy, 0, th - 1);
                }
                const uint8_t* texel = tp + (size_t(iy) * size_t(tw) + size_t(ix)) * 4;
                constexpr float k = 1.0f / 255.0f;
                r *= texel[0] * k, g *= texel[1] * k, bl *= texel[2] * k, al *= texel[3] * k;
            }
            uint8_t* d = crow + size_t(px) * 4;
            if (s.mode == SurfaceState::Blend) {
                const float sa = std::clamp(al, 0.0f, 1.0f);
                // Fully transparent pixels are left alone and not counted. Skipping them also
                // keeps oa above zero, which mix divides by.
                if (sa <= 0) continue;
                const float da = d[3] / 255.0f;
                // Source-over with colours not premultiplied by alpha. White at alpha 0.5 over
                // opaque black gives oa = 1 and a channel of 0.5, stored as 128; over an empty
                // pixel the source colour comes through unchanged.
                const float oa = sa + da * (1 - sa);
                auto mix = [&](uint8_t dst, float src) {
                    return ToByte((std::clamp(src, 0.0f, 1.0f) * sa + dst / 255.0f * da * (1 - sa)) / oa);
                };
                d[0] = mix(d[0], r), d[1] = mix(d[1], g), d[2] = mix(d[2], bl), d[3] = ToByte(oa);
            } else {
                // Rejected before the depth write, so the holes of a cutout surface don't hide
                // what lies behind them. Pixels that pass are stored fully opaque.
                if (s.mode == SurfaceState::Cutout && al < s.cutoff) continue;
                d[0] = ToByte(r), d[1] = ToByte(g), d[2] = ToByte(bl), d[3] = 255;
            }
            if (depthWrite) zrow[px] = depth;
            ++written;
        }
    }
    return written;
}

std::shared_ptr<MeshPass> BuildMeshPass(const Camera& cam) {
    const auto& meshes = MeshRenderer::ActiveMeshes();
    if (meshes.empty()) return nullptr;
    auto pass = std::make_shared<MeshPass>();
    const Transform* ct = cam.transform();
    const Vector3 camPos = ct->position();
    const Vector3 forward = ct->rotation() * Vector3::forward();
    for (const MeshRenderer* r : meshes) {
        // The mask keeps the shift within 0..31, where a 32-bit shift is defined.
        const uint32_t bit = 1u << (r->sceneObject()->layer() & 31);
        if (!(cam.cullingMask & bit)) continue;
        const Mesh* mesh = r->drawnMesh();
        if (!mesh || mesh->vertices.empty()) continue;
        MeshDrawItem item;
        item.mesh = mesh;
        item.keep = SharedAsset(const_cast<Mesh*>(mesh));
        item.world = r->transform()->localToWorldMatrix();
        // Only a skinned renderer whose mesh has bone indices gets matrices; an empty skin makes
        // prepare use the rigid transform.
        if (const auto* sk = dynamic_cast<const SkinnedMeshRenderer*>(r); sk && !mesh->boneIndices.empty()) sk->SkinMatrices(item.skin);
        item.materials = r->sharedMaterials;
        item.layerBit = bit;
        // Signed distance of the object's origin along the view direction, not of its nearest
        // vertex. The submeshes of an item share it when blended surfaces are sorted.
        item.distance = Vector3::Dot(item.world.GetPosition() - camPos, forward);
        pass->items.push_back(std::move(item));
    }
    if (pass->items.empty()) return nullptr;
    const ScreenProjector proj = ScreenProjector::For(cam);
    pass->worldToView = proj.worldToView;
    pass->orthographic = proj.orthographic;
    pass->halfW = proj.halfW;
    pass->halfH = proj.halfH;
    pass->nearClip = cam.nearClipPlane;
    pass->farClip = cam.farClipPlane;
    pass->viewport = proj.pixelRect;
    pass->lights.ambient = Light::ambientLight;
    for (const Light* l : Light::Active()) {
        // Intensity is multiplied in here, so ShadeVertex needs only the colour.
        const Color c{l->color.r * l->intensity, l->color.g * l->intensity, l->color.b * l->intensity, 1};
        // ShadeVertex uses the direction in a dot product as it stands, so it must be unit length.
        // Light types other than directional and point are left out of the pass.
        if (l->type == LightType::Directional)
            pass->lights.directional.push_back({(l->transform()->rotation() * Vector3::forward()).normalized(), c, l->cullingMask});
        else if (l->type == LightType::Point)
            pass->lights.points.push_back({l->transform()->position(), l->range, c, l->cullingMask});
    }
    return pass;
}

float MeshPassClearDepth(const MeshPass& pass) { return pass.orthographic ? 0.0f : 1.0f / std::max(pass.farClip, 1e-3f); }

void DrawMeshPass(const MeshPass& pass, Texture& target, int x0, int y0, int x1, int y1) {
    x0 = std::max(0, x0), y0 = std::max(0, y0);
    x1 = std::min(target.width(), x1), y1 = std::min(target.height(), y1);
    if (x0 >= x1 || y0 >= y1) return;
    auto& depth = DepthBuffer();
    const size_t need = size_t(target.width()) * size_t(target.height());
    if (depth.size() < need) depth.resize(need);
    const float clearDepth = MeshPassClearDepth(pass);
    // Only the rectangle being drawn is cleared; the rasteriser's scissor is the same rectangle,
    // so older values outside it are not read.
    for (int y = y0; y < y1; ++y) std::fill_n(depth.data() + size_t(y) * size_t(target.width()) + x0, x1 - x0, clearDepth);
    RasterTarget rt{target.pixels().data(), depth.data(), target.width(), target.height(), x0, y0, x1, y1};
    EmitMeshTriangles(pass, [&](const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const SurfaceState& s) {
        RasterTriangle(rt, a, b, c, s);
    });
}

void EmitMeshTriangles(const MeshPass& pass, const MeshTriangleSink& sink) {
    const Rect vp = pass.viewport;
    // The lower limit keeps z above zero after clipping, which project needs for 1 / z.
    const float nearZ = std::max(pass.nearClip, 1e-4f), farZ = pass.farClip;
    auto project = [&](const ViewVertex& v) {
        RasterVertex r;
        float nx, ny;
        if (pass.orthographic) {
            nx = v.p.x / pass.halfW, ny = v.p.y / pass.halfH;
            // Runs from 1 at the camera down to 0 at the far plane, so larger is nearer here as in
            // perspective.
            r.depth = (farZ - v.p.z) / farZ;
            r.invW = 1;
        } else {
            const float iz = 1.0f / v.p.z;
            nx = v.p.x * iz / pass.halfW, ny = v.p.y * iz / pass.halfH;
            r.depth = iz;
            r.invW = iz;
        }
        // Maps -1..1 onto the viewport: nx = 0.5 in a viewport 200 wide starting at 0 gives x =
        // 150.
        r.x = vp.x + (nx * 0.5f + 0.5f) * vp.width;
        r.y = vp.y + (ny * 0.5f + 0.5f) * vp.height;
        r.u = v.u, r.v = v.v, r.color = v.color;
        return r;
    };
    // Clips against the near plane (in view space) and rasterises the pieces.
    auto drawTri = [&](const ViewVertex& a, const ViewVertex& b, const ViewVertex& c, const SurfaceState& s) {
        // Drops only triangles wholly beyond the far plane. Those crossing it are passed on whole,
        // and the cleared depth cuts them in DrawMeshPass.
        if (a.p.z > farZ && b.p.z > farZ && c.p.z > farZ) return;
        const ViewVertex in[3] = {a, b, c};
        // Cutting a triangle with one plane leaves at most four corners.
        ViewVertex poly[4];
        int n = 0;
        for (int i = 0; i < 3; ++i) {
            const ViewVertex& p = in[i];
            const ViewVertex& q = in[(i + 1) % 3];
            const bool pIn = p.p.z >= nearZ, qIn = q.p.z >= nearZ;
            if (pIn) poly[n++] = p;
            // The ends lie on different sides, so the divisor can't be zero. From z = 0.1 to 0.5
            // with the near plane at 0.3, t is 0.2 / 0.4 = 0.5.
            if (pIn != qIn) poly[n++] = LerpVertex(p, q, (nearZ - p.p.z) / (q.p.z - p.p.z));
        }
        if (n < 3) return;
        const RasterVertex r0 = project(poly[0]);
        RasterVertex r1 = project(poly[1]);
        // Fans out from the first corner, which keeps the winding: four corners give (0, 1, 2) and
        // (0, 2, 3).
        for (int i = 2; i < n; ++i) {
            const RasterVertex r2 = project(poly[i]);
            sink(r0, r1, r2, s);
            r1 = r2;
        }
    };

    // Scratch space reused from item to item. It describes the item last given to prepare, and
    // drawSub reads it without checking.
    std::vector<Vector3> worldPos, worldNormal, viewPos;
    std::vector<Color> lit[3];  // one-sided, two-sided, unlit
    bool litDone[3];
    struct Deferred {
        size_t item, sub;
        float distance;
    };
    // Collected in item and submesh order, which the stable sort below keeps for entries at equal
    // distance.
    std::vector<Deferred> blended;

    auto drawSub = [&](const MeshDrawItem& item, size_t sub) {
        const Mesh& m = *item.mesh;
        const Material* mat = sub < item.materials.size() ? item.materials[sub].get() : nullptr;
        if (sub < item.materials.size() && !mat) return;  // an empty slot draws nothing
        const SurfaceState s = SurfaceState::FromMaterial(mat);
        // Lighting depends only on these two flags, so submeshes of the same flavour share one lit
        // array, filled on first use.
        const int flavour = !s.lit ? 2 : (s.cullBack ? 0 : 1);
        std::vector<Color>& L = lit[flavour];
        if (!litDone[flavour]) {
            L.resize(m.vertices.size());
            for (size_t i = 0; i < m.vertices.size(); ++i)
                L[i] = flavour == 2 ? Color::white()
                                    : ShadeVertex(pass.lights, item.layerBit, worldPos[i], worldNormal[i], flavour == 1);
            litDone[flavour] = true;
        }
        const auto& idx = m.submeshes[sub];
        const bool hasUv = !m.uv.empty(), hasCol = !m.colors.empty();
        auto vert = [&](uint32_t i) {
            ViewVertex v;
            v.p = viewPos[i];
            v.u = hasUv ? m.uv[i].x : 0;
            v.v = hasUv ? m.uv[i].y : 0;
            Color c = L[i] * s.color;
            if (hasCol) c = c * m.colors[i];
            // Sets alpha again from material and mesh colour alone, so light never changes
            // transparency.
            c.a = s.color.a * (hasCol ? m.colors[i].a : 1);
            v.color = c;
            return v;
        };
        // Indices left over after the last full triple are ignored, and a triangle with an index
        // past the vertices is skipped.
        for (size_t i = 0; i + 2 < idx.size(); i += 3) {
            if (idx[i] >= m.vertices.size() || idx[i + 1] >= m.vertices.size() || idx[i + 2] >= m.vertices.size()) continue;
            drawTri(vert(idx[i]), vert(idx[i + 1]), vert(idx[i + 2]), s);
        }
    };

    auto prepare = [&](const MeshDrawItem& item) {
        const Mesh& m = *item.mesh;
        const size_t n = m.vertices.size();
        worldPos.resize(n), worldNormal.resize(n), viewPos.resize(n);
        const bool hasN = !m.normals.empty();
        const bool skinned = !item.skin.empty() && m.boneIndices.size() == n;
        const Matrix4x4 inv = item.world.inverse();
        for (size_t i = 0; i < n; ++i) {
            // A mesh without normals is treated as facing -z.
            const Vector3 nrm = hasN ? m.normals[i] : Vector3{0, 0, -1};
            if (skinned) {
                Vector3 p{}, q{};
                const auto& bi = m.boneIndices[i];
                const Vector4& bw = m.boneWeights[i];
                const float w[4] = {bw.x, bw.y, bw.z, bw.w};
                float sum = 0;
                for (int k = 0; k < 4; ++k) {
                    if (w[k] == 0 || bi[size_t(k)] >= item.skin.size()) continue;
                    const Matrix4x4& S = item.skin[bi[size_t(k)]];
                    // Skin matrices lead straight to world space, so item.world is not applied on
                    // this path.
                    p += S.MultiplyPoint3x4(m.vertices[i]) * w[k];
                    q += S.MultiplyVector(nrm) * w[k];
                    sum += w[k];
                }
                // Dividing by the weight actually used makes up for skipped bones: with 0.5 and
                // 0.3 left, the sum is divided by 0.8. A vertex with no usable bone follows the
                // object rigidly.
                if (sum > 0) {
                    worldPos[i] = p / sum;
                    worldNormal[i] = q.normalized();
                } else {
                    worldPos[i] = item.world.MultiplyPoint3x4(m.vertices[i]);
                    worldNormal[i] = NormalTimes(inv, nrm).normalized();
                }
            } else {
                worldPos[i] = item.world.MultiplyPoint3x4(m.vertices[i]);
                worldNormal[i] = NormalTimes(inv, nrm).normalized();
            }
            viewPos[i] = pass.worldToView.MultiplyPoint3x4(worldPos[i]);
        }
        // Lit colours belong to the previous item's positions and normals, so all three arrays
        // must be rebuilt on demand.
        litDone[0] = litDone[1] = litDone[2] = false;
    };

    for (size_t it = 0; it < pass.items.size(); ++it) {
        const MeshDrawItem& item = pass.items[it];
        bool prepared = false;
        for (size_t sub = 0; sub < item.mesh->submeshes.size(); ++sub) {
            const Material* mat = sub < item.materials.size() ? item.materials[sub].get() : nullptr;
            if (mat && SurfaceState::FromMaterial(mat).mode == SurfaceState::Blend) {
                blended.push_back({it, sub, item.distance});
                continue;
            }
            // Prepared on the first submesh that isn't blended, so an item with only blended
            // surfaces does no vertex work in this loop.
            if (!prepared) prepare(item), prepared = true;
            drawSub(item, sub);
        }
    }
    // Blended surfaces last, farthest first, without writing depth.
    std::stable_sort(blended.begin(), blended.end(), [](const Deferred& a, const Deferred& b) { return a.distance > b.distance; });
    // Starts at an impossible index because the scratch arrays may still hold another item.
    // Neighbouring entries of the same item then share one prepare.
    size_t preparedItem = size_t(-1);
    for (const Deferred& d : blended) {
        if (d.item != preparedItem) prepare(pass.items[d.item]), preparedItem = d.item;
        drawSub(pass.items[d.item], d.sub);
    }
}

}  // namespace ash
