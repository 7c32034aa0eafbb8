#pragma once
// The 9-slice cut of a sliced image, shared by the renderers so they cut alike: the border keeps
// its pixel size (times borderScale), the middle stretches, and borders wider than the image
// shrink in proportion.

#include "engine/render/draw_list.h"

namespace ash {

/// Calls part(s0, s1, t0, t1, uv) for each non-empty part of `cmd` (which has a texture), where
/// (s, t) in [0, 1]^2 spans the quad of width `w` and height `h` (both above zero).
template <class Part>
void ForEachSlicePart(const DrawCommand& cmd, float w, float h, Part&& part) {
    const float tw = float(cmd.texture->width()), th = float(cmd.texture->height());
    float bl = cmd.border.x * cmd.borderScale, bb = cmd.border.y * cmd.borderScale;
    float br = cmd.border.z * cmd.borderScale, bt = cmd.border.w * cmd.borderScale;
    if (bl + br > w) {
        const float k = w / (bl + br);
        bl *= k, br *= k;
    }
    if (bb + bt > h) {
        const float k = h / (bb + bt);
        bb *= k, bt *= k;
    }
    const float s[4] = {0, bl / w, 1 - br / w, 1};
    const float t[4] = {0, bb / h, 1 - bt / h, 1};
    const float u[4] = {cmd.uv.x, cmd.uv.x + cmd.border.x / tw, cmd.uv.x + cmd.uv.width - cmd.border.z / tw,
                        cmd.uv.x + cmd.uv.width};
    const float v[4] = {cmd.uv.y, cmd.uv.y + cmd.border.y / th, cmd.uv.y + cmd.uv.height - cmd.border.w / th,
                        cmd.uv.y + cmd.uv.height};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            if (s[i + 1] > s[i] && t[j + 1] > t[j])
                part(s[i], s[i + 1], t[j], t[j + 1], Rect{u[i], v[j], u[i + 1] - u[i], v[j + 1] - v[j]});
}

}  // namespace ash
