/*
 * Flattens the active canvases into sorted batches of graphic entries, then answers pointer
 * queries and emits draw commands from those batches. An update walks each root canvas's object
 * tree, placing screen-space canvases, running layout and handing opacity, clipping and masks down
 * from parent to child. The batches live in file-level state without locking, so updates, raycasts
 * and drawing belong on one thread. They hold raw pointers to canvases and graphics, so they must
 * be refreshed before use once such objects may have been destroyed; raycasts and EmitDraws do not
 * refresh them. The RectTransformUtility functions at the end work from the transforms and cameras
 * instead.
 */
#include "engine/ui/ui_system.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/screen.h"
#include "engine/ui/material_modifier.h"
#include "engine/render/sorting_layers.h"
#include "engine/ui/layout.h"

namespace ash {
namespace {

// Batches are reused between updates. Holding them by unique_ptr keeps their addresses fixed while
// the pool grows, which matters because a walk still holds its parent batch when a nested canvas
// asks for another.
std::vector<std::unique_ptr<UICanvasBatch>> g_pool;
size_t g_used = 0;
std::vector<UICanvasBatch*> g_batches;
// World, frame and phase of the last Update, compared by EnsureUpdated. The world pointer is just
// compared, not dereferenced, so it may outlive its world.
uint64_t g_lastSerial = ~0ull;
Phase g_lastPhase = Phase::Input;
const World* g_lastWorld = nullptr;

// Clears the two lists but keeps their capacity. The other members still hold values from an
// earlier use, so the caller must run Setup next.
UICanvasBatch* NewBatch() {
    if (g_used == g_pool.size()) g_pool.push_back(std::make_unique<UICanvasBatch>());
    UICanvasBatch* b = g_pool[g_used++].get();
    b->graphics.clear();
    b->masks.clear();
    g_batches.push_back(b);
    return b;
}

// What a component is to the UI pass. dynamic_cast costs a string compare per step here, so
// each concrete type is classified once, by its type-name pointer, and cast statically after.
enum Kind : uint8_t { kOther, kGraphic, kGroup, kRectMask, kMask, kLayoutGroup, kFitter, kCanvas, kRect };

// The cache is keyed by the pointer, not the text, so TypeName must return the same pointer for
// each instance of a type. A subclass that inherits TypeName shares its base's entry, and the
// first instance seen decides the kind for both.
Kind Classify(const Component* c) {
    static std::unordered_map<const char*, Kind> cache;
    const char* key = c->TypeName();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Kind k = kOther;
    if (dynamic_cast<const Graphic*>(c)) k = kGraphic;
    else if (dynamic_cast<const CanvasGroup*>(c)) k = kGroup;
    else if (dynamic_cast<const RectMask2D*>(c)) k = kRectMask;
    else if (dynamic_cast<const Mask*>(c)) k = kMask;
    else if (dynamic_cast<const LayoutGroup*>(c)) k = kLayoutGroup;
    else if (dynamic_cast<const ContentSizeFitter*>(c)) k = kFitter;
    else if (dynamic_cast<const Canvas*>(c)) k = kCanvas;
    else if (dynamic_cast<const RectTransform*>(c)) k = kRect;
    cache.emplace(key, k);
    return k;
}

// What an object inherits from its ancestors. It is passed by value, so changes reach the object's
// own subtree but not its siblings. `clip` has meaning only while `clipped` is true.
struct WalkState {
    float alpha = 1;
    bool blocks = true;
    bool clipped = false;
    Rect clip;
    int mask = -1;  ///< innermost shaped mask, in the current batch
};

Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Lives for one Update. It keeps a reference to the camera list, so that list must outlive it, and
// one projector that is reset for each root canvas.
class Walker {
public:
    Walker(const std::vector<Camera*>& cameras) : cameras_(cameras) {}

    // Works in a fixed order: the scale factor sets the canvas size, the size and camera set the
    // transform, and the walk then projects corners through that transform. A canvas whose object
    // has no RectTransform gets no batch.
    void Root(Canvas* canvas) {
        SceneObject* obj = canvas->sceneObject();
        auto* rt = dynamic_cast<RectTransform*>(obj->transform());
        if (!rt) return;
        Camera* cam = canvas->eventCamera();
        // Without a camera any mode uses the overlay projection. A world-space canvas still keeps
        // its own transform then, since just the screen-space ones are placed below.
        const bool overlay = canvas->renderMode == RenderMode::ScreenSpaceOverlay || !cam;
        const bool screenSpace = canvas->renderMode != RenderMode::WorldSpace;

        UICanvasBatch* b = NewBatch();
        Setup(*b, canvas, overlay ? nullptr : cam);
        if (screenSpace) {
            Rect px = overlay ? Rect(0, 0, float(Screen::width()), float(Screen::height())) : cam->pixelRect();
            if (auto* scaler = obj->GetComponent<CanvasScaler>(); scaler && scaler->isActiveAndEnabled())
                canvas->scaleFactor = scaler->ComputeScaleFactor(px.width, px.height);
            // A zero, tiny or negative scale would break the divisions in PlaceScreenCanvas, so 1
            // is used instead; the canvas's own value stays as it was.
            const float sf = canvas->scaleFactor > 1e-6f ? canvas->scaleFactor : 1.0f;
            PlaceScreenCanvas(*rt, *canvas, overlay ? nullptr : cam, px, sf);
            b->distance = overlay ? 0 : canvas->planeDistance;
        }
        proj_ = b->camera ? ScreenProjector::For(*b->camera) : ScreenProjector::Overlay();
        Rect parent = screenSpace ? Rect{} : rt->parentRect();
        WalkState st;
        Visit(obj, rt, parent, b, st, true);
    }

private:
    void Setup(UICanvasBatch& b, Canvas* canvas, Camera* cam) {
        b.canvas = canvas;
        b.camera = cam;
        // A camera that is null or not in the list ranks after the listed ones. With two cameras,
        // their canvases rank 0 and 1 and an overlay canvas ranks 2, which puts it in front.
        b.cameraRank = static_cast<int>(cameras_.size());
        for (size_t i = 0; i < cameras_.size(); ++i)
            if (cameras_[i] == cam) b.cameraRank = static_cast<int>(i);
        b.sortingLayer = canvas->sortingLayerValue();
        b.sortingOrder = canvas->sortingOrder;
        b.serial = canvas->serial();
        auto* rc = canvas->sceneObject()->GetComponent<GraphicRaycaster>();
        // Without an active GraphicRaycaster the batch is skipped by raycasts, though it is still
        // drawn.
        b.raycast = rc && rc->isActiveAndEnabled();
        b.ignoreReversed = rc ? rc->ignoreReversedGraphics : true;
        b.distance = 0;
    }

    // The tolerance is relative but never below 1e-4: values near 0 may differ by 0.0001, values
    // near 1000 by 0.1.
    static bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(a)); }
    static bool Near(Vector3 a, Vector3 b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }

    // Screen-space canvases cover their camera's view (or the screen) exactly; the transform is
    // set here so that world positions of UI objects mean the same on every canvas.
    void PlaceScreenCanvas(RectTransform& rt, Canvas& canvas, Camera* cam, const Rect& px, float sf) {
        rt.SetAnchorMin({0, 0});
        rt.SetAnchorMax({0, 0});
        rt.SetPivot({0.5f, 0.5f});
        // The size is in canvas units, which the scale below turns back into pixels: 1920 pixels
        // at a factor of 2 make a canvas 960 units wide.
        rt.SetSizeDelta({px.width / sf, px.height / sf});
        Vector3 pos;
        Quaternion rot;
        float s = sf;
        if (!cam) {
            pos = {px.width / 2, px.height / 2, 0};
        } else {
            const Transform* ct = cam->transform();
            rot = ct->rotation();
            pos = ct->position() + rot * Vector3{0, 0, canvas.planeDistance};
            // Height of the camera's view at the canvas plane. With a 90 degree field of view and
            // a distance of 10 it is 2 * 10 * tan(45°) = 20. For 1000 pixels and a factor of 2 the
            // scale is 20 * 2 / 1000 = 0.04, and the canvas's 500 units then cover exactly those
            // 20.
            const float worldH = cam->orthographic ? 2 * cam->orthographicSize
                                                   : 2 * canvas.planeDistance * std::tan(cam->fieldOfView * 0.5f * kDeg2Rad);
            s = px.height > 0 ? worldH * sf / px.height : 1.0f;
            // The viewport centre may be off the target centre.
            (void)px;
        }
        // The target so far is in world space. Under a parent it is converted to local values,
        // dividing by the parent's scale; an axis with zero scale keeps the undivided value.
        Vector3 lpos = pos, lscale{s, s, s};
        Quaternion lrot = rot;
        if (Transform* p = rt.parent()) {
            lpos = p->InverseTransformPoint(pos);
            lrot = p->rotation().Inverse() * rot;
            const Vector3 ps = p->lossyScale();
            lscale = {ps.x != 0 ? s / ps.x : s, ps.y != 0 ? s / ps.y : s, ps.z != 0 ? s / ps.z : s};
        }
        // Each part is written only when it differs noticeably, so rounding from the conversion
        // above does not rewrite the transform on every update.
        if (!Near(rt.localPosition(), lpos)) rt.SetLocalPosition(lpos);
        if (Quaternion::Dot(rt.localRotation(), lrot) < 0.999999f) rt.SetLocalRotation(lrot);
        if (!Near(rt.localScale(), lscale)) rt.SetLocalScale(lscale);
    }

    // Axis-aligned box around the four corners. For a rotated quad this is larger than the quad
    // itself.
    Rect ScreenBounds(const Vector2 q[4]) {
        float x0 = q[0].x, x1 = x0, y0 = q[0].y, y1 = y0;
        for (int i = 1; i < 4; ++i) {
            x0 = std::min(x0, q[i].x);
            x1 = std::max(x1, q[i].x);
            y0 = std::min(y0, q[i].y);
            y1 = std::max(y1, q[i].y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Reads the components, settles layout, projects the corners, records the graphic and then
    // recurses. An object is recorded before its children, so entries run from back to front. `b`
    // and `st` are local copies, so a nested canvas or mask redirects just this subtree.
    void Visit(SceneObject* o, RectTransform* rt, const Rect& parentRect, UICanvasBatch* b, WalkState st, bool isRoot) {
        Graphic* graphic = nullptr;
        bool mask = false, hideMaskGraphic = false, shaped = false;
        LayoutGroup* group = nullptr;
        ContentSizeFitter* fitter = nullptr;
        for (size_t i = 1; i < o->componentCount(); ++i) {
            Component* c = o->GetComponentAt(i);
            const Kind kind = Classify(c);
            if (kind == kOther || !c->enabledSelf()) continue;
            switch (kind) {
                case kGraphic:
                    // The first enabled graphic on the object is the one recorded.
                    if (!graphic) graphic = static_cast<Graphic*>(c);
                    break;
                case kGroup: {
                    auto* cg = static_cast<CanvasGroup*>(c);
                    // Opacity multiplies down the tree, so 0.5 inside 0.5 gives 0.25, and one
                    // group that does not block raycasts turns them off below it. Ignoring parent
                    // groups starts afresh from this group's own values.
                    if (cg->ignoreParentGroups) {
                        st.alpha = cg->alpha;
                        st.blocks = cg->blocksRaycasts;
                    } else {
                        st.alpha *= cg->alpha;
                        st.blocks = st.blocks && cg->blocksRaycasts;
                    }
                    break;
                }
                case kRectMask: mask = true; break;
                case kMask:
                    // A shape needs a graphic on the same object. Without one, `shaped` has no
                    // effect further down and the mask clips by its rectangle alone.
                    mask = shaped = true;
                    hideMaskGraphic = !static_cast<Mask*>(c)->showMaskGraphic;
                    break;
                case kLayoutGroup: group = static_cast<LayoutGroup*>(c); break;
                case kFitter: fitter = static_cast<ContentSizeFitter*>(c); break;
                case kCanvas:
                    // A nested canvas gets a batch of its own only when it overrides sorting;
                    // otherwise its graphics stay in the enclosing batch and keep their place
                    // there.
                    if (auto* nested = static_cast<Canvas*>(c); !isRoot && nested->overrideSorting) {
                        UICanvasBatch* nb = NewBatch();
                        Setup(*nb, nested, b->camera);
                        // A raycaster on the enclosing canvas is enough for the nested one to
                        // receive pointers too.
                        nb->raycast = nb->raycast || b->raycast;
                        b = nb;
                        st.mask = -1;  // shaped masks stay in their own batch; the rectangle still clips
                    }
                    break;
                default: break;
            }
        }

        // A screen-space root was already placed by PlaceScreenCanvas, so layout must not touch
        // it. For the rest the fitter goes first, before the rectangle is resolved against the
        // parent.
        if (!isRoot || b->canvas->renderMode == RenderMode::WorldSpace) {
            if (fitter) fitter->Apply(*rt);
            if (o->parent()) rt->ApplyLayout(parentRect, o->parent()->Id());
        }
        const Rect own = rt->RectIn(isRoot && b->canvas->renderMode != RenderMode::WorldSpace ? Rect{} : parentRect);
        // Must come before the loop over the children, which read the rectangles that this
        // arranges.
        if (group) group->SetLayout(*rt);

        const bool needQuad = graphic || mask;
        Vector2 q[4];
        float unitsToPixels = 1;
        if (needQuad) {
            const Matrix4x4& m = rt->localToWorldMatrix();
            // Corner order is bottom left, top left, top right, bottom right. The scale below,
            // Reversed and the mask checks rely on it.
            const Vector3 corners[4] = {{own.xMin(), own.yMin(), 0}, {own.xMin(), own.yMax(), 0},
                                        {own.xMax(), own.yMax(), 0}, {own.xMax(), own.yMin(), 0}};
            for (int i = 0; i < 4; ++i) {
                const Vector3 s = proj_.Project(m.MultiplyPoint3x4(corners[i]));
                q[i] = {s.x, s.y};
            }
            // Measured along the left edge: 50 units that span 100 pixels give 2. A rectangle
            // without height keeps 1.
            if (own.height > 1e-6f) unitsToPixels = (q[1] - q[0]).magnitude() / own.height;
        }
        if (graphic) {
            UIGraphicEntry e;
            e.graphic = graphic;
            e.alpha = st.alpha;
            e.raycastable = graphic->raycastTarget && st.blocks;
            e.clipped = st.clipped;
            e.clip = st.clip;
            // A hidden mask graphic is still recorded, because its entry supplies the mask shape
            // and can still be hit by raycasts; EmitDraws skips it.
            e.drawn = !(mask && hideMaskGraphic) && graphic->draws();
            e.unitsToPixels = unitsToPixels;
            std::copy(q, q + 4, e.quad);
            e.mask = st.mask;
            b->graphics.push_back(e);
            if (shaped) {
                // Follows the push above, since it stores that entry's index. The entry itself
                // kept the outer mask, so a mask graphic is not masked by its own shape, while the
                // children see the new mask with the outer one as its parent.
                b->masks.push_back({int(b->graphics.size()) - 1, st.mask});
                st.mask = int(b->masks.size()) - 1;
            }
        }
        // Narrowed after the object's own entry was stored, so the clip applies to the children
        // and not to the mask's own graphic.
        if (mask) {
            const Rect r = ScreenBounds(q);
            st.clip = st.clipped ? Intersect(st.clip, r) : r;
            st.clipped = true;
        }
        for (int i = 0; i < o->childCount(); ++i) {
            SceneObject* ch = o->GetChild(i);
            if (!ch->activeInHierarchy()) continue;
            if (Classify(ch->transform()) != kRect) continue;  // plain transforms end the UI tree
            auto* crt = static_cast<RectTransform*>(ch->transform());
            Visit(ch, crt, own, b, st, false);
        }
    }

    const std::vector<Camera*>& cameras_;
    ScreenProjector proj_;
};

}  // namespace

// Rebuilds the batches from scratch and reuses the pooled ones, so batch pointers kept from before
// now describe other content.
void UISystem::Update(const std::vector<Camera*>& cameras) {
    g_batches.clear();
    g_used = 0;
    Walker w(cameras);
    // Root canvases only; copied since a layout pass may enable or disable canvases.
    std::vector<Canvas*> roots;
    for (Canvas* c : Canvas::Active())
        if (c->isRootCanvas()) roots.push_back(c);
    for (Canvas* c : roots) w.Root(c);
    // Orders batches from back to front. Nested canvases that override sorting are in the same
    // flat list, so they compete with other canvases and not just with their parent; the serial
    // settles ties.
    std::stable_sort(g_batches.begin(), g_batches.end(), [](const UICanvasBatch* a, const UICanvasBatch* b) {
        if (a->cameraRank != b->cameraRank) return a->cameraRank < b->cameraRank;
        if (a->sortingLayer != b->sortingLayer) return a->sortingLayer < b->sortingLayer;
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return a->serial < b->serial;
    });
    if (World* world = World::Current()) {
        g_lastWorld = world;
        g_lastSerial = world->frameSerial();
        g_lastPhase = world->currentPhase();
    }
}

// Reuses the batches only within the same world, frame and phase, so a later phase sees changes
// made by an earlier one. Outside a frame each call rebuilds.
void UISystem::EnsureUpdated() {
    World* world = World::Current();
    if (world && world->inFrame() && world == g_lastWorld && world->frameSerial() == g_lastSerial &&
        world->currentPhase() == g_lastPhase)
        return;
    Update(Camera::SortedByDepth());
}

// Returns what the last Update left and does not refresh it; call EnsureUpdated first.
const std::vector<UICanvasBatch*>& UISystem::Batches() { return g_batches; }

namespace {
bool InQuad(const Vector2 q[4], Vector2 p) {
    // Inside a convex quad of either winding: all edge cross products share a sign.
    bool pos = false, neg = false;
    for (int i = 0; i < 4; ++i) {
        const Vector2 a = q[i], b = q[(i + 1) & 3];
        const float c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (c > 0) pos = true;
        else if (c < 0) neg = true;
        if (pos && neg) return false;
    }
    // A point on an edge gives a zero product there and still counts as inside. If the products
    // are all zero the quad has collapsed, and nothing is hit.
    return pos || neg;
}

// With corners (0,0), (0,10), (10,10) the value is 0 * 10 - 10 * 10 = -100, seen from the front.
// Mirrored, with the third corner at (-10,10), it is +100, seen from behind.
bool Reversed(const Vector2 q[4]) {
    // bl -> tl -> tr turns clockwise on a y-up screen for a graphic seen from the front.
    const float area = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[1].y - q[0].y) * (q[2].x - q[0].x);
    return area > 0;
}

bool Hits(const UIGraphicEntry& e, Vector2 p, bool ignoreReversed) {
    if (!e.raycastable) return false;
    if (e.clipped && !e.clip.Contains(p)) return false;
    if (!InQuad(e.quad, p)) return false;
    if (ignoreReversed && Reversed(e.quad)) return false;
    // Checked last: the entry may be from earlier in the frame.
    return e.graphic->isActiveAndEnabled() && e.graphic->IsRaycastLocationValid(p);
}

// Goes from front to back by walking batches and entries in reverse. `onHit` returns true to
// continue and false to stop.
template <class F>
void Raycast(Vector2 screen, F&& onHit) {
    for (auto bi = g_batches.rbegin(); bi != g_batches.rend(); ++bi) {
        const UICanvasBatch& b = **bi;
        if (!b.raycast) continue;
        for (size_t i = b.graphics.size(); i-- > 0;) {
            const UIGraphicEntry& e = b.graphics[i];
            if (Hits(e, screen, b.ignoreReversed) &&
                !onHit(RaycastResult{e.graphic, e.graphic->sceneObject(), screen, static_cast<int>(i)}))
                return;
        }
    }
}
}  // namespace

// Stops at the first hit, which is the frontmost. A miss returns a default-constructed result.
RaycastResult UISystem::RaycastTop(Vector2 screen) {
    RaycastResult top;
    Raycast(screen, [&](const RaycastResult& r) {
        top = r;
        return false;
    });
    return top;
}

void UISystem::RaycastAll(Vector2 screen, std::vector<RaycastResult>& out) {
    out.clear();
    Raycast(screen, [&](const RaycastResult& r) {
        out.push_back(r);
        return true;
    });
}

namespace {
// The commands of one graphic entry; false when it draws nothing.
bool BuildDraws(const UICanvasBatch& batch, const UIGraphicEntry& e, int pass, std::vector<DrawCommand>& out) {
    const Graphic* g = e.graphic;
    DrawCommand cmd;
    cmd.source = g->Id();
    cmd.pass = pass;
    cmd.sortingLayer = batch.sortingLayer;
    cmd.sortingOrder = batch.sortingOrder;
    cmd.color = g->color * g->stateTint;
    // Group opacity comes on top of the graphic's own tinted alpha: 0.4 in a group of 0.5 gives
    // 0.2.
    cmd.color.a *= e.alpha;
    if (cmd.color.a <= 0) return false;  // invisible: nothing to draw
    std::copy(e.quad, e.quad + 4, cmd.quad);
    cmd.clipped = e.clipped;
    cmd.clip = e.clip;
    cmd.borderScale = e.unitsToPixels;
    cmd.text.pixelSize = e.unitsToPixels;  // graphics multiply in their own size
    if (!g->PrepareDraw(cmd)) return false;
    // Applied after the graphic has filled in the command and before it is split, so the pieces
    // are made from the modified command.
    ApplyMaterialModifiers(*g, cmd);
    // True means the graphic has appended its own commands, so the single one must not be added as
    // well.
    if (g->AppendPieces(cmd, out)) return true;
    out.push_back(cmd);
    return true;
}

// An untextured, unfilled, upright quad: its rectangle clip already is the whole mask.
bool PlainRectangle(const DrawCommand* c, size_t n) {
    if (n != 1) return false;
    const DrawCommand& d = *c;
    if (d.texture || d.filled || d.indexCount || d.kind == DrawKind::Text || d.color.a < 1) return false;
    const Vector2* q = d.quad;
    // Accepts an upright quad or one turned by a quarter. The comparisons are exact, so the
    // slightest tilt makes it a real mask shape.
    return (q[0].x == q[1].x && q[2].x == q[3].x && q[0].y == q[3].y && q[1].y == q[2].y) ||
           (q[0].y == q[1].y && q[2].y == q[3].y && q[0].x == q[3].x && q[1].x == q[2].x);
}

// The frame mask for batch mask `k`, made with its parents on first use (-1: no shape to test).
int FrameMask(const UICanvasBatch& batch, int k, int pass, RenderFrame& frame, std::vector<int>& made) {
    // In `made`, -2 means not built yet, -1 means built but with no shape to test, and other
    // values are indices into frame.masks.
    if (k < 0) return -1;
    if (made[size_t(k)] != -2) return made[size_t(k)];
    const UIMaskEntry& m = batch.masks[size_t(k)];
    const int parent = FrameMask(batch, m.parent, pass, frame, made);
    // Taken after the recursion, because building the parent appends its own shapes; reading it
    // earlier would include them in this mask's range.
    const size_t first = frame.maskShapes.size();
    if (!BuildDraws(batch, batch.graphics[size_t(m.graphicEntry)], pass, frame.maskShapes)) {
        // Nothing drawn: nothing passes the mask (an empty shape).
        DrawCommand none;
        // The zero alpha also keeps PlainRectangle from dropping this shape, so the mask stays in
        // place and hides its content.
        none.color = Color{0, 0, 0, 0};
        frame.maskShapes.push_back(none);
    }
    // A mask dropped as a plain rectangle passes on its parent's id, so its children test the next
    // outer shape directly.
    int id = parent;
    if (PlainRectangle(frame.maskShapes.data() + first, frame.maskShapes.size() - first)) {
        frame.maskShapes.resize(first);  // the rectangle clip does it
    } else {
        // Shapes carry no mask themselves; nesting is expressed by the parent index stored with
        // the mask.
        for (size_t i = first; i < frame.maskShapes.size(); ++i) frame.maskShapes[i].mask = -1;
        id = int(frame.masks.size());
        frame.masks.push_back({parent, uint32_t(first), uint32_t(frame.maskShapes.size() - first)});
    }
    made[size_t(k)] = id;
    return id;
}
}  // namespace

void UISystem::EmitDraws(const UICanvasBatch& batch, int pass, RenderFrame& frame) {
    // Kept for one call, so mask shapes are shared among this batch's graphics and built for this
    // pass alone.
    std::vector<int> made(batch.masks.size(), -2);
    for (const UIGraphicEntry& e : batch.graphics) {
        if (!e.drawn) continue;
        const size_t first = frame.commands.size();
        if (!BuildDraws(batch, e, pass, frame.commands)) continue;
        if (e.mask < 0) continue;
        // Built only once a visible graphic needs it, and then set on each command that graphic
        // produced.
        const int id = FrameMask(batch, e.mask, pass, frame, made);
        for (size_t i = first; i < frame.commands.size(); ++i) frame.commands[i].mask = id;
    }
}

}  // namespace ash

namespace ash {

// The RectTransform is what makes the object part of the UI: Visit does not enter children with a
// plain transform.
SceneObject* CreateUIObject(std::string name, SceneObject* parent) {
    SceneObject* o = SceneObject::Create(std::move(name), parent);
    o->AddComponent<RectTransform>();
    return o;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screen, Vector2& local) {
    Canvas* root = nullptr;
    // Climbs to the top and keeps overwriting `root`, so the outermost active canvas decides the
    // camera.
    for (SceneObject* o = rect.sceneObject(); o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->isActiveAndEnabled()) root = c;
    if (!root) return false;
    Camera* cam = root->eventCamera();
    const ScreenProjector proj =
        (root->renderMode == RenderMode::ScreenSpaceOverlay || !cam) ? ScreenProjector::Overlay() : ScreenProjector::For(*cam);
    const Rect r = rect.rect();
    if (r.width == 0 || r.height == 0) {
        // A zero-sized rectangle still has a local frame: use unit vectors from its pivot.
        const Matrix4x4& m = rect.localToWorldMatrix();
        const Vector3 o = proj.Project(m.MultiplyPoint3x4({0, 0, 0}));
        const Vector3 ex = proj.Project(m.MultiplyPoint3x4({1, 0, 0}));
        const Vector3 ey = proj.Project(m.MultiplyPoint3x4({0, 1, 0}));
        // Solves d = x * a + y * b, where a and b are the screen images of the local unit axes. A
        // determinant near zero means they fall on one line, as when the rectangle is seen
        // edge-on, and no answer exists.
        const Vector2 a{ex.x - o.x, ex.y - o.y}, b{ey.x - o.x, ey.y - o.y}, d{screen.x - o.x, screen.y - o.y};
        const float det = a.x * b.y - a.y * b.x;
        if (std::fabs(det) < 1e-12f) return false;
        local = {(d.x * b.y - d.y * b.x) / det, (a.x * d.y - a.y * d.x) / det};
        return true;
    }
    Vector3 w[4];
    rect.GetWorldCorners(w);
    // Corners 0, 1 and 3 span the rectangle: u runs along its width and v along its height.
    // Neither is limited to 0..1, so points outside still get coordinates. With r.x = -100 and a
    // width of 200, u = 0.75 gives a local x of 50.
    const Vector3 s0 = proj.Project(w[0]), s1 = proj.Project(w[1]), s3 = proj.Project(w[3]);
    const Vector2 a{s3.x - s0.x, s3.y - s0.y}, b{s1.x - s0.x, s1.y - s0.y}, d{screen.x - s0.x, screen.y - s0.y};
    const float det = a.x * b.y - a.y * b.x;
    if (std::fabs(det) < 1e-12f) return false;
    const float u = (d.x * b.y - d.y * b.x) / det;
    const float v = (a.x * d.y - a.y * d.x) / det;
    local = {r.x + u * r.width, r.y + v * r.height};
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screen) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screen, local)) return false;
    const Rect r = rect.rect();
    // The four edges count as inside.
    return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* camera, Vector3 world) {
    // With no camera, world units are already pixels, because PlaceScreenCanvas lays overlay
    // canvases out in screen pixels.
    if (!camera) return world.xy();
    return camera->WorldToScreenPoint(world).xy();
}

}  // namespace ash
