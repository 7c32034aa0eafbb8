#pragma once
// The OpenGL renderer: draws the frame's draw list with OpenGL 3.3 core (entry points through
// libepoxy) and gives the same picture as the software renderer: nearest-texel sampling,
// source-over blending of non-premultiplied colours, 9-slice, fills, clip rectangles (scissor),
// texts from a glyph atlas filled by the same font code, render textures.
//
//   auto window = ash::GlWindow::Open({"Game", 1080, 1920}, &error);  // makes the context current
//   ash::RenderSystem render(world, std::make_unique<ash::GlRenderer>(window.get()));
//
// The frame is drawn into an offscreen framebuffer of the screen's size; with a window it is then
// copied to the window and shown (SDL_GL_SwapWindow), without one it stays offscreen (tests).
// Consecutive quads with the same texture, look (shader) and clip go into one draw call, and a texture is
// uploaded once and again only when its pixels change (Texture::revision()).
// Render textures live on the GPU: their Texture pixels are not filled by this renderer.
// Threading: main thread only, with the GL context current.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/renderer.h"

namespace ash {

class GlWindow;
class RenderTexture;

/// What the last frame cost.
struct GlFrameStats {
    int drawCalls = 0;
    int quads = 0;
    int textureUploads = 0;  ///< textures (and glyph atlas pages) uploaded during the frame
    int passes = 0;
};

class GlRenderer : public Renderer {
public:
    /// Needs a current OpenGL 3.3 core context (the window's, or any other). `window` may be
    /// null: the frame then stays offscreen.
    explicit GlRenderer(GlWindow* window = nullptr);
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    void Render(const RenderFrame& frame) override;
    /// The last frame read back from the GPU (screen size, bottom row first); read on first use
    /// after each frame.
    const Texture* frameTexture() const override;
    /// Colour the screen starts each frame with.
    Color clearColor = Color::black();

    const GlFrameStats& lastStats() const { return stats_; }
    /// Textures held on the GPU now.
    size_t cachedTextures() const { return textures_.size(); }

private:
    struct Vertex;
    struct Op;
    struct TexEntry {
        unsigned name = 0;
        uint64_t revision = 0;
        int width = 0, height = 0;
    };
    struct Target {
        unsigned fbo = 0, color = 0;
        int width = 0, height = 0;
    };
    struct Atlas;

    void EnsureTarget(Target& t, int width, int height);
    /// The GL texture for `tex` (uploaded when new or changed) and how the shader samples it.
    unsigned TextureFor(const Texture* tex, int* mode);
    void AddQuad(const DrawCommand& cmd, const Vector2 p[4], const Vector2 uv[4], const Vector2 st[4], unsigned texture,
                 int mode, const int scissor[4]);
    void AddImage(const DrawCommand& cmd, const int scissor[4]);
    void AddText(const DrawCommand& cmd, const int scissor[4]);
    void DropDeadTextures();

    struct Shader {
        unsigned program = 0;
        int uTarget = -1, uTex = -1;
    };
    static constexpr int kVariants = 8;  // 4 texture modes, with and without fill
    unsigned Program(int variant);

    GlWindow* window_;
    Shader programs_[kVariants];
    unsigned vao_ = 0, vbo_ = 0, ibo_ = 0, white_ = 0;
    size_t indexQuads_ = 0;
    Target screen_;
    std::unordered_map<uint64_t, TexEntry> textures_;            // by texture object id
    std::unordered_map<uint64_t, Target> renderTargets_;         // by render texture object id
    std::unique_ptr<Atlas> atlas_;
    std::vector<Vertex> vertices_;
    std::vector<Op> ops_;
    GlFrameStats stats_;
    uint64_t frames_ = 0;
    mutable Texture readback_;
    mutable bool readbackValid_ = false;
};

}  // namespace ash
