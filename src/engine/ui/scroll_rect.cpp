/*
 * Moves a content rectangle by drag, wheel and inertia, and keeps it within the view's limits
 * according to the movement type. Bounds measures content and view in the view's space, and Offset
 * turns that into the correction that would bring the content back inside. The pointer handlers
 * set the position directly; LateUpdate then adds glide or spring-back when no drag is on, samples
 * the drag speed and raises the change event. Positions are anchored positions, treated as equal
 * to view-space distances.
 */
#include "engine/ui/scroll_rect.h"

#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace ash {

RectTransform* ScrollRect::View() const {
    if (RectTransform* v = viewport.Get()) return v;
    return dynamic_cast<RectTransform*>(transform());
}

bool ScrollRect::Bounds(Rect& cb, Rect& vb) const {
    RectTransform* c = content.Get();
    RectTransform* v = View();
    if (!c || !v) return false;
    vb = v->rect();
    Vector3 corners[4];
    // Going through world space takes in the content's own scale and rotation; the result is the
    // upright box around its four corners.
    c->GetWorldCorners(corners);
    const Matrix4x4 toView = v->worldToLocalMatrix();
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (auto& w : corners) {
        const Vector3 p = toView.MultiplyPoint3x4(w);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    cb = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

Vector2 ScrollRect::Offset(Vector2 delta) const {
    Rect cb, vb;
    if (!Bounds(cb, vb)) return {};
    Vector2 off;
    for (int a = 0; a < 2; ++a) {
        // An axis that does not scroll reports no correction, so neither clamping nor spring-back
        // acts on it.
        if ((a == 0 && !horizontal) || (a == 1 && !vertical)) continue;
        const float cmin = (a == 0 ? cb.xMin() : cb.yMin()) + (a == 0 ? delta.x : delta.y);
        const float cmax = (a == 0 ? cb.xMax() : cb.yMax()) + (a == 0 ? delta.x : delta.y);
        const float vmin = a == 0 ? vb.xMin() : vb.yMin();
        const float vmax = a == 0 ? vb.xMax() : vb.yMax();
        // The result is what must be added to get back inside: a view from 0 to 100 and content
        // from 20 to 320 give -20.
        float o = 0;
        // Content smaller than the view sticks to the view's top (vertical) or left edge.
        if (cmax - cmin <= vmax - vmin) o = a == 0 ? vmin - cmin : vmax - cmax;
        else if (cmin > vmin) o = vmin - cmin;
        else if (cmax < vmax) o = vmax - cmax;
        (a == 0 ? off.x : off.y) = o;
    }
    return off;
}

void ScrollRect::SetContentAnchored(Vector2 p) {
    RectTransform* c = content.Get();
    if (!c) return;
    const Vector2 cur = c->anchoredPosition();
    // A locked axis keeps its current value, so callers can pass a full two-axis position.
    if (!horizontal) p.x = cur.x;
    if (!vertical) p.y = cur.y;
    if (p == cur) return;
    c->SetAnchoredPosition(p);
}

float ScrollRect::horizontalNormalizedPosition() const {
    Rect cb, vb;
    if (!Bounds(cb, vb)) return 0;
    const float range = cb.width - vb.width;
    // Content that fits has no range to divide by, so the answer is one of the two ends.
    if (range <= 0) return vb.xMin() > cb.xMin() ? 1.0f : 0.0f;
    // Content 300 wide in a view 100 wide has a range of 200; with 50 hidden on the left the
    // position is 0.25.
    return (vb.xMin() - cb.xMin()) / range;
}

float ScrollRect::verticalNormalizedPosition() const {
    Rect cb, vb;
    if (!Bounds(cb, vb)) return 0;
    const float range = cb.height - vb.height;
    if (range <= 0) return vb.yMin() > cb.yMin() ? 1.0f : 0.0f;
    return (vb.yMin() - cb.yMin()) / range;
}

void ScrollRect::SetNormalized(int axis, float v) {
    Rect cb, vb;
    RectTransform* c = content.Get();
    if (!c || !Bounds(cb, vb)) return;
    const float range = axis == 0 ? cb.width - vb.width : cb.height - vb.height;
    const float cmin = axis == 0 ? cb.xMin() : cb.yMin();
    const float vmin = axis == 0 ? vb.xMin() : vb.yMin();
    // Solves the normalised formula for the content's lower edge. The value is not clamped, so one
    // outside 0 to 1 places the content past its limits.
    const float wantMin = vmin - v * range;
    // View-space offsets equal anchored offsets when the content is not rotated or scaled
    // relative to the view, which is how scroll views are built.
    Vector2 p = c->anchoredPosition();
    (axis == 0 ? p.x : p.y) += wantMin - cmin;
    c->SetAnchoredPosition(p);
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    RectTransform* v = View();
    if (!v || !content.Get()) return;
    // From the press point, so the content stays under the finger across the drag threshold.
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.pressPosition, local)) return;
    pointerStart_ = local;
    contentStart_ = content->anchoredPosition();
    dragging_ = true;
    velocity_ = {};
}

void ScrollRect::OnDrag(PointerEventData& e) {
    RectTransform* v = View();
    if (!dragging_ || !v || !content.Get()) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.position, local)) return;
    // Measured from the start of the drag rather than summed per event, so limiting one event's
    // position does not shift the next.
    Vector2 pos = contentStart_ + (local - pointerStart_);
    const Vector2 cur = content->anchoredPosition();
    // The content has not moved yet, so Offset gets the planned step from the current position.
    const Vector2 off = Offset(pos - cur);
    if (movementType == MovementType::Clamped) pos = pos + off;
    else if (movementType == MovementType::Elastic) {
        // Past the limits the content follows the pointer less and less.
        Rect cb, vb;
        if (Bounds(cb, vb)) {
            auto rubber = [](float overStretch, float viewSize) {
                // Resistance grows with distance: 100 past the limit in a view of 200 gives (1 - 1
                // / 1.275) * 200, about 43. The result stays below the view size.
                return (1 - 1 / (std::fabs(overStretch) * 0.55f / std::max(1.0f, viewSize) + 1)) * viewSize *
                       (overStretch < 0 ? -1.0f : 1.0f);
            };
            if (off.x != 0) pos.x = pos.x + off.x - rubber(off.x, vb.width);
            if (off.y != 0) pos.y = pos.y + off.y - rubber(off.y, vb.height);
        }
    }
    SetContentAnchored(pos);
}

// The velocity is left alone, so LateUpdate carries on from the drag's speed.
void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::OnScroll(PointerEventData& e) {
    if (!content.Get()) return;
    Vector2 d = e.scrollDelta * scrollSensitivity;
    d.y = -d.y;  // wheel up shows what is above
    // On a view that scrolls one way, the stronger wheel axis drives that direction.
    if (vertical && !horizontal && std::fabs(d.x) > std::fabs(d.y)) d.y = d.x;
    if (horizontal && !vertical && std::fabs(d.y) > std::fabs(d.x)) d.x = d.y;
    Vector2 pos = content->anchoredPosition() + Vector2{d.x, -d.y};
    if (movementType == MovementType::Clamped) pos = pos + Offset(pos - content->anchoredPosition());
    SetContentAnchored(pos);
}

void ScrollRect::LateUpdate() {
    RectTransform* c = content.Get();
    if (!c) return;
    const float dt = Time::unscaledDeltaTime();
    const Vector2 pos = c->anchoredPosition();
    if (!dragging_ && dt > 0) {
        const Vector2 off = Offset({});
        Vector2 p = pos;
        for (int a = 0; a < 2; ++a) {
            float& pv = a == 0 ? p.x : p.y;
            float& vel = a == 0 ? velocity_.x : velocity_.y;
            const float o = a == 0 ? off.x : off.y;
            if (movementType == MovementType::Elastic && o != 0) {
                // Critically damped return to the limit within about `elasticity` seconds.
                const float target = pv + o;
                // The share of the remaining distance covered this frame: elasticity 0.1 and dt
                // 0.02 give 1 - e^-0.6, about 0.45. The exponential alone would only approach the
                // target, hence the snap under half a unit.
                const float k = 1 - std::exp(-dt / std::max(0.01f, elasticity) * 3);
                pv += (target - pv) * k;
                if (std::fabs(target - pv) < 0.5f) pv = target;
                vel = 0;
            } else if (inertia) {
                // The power makes the slowdown independent of frame rate: at 0.135, a speed of
                // 1000 falls to 135 after one second. Speeds below 1 stop, which ends the glide.
                vel *= std::pow(decelerationRate, dt);
                if (std::fabs(vel) < 1) vel = 0;
                pv += vel * dt;
            } else {
                vel = 0;
            }
        }
        if (movementType == MovementType::Clamped) {
            const Vector2 o2 = Offset(p - pos);
            p = p + o2;
            // Hitting a limit ends the glide on that axis alone.
            if (o2.x != 0) velocity_.x = 0;
            if (o2.y != 0) velocity_.y = 0;
        }
        if (!(p == pos)) SetContentAnchored(p);
    }
    const Vector2 now = c->anchoredPosition();
    if (dragging_ && inertia && dt > 0 && havePrev_) {
        const Vector2 v = (now - prevPosition_) / dt;
        // Blending smooths uneven pointer steps: at dt 0.02 the new sample counts for 20 percent.
        velocity_ = Vector2::Lerp(velocity_, v, std::min(1.0f, dt * 10));
    }
    // Comparing with the last frame also catches moves made by other code. The first run has
    // nothing to compare with and raises no event.
    if (havePrev_ && !(now == prevPosition_)) onValueChanged.Invoke(normalizedPosition());
    // Stores the position read before the event, so a move made by a listener is reported on the
    // next run.
    prevPosition_ = now;
    havePrev_ = true;
}

}  // namespace ash
