// The 3D rasteriser against independent references: edge coverage by the top-left rule, depth
// order, back faces, perspective-correct texture coordinates; and the vertex lighting.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/scene3d/raster3d.h"

namespace ash::test {
namespace {

struct Target {
    Target(int w, int h) : tex(w, h, Color::clear()), depth(size_t(w) * size_t(h), 0.0f) {}
    RasterTarget rt() { return {tex.pixels().data(), depth.data(), tex.width(), tex.height(), 0, 0, tex.width(), tex.height()}; }
    bool Covered(int x, int y) const { return tex.pixels()[(size_t(y) * size_t(tex.width()) + size_t(x)) * 4 + 3] != 0; }
    Texture tex;
    std::vector<float> depth;
};

RasterVertex V(float x, float y, float depth = 0.5f, Color c = Color::white()) { return {x, y, depth, 1, 0, 0, c}; }

SurfaceState Flat(bool cullBack = false) {
    SurfaceState s;
    s.cullBack = cullBack;
    s.lit = false;
    return s;
}

// Reference coverage: the pixel centre is strictly inside, or on an edge that is a top edge
// (horizontal, the triangle below it) or a left edge (the triangle to its right), in doubles.
bool RefCovers(Vector2 a, Vector2 b, Vector2 c, double px, double py) {
    double area = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
    if (area < 0) std::swap(b, c);
    const Vector2 v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const Vector2 p = v[i], q = v[(i + 1) % 3];
        const double e = (double(q.x) - p.x) * (py - p.y) - (double(q.y) - p.y) * (px - p.x);
        if (e > 0) continue;
        if (e < 0) return false;
        // On the edge: counter-clockwise order walks a top edge leftwards and a left edge downwards.
        const bool top = q.y == p.y && q.x < p.x;
        const bool left = q.y < p.y;
        if (!top && !left) return false;
    }
    return true;
}

TEST(Raster3D, CoverageFollowsTheTopLeftRule) {
    const std::vector<std::array<Vector2, 3>> cases = {
        {{{2, 2}, {2, 10}, {10, 2}}},          // axis-aligned edges through pixel centres' neighbours
        {{{1.5f, 1.5f}, {1.5f, 9.5f}, {9.5f, 1.5f}}},  // edges exactly on pixel centres
        {{{0.5f, 0.5f}, {12.5f, 6.5f}, {4.5f, 14.5f}}},
        {{{3.2f, 0.1f}, {15.7f, 15.3f}, {0.3f, 11.9f}}},
        {{{8, 0.5f}, {15.5f, 8}, {8, 15.5f}}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        Target t(16, 16);
        RasterTriangle(t.rt(), V(c[0].x, c[0].y), V(c[1].x, c[1].y), V(c[2].x, c[2].y), Flat());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(t.Covered(x, y), RefCovers(c[0], c[1], c[2], x + 0.5, y + 0.5)) << "case " << k << " pixel " << x << "," << y;
    }
}

TEST(Raster3D, SharedEdgesCoverEveryPixelOnce) {
    // A fan of triangles around a centre on a pixel centre, with spokes through pixel centres:
    // each pixel of the square is drawn exactly once.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::uniform_real_distribution<float> d(0, 32);
        const Vector2 centre = round == 0 ? Vector2{16.5f, 16.5f} : Vector2{d(rng), d(rng)};
        const Vector2 ring[4] = {{-8, -8}, {-8, 40}, {40, 40}, {40, -8}};
        std::vector<int> count(32 * 32, 0);
        for (int i = 0; i < 4; ++i) {
            Target t(32, 32);
            const Vector2 a = ring[i], b = ring[(i + 1) % 4];
            RasterTriangle(t.rt(), V(centre.x, centre.y), V(a.x, a.y), V(b.x, b.y), Flat());
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) count[size_t(y * 32 + x)] += t.Covered(x, y);
        }
        for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(count[size_t(i)], 1) << "round " << round << " pixel " << i % 32 << "," << i / 32;
    }
}

TEST(Raster3D, DepthKeepsTheNearerTriangleInEitherOrder) {
    for (bool nearFirst : {true, false}) {
        Target t(8, 8);
        const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
        auto draw = [&](float depth, Color c) {
            RasterTriangle(t.rt(), V(0, 0, depth, c), V(0, 8, depth, c), V(8, 0, depth, c), Flat());
            RasterTriangle(t.rt(), V(8, 0, depth, c), V(0, 8, depth, c), V(8, 8, depth, c), Flat());
        };
        if (nearFirst) draw(0.9f, red), draw(0.2f, blue);
        else draw(0.2f, blue), draw(0.9f, red);
        EXPECT_EQ(t.tex.GetPixel(3, 3), red) << (nearFirst ? "near first" : "far first");
        EXPECT_EQ(t.tex.GetPixel(7, 7), red);
    }
}

TEST(Raster3D, BackFacesAreCulledUnlessDoubleSided) {
    Target t(8, 8);
    // Counter-clockwise on the target: a back face.
    EXPECT_EQ(RasterTriangle(t.rt(), V(0, 0), V(8, 0), V(0, 8), Flat(true)), 0);
    EXPECT_GT(RasterTriangle(t.rt(), V(0, 0), V(8, 0), V(0, 8), Flat(false)), 0);
    Target t2(8, 8);
    EXPECT_GT(RasterTriangle(t2.rt(), V(0, 0), V(0, 8), V(8, 0), Flat(true)), 0) << "clockwise is the front";
}

TEST(Raster3D, CheckerboardFloorIsPerspectiveCorrect) {
    // A floor quad at y = -1 from z = 1.5 to z = 8 seen by a perspective camera at the origin;
    // every pixel's colour is compared with the checker cell its view ray meets on the plane.
    constexpr int W = 96, H = 96, Cells = 8;
    auto checker = std::make_shared<Texture>(Cells * 4, Cells * 4);
    for (int y = 0; y < checker->height(); ++y)
        for (int x = 0; x < checker->width(); ++x)
            checker->SetPixel(x, y, ((x / 4 + y / 4) % 2) ? Color::white() : Color{0, 0, 0, 1});
    checker->filterMode = FilterMode::Point;
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices = {{-2, -1, 1.5f}, {-2, -1, 8}, {2, -1, 8}, {2, -1, 1.5f}};
    mesh->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    mesh->normals.assign(4, Vector3{0, 1, 0});
    mesh->submeshes = {{0, 1, 2, 0, 2, 3}};
    auto mat = std::make_shared<Material>("Unlit/Texture");
    mat->SetTexture("_MainTex", checker);
    mat->SetInt("_Cull", 0);

    MeshPass pass;
    pass.orthographic = false;
    pass.halfH = pass.halfW = std::tan(35 * kDeg2Rad);
    pass.nearClip = 0.1f;
    pass.farClip = 100;
    pass.viewport = {0, 0, W, H};
    MeshDrawItem item;
    item.mesh = mesh.get();
    item.materials = {mat};
    pass.items.push_back(item);
    Texture target(W, H, Color::clear());
    DrawMeshPass(pass, target, 0, 0, W, H);

    int compared = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double nx = (x + 0.5) / W * 2 - 1, ny = (y + 0.5) / H * 2 - 1;
            const double dx = nx * pass.halfW, dy = ny * pass.halfH;
            if (dy >= 0) continue;
            const double s = -1 / dy, px = dx * s, pz = s;
            if (px < -2 || px > 2 || pz < 1.5 || pz > 8) continue;
            const double u = (px + 2) / 4, v = (pz - 1.5) / 6.5;
            // Skip centres within a hair of a cell border, where either colour is right.
            const double cu = u * Cells, cv = v * Cells;
            if (std::fabs(cu - std::round(cu)) < 0.02 || std::fabs(cv - std::round(cv)) < 0.02) continue;
            const bool white = (int(cu) + int(cv)) % 2;
            ++compared;
            wrong += (target.GetPixel(x, y).r > 0.5f) != white;
        }
    EXPECT_GT(compared, 2000);
    EXPECT_LE(wrong, compared / 200) << wrong << " of " << compared << " pixels differ from the reference";
}

TEST(Raster3D, LightingAtChosenNormals) {
    LightSet L;
    L.ambient = {0.1f, 0.1f, 0.1f, 1};
    L.directional.push_back({{0, 0, 1}, {1, 0.5f, 0.25f, 1}});
    struct Case {
        Vector3 n;
        bool twoSided;
        float r;
    };
    const float c60 = std::cos(60 * kDeg2Rad);
    const Case cases[] = {
        {{0, 0, -1}, false, 1.1f},                   // facing the light
        {{0, std::sin(60 * kDeg2Rad), -c60}, false, 0.1f + c60},  // 60 degrees off
        {{1, 0, 0}, false, 0.1f},                    // grazing
        {{0, 0, 1}, false, 0.1f},                    // facing away: ambient only
        {{0, 0, 1}, true, 1.1f},                     // two-sided: lit from behind
    };
    for (const Case& c : cases) {
        const Color got = ShadeVertex(L, 1, {}, c.n, c.twoSided);
        EXPECT_NEAR(got.r, c.r, 1e-5f) << c.n.x << "," << c.n.y << "," << c.n.z;
        EXPECT_NEAR(got.g, 0.1f + (c.r - 0.1f) * 0.5f, 1e-5f);
    }
    // Point light: (1 - (d / range)^2)^2, nothing at or past the range, masked by layer.
    LightSet P;
    P.ambient = Color::clear();
    P.points.push_back({{0, 0, -5}, 10, {2, 2, 2, 1}, 1u << 3});
    EXPECT_NEAR(ShadeVertex(P, 1u << 3, {}, {0, 0, -1}, false).r, 2 * 0.75f * 0.75f, 1e-5f);
    EXPECT_NEAR(ShadeVertex(P, 1u << 3, {0, 0, 5}, {0, 0, -1}, false).r, 0, 1e-6f) << "10 units: the range";
    EXPECT_NEAR(ShadeVertex(P, 1u << 4, {}, {0, 0, -1}, false).r, 0, 1e-6f) << "another layer";
}

}  // namespace
}  // namespace ash::test
