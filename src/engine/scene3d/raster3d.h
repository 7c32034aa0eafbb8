#pragma once
// The 3D pass of the software renderer: meshes seen by a camera, lit per vertex (Lambert plus
// ambient), rasterised with a depth buffer and perspective-correct texture coordinates.
//
// The render system builds a MeshPass for each camera that sees a mesh renderer; the software
// renderer draws it into the camera's target after the clear and before the camera's sprites
// and canvases. Pixel centres lie at half-integers; a pixel centre exactly on a shared edge
// belongs to one triangle only (top-left rule). Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/core/math.h"
#include "engine/scene3d/mesh.h"

namespace ash {

class Camera;

/// The lights of a pass, ready for shading (colours already times intensity).
struct LightSet {
    Color ambient{0.2f, 0.2f, 0.2f, 1};
    struct Directional {
        Vector3 direction;  ///< where the light travels (unit)
        Color color;
        uint32_t cullingMask = 0xffffffffu;
    };
    struct Point {
        Vector3 position;
        float range = 10;
        Color color;
        uint32_t cullingMask = 0xffffffffu;
    };
    std::vector<Directional> directional;
    std::vector<Point> points;
};

/// Light reaching a surface point with unit normal `n` on a layer with bit `layerBit`: ambient
/// plus, per light, colour x max(0, n . towards light) (|n . l| for two-sided surfaces); point
/// lights fade as (1 - (d / range)^2)^2 and reach nothing beyond their range.
Color ShadeVertex(const LightSet& lights, uint32_t layerBit, Vector3 position, Vector3 n, bool twoSided);

/// How the mesh materials draw, read from a material (see mesh_renderer.h).
struct SurfaceState {
    const Texture* texture = nullptr;  ///< null: white
    Color color = Color::white();
    enum Mode { Opaque = 0, Cutout = 1, Blend = 2 } mode = Opaque;
    float cutoff = 0.5f;
    bool cullBack = true;
    bool lit = true;
    int wrap = 0;  ///< "_Wrap": 0 the texture's own mode, 1 repeat, 2 clamp
    static SurfaceState FromMaterial(const Material* m);
};

struct MeshDrawItem {
    const Mesh* mesh = nullptr;
    std::shared_ptr<const Mesh> keep;     ///< holds the mesh while the frame is drawn
    Matrix4x4 world;
    std::vector<Matrix4x4> skin;          ///< skinned meshes: bone world x bind pose, per bone
    std::vector<std::shared_ptr<Material>> materials;
    uint32_t layerBit = 1;
    float distance = 0;                   ///< along the camera's forward, for blended order
};

struct MeshPass {
    Matrix4x4 worldToView;  ///< x right, y up, z forward
    bool orthographic = false;
    float halfW = 1, halfH = 1;  ///< orthographic half extents, or tan(fov / 2) (times aspect)
    float nearClip = 0.3f, farClip = 1000;
    Rect viewport;               ///< target pixels
    LightSet lights;
    std::vector<MeshDrawItem> items;
};

/// The camera's 3D pass as the scene is now, or null when it sees no mesh.
std::shared_ptr<MeshPass> BuildMeshPass(const Camera& camera);

/// Draws the pass into `target` inside the pixel bounds [x0, x1) x [y0, y1), clearing the depth
/// there first.
void DrawMeshPass(const MeshPass& pass, Texture& target, int x0, int y0, int x1, int y1);

/// A transformed vertex: target pixel position, depth key (larger is nearer), 1 / w and the
/// attributes divided by w.
struct RasterVertex {
    float x, y;      ///< target pixels (origin bottom-left)
    float depth;     ///< larger is nearer; linear in screen space
    float invW;      ///< 1 / view depth (perspective) or 1 (orthographic)
    float u, v;      ///< texture coordinates
    Color color;     ///< lit vertex colour
};

/// A colour target with its depth buffer.
struct RasterTarget {
    uint8_t* color = nullptr;  ///< RGBA8, bottom row first
    float* depth = nullptr;    ///< one per pixel, 0 = nothing drawn
    int width = 0, height = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  ///< scissor, x1 / y1 exclusive
};

/// Receives a pass's triangles, near-clipped and projected, in draw order (opaque surfaces in
/// item order, then blended ones farthest first).
using MeshTriangleSink =
    std::function<void(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const SurfaceState& s)>;
/// Does the pass's vertex work (skinning, lighting, near clipping, projection) and hands every
/// triangle to `sink`: DrawMeshPass rasterises them, other back ends draw them themselves.
void EmitMeshTriangles(const MeshPass& pass, const MeshTriangleSink& sink);
/// The depth key a pass starts from (nothing drawn): see RasterVertex::depth.
float MeshPassClearDepth(const MeshPass& pass);

/// Rasterises one triangle (vertices as given; back faces are the ones winding counter-clockwise
/// on the target, culled when `s.cullBack`). Returns the pixels written.
int RasterTriangle(const RasterTarget& t, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                   const SurfaceState& s);

}  // namespace ash
