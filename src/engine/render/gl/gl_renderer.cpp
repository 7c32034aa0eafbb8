/*
 * Draws a frame of 2D commands and 3D mesh passes with OpenGL in two phases. Render first walks
 * the passes and records a flat list of ops, while the Add methods append to one vertex and one
 * index array and create the textures and framebuffers they need. It then uploads both arrays once
 * and replays the ops in order, changing GL state where neighbouring ops differ. Recording order
 * is drawing order, and a new draw takes its target from the op before it, so each pass and each
 * outline mask opens with an op of its own. Pixels land in an offscreen screen target or a render
 * texture's target; the screen target is shown through the window and can be read back on request.
 */
#include "engine/render/gl/gl_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/assets/material.h"
#include "engine/core/log.h"
#include "engine/render/font_cache.h"
#include "engine/render/nine_slice.h"
#include "engine/render/gl/gl_window.h"
#include "engine/render/render_texture.h"
#include "engine/scene3d/raster3d.h"

namespace ash {

// Texture modes: how the fragment shader reads the bound texture.
enum : int { kPlain = 0, kRgba = 1, kGlyph = 2, kPremultiplied = 3 };
// Shapes: plain quads, filled quads, triangles (colour interpolated across them).
enum : int { kQuad = 0, kFilled = 1, kTriangles = 2 };

namespace {
// Packs a draw program's four choices into one index, 0..47 for the modes and shapes above;
// Program() takes it apart again, so the two must change together. Glyph mode, plain quad, no
// grey, premultiplied output gives ((2 * 3 + 0) * 2 + 0) * 2 + 1 = 25.
constexpr int Variant(int mode, int shape, bool grey, bool premultipliedOut) {
    return ((mode * 3 + shape) * 2 + (grey ? 1 : 0)) * 2 + (premultipliedOut ? 1 : 0);
}
// Multiply and screen need the source colour times its alpha out of the shader.
bool PremultipliedOut(BlendMode b) { return b == BlendMode::Multiply || b == BlendMode::Screen; }
}  // namespace

// The one vertex format of the 2D draws and the meshes, bound attribute by attribute in the
// constructor. It is filled by position in brace lists, so the field order must match those lists
// as well as the shader locations. Meshes carry their depth in `s` and 1 / w in `t` and leave the
// fill fields at 0.
struct GlRenderer::Vertex {
    float x, y, u, v, s, t;
    float r, g, b, a;
    float fillMethod, fillOrigin, fillAmount, fillClockwise;
};

// A recorded step of the frame. Draws and meshes own no geometry but name a range of the shared
// index array, which is why they can be recorded before anything is uploaded. The raw target
// pointers stay good while more targets are added, because an unordered_map does not move its
// elements.
struct GlRenderer::Op {
    enum Kind : uint8_t { Draw, Clear, Outline, MotionBlur, Desaturate, OldFilm, DepthClear, Mesh, StencilClear };
    // DrawOp relies on this default and does not set the kind itself.
    Kind kind = Draw;
    bool clear = false;  // Clear ops: whether anything is cleared
    Target* target = nullptr;
    int scissor[4] = {};  // x0, y0, x1, y1 (x1, y1 exclusive)
    float color[4] = {};  // clears, outlines
    unsigned texture = 0;
    int variant = 0;  // draw program (see Variant())
    BlendMode blend = BlendMode::Normal;
    size_t firstIndex = 0, indexCount = 0;
    // Effects: the outline mask, the motion blur history (seeded when `clear` is set), the amount
    // kept or mixed, the old-film material.
    Target* aux = nullptr;
    // Its meaning goes with the kind: the depth to clear to, a mesh's alpha cut-off, the share of
    // the blur's history, or the colour kept by a desaturation.
    float amount = 0;
    // Borrowed: RunEffect reads the material's values during the replay, so it has to live until
    // Render returns.
    const Material* material = nullptr;
    // GL texture names, 0 where the material has no usable vignette texture.
    unsigned vignette[2] = {};
    // 3D: the surface mode (SurfaceState::Mode), cut-off in `amount`, culling, wrap.
    int meshMode = 0;
    // `repeat` picks the sampler object in RunMesh, so one texture can be clamped on one surface
    // and repeated on another.
    bool cullBack = false, repeat = false;
    // Draws: the stencil level written (mask shapes) or tested (masked draws), 0 for none.
    int stencilWrite = 0, stencilTest = 0;
    // Stays 1 for draws without the grey look, so that they compare equal in DrawOp and share an
    // op.
    float grey = 1;  // draws: the grey look's amount (grey programs)
};

// Glyphs packed on shelves in single-channel pages; a page is filled once per glyph.
struct GlRenderer::Atlas {
    static constexpr int kSize = 1024;
    // `page` is the GL texture name; x, y is the texel of the glyph's bottom-left corner, as rows
    // are stored bottom-up.
    struct Place {
        unsigned page;
        int x, y;
    };
    // Only the last page is still being filled; the earlier ones stay alive for the glyphs already
    // placed in them.
    std::vector<unsigned> pages;
    // Keyed by glyph address, which holds only as long as the font cache keeps its glyphs. Render
    // compares generations and calls Reset before an address could be met again with another glyph
    // behind it.
    std::unordered_map<const Glyph*, Place> places;
    // The next free corner in the last page and the height of the current shelf, which is its
    // tallest glyph plus the gap.
    int x = 0, y = 0, shelf = 0;
    uint64_t generation = 0;
    // Scratch memory for turning a glyph upside down, kept between uploads.
    std::vector<uint8_t> flipped;

    // Deletes GL textures, so the context must still be current when the atlas goes.
    ~Atlas() {
        if (!pages.empty()) glDeleteTextures(GLsizei(pages.size()), pages.data());
    }
    // Forgets all pages and places; the next Find sees no page and makes one. The generation is
    // left to the caller, which sets it right after.
    void Reset() {
        if (!pages.empty()) glDeleteTextures(GLsizei(pages.size()), pages.data());
        pages.clear();
        places.clear();
        x = y = shelf = 0;
    }
    // Starts an empty page and makes it the one being filled. The texels begin at zero, so the
    // gaps between glyphs have no coverage. The page stays bound to the active texture unit, and
    // the cursor returns to the corner.
    void NewPage() {
        unsigned name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        std::vector<uint8_t> zero(size_t(kSize) * kSize, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kSize, kSize, 0, GL_RED, GL_UNSIGNED_BYTE, zero.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        pages.push_back(name);
        x = y = shelf = 0;
    }
    // Where the glyph sits (uploaded on first use); null for glyphs too big for a page.
    const Place* Find(const Glyph& g, int* uploads) {
        // The returned pointer survives later insertions, since the map's elements do not move,
        // but not a Reset.
        if (auto it = places.find(&g); it != places.end()) return &it->second;
        // One texel is kept free to the right of and above each glyph, so 1023 x 1023 is the
        // largest that fits.
        if (g.width + 1 > kSize || g.height + 1 > kSize) return nullptr;
        // The upload counter grows by one per page made, not per glyph.
        if (pages.empty()) NewPage(), ++*uploads;
        // Starts the next shelf when the row is full: at x = 1000 a glyph 30 wide would need 1031
        // texels, so it goes to x = 0, above the tallest glyph of the old shelf.
        if (x + g.width + 1 > kSize) x = 0, y += shelf, shelf = 0;
        // This has to follow the shelf change, which may have moved y. NewPage sets x and y back
        // to 0, so the place is taken only after it.
        if (y + g.height + 1 > kSize) NewPage(), ++*uploads;
        Place p{pages.back(), x, y};
        // Rows go bottom-up in the page as they do in textures.
        flipped.resize(size_t(g.width) * g.height);
        // Bitmap row 0, the top one, goes to row height - 1. The rows are addressed through their
        // first element, so the glyph must have pixels; AddText skips empty ones before it asks.
        for (int r = 0; r < g.height; ++r)
            std::memcpy(&flipped[size_t(g.height - 1 - r) * g.width], &g.alpha[size_t(r) * g.width], size_t(g.width));
        glBindTexture(GL_TEXTURE_2D, p.page);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, g.width, g.height, GL_RED, GL_UNSIGNED_BYTE, flipped.data());
        x += g.width + 1;
        // The tallest glyph so far decides where the next shelf begins, so a short glyph after a
        // tall one must not lower it.
        shelf = std::max(shelf, g.height + 1);
        return &places.emplace(&g, p).first->second;
    }
};

namespace {

// Maps target pixels to clip space, 0 to -1 and the target's width or height to 1, with y up. Flat
// colours are rounded to whole bytes first, 0.5 becoming 128 / 255, while triangle colours are
// only clamped here and rounded per pixel after interpolation. The version line and the defines
// come from the header that Link puts in front.
const char* kVertexShader = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec2 aST;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aFill;
uniform vec2 uTarget;
out vec2 vUV;
out vec2 vST;
#if SHAPE == 2
out vec4 vColor;
#else
flat out vec4 vColor;
#endif
flat out vec4 vFill;
void main() {
    vUV = aUV;
    vST = aST;
#if SHAPE == 2
    vColor = clamp(aColor, 0.0, 1.0);
#else
    vColor = floor(clamp(aColor, 0.0, 1.0) * 255.0 + 0.5) / 255.0;
#endif
    vFill = aFill;
    gl_Position = vec4(aPos / uTarget * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The fill test follows the software renderer's FillKeeps step by step. One program per texture
// mode, shape, grey and output: a software rasteriser (llvmpipe) runs every branch of a shader
// for every pixel, so the common case carries no code it does not need.
const char* kFragmentShader = R"(
in vec2 vUV;
in vec2 vST;
#if SHAPE == 2
in vec4 vColor;
#else
flat in vec4 vColor;
#endif
flat in vec4 vFill;
uniform sampler2D uTex;
#if GREY
uniform float uGrey;  // the grey look's amount
#endif
out vec4 fragColor;
#define FILL (SHAPE == 1)

#if FILL
bool fillKeeps(float s, float t) {
    int m = int(vFill.x + 0.5);
    int o = int(vFill.y + 0.5);
    float a = vFill.z;
    bool cw = vFill.w > 0.5;
    if (m == 0) return o == 1 ? s >= 1.0 - a : s <= a;
    if (m == 1) return o == 1 ? t >= 1.0 - a : t <= a;
    float cx = 0.5, cy = 0.5, start = 0.0, range = 360.0;
    int q = o & 3;
    if (m == 2) {
        range = 90.0;
        if (q == 0) { cx = 0.0; cy = 0.0; start = 0.0; }
        else if (q == 1) { cx = 0.0; cy = 1.0; start = 270.0; }
        else if (q == 2) { cx = 1.0; cy = 1.0; start = 180.0; }
        else { cx = 1.0; cy = 0.0; start = 90.0; }
    } else if (m == 3) {
        range = 180.0;
        if (q == 0) { cx = 0.5; cy = 0.0; start = 0.0; }
        else if (q == 1) { cx = 0.0; cy = 0.5; start = 270.0; }
        else if (q == 2) { cx = 0.5; cy = 1.0; start = 180.0; }
        else { cx = 1.0; cy = 0.5; start = 90.0; }
    } else {
        start = q == 0 ? 270.0 : q == 1 ? 0.0 : q == 2 ? 90.0 : 180.0;
    }
    float ang = (t - cy == 0.0 && s - cx == 0.0) ? 0.0 : degrees(atan(t - cy, s - cx));
    if (m == 2 || m == 3) {
        float d = mod(ang - start, 360.0);
        if (cw) d = range - d;
        if (d < 0.0 || d > range) d = range;
        return d <= range * a;
    }
    float d = mod(cw ? start - ang : ang - start, 360.0);
    return d <= 360.0 * a;
}
#endif

void main() {
#if FILL
    if (!fillKeeps(vST.x, vST.y)) discard;
#endif
#if SHAPE == 2
    vec4 c = floor(vColor * 255.0 + 0.5) / 255.0;  // the vertex colours, blended, in bytes
#else
    vec4 c = vColor;
#endif
#if MODE == 1
    c *= texture(uTex, vUV);
#elif MODE == 2
    c.a *= texture(uTex, vUV).r;
#elif MODE == 3
    vec4 t = texture(uTex, vUV);
    if (t.a > 0.0) t.rgb /= t.a;
    c *= t;
#endif
    if (c.a <= 0.0) discard;  // nothing to blend; keeps transparent mask pixels off the stencil
#if GREY
    // The grey look: the software renderer's integer luma of the drawn bytes, or part of the way
    // (uGrey < 1) as its mix of the bytes with their luma.
    vec3 q = floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);
    if (uGrey >= 1.0) {
        c.rgb = vec3(floor(dot(q, vec3(77.0, 150.0, 29.0)) / 256.0) / 255.0);
    } else {
        float l = dot(q, vec3(0.299, 0.587, 0.114));
        c.rgb = floor(clamp(vec3(l) + (q - vec3(l)) * (1.0 - uGrey), 0.0, 255.0) + 0.5) / 255.0;
    }
#endif
#if PREMUL
    c.rgb *= c.a;
#endif
    fragColor = c;
}
)";

// 3D triangles: target pixels, the depth key mapped to 0 (near) .. 1 (nothing) and 1 / w in aST,
// so that the GPU interpolates perspective-correctly as the software rasteriser does.
const char* kMeshVertexShader = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec2 aST;
layout(location = 3) in vec4 aColor;
uniform vec2 uTarget;
out vec2 vUV;
out vec4 vColor;
void main() {
    vUV = aUV;
    vColor = aColor;
    float w = aST.y > 0.0 ? 1.0 / aST.y : 1.0;
    gl_Position = vec4((aPos / uTarget * 2.0 - 1.0) * w, (aST.x * 2.0 - 1.0) * w, w);
}
)";

// Vertex colours arrive unclamped and only the product with the texture is clamped, so a colour of
// 2 over a texel of 0.4 gives 0.8. Opaque and cut-out pixels are written with alpha 1; a cut-out
// pixel below the cut-off is discarded and so leaves the depth buffer untouched as well.
const char* kMeshFragmentShader = R"(
in vec2 vUV;
in vec4 vColor;
uniform sampler2D uTex;
uniform int uMode;  // 0 opaque, 1 cut out, 2 blended
uniform float uCutoff;
out vec4 fragColor;
void main() {
    vec4 c = vColor * texture(uTex, vUV);
    if (uMode == 1 && c.a < uCutoff) discard;
    if (uMode == 2) {
        float a = clamp(c.a, 0.0, 1.0);
        if (a <= 0.0) discard;
        fragColor = vec4(clamp(c.rgb, 0.0, 1.0), a);
    } else {
        fragColor = vec4(clamp(c.rgb, 0.0, 1.0), 1.0);
    }
}
)";

// Full-screen passes: one triangle over the target, the scissor keeps them to the pass.
const char* kFxVertexShader = R"(
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// uSrc is a copy of the target (or, for the blur, the target itself) read pixel for pixel.
const char* kFxFragmentShader = R"(
uniform sampler2D uSrc;
out vec4 fragColor;
#if FX == 0
void main() { fragColor = texelFetch(uSrc, ivec2(gl_FragCoord.xy), 0); }
#elif FX == 1
uniform float uAmount;  // colour kept
void main() {
    vec4 p = texelFetch(uSrc, ivec2(gl_FragCoord.xy), 0);
    float l = dot(p.rgb, vec3(0.299, 0.587, 0.114));
    fragColor = vec4(vec3(l) + (p.rgb - vec3(l)) * uAmount, p.a);
}
#elif FX == 2
uniform vec4 uRect;     // x0, y0, x1, y1 of the pass
uniform vec4 uParams;   // lerp, effect amount, vignette amount, which vignette textures (bit 1, bit 2)
uniform vec4 uSepia;
uniform vec4 uLight;
uniform sampler2D uVig0;
uniform sampler2D uVig1;
float maskOf(vec4 t) { return t.a < 0.999 ? t.a : t.r; }
void main() {
    vec4 p = texelFetch(uSrc, ivec2(gl_FragCoord.xy), 0);
    vec2 size = max(vec2(1.0), uRect.zw - uRect.xy);
    vec2 uv = (floor(gl_FragCoord.xy) - uRect.xy + 0.5) / size;
    float l = dot(p.rgb, vec3(0.299, 0.587, 0.114));
    vec3 sepia = vec3(min(1.0, l * 1.07), l * 0.74, l * 0.43) * uSepia.rgb;
    float k = min(1.0, uParams.y);
    vec3 c = (p.rgb + (sepia - p.rgb) * k) * uLight.rgb;
    float lerpValue = uParams.x;
    int which = int(uParams.w + 0.5);
    float mask;
    if (which != 0) {
        float a = (which & 1) != 0 ? maskOf(texture(uVig0, uv)) : 1.0;
        float b = (which & 2) != 0 ? maskOf(texture(uVig1, uv)) : a;
        mask = a + (b - a) * lerpValue;
    } else {
        float d = length(uv - 0.5) / 0.7071;
        mask = 1.0 - clamp((d - 0.45) / 0.55, 0.0, 1.0);
    }
    float vig = 1.0 + (mask - 1.0) * uParams.z;
    fragColor = vec4(clamp(c * vig, 0.0, 1.0), p.a);
}
#else
uniform sampler2D uMask;
uniform vec4 uRect;     // the pass's pixels: x0, y0, x1, y1
uniform vec4 uColor;
bool inside(ivec2 q) { return texelFetch(uMask, q, 0).a >= 127.5 / 255.0; }
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (inside(p)) discard;
    bool near = false;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            ivec2 q = p + ivec2(dx, dy);
            if (dx * dx + dy * dy > 5 || float(q.x) < uRect.x || float(q.y) < uRect.y || float(q.x) >= uRect.z ||
                float(q.y) >= uRect.w) continue;
            if (inside(q)) near = true;
        }
    if (!near) discard;
    fragColor = uColor;
}
#endif
)";

// Passes the header and the source as two strings, because #version must come before everything
// else in a GLSL program. On failure the shader is deleted and the driver's log, cut to the
// buffer's size, goes into the exception.
unsigned Compile(GLenum type, const std::string& header, const char* source) {
    const GLuint s = glCreateShader(type);
    const char* parts[2] = {header.c_str(), source};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        throw std::runtime_error(std::string("GL renderer: shader does not compile: ") + log);
    }
    return s;
}

// Works on the texture currently bound to `target`. The filters must be set for textures with a
// single level: GL's default minifying filter expects mipmaps, and without them the texture counts
// as incomplete and does not sample its image.
void SetSampling(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Both stages get the same header, so that the varyings chosen by SHAPE agree between them.
unsigned Link(const std::string& header, const char* vertex, const char* fragment) {
    const GLuint vs = Compile(GL_VERTEX_SHADER, header, vertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, header, fragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A shader that is still attached is only marked here; GL frees it together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) throw std::runtime_error("GL renderer: shader program does not link");
    return program;
}

}  // namespace

// Builds a program on first request and keeps it. The constructor asks for every variant, and the
// replay in Render relies on that: it reads programs_ directly and builds nothing.
unsigned GlRenderer::Program(int variant) {
    Shader& sh = programs_[variant];
    if (sh.program) return sh.program;
    // Undoes Variant(): 25 gives premul 1, grey 12 % 2 = 0, shape 6 % 3 = 0 and mode 25 / 12 = 2.
    const int premul = variant % 2, grey = (variant / 2) % 2, shape = (variant / 4) % 3, mode = variant / 12;
    const std::string header = "#version 330 core\n#define MODE " + std::to_string(mode) + "\n#define SHAPE " +
                               std::to_string(shape) + "\n#define GREY " + std::to_string(grey) +
                               "\n#define PREMUL " + std::to_string(premul) + "\n";
    sh.program = Link(header, kVertexShader, kFragmentShader);
    sh.uTarget = glGetUniformLocation(sh.program, "uTarget");
    sh.uTex = glGetUniformLocation(sh.program, "uTex");
    // Is -1 in programs built without the grey code, which is how Render knows whether to set the
    // amount.
    sh.uGrey = glGetUniformLocation(sh.program, "uGrey");
    return sh.program;
}

// Needs a current GL context, as all programs, buffers and samplers are made here; a shader that
// fails to build throws out of it. The window may be null, in which case Render draws but presents
// nothing.
GlRenderer::GlRenderer(GlWindow* window) : window_(window), atlas_(std::make_unique<Atlas>()) {
    for (int v = 0; v < kVariants; ++v) Program(v);  // compile errors show at once
    // The loop index becomes the FX number that the shader source branches on, so the kFx indices
    // used by RunEffect must keep to that numbering.
    for (int f = 0; f < kFxCount; ++f) {
        FxShader& sh = fx_[f];
        sh.program = Link("#version 330 core\n#define FX " + std::to_string(f) + "\n", kFxVertexShader, kFxFragmentShader);
        // An effect that lacks one of these uniforms gets -1 for it, and GL ignores setting a
        // uniform at -1.
        for (auto [loc, name] : {std::pair{&sh.uSrc, "uSrc"}, {&sh.uMask, "uMask"}, {&sh.uRect, "uRect"},
                                 {&sh.uColor, "uColor"}, {&sh.uAmount, "uAmount"}, {&sh.uVig0, "uVig0"},
                                 {&sh.uVig1, "uVig1"}, {&sh.uParams, "uParams"}, {&sh.uSepia, "uSepia"},
                                 {&sh.uLight, "uLight"}})
            *loc = glGetUniformLocation(sh.program, name);
    }
    // A core profile context refuses to draw without a vertex array object, even when the shader
    // works from gl_VertexID alone.
    glGenVertexArrays(1, &fxVao_);  // the full-screen passes read no vertex data
    mesh_.program = Link("#version 330 core\n", kMeshVertexShader, kMeshFragmentShader);
    mesh_.uTarget = glGetUniformLocation(mesh_.program, "uTarget");
    mesh_.uTex = glGetUniformLocation(mesh_.program, "uTex");
    mesh_.uMode = glGetUniformLocation(mesh_.program, "uMode");
    mesh_.uCutoff = glGetUniformLocation(mesh_.program, "uCutoff");
    // Sampler 0 clamps and sampler 1 repeats. While bound, a sampler object overrides the
    // texture's own settings, so the mesh draws need not alter textures that 2D draws share.
    glGenSamplers(2, samplers_);
    for (int i = 0; i < 2; ++i) {
        const GLint wrap = i ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glSamplerParameteri(samplers_[i], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, wrap);
    }
    glGenVertexArrays(1, &vao_);
    // The vertex array has to be bound before the buffers and attributes below, because it records
    // the index buffer and each attribute's source. Render later refills the same buffer names, so
    // this setup stays valid.
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    const GLsizei stride = sizeof(Vertex);
    auto attr = [&](GLuint index, GLint n, size_t offset) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
    };
    // The locations and component counts repeat the layout lines of the vertex shaders; a change
    // in one place must be made in the other.
    attr(0, 2, offsetof(Vertex, x));
    attr(1, 2, offsetof(Vertex, u));
    attr(2, 2, offsetof(Vertex, s));
    attr(3, 4, offsetof(Vertex, r));
    attr(4, 4, offsetof(Vertex, fillMethod));

    // Stands in where a draw has no texture: sampling it multiplies by 1 and leaves the colour as
    // it is.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    SetSampling(GL_TEXTURE_2D);
}

// Every deletion here is a GL call, so the context must outlive the renderer.
GlRenderer::~GlRenderer() {
    atlas_.reset();
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t.name);
    auto dropTarget = [](Target& t) {
        if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
        if (t.color) glDeleteTextures(1, &t.color);
        if (t.depth) glDeleteRenderbuffers(1, &t.depth);
    };
    for (auto& [id, t] : renderTargets_) dropTarget(t);
    dropTarget(screen_);
    glDeleteTextures(1, &white_);
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ibo_);
    glDeleteVertexArrays(1, &vao_);
    for (auto* pool : {&masks_, &scratch_, &history_})
        for (auto& [key, t] : *pool) dropTarget(t);
    for (Shader& sh : programs_)
        if (sh.program) glDeleteProgram(sh.program);
    for (FxShader& sh : fx_)
        if (sh.program) glDeleteProgram(sh.program);
    glDeleteVertexArrays(1, &fxVao_);
    glDeleteProgram(mesh_.program);
    glDeleteSamplers(2, samplers_);
}

// Makes the target exist at this size. A matching size returns at once and keeps the picture; any
// other size respecifies the same texture name, and the contents are then undefined until drawn.
// It changes the texture and framebuffer bindings, which is harmless while recording because the
// replay binds its own. The depth buffer is left to EnsureDepth.
void GlRenderer::EnsureTarget(Target& t, int width, int height) {
    // A texture without area cannot make a complete framebuffer, so a 0 x 720 request becomes 1 x
    // 720.
    width = std::max(1, width), height = std::max(1, height);
    if (t.fbo && t.width == width && t.height == height) return;
    if (!t.fbo) glGenFramebuffers(1, &t.fbo);
    if (!t.color) glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    SetSampling(GL_TEXTURE_2D);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        Log::Error("GL renderer: a " + std::to_string(width) + "x" + std::to_string(height) +
                   " framebuffer is not complete");
    t.width = width, t.height = height;
}

// Gives the target a combined depth and stencil buffer, used by meshes and masks alike. The buffer
// remembers its own size, because EnsureTarget may have resized the colour texture since. Call it
// after EnsureTarget, which makes the framebuffer it attaches to. New storage has undefined
// contents, so callers record a clear of the part they use.
void GlRenderer::EnsureDepth(Target& t) {
    if (t.depth && t.depthWidth == t.width && t.depthHeight == t.height) return;
    if (!t.depth) glGenRenderbuffers(1, &t.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    t.depthWidth = t.width, t.depthHeight = t.height;
}

// Records a depth clear and then the pass's triangles, joined into one op for as long as the
// surface state stays the same. Only neighbouring triangles are joined, so the order they are
// emitted in is kept, which blended surfaces depend on.
void GlRenderer::AddMeshPass(const MeshPass& pass, Target* target, const int sc[4]) {
    if (sc[0] >= sc[2] || sc[1] >= sc[3]) return;
    EnsureDepth(*target);
    // The software depth key grows towards the camera (1 / z, or (far - z) / far when
    // orthographic); GL's depth grows away from it, in 0..1.
    const float k = pass.orthographic ? 1.0f : std::max(pass.nearClip, 1e-4f);
    Op clear;
    clear.kind = Op::DepthClear;
    clear.target = target;
    std::copy(sc, sc + 4, clear.scissor);
    // The clear value goes through the same mapping as the vertices below, so that the two compare
    // correctly. With a near clip of 0.5, a point at distance 0.5 has key 2 and depth 1 - 2 * 0.5
    // = 0, and one at distance 2 has key 0.5 and depth 0.75.
    clear.amount = std::clamp(1 - MeshPassClearDepth(pass) * k, 0.0f, 1.0f);
    ops_.push_back(clear);
    EmitMeshTriangles(pass, [&](const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const SurfaceState& s) {
        int mode = kPlain;
        const unsigned tex = s.texture && s.texture->width() > 0 && s.texture->height() > 0 ? TextureFor(s.texture, &mode) : white_;
        // A surface wrap of 1 forces repeating, 0 follows the texture's own mode, and other values
        // clamp.
        const bool repeat = s.texture && (s.wrap == 1 || (s.wrap == 0 && s.texture->wrapMode == WrapMode::Repeat));
        // There is always an op to look at: for the first triangle it is the depth clear just
        // recorded, whose kind differs and so opens a mesh op.
        Op* op = &ops_.back();
        if (op->kind != Op::Mesh || op->texture != tex || op->meshMode != int(s.mode) || op->amount != s.cutoff ||
            op->cullBack != s.cullBack || op->repeat != repeat) {
            Op n;
            n.kind = Op::Mesh;
            n.target = target;
            std::copy(sc, sc + 4, n.scissor);
            n.texture = tex;
            n.meshMode = int(s.mode);
            n.amount = s.cutoff;
            n.cullBack = s.cullBack;
            n.repeat = repeat;
            n.firstIndex = indices_.size();
            ops_.push_back(n);
            op = &ops_.back();
        }
        // Triangles share no vertices here; each brings three of its own and three consecutive
        // indices.
        const uint32_t base = uint32_t(vertices_.size());
        for (const RasterVertex* v : {&a, &b, &c})
            vertices_.push_back({v->x, v->y, v->u, v->v, 1 - v->depth * k, v->invW, v->color.r, v->color.g, v->color.b,
                                 v->color.a, 0, 0, 0, 0});
        for (uint32_t i = 0; i < 3; ++i) indices_.push_back(base + i);
        op->indexCount += 3;
        ++stats_.meshTriangles;
    });
}

// Runs with the framebuffer, viewport and scissor already set by Render. Depth test, culling,
// depth writes and the sampler are put back at the end, but the program and the blending are not,
// which is why Render forgets both after calling it.
void GlRenderer::RunMesh(const Op& op) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);  // the software rasteriser keeps only strictly nearer pixels
    // Blended triangles are tested against the depth buffer but do not write it, so one drawn
    // later can still show through from behind.
    glDepthMask(op.meshMode == SurfaceState::Blend ? GL_FALSE : GL_TRUE);
    if (op.cullBack) {
        // Front faces wind clockwise on the target (y up), as in the software rasteriser.
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (op.meshMode == SurfaceState::Blend) {
        glEnable(GL_BLEND);
        // Alpha builds up as coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glUseProgram(mesh_.program);
    glUniform2f(mesh_.uTarget, float(op.target->width), float(op.target->height));
    glUniform1i(mesh_.uTex, 0);
    glUniform1i(mesh_.uMode, op.meshMode);
    glUniform1f(mesh_.uCutoff, op.amount);
    glBindSampler(0, samplers_[op.repeat ? 1 : 0]);
    glBindTexture(GL_TEXTURE_2D, op.texture);
    // GL takes the start as a byte offset into the bound index buffer: first index 30 is byte 120.
    glDrawElements(GL_TRIANGLES, GLsizei(op.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(op.firstIndex * sizeof(uint32_t)));
    // With the sampler left bound, the 2D draws after this would lose their textures' own
    // clamping.
    glBindSampler(0, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
}

// Returns the GL texture to bind and tells through `mode` how the shader must read it. It may
// upload pixels, so it belongs to the recording phase; ops keep only the name it returns. A
// missing or empty texture gives plain mode and the white texel.
unsigned GlRenderer::TextureFor(const Texture* tex, int* mode) {
    if (!tex || tex->width() <= 0 || tex->height() <= 0) {
        *mode = kPlain;
        return white_;
    }
    // The id is the key rather than the address, so a new texture at an old address cannot pick up
    // the old copy. DropDeadTextures turns the key back into the id.
    const uint64_t key = tex->Id().Packed();
    // A render texture that has no target in this renderer falls through and is uploaded from its
    // pixels like any other texture.
    if (dynamic_cast<const RenderTexture*>(tex)) {
        // Drawn by a camera on the GPU: sampled from there (stored premultiplied).
        if (auto it = renderTargets_.find(key); it != renderTargets_.end()) {
            *mode = kPremultiplied;
            return it->second.color;
        }
    }
    *mode = kRgba;
    TexEntry& e = textures_[key];
    // The GPU copy is reused while revision and size both match, so a change of pixels is noticed
    // only through a new revision.
    if (e.name && e.revision == tex->revision() && e.width == tex->width() && e.height == tex->height()) return e.name;
    if (!e.name) glGenTextures(1, &e.name);
    glBindTexture(GL_TEXTURE_2D, e.name);
    // RGBA rows are multiples of 4 bytes anyway; setting it here keeps the upload independent of
    // the 1 that the atlas leaves behind.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // At an unchanged size the existing storage is overwritten; new storage is needed only when
    // the size differs.
    if (e.width == tex->width() && e.height == tex->height())
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tex->width(), tex->height(), GL_RGBA, GL_UNSIGNED_BYTE, tex->pixels().data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->width(), tex->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     tex->pixels().data());
    SetSampling(GL_TEXTURE_2D);
    e.revision = tex->revision();
    e.width = tex->width(), e.height = tex->height();
    ++stats_.textureUploads;
    return e.name;
}

// Finds or makes the pool's target of a given size, with the width in the key's upper half and the
// height in the lower. Requests for the same size share one target, so its contents last only
// until the next user; callers clear it or copy over it first. The reference stays valid until the
// entry is erased.
GlRenderer::Target& GlRenderer::SizedTarget(std::unordered_map<uint64_t, Target>& pool, int width, int height) {
    Target& t = pool[(uint64_t(uint32_t(width)) << 32) | uint32_t(height)];
    EnsureTarget(t, width, height);
    return t;
}

// Returns the op that the next indices belong to: the last one if all its state matches, otherwise
// a new one starting at the current end of the index array. The caller must append its indices and
// raise indexCount before another op is recorded. The reference does not survive the next push
// into ops_.
GlRenderer::Op& GlRenderer::DrawOp(unsigned texture, int variant, BlendMode blend, const int scissor[4], float grey) {
    Op* op = &ops_.back();  // every pass starts with an op on its target
    if (op->kind != Op::Draw || op->texture != texture || op->variant != variant || op->blend != blend || op->grey != grey ||
        !std::equal(scissor, scissor + 4, op->scissor) || op->stencilWrite != stencilWrite_ ||
        op->stencilTest != stencilTest_) {
        Op n;
        // The target is inherited, so whoever changes target must first record an op on the new
        // one, as Render does for passes and AddPassEffects for masks.
        n.target = op->target;
        // The stencil levels come from members that AddMask and Render set, which spares every Add
        // method from passing them along.
        n.stencilWrite = stencilWrite_;
        n.stencilTest = stencilTest_;
        std::copy(scissor, scissor + 4, n.scissor);
        n.texture = texture;
        n.variant = variant;
        n.blend = blend;
        n.grey = grey;
        n.firstIndex = indices_.size();
        ops_.push_back(n);
        op = &ops_.back();
    }
    return *op;
}

// Appends one quad whose corners run around it in order. `st` is the position within the whole
// image, used by the fill test, and `uv` the position in the texture. A non-null `color` replaces
// the command's colour, as texts need for each glyph.
void GlRenderer::AddQuad(const DrawCommand& cmd, const Vector2 p[4], const Vector2 uv[4], const Vector2 st[4],
                         unsigned texture, int mode, const int scissor[4], const Color* color) {
    const int variant = Variant(mode, cmd.filled ? kFilled : kQuad, cmd.grey, PremultipliedOut(cmd.blend));
    Op& op = DrawOp(texture, variant, cmd.blend, scissor, cmd.grey ? cmd.greyAmount : 1.0f);
    const uint32_t b = uint32_t(vertices_.size());
    // Splits the quad along the diagonal from corner 0 to corner 2: triangles 0, 1, 2 and 0, 2, 3.
    for (uint32_t i : {b, b + 1, b + 2, b, b + 2, b + 3}) indices_.push_back(i);
    op.indexCount += 6;
    ++stats_.quads;
    const Color& c = color ? *color : cmd.color;
    const float fm = cmd.filled ? float(cmd.fillMethod) : -1.0f;
    for (int i = 0; i < 4; ++i)
        vertices_.push_back({p[i].x, p[i].y, uv[i].x, uv[i].y, st[i].x, st[i].y, c.r, c.g, c.b, c.a, fm,
                             float(cmd.fillOrigin), cmd.fillAmount, cmd.fillClockwise ? 1.0f : 0.0f});
}

void GlRenderer::AddTriangles(const RenderFrame& frame, const DrawCommand& cmd, const int scissor[4]) {
    // As the software renderer: indices or vertices out of range end the draw.
    const size_t end = size_t(cmd.firstIndex) + cmd.indexCount;
    // A range reaching past the index array drops the whole draw, while a bad vertex index further
    // down only ends it at the triangle before.
    if (end > frame.meshIndices.size()) return;
    const size_t nv = frame.meshVertices.size();
    size_t count = 0;
    // One or two indices left over at the end make no triangle and are ignored: 7 indices draw two
    // triangles.
    for (size_t i = cmd.firstIndex; i + 2 < end; i += 3) {
        if (frame.meshIndices[i] >= nv || frame.meshIndices[i + 1] >= nv || frame.meshIndices[i + 2] >= nv) break;
        count += 3;
    }
    if (count == 0) return;
    int mode = kPlain;
    const unsigned tex = TextureFor(cmd.texture, &mode);
    Op& op = DrawOp(tex, Variant(mode, kTriangles, cmd.grey, PremultipliedOut(cmd.blend)), cmd.blend, scissor,
                    cmd.grey ? cmd.greyAmount : 1.0f);
    // The command's vertices are copied once, in the order they are first named.
    const uint32_t base = uint32_t(vertices_.size());
    // The vertices from the lowest to the highest index used are copied as one block, and the
    // indices are moved to match. Indices 10, 12, 11 with base 40 copy vertices 10..12 and become
    // 40, 42, 41.
    uint32_t lo = UINT32_MAX, hi = 0;
    for (size_t i = cmd.firstIndex; i < cmd.firstIndex + count; ++i)
        lo = std::min(lo, frame.meshIndices[i]), hi = std::max(hi, frame.meshIndices[i]);
    // The command's colour tints each vertex colour; the vertex shader clamps the product.
    const Color& t = cmd.color;
    for (uint32_t v = lo; v <= hi; ++v) {
        const MeshVertex& m = frame.meshVertices[v];
        vertices_.push_back({m.position.x, m.position.y, m.uv.x, m.uv.y, 0, 0, m.color.r * t.r, m.color.g * t.g,
                             m.color.b * t.b, m.color.a * t.a, -1, 0, 1, 1});
    }
    for (size_t i = cmd.firstIndex; i < cmd.firstIndex + count; ++i) indices_.push_back(base + frame.meshIndices[i] - lo);
    op.indexCount += count;
    stats_.triangles += int(count / 3);
}

// Draws an image as one quad or as its 9-slice parts. The image is spanned from corner 0 by the
// edges to corners 3 and 1, with corner 2 not read, so rotated and sheared images work and the
// shape is always a parallelogram.
void GlRenderer::AddImage(const DrawCommand& cmd, const int scissor[4]) {
    int mode = kPlain;
    const unsigned tex = TextureFor(cmd.texture, &mode);
    const Vector2 o = cmd.quad[0];
    const Vector2 ex = cmd.quad[3] - o, ey = cmd.quad[1] - o;
    // Draws the part between s0..s1 and t0..t1 of the image with its own piece of the texture. The
    // fill coordinates stay relative to the whole image, so a fill cuts across the slices as if
    // they were one picture.
    auto part = [&](float s0, float s1, float t0, float t1, Rect uv) {
        const Vector2 st[4] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
        Vector2 p[4], tc[4];
        for (int i = 0; i < 4; ++i) {
            p[i] = o + ex * st[i].x + ey * st[i].y;
            // Rescales the corner within the part: for s0 = 0.25 and s1 = 0.75, the corner at 0.75
            // gives 1. A part without extent uses 0 instead of dividing by zero.
            const float fu = s1 > s0 ? (st[i].x - s0) / (s1 - s0) : 0, fv = t1 > t0 ? (st[i].y - t0) / (t1 - t0) : 0;
            tc[i] = {uv.x + fu * uv.width, uv.y + fv * uv.height};
        }
        AddQuad(cmd, p, tc, st, tex, mode, scissor);
    };
    // Slicing has no meaning without a texture, so such a command is drawn as one quad.
    if (!cmd.sliced || !cmd.texture) {
        part(0, 1, 0, 1, cmd.uv);
        return;
    }
    // 9-slice, cut as the software renderer cuts it.
    const float w = ex.magnitude(), h = ey.magnitude();
    // The slices are cut using the edge lengths, so an image with no extent along either edge
    // draws nothing.
    if (w <= 0 || h <= 0) return;
    ForEachSlicePart(cmd, w, h, part);
}

// Lays the text out in the axis-aligned bounds of the command's quad and draws each glyph as quads
// cut from the atlas. The text itself always stands upright, whatever the quad's rotation.
void GlRenderer::AddText(const DrawCommand& cmd, const int scissor[4]) {
    float minx = 1e30f, maxx = -1e30f, miny = 1e30f, maxy = -1e30f;
    for (const Vector2& p : cmd.quad) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    if (cmd.text.pixelSize < 1) return;
    static thread_local std::vector<PlacedGlyph> glyphs;
    FontCache::Instance().Layout(cmd.text, maxx - minx, maxy - miny, &glyphs);
    // Same pixel placement as the software renderer: whole pixels from the rounded corner.
    const int left = int(std::floor(minx + 0.5f)), top = int(std::floor(maxy + 0.5f));
    // Turns atlas texels into texture coordinates.
    const float k = 1.0f / Atlas::kSize;
    const Vector2 st[4] = {};
    DrawCommand plain = cmd;  // texts take no fill
    plain.filled = false;
    for (const PlacedGlyph& pg : glyphs) {
        const Glyph& g = *pg.glyph;
        // Glyphs without a bitmap, such as spaces, have already done their work in the layout by
        // moving the pen.
        if (g.width <= 0 || g.height <= 0) continue;
        // The bitmap is uploaded here on first use; a glyph too big for a page is left out of the
        // drawing.
        const Atlas::Place* place = atlas_->Find(g, &stats_.textureUploads);
        if (!place) continue;
        // A rich-text colour replaces the text's own; its alpha is multiplied.
        const Color color = pg.hasColor ? Color(pg.color.r, pg.color.g, pg.color.b, pg.color.a * cmd.color.a) : cmd.color;
        // Layout counts y downwards from the top of the box and the target counts upwards, hence
        // the subtraction. gyTop is the upper edge of the bitmap's first row.
        const int gx = left + int(pg.x), gyTop = top - int(pg.y);
        // Bold draws the glyph twice, one pixel apart; italic leans each bitmap row by
        // -(yoff + row) / 5 pixels, so rows of one lean go in one quad.
        for (int stroke = 0; stroke < (pg.bold ? 2 : 1); ++stroke) {
            int row = 0;
            while (row < g.height) {
                // With yoff = -10 the unrounded leans are 2, 1.8, 1.6, 1.4 and so on, so rows 0..2
                // move right by 2 pixels in one quad and rows 3..7 by 1 pixel in the next. Upright
                // glyphs take a single quad for all their rows.
                const int lean = pg.italic ? int(std::lround(-(float(g.yoff) + float(row)) * 0.2f)) : 0;
                int end = row + 1;
                if (!pg.italic) end = g.height;
                else
                    while (end < g.height && int(std::lround(-(float(g.yoff) + float(end)) * 0.2f)) == lean) ++end;
                // Bitmap rows row..end-1 cover target rows gyTop-end .. gyTop-row-1; the atlas
                // stores the bitmap bottom row first.
                const float x0 = float(gx + stroke + lean), x1 = x0 + float(g.width);
                // With gyTop = 100, rows 0..2 cover 97 to 100 on the target. For a bitmap 12 high
                // they are texels 9..12 above its place in the atlas, which is what v0 and v1
                // pick.
                const float y0 = float(gyTop - end), y1 = float(gyTop - row);
                const float u0 = float(place->x) * k, u1 = float(place->x + g.width) * k;
                const float v0 = float(place->y + g.height - end) * k, v1 = float(place->y + g.height - row) * k;
                const Vector2 p[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
                const Vector2 uv[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
                AddQuad(plain, p, uv, st, place->page, kGlyph, scissor, &color);
                row = end;
            }
        }
    }
}

// Records what follows a pass's draws: first the outlines, then the image effects in their listed
// order, each working on the result of the one before. Expects the pass's op range to be complete
// and no mask to be active.
void GlRenderer::AddPassEffects(const RenderFrame& frame, const RenderPass& pass, Target* target, const int sc[4]) {
    if (sc[0] >= sc[2] || sc[1] >= sc[3]) return;
    // Outlines, as the software renderer draws them: the outlined draws' coverage goes into a
    // mask, then every pixel outside it but within 2 pixels of it takes the outline colour. One
    // mask per colour.
    Color done[4];
    int doneCount = 0;
    const size_t last = std::min(frame.commands.size(), pass.firstCommand + pass.commandCount);
    for (size_t i = pass.firstCommand; i < last; ++i) {
        const DrawCommand& first = frame.commands[i];
        if (!first.outlined || first.kind == DrawKind::Text) continue;
        const Color oc = first.outlineColor;
        if (std::find(done, done + doneCount, oc) != done + doneCount) continue;
        if (doneCount < 4) done[doneCount++] = oc;
        // Outlines of different colours use the same mask in turn. That works because the ops run
        // in order: clear, fill, read by the outline, and then clear for the next colour.
        Target* mask = &SizedTarget(masks_, target->width, target->height);
        Op clear;
        clear.kind = Op::Clear;
        // The op's default colour of zero stays, so the mask begins with no coverage anywhere.
        clear.clear = true;
        clear.target = mask;
        const int all[4] = {0, 0, mask->width, mask->height};
        std::copy(all, all + 4, clear.scissor);
        // Recording this clear also switches the target: the draws below take the mask from it as
        // their own.
        ops_.push_back(clear);
        // Starting at i is enough, since an earlier command of this colour would have handled it
        // already.
        for (size_t j = i; j < last; ++j) {
            const DrawCommand& c = frame.commands[j];
            if (!c.outlined || c.kind == DrawKind::Text || !(c.outlineColor == oc)) continue;
            DrawCommand m = c;
            // Full alpha leaves the coverage to the texture and the fill. The outline shader
            // counts a pixel as inside from half coverage up, so a faded image still gets its full
            // outline.
            m.color = Color(1, 1, 1, 1);
            m.blend = BlendMode::Normal;
            m.grey = false;
            if (m.indexCount) AddTriangles(frame, m, sc);
            else AddImage(m, sc);
        }
        Op outline;
        outline.kind = Op::Outline;
        outline.target = target;
        outline.aux = mask;
        std::copy(sc, sc + 4, outline.scissor);
        const float col[4] = {oc.r, oc.g, oc.b, oc.a};
        std::copy(col, col + 4, outline.color);
        ops_.push_back(outline);
    }
    for (const ImageEffectStep& step : pass.effects) {
        Op op;
        op.target = target;
        std::copy(sc, sc + 4, op.scissor);
        switch (step.kind) {
            case ImageEffectStep::Kind::MotionBlur: {
                op.kind = Op::MotionBlur;
                Target& h = history_[step.source.Packed()];
                // Must be read before EnsureTarget, which makes the sizes equal. A new entry or a
                // changed size both mean there is no earlier picture to blend with, so the history
                // is seeded instead.
                op.clear = h.width != target->width || h.height != target->height;  // first picture: kept as it is
                EnsureTarget(h, target->width, target->height);
                op.aux = &h;
                // Cuts the amount down to whole 256ths: 0.7 becomes 179 / 256, about 0.699.
                op.amount = float(uint32_t(step.amount * 256.0f)) / 256.0f;
                break;
            }
            case ImageEffectStep::Kind::Saturation:
                op.kind = Op::Desaturate;
                // The amount of a desaturation is the colour kept, so saturation passes straight
                // through.
                op.amount = step.amount;
                break;
            case ImageEffectStep::Kind::Material: {
                // In this switch `continue` goes on to the next effect, so nothing is recorded for
                // this one.
                if (!step.material) continue;
                const std::string& shader = step.material->shaderName();
                if (shader == "Effect/Grey") {
                    op.kind = Op::Desaturate;
                    // The material gives the greyness and the op wants the colour kept: an _Amount
                    // of 0.25 keeps 0.75.
                    op.amount = 1 - std::clamp(step.material->GetFloat("_Amount", 1), 0.0f, 1.0f);
                } else if (shader == "Effect/OldFilm") {
                    op.kind = Op::OldFilm;
                    op.material = step.material;
                    // Required by TextureFor but not used afterwards; the old-film shader reads
                    // both textures the same way.
                    int mode = 0;
                    const auto t0 = step.material->GetTexture("_VignetteTex");
                    const auto t1 = step.material->GetTexture("_VignetteTex1");
                    if (t0 && t0->width() > 0 && t0->height() > 0) op.vignette[0] = TextureFor(t0.get(), &mode);
                    if (t1 && t1->width() > 0 && t1->height() > 0) op.vignette[1] = TextureFor(t1.get(), &mode);
                } else {
                    continue;  // other shaders pass the picture unchanged
                }
                break;
            }
        }
        ops_.push_back(op);
    }
}

// Records the stencil shapes for `mask` and its parents, then leaves stencilTest_ set so that the
// draws after it are confined to them. A pixel ends at the chain's length only where every mask of
// the chain covers it, so a mask without shapes hides everything drawn under it. It rewrites the
// stencil buffer each time, so one chain is active at once.
void GlRenderer::AddMask(const RenderFrame& frame, int mask, Target* target, const int sc[4]) {
    // The chain of masks, outermost first: level k is written where level k - 1 is.
    std::vector<int> chain;
    // Stops at 255 masks, the highest level an 8-bit stencil can hold, which also ends a chain
    // whose parents form a loop. An index outside the mask list ends it too.
    for (int m = mask; m >= 0 && size_t(m) < frame.masks.size() && chain.size() < 255; m = frame.masks[size_t(m)].parent)
        chain.push_back(m);
    std::reverse(chain.begin(), chain.end());
    EnsureDepth(*target);
    Op clear;
    clear.kind = Op::StencilClear;
    clear.target = target;
    std::copy(sc, sc + 4, clear.scissor);
    ops_.push_back(clear);
    stencilTest_ = 0;
    for (size_t level = 0; level < chain.size(); ++level) {
        // With two masks, the outer one's shapes raise 0 to 1 and the inner one's raise 1 to 2, so
        // the inner mask counts only inside the outer. setStencil in Render turns this level into
        // the GL state.
        stencilWrite_ = int(level) + 1;
        const DrawMask& dm = frame.masks[size_t(chain[level])];
        for (uint32_t i = dm.firstShape; i < dm.firstShape + dm.shapeCount && i < frame.maskShapes.size(); ++i) {
            DrawCommand c = frame.maskShapes[i];
            c.blend = BlendMode::Normal;
            int s[4] = {sc[0], sc[1], sc[2], sc[3]};
            // The clip edges are rounded to the nearest pixel, 10.4 to 10 and 10.5 to 11, and can
            // only shrink the pass's rectangle.
            if (c.clipped) {
                s[0] = std::max(s[0], int(std::floor(c.clip.xMin() + 0.5f)));
                s[1] = std::max(s[1], int(std::floor(c.clip.yMin() + 0.5f)));
                s[2] = std::min(s[2], int(std::floor(c.clip.xMax() + 0.5f)));
                s[3] = std::min(s[3], int(std::floor(c.clip.yMax() + 0.5f)));
            }
            // A fully transparent shape masks nothing; its pixels would be discarded in the shader
            // anyway.
            if (s[0] >= s[2] || s[1] >= s[3] || c.color.a <= 0) continue;
            if (c.indexCount) AddTriangles(frame, c, s);
            else if (c.kind == DrawKind::Text) AddText(c, s);
            else AddImage(c, s);
        }
    }
    // Shapes are done; the draws that follow only test, and only against the full depth of the
    // chain.
    stencilWrite_ = 0;
    stencilTest_ = int(chain.size());
}

// Records the whole frame, uploads the geometry and replays the ops. Textures, glyph pages and
// targets are made or updated while recording; the replay itself creates nothing but the copies
// some effects need. Everything an op points to must stay alive until the replay is over.
void GlRenderer::Render(const RenderFrame& frame) {
    ++frames_;
    stats_ = {};
    // The copy in main memory belongs to the previous frame from here on; frameTexture fetches a
    // new one when asked.
    readbackValid_ = false;
    // Must come before any text is recorded: after a Clear, a new glyph may sit at the address of
    // an old one and would be found at the old one's place.
    if (atlas_->generation != FontCache::Instance().generation()) {
        atlas_->Reset();
        atlas_->generation = FontCache::Instance().generation();
    }
    // Compares with the sizes raised to 1, as EnsureTarget stores them; otherwise a frame without
    // area would look like a new size every time. The blur histories are not touched here, because
    // AddPassEffects notices their size itself.
    if (screen_.fbo && (screen_.width != std::max(1, frame.width) || screen_.height != std::max(1, frame.height))) {
        // A new screen size: the masks and copies of the old one are not needed again.
        for (auto* pool : {&masks_, &scratch_})
            for (auto& [key, t] : *pool) {
                glDeleteFramebuffers(1, &t.fbo);
                glDeleteTextures(1, &t.color);
            }
        masks_.clear();
        scratch_.clear();
    }
    EnsureTarget(screen_, frame.width, frame.height);
    vertices_.clear();
    indices_.clear();
    ops_.clear();
    {
        // Clears the whole screen target, so that areas outside every pass show the clear colour.
        Op clear;
        clear.kind = Op::Clear;
        clear.clear = true;
        clear.target = &screen_;
        const int sc[4] = {0, 0, screen_.width, screen_.height};
        std::copy(sc, sc + 4, clear.scissor);
        const float c[4] = {clearColor.r, clearColor.g, clearColor.b, 1};
        std::copy(c, c + 4, clear.color);
        ops_.push_back(clear);
    }
    for (const RenderPass& pass : frame.passes) {
        Target* target = &screen_;
        if (pass.target) {
            // Making the entry here is what lets TextureFor sample this render texture on the GPU
            // from now on, in later passes and in later frames.
            target = &renderTargets_[pass.target->Id().Packed()];
            EnsureTarget(*target, pass.target->width(), pass.target->height());
        }
        ++stats_.passes;
        const Rect& r = pass.pixelRect;
        // The pass covers every pixel its rectangle touches, 10.4..99.2 becoming 10..100, and is
        // cut to the target. Command clips are rounded to the nearest pixel instead.
        const int sc[4] = {std::max(0, int(std::floor(r.xMin()))), std::max(0, int(std::floor(r.yMin()))),
                           std::min(target->width, int(std::ceil(r.xMax()))),
                           std::min(target->height, int(std::ceil(r.yMax())))};
        // Every pass starts with an op on its target, so the draws after it find their target.
        Op head;
        // Recorded even when the pass does not clear; it then has `clear` false and serves only to
        // name the target.
        head.kind = Op::Clear;
        head.target = target;
        std::copy(sc, sc + 4, head.scissor);
        if (pass.clearColor) {
            // Render textures hold premultiplied colour (see the blend function); the screen is opaque.
            const Color& b = pass.background;
            const float a = pass.target ? b.a : 1.0f;
            const float c[4] = {b.r * a, b.g * a, b.b * a, a};
            std::copy(c, c + 4, head.color);
            head.clear = true;
        }
        ops_.push_back(head);
        // Meshes come first, so the pass's 2D commands are drawn over them.
        if (pass.meshes) AddMeshPass(*pass.meshes, target, sc);
        int mask = -1;
        for (size_t i = pass.firstCommand; i < pass.firstCommand + pass.commandCount && i < frame.commands.size(); ++i) {
            const DrawCommand& cmd = frame.commands[i];
            // An index outside the mask list counts as no mask.
            const int want = cmd.mask >= 0 && size_t(cmd.mask) < frame.masks.size() ? cmd.mask : -1;
            // The stencil holds one chain at a time, so it is rebuilt whenever the mask changes:
            // commands masked A, B, A build three times, while a run with the same mask builds
            // once.
            if (want != mask) {
                mask = want;
                if (mask >= 0) AddMask(frame, mask, target, sc);
                else stencilTest_ = 0;
            }
            int s[4] = {sc[0], sc[1], sc[2], sc[3]};
            if (cmd.clipped) {
                s[0] = std::max(s[0], int(std::floor(cmd.clip.xMin() + 0.5f)));
                s[1] = std::max(s[1], int(std::floor(cmd.clip.yMin() + 0.5f)));
                s[2] = std::min(s[2], int(std::floor(cmd.clip.xMax() + 0.5f)));
                s[3] = std::min(s[3], int(std::floor(cmd.clip.yMax() + 0.5f)));
            }
            if (s[0] >= s[2] || s[1] >= s[3]) continue;
            if (cmd.indexCount) AddTriangles(frame, cmd, s);
            else if (cmd.kind == DrawKind::Text) AddText(cmd, s);
            else AddImage(cmd, s);
        }
        // The outline coverage and the next pass must not inherit the last command's mask.
        stencilTest_ = 0;
        AddPassEffects(frame, pass, target, sc);
    }

    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The whole frame goes up in one piece, replacing the previous frame's data. This has to wait
    // until recording ends, as the ops refer to the finished arrays by offset.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(Vertex)), vertices_.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(uint32_t)), indices_.data(), GL_STREAM_DRAW);

    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_SCISSOR_TEST);
    // What the replay knows of the GL state. The starting values match no op, so the first op sets
    // everything it needs; code that changes GL state behind these variables must reset them.
    const Target* bound = nullptr;
    int program = -1;
    float grey = -1;  // the grey program's uGrey
    int blend = -1;
    int stencil = 0;  // the stencil state set: 0 off, level + 1 writing, -level testing
    // Switches between no stencil, writing a level and testing one, and does nothing when the
    // state is already set. The colour mask belongs to this state: shapes write only the stencil.
    auto setStencil = [&](int want) {
        if (want == stencil) return;
        if (want == 0) {
            glDisable(GL_STENCIL_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else {
            glEnable(GL_STENCIL_TEST);
            glStencilMask(0xFF);
            if (want > 0) {
                // `want` is the level written plus 1, so level 1 arrives as 2 and passes where the
                // stencil holds 0. Raising it by one makes an overlapping shape of the same level
                // fail the test, so no pixel is counted twice.
                glStencilFunc(GL_EQUAL, want - 2, 0xFF);
                glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            } else {
                glStencilFunc(GL_EQUAL, -want, 0xFF);
                glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            }
        }
        stencil = want;
    };
    for (const Op& op : ops_) {
        // Comes first for every op, because effects and clears must run with the stencil off and
        // the colour mask open.
        setStencil(op.kind != Op::Draw ? 0 : op.stencilWrite ? op.stencilWrite + 1 : -op.stencilTest);
        if (op.target != bound) {
            bound = op.target;
            glBindFramebuffer(GL_FRAMEBUFFER, bound->fbo);
            glViewport(0, 0, bound->width, bound->height);
            // The target's size is a uniform of each program, so a new target must set the program
            // up again even if the variant stays the same.
            program = -1;
        }
        // Skipping comes after the target is bound; an empty rectangle draws nothing, and GL would
        // reject a negative size.
        if (op.scissor[0] >= op.scissor[2] || op.scissor[1] >= op.scissor[3]) continue;
        glScissor(op.scissor[0], op.scissor[1], op.scissor[2] - op.scissor[0], op.scissor[3] - op.scissor[1]);
        if (op.kind == Op::Clear) {
            if (!op.clear) continue;
            glClearColor(op.color[0], op.color[1], op.color[2], op.color[3]);
            // Clears respect the scissor, so a pass clears only its own rectangle.
            glClear(GL_COLOR_BUFFER_BIT);
            continue;
        }
        if (op.kind == Op::StencilClear) {
            glStencilMask(0xFF);
            glClearStencil(0);
            glClear(GL_STENCIL_BUFFER_BIT);
            continue;
        }
        if (op.kind == Op::DepthClear) {
            // A depth clear has no effect while depth writes are off.
            glDepthMask(GL_TRUE);
            glClearDepth(op.amount);
            glClear(GL_DEPTH_BUFFER_BIT);
            continue;
        }
        if (op.kind == Op::Mesh) {
            RunMesh(op);
            // RunMesh sets its own program and blending; the target is still bound, so that is not
            // forgotten.
            program = blend = -1;
            ++stats_.drawCalls;
            continue;
        }
        if (op.kind != Op::Draw) {
            RunEffect(op);
            ++stats_.effectPasses;
            glBindVertexArray(vao_);
            bound = nullptr;  // effects bind other framebuffers, programs and blending
            program = blend = -1;
            continue;
        }
        if (int(op.blend) != blend) {
            blend = int(op.blend);
            // Colour: as the software renderer's blend modes. Alpha: coverage adds up, so on an
            // opaque target normal blending is plain source-over and a render texture's colour ends
            // up premultiplied, which its readers undo. Multiply and screen get the source colour
            // premultiplied from the shader and leave the alpha alone.
            glEnable(GL_BLEND);
            switch (op.blend) {
                case BlendMode::Normal:
                    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                    break;
                case BlendMode::Additive: glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE); break;
                // The source comes premultiplied. Source 0.5 at alpha 0.5 arrives as 0.25, and
                // over 0.8 it gives 0.25 * 0.8 + 0.8 * 0.5 = 0.6, halfway between the untouched
                // 0.8 and the full product 0.4.
                case BlendMode::Multiply: glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE); break;
                // A premultiplied 0.5 over 0.5 gives 0.5 * (1 - 0.5) + 0.5 = 0.75.
                case BlendMode::Screen: glBlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_ONE, GL_ZERO, GL_ONE); break;
            }
        }
        if (op.variant != program) {
            program = op.variant;
            const Shader& sh = programs_[program];
            glUseProgram(sh.program);
            glUniform1i(sh.uTex, 0);
            glUniform2f(sh.uTarget, float(bound->width), float(bound->height));
            // The amount is stored per program, so after a switch the cached value says nothing
            // about the new one.
            grey = -1;
        }
        if (programs_[program].uGrey >= 0 && op.grey != grey) {
            grey = op.grey;
            glUniform1f(programs_[program].uGrey, grey);
        }
        glBindTexture(GL_TEXTURE_2D, op.texture);
        glDrawElements(GL_TRIANGLES, GLsizei(op.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(op.firstIndex * sizeof(uint32_t)));
        ++stats_.drawCalls;
    }
    // Opens the colour mask again if the last op wrote a mask, and makes the next frame's starting
    // assumption of no stencil true.
    setStencil(0);
    // Blits are cut by the scissor as well, so it must be off before the picture is presented.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Only now is it safe to delete targets and textures, as the ops above pointed to them.
    DropDeadTextures();
    if (window_) window_->Present(screen_.fbo, screen_.width, screen_.height);
}

// Runs one full-screen step on the op's target. It relies on Render having set the scissor to the
// pass's rectangle, which limits the oversized triangle and the blits alike. Framebuffer, program,
// vertex array, blending and texture bindings are left changed, and Render sets them again.
void GlRenderer::RunEffect(const Op& op) {
    Target& t = *op.target;
    const int* sc = op.scissor;
    glBindVertexArray(fxVao_);
    glActiveTexture(GL_TEXTURE0);
    // Copies the pass's pixels of `from` into `to` (both of the target's size).
    auto blit = [&](const Target& from, const Target& to) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.fbo);
        glBlitFramebuffer(sc[0], sc[1], sc[2], sc[3], sc[0], sc[1], sc[2], sc[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    // Expects texture unit 0 to be active, and the effect's own uniforms and blending to be set
    // already.
    auto draw = [&](const Target& into, const FxShader& sh, unsigned src) {
        glBindFramebuffer(GL_FRAMEBUFFER, into.fbo);
        glViewport(0, 0, into.width, into.height);
        glUseProgram(sh.program);
        glUniform1i(sh.uSrc, 0);
        glBindTexture(GL_TEXTURE_2D, src);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    switch (op.kind) {
        case Op::Outline: {
            const FxShader& sh = fx_[kFxOutline];
            glUseProgram(sh.program);
            glUniform1i(sh.uMask, 1);
            glUniform4f(sh.uRect, float(sc[0]), float(sc[1]), float(sc[2]), float(sc[3]));
            glUniform4f(sh.uColor, op.color[0], op.color[1], op.color[2], op.color[3]);
            // The mask goes on unit 1. Unit 0 must be active again before `draw`, which binds its
            // source there; the outline shader reads no source, so it is handed the white texel.
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, op.aux->color);
            glActiveTexture(GL_TEXTURE0);
            glEnable(GL_BLEND);
            // Blends the outline's colour but keeps the target's alpha as it was.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            draw(t, sh, white_);
            break;
        }
        case Op::MotionBlur: {
            // Accumulation: shown = new x (1 - amount) + last shown x amount, kept for the next frame.
            if (op.clear) {
                // Copies the whole target, not just the pass's rectangle, so that every pixel of
                // the new history is defined. The scissor would cut the copy and is switched off
                // for it. The picture itself stays as drawn.
                glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, op.aux->fbo);
                glDisable(GL_SCISSOR_TEST);
                glBlitFramebuffer(0, 0, t.width, t.height, 0, 0, t.width, t.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                glEnable(GL_SCISSOR_TEST);
                break;
            }
            glEnable(GL_BLEND);
            glBlendColor(0, 0, 0, op.amount);
            // The new picture is blended into the history and the result copied back to the
            // target; alpha comes from the new picture alone. With amount 0.75 a pixel going from
            // 0 to 1 shows 0.25 in the next frame and 0.25 + 0.25 * 0.75 = 0.4375 in the one
            // after.
            glBlendFuncSeparate(GL_ONE_MINUS_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
            draw(*op.aux, fx_[kFxCopy], t.color);
            blit(*op.aux, t);
            break;
        }
        case Op::Desaturate:
        case Op::OldFilm: {
            // A shader must not sample the texture it is drawing into, so the pass's pixels are
            // copied first and the copy is read.
            Target& copy = SizedTarget(scratch_, t.width, t.height);
            blit(t, copy);
            // The shader computes the final pixel, alpha included, so it replaces what is there.
            glDisable(GL_BLEND);
            const FxShader& sh = fx_[op.kind == Op::OldFilm ? kFxOldFilm : kFxDesaturate];
            glUseProgram(sh.program);
            if (op.kind == Op::Desaturate) {
                glUniform1f(sh.uAmount, op.amount);
            } else {
                const Material& m = *op.material;
                const Color sepia = m.GetColor("_SepiaColor", Color::white());
                const Color light = Color::Lerp(m.GetColor("_LightColorBegin", Color::white()),
                                                m.GetColor("_LightColorEnd", Color::white()),
                                                std::clamp(m.GetFloat("_lerpValue", 0), 0.0f, 1.0f));
                glUniform4f(sh.uRect, float(sc[0]), float(sc[1]), float(sc[2]), float(sc[3]));
                glUniform4f(sh.uParams, std::clamp(m.GetFloat("_lerpValue", 0), 0.0f, 1.0f),
                            std::clamp(m.GetFloat("_EffectAmount", 1), 0.0f, 1.5f),
                            std::clamp(m.GetFloat("_VignetteAmount", 1), 0.0f, 1.0f),
                            float((op.vignette[0] ? 1 : 0) | (op.vignette[1] ? 2 : 0)));
                glUniform4f(sh.uSepia, sepia.r, sepia.g, sepia.b, 1);
                glUniform4f(sh.uLight, light.r, light.g, light.b, 1);
                // Both vignette samplers always get a texture, the white texel where none is set;
                // the bits in uParams tell the shader which of them to use.
                glUniform1i(sh.uVig0, 1);
                glUniform1i(sh.uVig1, 2);
                glActiveTexture(GL_TEXTURE1);
                glBindTexture(GL_TEXTURE_2D, op.vignette[0] ? op.vignette[0] : white_);
                glActiveTexture(GL_TEXTURE2);
                glBindTexture(GL_TEXTURE_2D, op.vignette[1] ? op.vignette[1] : white_);
                // Render binds its textures without selecting a unit, so unit 0 has to be the
                // active one when this returns.
                glActiveTexture(GL_TEXTURE0);
            }
            draw(t, sh, copy.color);
            break;
        }
        default: break;
    }
}

// Runs its search on every 30th frame, so a dead object's GPU memory may linger for up to that
// long. It must not run between recording and replay, when ops still hold names and pointers from
// these maps.
void GlRenderer::DropDeadTextures() {
    // A texture's id never resolves again once it is gone, so its GPU copy can go too.
    if (frames_ % 30 != 0) return;
    for (auto it = textures_.begin(); it != textures_.end();) {
        const uint64_t k = it->first;
        // Rebuilds the id from the key, index half first: the low 32 bits and then the high 32.
        if (!Object::Resolve(ObjectId{uint32_t(k), uint32_t(k >> 32)})) {
            glDeleteTextures(1, &it->second.name);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    // Both maps are keyed by object ids. The mask and scratch pools are keyed by size instead and
    // are emptied by Render when the screen size changes.
    for (auto* pool : {&renderTargets_, &history_}) {
        for (auto it = pool->begin(); it != pool->end();) {
            const uint64_t k = it->first;
            if (!Object::Resolve(ObjectId{uint32_t(k), uint32_t(k >> 32)})) {
                glDeleteFramebuffers(1, &it->second.fbo);
                glDeleteTextures(1, &it->second.color);
                if (it->second.depth) glDeleteRenderbuffers(1, &it->second.depth);
                it = pool->erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Gives the last frame's screen picture in main memory, or null before the first Render. The
// pixels are fetched on the first call after a frame and reused until the next one; fetching makes
// the CPU wait for the GPU. The texture returned is a member, so a later frame's call overwrites
// it. Needs the GL context to be current.
const Texture* GlRenderer::frameTexture() const {
    if (!screen_.fbo) return nullptr;
    if (!readbackValid_) {
        if (readback_.width() != screen_.width || readback_.height() != screen_.height)
            readback_.Reinitialize(screen_.width, screen_.height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, screen_.fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL delivers the bottom row first, the same row order in which TextureFor uploads
        // textures.
        glReadPixels(0, 0, screen_.width, screen_.height, GL_RGBA, GL_UNSIGNED_BYTE, readback_.pixels().data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        readbackValid_ = true;
    }
    return &readback_;
}

}  // namespace ash
