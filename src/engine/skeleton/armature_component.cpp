/*
 * Turns a posed Armature into scene output: it advances the pose each frame, writes the shown
 * slots as triangles and draw commands into the render frame, and answers which slot lies under a
 * world point. The armature comes either from an explicit Setup call or, on first use, from the
 * component's fields, so most calls go through armature() and do nothing or return an empty result
 * when there is none. Drawing and hit testing both walk the slots recursively, carrying a prefix
 * matrix that maps a child armature's space into the top one's. Both also share the image corner
 * calculation and the scale and flip settings, so what is hit matches what is drawn.
 */
#include "engine/skeleton/armature_component.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/draw_list.h"

namespace ash {
namespace {

// Normal leaves the switch instead of returning inside it, so a value outside the four cases also
// ends as Normal.
BlendMode ToBlend(SkBlend b) {
    switch (b) {
        case SkBlend::Add: return BlendMode::Additive;
        case SkBlend::Multiply: return BlendMode::Multiply;
        case SkBlend::Screen: return BlendMode::Screen;
        case SkBlend::Normal: break;
    }
    return BlendMode::Normal;
}

// The image's corners in the display's space (y down): top-left, top-right, bottom-right,
// bottom-left, with the region's upright (u, v).
struct Corner {
    Vector2 p, uv;
};
// Returns false, leaving out untouched, when the display has no atlas region. Both drawing and hit
// testing use these corners, so a change here moves the two together.
bool ImageCorners(const SkDisplay& d, const SkeletonData& data, float texScale, Corner out[4]) {
    if (!d.region) return false;
    const AtlasRegion& r = *d.region;
    // Converts atlas pixels to data units. With texScale 1 and an atlas scale of 0.5, k is 2, so a
    // region 50 pixels wide covers 100 units.
    const float k = texScale / data.atlasScale();
    const float fw = (r.trimmed ? r.frameWidth : r.width) * k, fh = (r.trimmed ? r.frameHeight : r.height) * k;
    // The pivot is measured on the untrimmed frame, then shifted by the trim offset, so trimmed
    // art stays where the full image would put it. With k 1, frame width 100, frameX -10, width 60
    // and pivot 0.5, x0 is -50 + 10 = -40 and x1 is 20.
    const float x0 = -d.pivot.x * fw - (r.trimmed ? r.frameX * k : 0), y0 = -d.pivot.y * fh - (r.trimmed ? r.frameY * k : 0);
    const float x1 = x0 + r.width * k, y1 = y0 + r.height * k;
    out[0] = {{x0, y0}, {0, 0}};
    out[1] = {{x1, y0}, {1, 0}};
    out[2] = {{x1, y1}, {1, 1}};
    out[3] = {{x0, y1}, {0, 1}};
    return true;
}

// Takes the sign of the cross product of p against each edge. The point is outside only when both
// signs occur, so either winding order works and a point on an edge, where a product is zero,
// counts as inside.
bool InTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c) {
    auto e = [](Vector2 u, Vector2 v, Vector2 q) { return (v.x - u.x) * (q.y - u.y) - (v.y - u.y) * (q.x - u.x); };
    const float d0 = e(a, b, p), d1 = e(b, c, p), d2 = e(c, a, p);
    const bool neg = d0 < 0 || d1 < 0 || d2 < 0, pos = d0 > 0 || d1 > 0 || d2 > 0;
    return !(neg && pos);
}

// Even-odd rule: each edge crossed by a ray from p towards positive x flips the result. An empty
// list makes j wrap around, but the loop then never runs, so the answer is false.
bool InPolygon(Vector2 p, const std::vector<float>& v) {
    bool in = false;
    const size_t n = v.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = v[i * 2], yi = v[i * 2 + 1], xj = v[j * 2], yj = v[j * 2 + 1];
        // The first test requires the edge's ends to lie on different sides of p.y. That skips
        // horizontal edges, which keeps yj - yi from being zero in the division.
        if ((yi > p.y) != (yj > p.y) && p.x < (xj - xi) * (p.y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

}  // namespace

ArmatureComponent* ArmatureComponent::Build(std::shared_ptr<const SkeletonData> data, const std::string& armatureName,
                                            float armatureScale, float textureScale, SceneObject* parent,
                                            const std::string& objectName) {
    if (!data) {
        Log::Error("armature \"" + armatureName + "\": no skeleton data");
        return nullptr;
    }
    // The armature is looked up before the scene object is created, so a wrong name leaves no
    // empty object behind. An empty name picks the first armature.
    const SkArmature* arm = armatureName.empty() ? (data->armatures().empty() ? nullptr : &data->armatures().front())
                                                 : data->FindArmature(armatureName);
    if (!arm) {
        Log::Error("armature \"" + armatureName + "\": the skeleton data \"" + data->dataName() + "\" has no such armature");
        return nullptr;
    }
    SceneObject* o = SceneObject::Create(objectName.empty() ? arm->name : objectName, parent);
    auto* c = o->AddComponent<ArmatureComponent>();
    c->Setup(std::move(data), arm->name, armatureScale, textureScale);
    return c;
}

bool ArmatureComponent::Setup(std::shared_ptr<const SkeletonData> data, const std::string& armatureName, float armatureScale,
                              float textureScale) {
    // The Armature constructor throws on an unknown name; here that becomes a log entry and a
    // false result. The reset also drops an armature from an earlier Setup, so false means the
    // component has none.
    try {
        armature_ = std::make_unique<Armature>(std::move(data), armatureName);
    } catch (const std::exception& e) {
        Log::Error(std::string("armature: ") + e.what());
        armature_.reset();
        return false;
    }
    scale_ = armatureScale;
    texScale_ = textureScale;
    triedFields_ = true;
    // One empty colour list per slot, which draws as white. Running Setup again therefore discards
    // vertex colours set before.
    vertexColors_.assign(armature_->data().slots.size(), {});
    return true;
}

// Builds from the fields on first use, which is why a const getter needs the const_cast. While
// skeletonData is null no attempt is counted, so assigning it later still works.
Armature* ArmatureComponent::armature() const {
    if (!armature_ && !triedFields_ && skeletonData) {
        // Set before the attempt, so a failed build is logged once rather than on every call that
        // asks for the armature.
        triedFields_ = true;
        auto* self = const_cast<ArmatureComponent*>(this);
        if (self->Setup(skeletonData, armatureName, buildScale, buildTextureScale)) {
            if (frameCacheRate > 0) armature_->SetCacheFrameRate(frameCacheRate);
            if (!animationName.empty() && !armature_->Play(animationName))
                Log::Warning("armature \"" + armature_->name() + "\" has no animation \"" + animationName + "\"");
        }
    }
    return armature_.get();
}

// The first call may build the armature and start animationName before this clip is played.
// Returns null without an armature or without an animation of that name.
AnimationState* ArmatureComponent::Play(const std::string& name, int playTimes) {
    return armature() ? armature()->Play(name, playTimes) : nullptr;
}
AnimationState* ArmatureComponent::GotoAndPlayByTime(const std::string& name, float time, int playTimes) {
    return armature() ? armature()->GotoAndPlayByTime(name, time, playTimes) : nullptr;
}
AnimationState* ArmatureComponent::GotoAndStopByTime(const std::string& name, float time) {
    return armature() ? armature()->GotoAndStopByTime(name, time) : nullptr;
}
void ArmatureComponent::Stop(const std::string& name) {
    if (armature()) armature_->Stop(name);
}
bool ArmatureComponent::IsPlaying() const { return armature() && armature_->IsPlaying(); }
bool ArmatureComponent::HasAnimation(const std::string& name) const { return armature() && armature_->HasAnimation(name); }
std::string ArmatureComponent::lastAnimationName() const { return armature() ? armature_->lastAnimationName() : std::string(); }
AnimationState* ArmatureComponent::GetState(const std::string& name) const { return armature() ? armature_->GetState(name) : nullptr; }
float ArmatureComponent::timeScale() const { return armature() ? armature_->timeScale : 1.0f; }
void ArmatureComponent::SetTimeScale(float s) {
    if (armature()) armature_->timeScale = s;
}
void ArmatureComponent::SetFrameCacheRate(float fps) {
    // Stored before armature() is called, because that call may build the armature from this
    // field. The direct call below then covers an armature that already existed, and a rate of 0,
    // which the build skips.
    frameCacheRate = fps;
    if (armature()) armature_->SetCacheFrameRate(fps);
}

void ArmatureComponent::SetVertexColor(Color c) {
    // A list holding a single colour applies to the slot's every vertex, whatever their number.
    for (auto& v : vertexColors_) v.assign(1, c);
}

void ArmatureComponent::SetSlotVertexColors(int slot, std::vector<Color> colors) {
    if (slot >= 0 && size_t(slot) < vertexColors_.size()) vertexColors_[size_t(slot)] = std::move(colors);
}

// Returns a reference, so an out-of-range slot needs an empty list that outlives the call.
// AppendArmature passes -1 on purpose to get it.
const std::vector<Color>& ArmatureComponent::slotVertexColors(int slot) const {
    static const std::vector<Color> kNone;
    return slot >= 0 && size_t(slot) < vertexColors_.size() ? vertexColors_[size_t(slot)] : kNone;
}

// Lists the slots showing a mesh at this moment; the result can change as animations switch
// displays.
std::vector<int> ArmatureComponent::MeshSlots() const {
    std::vector<int> out;
    if (!armature()) return out;
    for (size_t i = 0; i < armature_->data().slots.size(); ++i)
        if (const SkDisplay* d = armature_->shownDisplay(int(i)); d && d->type == SkDisplayType::Mesh) out.push_back(int(i));
    return out;
}

void ArmatureComponent::Update() {
    if (armature()) armature_->Advance(Time::deltaTime());
}

// Data space has y down and the object's local space has y up, hence the negated y. With scale
// 0.01, the point (100, 50) becomes local (1, -0.5), or (-1, -0.5) with flipX.
Vector3 ArmatureComponent::DataToWorld(Vector2 p) const {
    return transform()->TransformPoint({p.x * scale_ * (flipX ? -1.0f : 1.0f), -p.y * scale_ * (flipY ? -1.0f : 1.0f), 0});
}

Vector2 ArmatureComponent::WorldToData(Vector2 w) const {
    // The 2D point is given the object's own z, since the inverse transform needs a full 3D
    // position.
    const Vector3 l = transform()->InverseTransformPoint({w.x, w.y, transform()->position().z});
    // A scale of 0 is replaced by 1 to avoid dividing by zero.
    const float s = scale_ == 0 ? 1 : scale_;
    return {l.x / (s * (flipX ? -1.0f : 1.0f)), -l.y / (s * (flipY ? -1.0f : 1.0f))};
}

bool ArmatureComponent::AppendDraws(const Camera& /*camera*/, const ScreenProjector& proj, const DrawCommand& base, RenderFrame& frame) const {
    if (armature()) AppendArmature(*armature_, Affine2D{}, proj, base, frame, true);
    return true;
}

// Calls itself for child armatures with top false. The prefix maps the data space of a into that
// of the top armature, and only project applies the component's scale, flips and transform, so
// they count once at any depth.
void ArmatureComponent::AppendArmature(const Armature& a, const Affine2D& prefix, const ScreenProjector& proj,
                                       const DrawCommand& base, RenderFrame& frame, bool top) const {
    const SkeletonData& data = a.skeleton();
    const Texture* tex = data.texture().get();
    const Rect view = proj.pixelRect;
    // Data space -> target pixels: the armature's placement, then the camera.
    const Matrix4x4& m = transform()->localToWorldMatrix();
    const float sx = scale_ * (flipX ? -1.0f : 1.0f), sy = -scale_ * (flipY ? -1.0f : 1.0f);
    auto project = [&](Vector2 p) {
        const Vector3 s = proj.Project(m.MultiplyPoint3x4({p.x * sx, p.y * sy, 0}));
        return Vector2{s.x, s.y};
    };
    // Through an orthographic camera the whole mapping is affine: three points give it.
    Affine2D screen;
    const bool affine = proj.orthographic;
    if (affine) {
        // If the origin lands on (400, 300) and (1, 0) on (402, 300), ex is (2, 0), and the point
        // (10, 0) maps to (420, 300) without a full projection. Under perspective this would not
        // hold, so each point is projected separately there.
        const Vector2 o = project({0, 0}), ex = project({1, 0}) - o, ey = project({0, 1}) - o;
        screen = {ex.x, ex.y, ey.x, ey.y, o.x, o.y};
    }
    auto toScreen = [&](Vector2 p) { return affine ? screen.Apply(p) : project(p); };
    const float tw = data.atlasWidth(), th = data.atlasHeight();
    for (int slot : a.drawOrder()) {
        const SkDisplay* d = a.shownDisplay(slot);
        if (!d) continue;
        const SkColor& sc = a.slotColor(slot);
        const Color tint = Color{sc.rM, sc.gM, sc.bM, sc.aM} * color;
        // Comes before the child armature case, so a fully transparent slot hides the armature it
        // shows as well.
        if (tint.a <= 0) continue;
        const Affine2D bone = prefix * a.boneMatrix(a.data().slots[size_t(slot)].bone);
        if (d->type == SkDisplayType::Armature) {
            if (Armature* child = a.childArmature(slot)) AppendArmature(*child, bone * d->transform.ToMatrix(), proj, base, frame, false);
            continue;
        }
        if (d->type == SkDisplayType::BoundingBox || !d->region) continue;
        // Vertex colours are stored by the top armature's slot numbers, which mean nothing in a
        // child, so a child's slots get the empty list.
        const std::vector<Color>& vc = top ? slotVertexColors(slot) : slotVertexColors(-1);
        // Remembers where this slot's data starts, both to offset its indices and to undo the
        // additions if the piece turns out to be off screen.
        const size_t first = frame.meshVertices.size(), firstIndex = frame.meshIndices.size();
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        auto push = [&](Vector2 dataPt, Vector2 uvUpright, size_t i) {
            MeshVertex v;
            v.position = toScreen(dataPt);
            // UVs stored on the display win; otherwise the upright 0..1 pair is mapped into the
            // atlas region.
            v.uv = i < d->texUV.size() ? d->texUV[i] : d->region->UV(uvUpright.x, uvUpright.y, tw, th);
            // No colours means white, one colour covers the whole slot, and a longer list goes by
            // vertex, with white for vertices past its end.
            v.color = vc.empty() ? Color::white() : vc.size() == 1 ? vc[0] : i < vc.size() ? vc[i] : Color::white();
            x0 = std::min(x0, v.position.x), x1 = std::max(x1, v.position.x);
            y0 = std::min(y0, v.position.y), y1 = std::max(y1, v.position.y);
            frame.meshVertices.push_back(v);
        };
        if (d->type == SkDisplayType::Image) {
            Corner c[4];
            if (!ImageCorners(*d, data, texScale_, c)) continue;
            const Affine2D dm = bone * d->transform.ToMatrix();
            for (size_t i = 0; i < 4; ++i) push(dm.Apply(c[i].p), c[i].uv, i);
            // Two triangles sharing the diagonal from top-left to bottom-right. Indices count from
            // the start of the frame's shared vertex buffer: with first at 8 they are 8, 9, 10 and
            // 8, 10, 11.
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) frame.meshIndices.push_back(uint32_t(first) + i);
        } else {
            const std::vector<float>& verts = a.meshVertices(slot);
            const size_t n = verts.size() / 2;
            if (n == 0 || d->triangles.empty()) continue;
            for (size_t i = 0; i < n; ++i) {
                const Vector2 p{verts[i * 2], verts[i * 2 + 1]};
                // Mesh vertices are already posed in armature space, so only the prefix applies;
                // using the bone matrix as well would move them twice.
                push(prefix.Apply(p), {d->uvs[i * 2], d->uvs[i * 2 + 1]}, i);
            }
            for (uint16_t i : d->triangles) frame.meshIndices.push_back(uint32_t(first) + i);
        }
        // Off-screen pieces cost nothing further down.
        if (x1 < view.xMin() || x0 > view.xMax() || y1 < view.yMin() || y0 > view.yMax()) {
            // Cuts both buffers back to their earlier lengths, so a skipped piece leaves no
            // vertices or indices without a command.
            frame.meshVertices.resize(first);
            frame.meshIndices.resize(firstIndex);
            continue;
        }
        // Copying base keeps the settings the caller prepared; only the fields that differ by slot
        // are replaced.
        DrawCommand cmd = base;
        cmd.color = tint;
        cmd.texture = tex;
        cmd.blend = ToBlend(a.data().slots[size_t(slot)].blend);
        cmd.firstIndex = uint32_t(firstIndex);
        cmd.indexCount = uint32_t(frame.meshIndices.size() - firstIndex);
        // The bounding box of the piece in target pixels, not its real outline.
        cmd.quad[0] = {x0, y0}, cmd.quad[1] = {x0, y1}, cmd.quad[2] = {x1, y1}, cmd.quad[3] = {x1, y0};
        frame.commands.push_back(cmd);
    }
}

std::string ArmatureComponent::HitTest(Vector2 worldPoint) const {
    if (!armature()) return {};
    const Vector2 p = WorldToData(worldPoint);
    // A single bounding box among the skin's displays switches the whole test to boxes only, and
    // the flag is passed on to child armatures. Without one, images and meshes are tested.
    bool boxes = false;
    for (const auto& s : armature_->data().skin)
        for (const auto& d : s.displays) boxes = boxes || d.type == SkDisplayType::BoundingBox;
    return HitArmature(*armature_, Affine2D{}, p, boxes);
}

std::string ArmatureComponent::HitArmature(const Armature& a, const Affine2D& prefix, Vector2 p, bool boxesOnly) const {
    const auto& order = a.drawOrder();
    // Walks the draw order backwards, so where pieces overlap the one drawn last, on top, is found
    // first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int slot = *it;
        const SkDisplay* d = a.shownDisplay(slot);
        if (!d) continue;
        const std::string& name = a.data().slots[size_t(slot)].name;
        const Affine2D bone = prefix * a.boneMatrix(a.data().slots[size_t(slot)].bone);
        const Affine2D dm = bone * d->transform.ToMatrix();
        if (d->type == SkDisplayType::Armature) {
            if (Armature* c = a.childArmature(slot))
                if (auto hit = HitArmature(*c, dm, p, boxesOnly); !hit.empty()) return hit;
            continue;
        }
        if (d->type == SkDisplayType::BoundingBox) {
            // Moving the point into the display's own space lets the box stay upright and centred
            // on the origin, however the bone is rotated. A rectangle 40 wide is then hit for q.x
            // from -20 to 20, edges included.
            const Vector2 q = dm.Inverse().Apply(p);
            bool in = false;
            if (d->boxType == SkBoxType::Rectangle) in = std::fabs(q.x) <= d->width / 2 && std::fabs(q.y) <= d->height / 2;
            else if (d->boxType == SkBoxType::Ellipse) {
                const float rx = d->width / 2, ry = d->height / 2;
                in = rx > 0 && ry > 0 && (q.x * q.x) / (rx * rx) + (q.y * q.y) / (ry * ry) <= 1;
            } else {
                in = InPolygon(q, d->vertices);
            }
            if (in) return name;
            continue;
        }
        if (boxesOnly) continue;
        if (d->type == SkDisplayType::Image) {
            Corner c[4];
            if (!ImageCorners(*d, a.skeleton(), texScale_, c)) continue;
            const Vector2 q = dm.Inverse().Apply(p);
            // Corners 0 and 2 are the opposite ends of the image, enough for a range test. They
            // span the trimmed region, so margins cut off in the atlas do not count as hits.
            if (q.x >= c[0].p.x && q.x <= c[2].p.x && q.y >= c[0].p.y && q.y <= c[2].p.y) return name;
        } else if (d->type == SkDisplayType::Mesh) {
            const auto& v = a.meshVertices(slot);
            // Writing the bound as t + 2 skips an incomplete last triple and avoids subtracting
            // from an unsigned size that may be 0.
            for (size_t t = 0; t + 2 < d->triangles.size(); t += 3) {
                // Here the vertices are brought into the top armature's space, where p already is,
                // rather than p being moved into the mesh's.
                auto at = [&](size_t k) { return prefix.Apply({v[size_t(d->triangles[t + k]) * 2], v[size_t(d->triangles[t + k]) * 2 + 1]}); };
                if (InTriangle(p, at(0), at(1), at(2))) return name;
            }
        }
    }
    return {};
}

// Exposes the component's fields under the given names. The armature and scale fields are read
// only when armature() builds, so changing them afterwards does not alter an existing armature,
// while the flips are read at each draw and hit test.
void RegisterSkeletonComponents() {
    ComponentRegistry::Instance()
        .Register<ArmatureComponent>()
        .Field("skeletonData", &ArmatureComponent::skeletonData)
        .Field("armatureName", &ArmatureComponent::armatureName)
        .Field("armatureScale", &ArmatureComponent::buildScale)
        .Field("textureScale", &ArmatureComponent::buildTextureScale)
        .Field("animationName", &ArmatureComponent::animationName)
        .Field("frameCacheRate", &ArmatureComponent::frameCacheRate)
        .Field("flipX", &ArmatureComponent::flipX)
        .Field("flipY", &ArmatureComponent::flipY)
        .Property<std::string>("sortingLayerName", &ArmatureComponent::sortingLayerName, &ArmatureComponent::SetSortingLayerName)
        .Field<int>("sortingOrder", &ArmatureComponent::sortingOrder);
}

}  // namespace ash
