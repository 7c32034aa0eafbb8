#include "engine/render/gl/gl_renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "engine/render/font_cache.h"
#include "engine/render/gl/gl_window.h"
#include "engine/render/render_texture.h"

namespace ash {

// Texture modes: how the fragment shader reads the bound texture.
enum : int { kPlain = 0, kRgba = 1, kGlyph = 2, kPremultiplied = 3 };

struct GlRenderer::Vertex {
    float x, y, u, v, s, t;
    float r, g, b, a;
    float fillMethod, fillOrigin, fillAmount, fillClockwise;
};

struct GlRenderer::Op {
    bool clear = false;
    Target* target = nullptr;
    int scissor[4] = {};  // x0, y0, x1, y1 (x1, y1 exclusive)
    float color[4] = {};  // clears
    unsigned texture = 0;
    int variant = 0;  // shader program: texture mode * 2 + fill
    size_t firstQuad = 0, quadCount = 0;
};

// Glyphs packed on shelves in single-channel pages; a page is filled once per glyph.
struct GlRenderer::Atlas {
    static constexpr int kSize = 1024;
    struct Place {
        unsigned page;
        int x, y;
    };
    std::vector<unsigned> pages;
    std::unordered_map<const Glyph*, Place> places;
    int x = 0, y = 0, shelf = 0;
    uint64_t generation = 0;
    std::vector<uint8_t> flipped;

    ~Atlas() {
        if (!pages.empty()) glDeleteTextures(GLsizei(pages.size()), pages.data());
    }
    void Reset() {
        if (!pages.empty()) glDeleteTextures(GLsizei(pages.size()), pages.data());
        pages.clear();
        places.clear();
        x = y = shelf = 0;
    }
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
        if (auto it = places.find(&g); it != places.end()) return &it->second;
        if (g.width + 1 > kSize || g.height + 1 > kSize) return nullptr;
        if (pages.empty()) NewPage(), ++*uploads;
        if (x + g.width + 1 > kSize) x = 0, y += shelf, shelf = 0;
        if (y + g.height + 1 > kSize) NewPage(), ++*uploads;
        Place p{pages.back(), x, y};
        // Rows go bottom-up in the page as they do in textures.
        flipped.resize(size_t(g.width) * g.height);
        for (int r = 0; r < g.height; ++r)
            std::memcpy(&flipped[size_t(g.height - 1 - r) * g.width], &g.alpha[size_t(r) * g.width], size_t(g.width));
        glBindTexture(GL_TEXTURE_2D, p.page);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, g.width, g.height, GL_RED, GL_UNSIGNED_BYTE, flipped.data());
        x += g.width + 1;
        shelf = std::max(shelf, g.height + 1);
        return &places.emplace(&g, p).first->second;
    }
};

namespace {

const char* kVertexShader = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec2 aST;
layout(location = 3) in vec4 aColor;
layout(location = 4) in vec4 aFill;
uniform vec2 uTarget;
out vec2 vUV;
out vec2 vST;
flat out vec4 vColor;
flat out vec4 vFill;
void main() {
    vUV = aUV;
    vST = aST;
    vColor = floor(clamp(aColor, 0.0, 1.0) * 255.0 + 0.5) / 255.0;
    vFill = aFill;
    gl_Position = vec4(aPos / uTarget * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The fill test follows the software renderer's FillKeeps step by step. One program per texture
// mode and fill: a software rasteriser (llvmpipe) runs every branch of a shader for every pixel,
// so the common case carries no fill or mode code.
const char* kFragmentShader = R"(
in vec2 vUV;
in vec2 vST;
flat in vec4 vColor;
flat in vec4 vFill;
uniform sampler2D uTex;
out vec4 fragColor;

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
    vec4 c = vColor;
#if MODE == 1
    c *= texture(uTex, vUV);
#elif MODE == 2
    c.a *= texture(uTex, vUV).r;
#elif MODE == 3
    vec4 t = texture(uTex, vUV);
    if (t.a > 0.0) t.rgb /= t.a;
    c *= t;
#endif
    fragColor = c;
}
)";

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

void SetSampling(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

unsigned GlRenderer::Program(int variant) {
    Shader& sh = programs_[variant];
    if (sh.program) return sh.program;
    const std::string header = "#version 330 core\n#define MODE " + std::to_string(variant / 2) +
                               "\n#define FILL " + std::to_string(variant % 2) + "\n";
    const GLuint vs = Compile(GL_VERTEX_SHADER, header, kVertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, header, kFragmentShader);
    sh.program = glCreateProgram();
    glAttachShader(sh.program, vs);
    glAttachShader(sh.program, fs);
    glLinkProgram(sh.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(sh.program, GL_LINK_STATUS, &ok);
    if (!ok) throw std::runtime_error("GL renderer: shader program does not link");
    sh.uTarget = glGetUniformLocation(sh.program, "uTarget");
    sh.uTex = glGetUniformLocation(sh.program, "uTex");
    return sh.program;
}

GlRenderer::GlRenderer(GlWindow* window) : window_(window), atlas_(std::make_unique<Atlas>()) {
    for (int v = 0; v < kVariants; ++v) Program(v);  // compile errors show at once
    glGenVertexArrays(1, &vao_);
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
    attr(0, 2, offsetof(Vertex, x));
    attr(1, 2, offsetof(Vertex, u));
    attr(2, 2, offsetof(Vertex, s));
    attr(3, 4, offsetof(Vertex, r));
    attr(4, 4, offsetof(Vertex, fillMethod));

    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    SetSampling(GL_TEXTURE_2D);
}

GlRenderer::~GlRenderer() {
    atlas_.reset();
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t.name);
    auto dropTarget = [](Target& t) {
        if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
        if (t.color) glDeleteTextures(1, &t.color);
    };
    for (auto& [id, t] : renderTargets_) dropTarget(t);
    dropTarget(screen_);
    glDeleteTextures(1, &white_);
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ibo_);
    glDeleteVertexArrays(1, &vao_);
    for (Shader& sh : programs_)
        if (sh.program) glDeleteProgram(sh.program);
}

void GlRenderer::EnsureTarget(Target& t, int width, int height) {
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

unsigned GlRenderer::TextureFor(const Texture* tex, int* mode) {
    if (!tex || tex->width() <= 0 || tex->height() <= 0) {
        *mode = kPlain;
        return white_;
    }
    const uint64_t key = tex->Id().Packed();
    if (dynamic_cast<const RenderTexture*>(tex)) {
        // Drawn by a camera on the GPU: sampled from there (stored premultiplied).
        if (auto it = renderTargets_.find(key); it != renderTargets_.end()) {
            *mode = kPremultiplied;
            return it->second.color;
        }
    }
    *mode = kRgba;
    TexEntry& e = textures_[key];
    if (e.name && e.revision == tex->revision() && e.width == tex->width() && e.height == tex->height()) return e.name;
    if (!e.name) glGenTextures(1, &e.name);
    glBindTexture(GL_TEXTURE_2D, e.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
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

void GlRenderer::AddQuad(const DrawCommand& cmd, const Vector2 p[4], const Vector2 uv[4], const Vector2 st[4],
                         unsigned texture, int mode, const int scissor[4]) {
    Target* target = ops_.empty() ? &screen_ : ops_.back().target;
    Op* op = ops_.empty() ? nullptr : &ops_.back();
    const int variant = mode * 2 + (cmd.filled ? 1 : 0);
    if (!op || op->clear || op->texture != texture || op->variant != variant ||
        !std::equal(scissor, scissor + 4, op->scissor)) {
        Op n;
        n.target = target;
        std::copy(scissor, scissor + 4, n.scissor);
        n.texture = texture;
        n.variant = variant;
        n.firstQuad = vertices_.size() / 4;
        ops_.push_back(n);
        op = &ops_.back();
    }
    ++op->quadCount;
    const float fm = cmd.filled ? float(cmd.fillMethod) : -1.0f;
    for (int i = 0; i < 4; ++i)
        vertices_.push_back({p[i].x, p[i].y, uv[i].x, uv[i].y, st[i].x, st[i].y, cmd.color.r, cmd.color.g, cmd.color.b,
                             cmd.color.a, fm, float(cmd.fillOrigin), cmd.fillAmount, cmd.fillClockwise ? 1.0f : 0.0f});
}

void GlRenderer::AddImage(const DrawCommand& cmd, const int scissor[4]) {
    int mode = kPlain;
    const unsigned tex = TextureFor(cmd.texture, &mode);
    const Vector2 o = cmd.quad[0];
    const Vector2 ex = cmd.quad[3] - o, ey = cmd.quad[1] - o;
    auto part = [&](float s0, float s1, float t0, float t1, Rect uv) {
        const Vector2 st[4] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
        Vector2 p[4], tc[4];
        for (int i = 0; i < 4; ++i) {
            p[i] = o + ex * st[i].x + ey * st[i].y;
            const float fu = s1 > s0 ? (st[i].x - s0) / (s1 - s0) : 0, fv = t1 > t0 ? (st[i].y - t0) / (t1 - t0) : 0;
            tc[i] = {uv.x + fu * uv.width, uv.y + fv * uv.height};
        }
        AddQuad(cmd, p, tc, st, tex, mode, scissor);
    };
    if (!cmd.sliced || !cmd.texture) {
        part(0, 1, 0, 1, cmd.uv);
        return;
    }
    // 9-slice, as the software renderer cuts it: the border keeps its pixel size.
    const float w = ex.magnitude(), h = ey.magnitude();
    if (w <= 0 || h <= 0) return;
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
                part(s[i], s[i + 1], t[j], t[j + 1], {u[i], v[j], u[i + 1] - u[i], v[j + 1] - v[j]});
}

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
    const float k = 1.0f / Atlas::kSize;
    const Vector2 st[4] = {};
    for (const PlacedGlyph& pg : glyphs) {
        const Glyph& g = *pg.glyph;
        if (g.width <= 0 || g.height <= 0) continue;
        const Atlas::Place* place = atlas_->Find(g, &stats_.textureUploads);
        if (!place) continue;
        const float x0 = float(left + int(pg.x)), y1 = float(top - int(pg.y));
        const float x1 = x0 + float(g.width), y0 = y1 - float(g.height);
        const float u0 = float(place->x) * k, v0 = float(place->y) * k;
        const float u1 = float(place->x + g.width) * k, v1 = float(place->y + g.height) * k;
        const Vector2 p[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        const Vector2 uv[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
        DrawCommand plain = cmd;  // texts take no fill
        plain.filled = false;
        AddQuad(plain, p, uv, st, place->page, kGlyph, scissor);
    }
}

void GlRenderer::Render(const RenderFrame& frame) {
    ++frames_;
    stats_ = {};
    readbackValid_ = false;
    if (atlas_->generation != FontCache::Instance().generation()) {
        atlas_->Reset();
        atlas_->generation = FontCache::Instance().generation();
    }
    EnsureTarget(screen_, frame.width, frame.height);
    vertices_.clear();
    ops_.clear();
    {
        Op clear;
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
            target = &renderTargets_[pass.target->Id().Packed()];
            EnsureTarget(*target, pass.target->width(), pass.target->height());
        }
        ++stats_.passes;
        const Rect& r = pass.pixelRect;
        const int sc[4] = {std::max(0, int(std::floor(r.xMin()))), std::max(0, int(std::floor(r.yMin()))),
                           std::min(target->width, int(std::ceil(r.xMax()))),
                           std::min(target->height, int(std::ceil(r.yMax())))};
        // Every pass starts with an op on its target, so the quads after it find their target.
        Op head;
        head.clear = true;
        head.target = target;
        std::copy(sc, sc + 4, head.scissor);
        if (pass.clearColor) {
            // Render textures hold premultiplied colour (see the blend function); the screen is opaque.
            const Color& b = pass.background;
            const float a = pass.target ? b.a : 1.0f;
            const float c[4] = {b.r * a, b.g * a, b.b * a, a};
            std::copy(c, c + 4, head.color);
        } else {
            head.color[3] = -1;  // nothing to clear
        }
        ops_.push_back(head);
        for (size_t i = pass.firstCommand; i < pass.firstCommand + pass.commandCount && i < frame.commands.size(); ++i) {
            const DrawCommand& cmd = frame.commands[i];
            int s[4] = {sc[0], sc[1], sc[2], sc[3]};
            if (cmd.clipped) {
                s[0] = std::max(s[0], int(std::floor(cmd.clip.xMin() + 0.5f)));
                s[1] = std::max(s[1], int(std::floor(cmd.clip.yMin() + 0.5f)));
                s[2] = std::min(s[2], int(std::floor(cmd.clip.xMax() + 0.5f)));
                s[3] = std::min(s[3], int(std::floor(cmd.clip.yMax() + 0.5f)));
            }
            if (s[0] >= s[2] || s[1] >= s[3]) continue;
            if (cmd.kind == DrawKind::Text) AddText(cmd, s);
            else AddImage(cmd, s);
        }
    }

    const size_t quads = vertices_.size() / 4;
    stats_.quads = int(quads);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(Vertex)), vertices_.data(), GL_STREAM_DRAW);
    if (quads > indexQuads_) {
        indexQuads_ = std::max(quads, indexQuads_ * 2);
        std::vector<uint32_t> idx(indexQuads_ * 6);
        for (size_t q = 0; q < indexQuads_; ++q) {
            const uint32_t b = uint32_t(q * 4);
            const uint32_t tri[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
            std::copy(tri, tri + 6, &idx[q * 6]);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint32_t)), idx.data(), GL_STATIC_DRAW);
    }

    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Colour: source over. Alpha: coverage adds up. On an opaque target this is plain source-over;
    // a render texture's colour ends up premultiplied, which its readers undo.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    const Target* bound = nullptr;
    int program = -1;
    for (const Op& op : ops_) {
        if (op.target != bound) {
            bound = op.target;
            glBindFramebuffer(GL_FRAMEBUFFER, bound->fbo);
            glViewport(0, 0, bound->width, bound->height);
            program = -1;
        }
        if (op.scissor[0] >= op.scissor[2] || op.scissor[1] >= op.scissor[3]) continue;
        glScissor(op.scissor[0], op.scissor[1], op.scissor[2] - op.scissor[0], op.scissor[3] - op.scissor[1]);
        if (op.clear) {
            if (op.color[3] < 0) continue;
            glClearColor(op.color[0], op.color[1], op.color[2], op.color[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            continue;
        }
        if (op.variant != program) {
            program = op.variant;
            const Shader& sh = programs_[program];
            glUseProgram(sh.program);
            glUniform1i(sh.uTex, 0);
            glUniform2f(sh.uTarget, float(bound->width), float(bound->height));
        }
        glBindTexture(GL_TEXTURE_2D, op.texture);
        glDrawElements(GL_TRIANGLES, GLsizei(op.quadCount * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(op.firstQuad * 6 * sizeof(uint32_t)));
        ++stats_.drawCalls;
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DropDeadTextures();
    if (window_) window_->Present(screen_.fbo, screen_.width, screen_.height);
}

void GlRenderer::DropDeadTextures() {
    // A texture's id never resolves again once it is gone, so its GPU copy can go too.
    if (frames_ % 30 != 0) return;
    for (auto it = textures_.begin(); it != textures_.end();) {
        const uint64_t k = it->first;
        if (!Object::Resolve(ObjectId{uint32_t(k), uint32_t(k >> 32)})) {
            glDeleteTextures(1, &it->second.name);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = renderTargets_.begin(); it != renderTargets_.end();) {
        const uint64_t k = it->first;
        if (!Object::Resolve(ObjectId{uint32_t(k), uint32_t(k >> 32)})) {
            glDeleteFramebuffers(1, &it->second.fbo);
            glDeleteTextures(1, &it->second.color);
            it = renderTargets_.erase(it);
        } else {
            ++it;
        }
    }
}

const Texture* GlRenderer::frameTexture() const {
    if (!screen_.fbo) return nullptr;
    if (!readbackValid_) {
        if (readback_.width() != screen_.width || readback_.height() != screen_.height)
            readback_.Reinitialize(screen_.width, screen_.height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, screen_.fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, screen_.width, screen_.height, GL_RGBA, GL_UNSIGNED_BYTE, readback_.pixels().data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        readbackValid_ = true;
    }
    return &readback_;
}

}  // namespace ash
