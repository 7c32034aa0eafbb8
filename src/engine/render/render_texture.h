#pragma once
// Render textures: textures that cameras draw into (3D model views inside panels, mini maps).

#include "engine/assets/texture.h"

namespace ash {

/// A texture a camera renders into instead of the screen. Owned by whoever created it (usually
/// through std::shared_ptr, shared with the camera and the raw images that show it). The pixels
/// are filled by the software renderer; the null renderer leaves them as they are.
class RenderTexture : public Texture {
    ASH_ASSET(RenderTexture)
public:
    RenderTexture(int width, int height, int depth = 24) : Texture(width, height), depth(depth) {}
    /// Depth buffer bits as requested (kept for scripts; the renderers draw in sorted order).
    int depth = 24;
    /// Changes the size, discarding the contents.
    void Resize(int width, int height) { Reinitialize(width, height); }
};

}  // namespace ash
