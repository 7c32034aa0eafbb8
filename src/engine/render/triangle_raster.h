#pragma once
// The software renderer's triangle path: textured, vertex-coloured triangles with affine
// texture coordinates interpolated across each triangle (exact for 2D draws), nearest-texel
// sampling, the top-left fill rule (shared edges are drawn once) and the draw's blend mode.

#include "engine/assets/texture.h"
#include "engine/render/draw_list.h"

namespace ash {

/// Draws `cmd`'s triangles (from `frame`'s mesh arrays) into `target`, inside the pixel box
/// [x0, x1) x [y0, y1). Indices or vertices out of range end the draw.
void RasterTriangles(Texture& target, const RenderFrame& frame, const DrawCommand& cmd, int x0, int y0, int x1, int y1);

}  // namespace ash
