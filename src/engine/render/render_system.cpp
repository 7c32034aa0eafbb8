/*
 * Builds a frame of draw commands from the world and hands it to a renderer in the Render phase.
 * BuildFrame updates the UI batches, then calls AddPass once per camera in depth order and once
 * more for the screen overlay. AddPass gathers sprites and canvases into items_, sorts them and
 * appends their commands to frame_, which is reused from frame to frame. A screenshot takes the
 * renderer's own picture, or draws the same frame in software when there is none.
 */
#include "engine/render/render_system.h"

#include <algorithm>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/imgui/imgui.h"
#include "engine/render/camera.h"
#include "engine/render/image_effects.h"
#include "engine/ui/material_modifier.h"
#include "engine/render/screen.h"
#include "engine/render/software_renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene3d/raster3d.h"
#include "engine/ui/ui_system.h"

namespace ash {
namespace {
RenderSystem* g_current = nullptr;
}  // namespace

RenderSystem::RenderSystem(World& world, std::unique_ptr<Renderer> renderer)
    : world_(world), renderer_(renderer ? std::move(renderer) : std::make_unique<NullRenderer>()), previous_(g_current) {
    // The newest system becomes the current one; previous_ has already saved the one before, which
    // the destructor puts back. Without a renderer a NullRenderer steps in, so renderer_ can be
    // used without a null check.
    g_current = this;
    hook_ = world_.AddPhaseHook(Phase::Render, [this] { RenderNow(); });
}

RenderSystem::~RenderSystem() {
    world_.RemovePhaseHook(hook_);
    if (g_current == this) g_current = previous_;
}

RenderSystem* RenderSystem::Current() { return g_current; }

void RenderSystem::SetRenderer(std::unique_ptr<Renderer> renderer) {
    renderer_ = renderer ? std::move(renderer) : std::make_unique<NullRenderer>();
}

// A null camera means the overlay pass, which covers the whole screen and holds canvases and the
// immediate-mode GUI but no world renderers. The rank picks the canvases that belong to this pass.
void RenderSystem::AddPass(Camera* cam, int rank) {
    RenderPass pass;
    pass.firstCommand = frame_.commands.size();
    const int passIndex = static_cast<int>(frame_.passes.size());
    items_.clear();
    if (cam) {
        pass.camera = cam->Id();
        pass.pixelRect = cam->pixelRect();
        pass.clearColor = cam->clearFlags == CameraClearFlags::SolidColor || cam->clearFlags == CameraClearFlags::Skybox;
        pass.background = cam->backgroundColor;
        pass.target = cam->targetTexture.get();
        pass.meshes = BuildMeshPass(*cam);
        const Vector3 camPos = cam->transform()->position();
        const Vector3 forward = cam->transform()->rotation() * Vector3::forward();
        for (const RenderComponent* r : RenderComponent::Active()) {
            // The & 31 keeps the shift within the mask's 32 bits: layer 5 tests bit value 32, and
            // layer 33 wraps to layer 1.
            if (!(cam->cullingMask & (1u << (r->sceneObject()->layer() & 31)))) continue;
            // Distance is measured along the view direction, not in a straight line: from the
            // origin looking along +z, an object at (3, 0, 10) is at 10. Sideways movement
            // therefore does not change the draw order.
            const float dist = Vector3::Dot(r->transform()->position() - camPos, forward);
            items_.push_back({r->sortingLayerValue(), r->sortingOrder, dist, r->serial(), r, nullptr});
        }
    } else {
        pass.pixelRect = {0, 0, float(frame_.width), float(frame_.height)};
    }
    for (const UICanvasBatch* b : UISystem::Batches())
        if (b->cameraRank == rank)
            items_.push_back({b->sortingLayer, b->sortingOrder, b->distance, b->serial, nullptr, b});
    std::stable_sort(items_.begin(), items_.end(), [](const SortItem& a, const SortItem& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        if (a.order != b.order) return a.order < b.order;
        // Farther items come first so that nearer ones paint over them. This decides only within
        // the same layer and order.
        if (a.distance != b.distance) return a.distance > b.distance;
        // A canvas and a renderer on its plane at its own order: the canvas first, so armatures
        // and effects placed on a panel show over it (their serials count separately).
        if ((a.batch != nullptr) != (b.batch != nullptr)) return a.batch != nullptr;
        return a.serial < b.serial;
    });

    // Renderer items are gathered only when there is a camera, so the loop may dereference cam for
    // them; canvas items leave the loop before that.
    ScreenProjector proj;
    if (cam) proj = ScreenProjector::For(*cam);
    const Rect view = pass.pixelRect;
    for (const SortItem& it : items_) {
        if (it.batch) {
            UISystem::EmitDraws(*it.batch, passIndex, frame_);
            continue;
        }
        DrawCommand cmd;
        cmd.kind = DrawKind::Sprite;
        cmd.source = it.renderer->Id();
        cmd.pass = passIndex;
        cmd.sortingLayer = it.layer;
        cmd.sortingOrder = it.order;
        cmd.outlined = HighlightableObject::OutlineOf(*it.renderer, cmd.outlineColor);
        // Triangle draws (armatures) take the material's look too.
        ApplyMaterialLook(it.renderer->sharedMaterial.get(), cmd);
        // A renderer that returns true has dealt with its own drawing, using cmd as a template, so
        // the shared fields must be filled in before this call. Otherwise it is drawn as a single
        // quad below.
        if (it.renderer->AppendDraws(*cam, proj, cmd, frame_)) continue;
        RenderComponent::WorldQuad q;
        if (!it.renderer->GetWorldQuad(q)) continue;
        cmd.color = q.color;
        if (const Material* m = it.renderer->sharedMaterial.get()) {
            // Colour keepers and flickers set the material's colour; grey materials draw grey.
            if (m->HasProperty("_Color")) cmd.color = cmd.color * m->GetColor("_Color");
            ApplyMaterialLook(m, cmd);
        }
        // Tested after the material's tint, since either factor can bring alpha to zero: 0.5 from
        // the quad times 0 from the material is skipped.
        if (cmd.color.a <= 0) continue;
        bool inFront = true;
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (int i = 0; i < 4; ++i) {
            const Vector3 s = proj.Project(q.corners[i]);
            // In perspective, one corner nearer than the near plane drops the whole sprite; quads
            // are not cut at the plane.
            if (!cam->orthographic && s.z < cam->nearClipPlane) inFront = false;
            cmd.quad[i] = {s.x, s.y};
            x0 = std::min(x0, s.x);
            x1 = std::max(x1, s.x);
            y0 = std::min(y0, s.y);
            y1 = std::max(y1, s.y);
        }
        // Off-screen sprites cost nothing further down.
        if (!inFront || x1 < view.xMin() || x0 > view.xMax() || y1 < view.yMin() || y0 > view.yMax()) continue;
        cmd.texture = q.texture;
        cmd.uv = q.uv;
        frame_.commands.push_back(cmd);
    }
    // The immediate-mode GUI draws over everything, as the overlay's last draws.
    if (!cam) Gui::EmitDraws(frame_, passIndex);
    else CollectImageEffects(*cam, pass.effects);
    // One item may add several commands or none, so the count is taken from the list's growth,
    // after the GUI has added its draws.
    pass.commandCount = frame_.commands.size() - pass.firstCommand;
    frame_.passes.push_back(pass);
}

const RenderFrame& RenderSystem::BuildFrame() {
    frame_.Clear();
    frame_.width = Screen::width();
    frame_.height = Screen::height();
    frame_.frameSerial = world_.frameSerial();
    cameras_ = Camera::SortedByDepth();
    // The batches that AddPass reads come from this update, so it has to run before the first
    // pass.
    UISystem::Update(cameras_);
    for (size_t i = 0; i < cameras_.size(); ++i) AddPass(cameras_[i], static_cast<int>(i));
    // With two cameras the passes have ranks 0 and 1, and the overlay gets rank 2 and is drawn
    // last.
    AddPass(nullptr, static_cast<int>(cameras_.size()));
    return frame_;
}

void RenderSystem::RenderNow() { renderer_->Render(BuildFrame()); }

bool RenderSystem::WriteScreenshot(const std::string& path) {
    RenderSystem* rs = Current();
    if (!rs) {
        Log::Error("screenshot: no render system");
        return false;
    }
    const Texture* tex = rs->renderer_->frameTexture();
    // Declared outside the branch because tex may point into it until the PNG is encoded.
    SoftwareRenderer once;
    if (!tex) {
        once.Render(rs->BuildFrame());
        tex = once.frameTexture();
    }
    const std::string png = tex->EncodePng();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The flush brings out write errors still held back by buffering, so success is reported only
    // after the data has left the stream.
    if (!out || !out.write(png.data(), static_cast<std::streamsize>(png.size())) || !out.flush()) {
        Log::Error("screenshot: cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace ash
