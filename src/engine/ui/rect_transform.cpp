/*
 * Derives a rectangle from the parent's rectangle, the anchors, the pivot and the size delta, and
 * keeps the local position in step. Setting an anchored position places the object at once, but
 * under a parent that is no rectangle it also stays pending until ApplyLayout supplies one. The
 * stored anchor reference lets later layout passes move the object by the change alone.
 */
#include "engine/ui/rect_transform.h"

#include "engine/core/scene_object.h"

namespace ash {

Vector2 RectTransform::AnchorReference(const Rect& p) const {
    // The pivot picks the point between the anchors: with anchors 0 and 1, pivot 0.5 and a parent
    // from x -100, 200 wide, the reference x is -100 + 200 * 0.5 = 0.
    const float ax = anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x;
    const float ay = anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y;
    return {p.x + p.width * ax, p.y + p.height * ay};
}

Rect RectTransform::parentRect() const {
    // This recurses through rect() up to the first parent that is no rectangle, where anchor spans
    // count as zero.
    if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect();
    return {};
}

Rect RectTransform::rect() const { return RectIn(parentRect()); }

Rect RectTransform::RectIn(const Rect& p) const {
    const Vector2 size{p.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x,
                       p.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
    return {-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

Vector2 RectTransform::anchoredPosition() const {
    if (pending_) return anchoredPending_;
    // The stored reference goes with the current local position, so the answer holds steady
    // between a parent's resize and the next ApplyLayout.
    const Vector2 ref = refValid_ ? anchorRef_ : AnchorReference(parentRect());
    return localPosition().xy() - ref;
}

void RectTransform::SetAnchoredPosition(Vector2 p) {
    const Rect pr = parentRect();
    const Vector2 ref = AnchorReference(pr);
    anchorRef_ = ref;
    refValid_ = true;
    refParent_ = sceneObject() && sceneObject()->parent() ? sceneObject()->parent()->Id() : ObjectId{};
    pending_ = !dynamic_cast<const RectTransform*>(parent());  // the parent may become one later
    anchoredPending_ = p;
    const Vector3 lp = localPosition();
    const Vector3 want{ref.x + p.x, ref.y + p.y, lp.z};
    if (!(want == lp)) SetLocalPosition(want);  // layouts set this every frame
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const Rect p = parentRect();
    // Inverts RectIn: for size 250 in a 400-wide parent with anchors 0 to 0.5, the delta is 250 -
    // 200 = 50.
    if (axis == Axis::Horizontal) sizeDelta_.x = size - p.width * (anchorMax_.x - anchorMin_.x);
    else sizeDelta_.y = size - p.height * (anchorMax_.y - anchorMin_.y);
}

void RectTransform::ApplyLayout(const Rect& parent, ObjectId parentId) {
    const Vector2 ref = AnchorReference(parent);
    const Vector3 lp = localPosition();
    if (pending_) {
        pending_ = false;
        anchorRef_ = ref;
        refValid_ = true;
        refParent_ = parentId;
        const Vector3 want{ref.x + anchoredPending_.x, ref.y + anchoredPending_.y, lp.z};
        if (!(want == lp)) SetLocalPosition(want);
        return;
    }
    if (!refValid_ || !(refParent_ == parentId)) {
        // New here (or reparented): the current position defines the anchored position.
        anchorRef_ = ref;
        refValid_ = true;
        refParent_ = parentId;
        return;
    }
    if (ref == anchorRef_) return;
    // If the reference moves from 0 to 20, a local x of 5 becomes 25 and the anchored x stays 5.
    const Vector2 shift = ref - anchorRef_;
    anchorRef_ = ref;
    SetLocalPosition({lp.x + shift.x, lp.y + shift.y, lp.z});
}

void RectTransform::GetLocalCorners(Vector3 out[4]) const {
    const Rect r = rect();
    out[0] = {r.xMin(), r.yMin(), 0};
    out[1] = {r.xMin(), r.yMax(), 0};
    out[2] = {r.xMax(), r.yMax(), 0};
    out[3] = {r.xMax(), r.yMin(), 0};
}

void RectTransform::GetWorldCorners(Vector3 out[4]) const {
    GetLocalCorners(out);
    const Matrix4x4& m = localToWorldMatrix();
    for (int i = 0; i < 4; ++i) out[i] = m.MultiplyPoint3x4(out[i]);
}

void RectTransform::CopyLocalFrom(const Transform& other) {
    Transform::CopyLocalFrom(other);
    if (auto* o = dynamic_cast<const RectTransform*>(&other)) {
        anchorMin_ = o->anchorMin_;
        anchorMax_ = o->anchorMax_;
        pivot_ = o->pivot_;
        sizeDelta_ = o->sizeDelta_;
        anchoredPending_ = o->anchoredPosition();
        // Pending makes the next ApplyLayout place the copy against its own parent, whose
        // reference point may differ from the source's.
        pending_ = true;
    }
}

}  // namespace ash
