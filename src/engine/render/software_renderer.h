#pragma once
// The software renderer: draws the frame's draw list into an RGBA8 texture on the CPU (sprites,
// images with tint, 9-slice and fill, raw images, texts), with source-over alpha blending and
// nearest-texel sampling. Used for screenshots and golden-image tests. Main thread only.

#include <map>
#include <vector>

#include "engine/render/font_cache.h"
#include "engine/render/renderer.h"
#include "engine/render/span_blend.h"

namespace ash {

class SoftwareRenderer : public Renderer {
public:
    void Render(const RenderFrame& frame) override;
    /// The last frame (screen size, bottom row first).
    const Texture* frameTexture() const override { return &screen_; }
    /// Colour the screen starts each frame with.
    Color clearColor = Color::black();
    /// How quads are filled: pixel by pixel (`perPixel`, the plain loop), or in row runs through
    /// texel tables with `kernels` (engine/render/span_blend.h; the fastest the processor has by
    /// default). All give the same pixels; tests compare them.
    bool perPixel = false;
    span::Kernels kernels = span::Best();

private:
    struct Scissor {
        int x0, y0, x1, y1;  // pixel bounds, x1 / y1 exclusive
    };
    void Draw(Texture& target, const DrawCommand& cmd, const Scissor& sc);
    void DrawPart(Texture& target, const DrawCommand& cmd, const Scissor& sc, float s0, float s1, float t0, float t1,
                  Rect uv);
    void DrawText(Texture& target, const DrawCommand& cmd, const Scissor& sc);
    /// Outlines and image effects of a pass, after its draws (software_effects.cpp).
    void RunPassEffects(Texture& target, const RenderFrame& frame, const RenderPass& pass, const Scissor& sc);

    Texture mask_;                                        // outline coverage of the pass
    /// Coverage of shaped mask `coverFor_` (index into RenderFrame::masks) on a target.
    void BuildCover(const RenderFrame& frame, int mask, const Texture& target, const Scissor& sc);
    void DrawOne(Texture& target, const RenderFrame& frame, const DrawCommand& cmd, const Scissor& s);
    Texture shapes_;                 // one mask's shapes, drawn for their alpha
    std::vector<uint8_t> cover_;     // 1 where the mask (and those above it) lets pixels through
    std::vector<uint8_t> saved_;     // the target under a masked draw
    int coverFor_ = -1;
    std::map<uint64_t, std::vector<uint8_t>> history_;   // motion blur: last picture per effect

    Texture screen_;
    std::vector<int32_t> cols_, offs_;  // texel columns and offsets of the row being drawn
    std::vector<PlacedGlyph> glyphs_;
};

}  // namespace ash
