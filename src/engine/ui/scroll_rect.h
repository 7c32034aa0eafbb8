#pragma once
// Scroll views: a content rectangle dragged inside a viewport, with inertia and limits.

#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_event.h"

namespace ash {

enum class MovementType : uint8_t { Unrestricted = 0, Elastic = 1, Clamped = 2 };

/// Drag, wheel and inertia move `content` inside `viewport` (the object's own rectangle when no
/// viewport is set). Normalised positions: 0 shows the content's left (bottom) end, 1 its right
/// (top) end. Runs its motion in LateUpdate. Main thread only.
class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
    ASH_COMPONENT(ScrollRect)

public:
    Handle<RectTransform> content;
    Handle<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    /// Seconds-ish stiffness of the elastic return.
    float elasticity = 0.1f;
    bool inertia = true;
    /// Fraction of the speed kept per second.
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1;
    /// Raised with the normalised position whenever the content moves.
    UIEvent<Vector2> onValueChanged;

    Vector2 velocity() const { return velocity_; }
    void SetVelocity(Vector2 v) { velocity_ = v; }
    void StopMovement() { velocity_ = {}; }
    bool isDragging() const { return dragging_; }

    Vector2 normalizedPosition() const { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }
    float horizontalNormalizedPosition() const;
    float verticalNormalizedPosition() const;
    void SetHorizontalNormalizedPosition(float v) { SetNormalized(0, v); }
    void SetVerticalNormalizedPosition(float v) { SetNormalized(1, v); }

    void OnInitializePotentialDrag(PointerEventData&) override { velocity_ = {}; }
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnScroll(PointerEventData& e) override;
    void LateUpdate() override;

private:
    RectTransform* View() const;
    /// Content bounds and view bounds in the view's local space.
    bool Bounds(Rect& contentB, Rect& viewB) const;
    /// How far the content is outside the limits (view space), per axis.
    Vector2 Offset(Vector2 delta) const;
    void SetContentAnchored(Vector2 p);
    void SetNormalized(int axis, float v);

    Vector2 pointerStart_, contentStart_;
    Vector2 velocity_;
    Vector2 prevPosition_;
    bool havePrev_ = false;
    bool dragging_ = false;
};

}  // namespace ash
