#pragma once
// The OpenGL renderer: draws the frame's draw list with OpenGL 3.3 core (entry points through
// libepoxy) and gives the same picture as the software renderer: nearest-texel sampling,
// source-over blending of non-premultiplied colours, 9-slice, fills, clip rectangles (scissor),
// texts (rich-text colours, bold, italic, sizes) from a glyph atlas filled by the same font code,
// textured triangles (armatures), the blend modes and the grey look, outlines and image effects
// (full-screen passes over the camera's picture), 3D meshes (the software renderer's vertex work,
// then a depth buffer), render textures.
//
//   auto window = ash::GlWindow::Open({"Game", 1080, 1920}, &error);  // makes the context current
//   ash::RenderSystem render(world, std::make_unique<ash::GlRenderer>(window.get()));
//
// The frame is drawn into an offscreen framebuffer of the screen's size; with a window it is then
// copied to the window and shown (SDL_GL_SwapWindow), without one it stays offscreen (tests).
// Consecutive quads and triangles with the same texture, look (shader), blend mode and clip go into
// one draw call, and a texture is uploaded once and again only when its pixels change
// (Texture::revision()).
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
struct MeshPass;

/// What the last frame cost.
struct GlFrameStats {
    int drawCalls = 0;
    int quads = 0;
    int triangles = 0;       ///< triangles of triangle draws (armatures), quads not counted
    int effectPasses = 0;    ///< full-screen passes: outlines and image effects
    int meshTriangles = 0;   ///< 3D triangles drawn (after near clipping)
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
        unsigned depth = 0;  // depth renderbuffer, made for the first 3D pass
        int depthWidth = 0, depthHeight = 0;
    };
    struct Atlas;

    void EnsureTarget(Target& t, int width, int height);
    void EnsureDepth(Target& t);
    /// A camera's 3D meshes: the software renderer's vertex work, drawn with a depth buffer.
    void AddMeshPass(const MeshPass& pass, Target* target, const int scissor[4]);
    void RunMesh(const Op& op);
    /// The GL texture for `tex` (uploaded when new or changed) and how the shader samples it.
    unsigned TextureFor(const Texture* tex, int* mode);
    /// Starts a new op unless the last one draws with the same state; returns it.
    Op& DrawOp(unsigned texture, int variant, BlendMode blend, const int scissor[4], float grey = 1);
    void AddQuad(const DrawCommand& cmd, const Vector2 p[4], const Vector2 uv[4], const Vector2 st[4], unsigned texture,
                 int mode, const int scissor[4], const Color* color = nullptr);
    void AddImage(const DrawCommand& cmd, const int scissor[4]);
    void AddTriangles(const RenderFrame& frame, const DrawCommand& cmd, const int scissor[4]);
    void AddText(const DrawCommand& cmd, const int scissor[4]);
    /// Outlines and image effects of a pass, after its draws.
    void AddPassEffects(const RenderFrame& frame, const RenderPass& pass, Target* target, const int scissor[4]);
    void RunEffect(const Op& op);
    Target& SizedTarget(std::unordered_map<uint64_t, Target>& pool, int width, int height);
    void DropDeadTextures();

    struct Shader {
        unsigned program = 0;
        int uTarget = -1, uTex = -1, uGrey = -1;
    };
    // Draw programs: 4 texture modes x 3 shapes (quad, filled quad, triangles) x grey x
    // premultiplied output (the multiply and screen blends).
    static constexpr int kVariants = 48;
    unsigned Program(int variant);
    struct FxShader {
        unsigned program = 0;
        int uSrc = -1, uMask = -1, uRect = -1, uColor = -1, uAmount = -1, uVig0 = -1, uVig1 = -1, uParams = -1,
            uSepia = -1, uLight = -1;
    };
    enum FxProgram : int { kFxCopy, kFxDesaturate, kFxOldFilm, kFxOutline, kFxCount };
    FxShader fx_[kFxCount];
    unsigned fxVao_ = 0;
    struct MeshShader {
        unsigned program = 0;
        int uTarget = -1, uTex = -1, uMode = -1, uCutoff = -1;
    } mesh_;
    unsigned samplers_[2] = {};  // 3D textures: clamped, repeated

    GlWindow* window_;
    Shader programs_[kVariants];
    unsigned vao_ = 0, vbo_ = 0, ibo_ = 0, white_ = 0;
    Target screen_;
    std::unordered_map<uint64_t, TexEntry> textures_;            // by texture object id
    std::unordered_map<uint64_t, Target> renderTargets_;         // by render texture object id
    std::unordered_map<uint64_t, Target> masks_, scratch_;       // by size: outline masks, effect copies
    std::unordered_map<uint64_t, Target> history_;               // motion blur: last picture per effect
    std::unique_ptr<Atlas> atlas_;
    std::vector<Vertex> vertices_;
    std::vector<uint32_t> indices_;
    std::vector<Op> ops_;
    GlFrameStats stats_;
    // Shaped masks on the stencil: draws made now write level `stencilWrite_` (over level - 1)
    // or, with `stencilTest_` set, pass only where the stencil holds that level.
    int stencilWrite_ = 0, stencilTest_ = 0;
    void AddMask(const RenderFrame& frame, int mask, Target* target, const int sc[4]);
    uint64_t frames_ = 0;
    mutable Texture readback_;
    mutable bool readbackValid_ = false;
};

}  // namespace ash
