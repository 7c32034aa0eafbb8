#pragma once
// Rectangle transforms: the transform of every UI object. A rectangle is placed in its parent's
// rectangle by anchors (fractions of the parent, 0..1), a pivot (fraction of its own size), a
// size delta (size beyond what the anchors span) and an anchored position (pivot's offset from
// the anchor reference point). Units are canvas units. Main thread only.

#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace ash {

class RectTransform : public Transform {
    ASH_COMPONENT(RectTransform)

public:
    enum class Axis { Horizontal = 0, Vertical = 1 };

    Vector2 anchorMin() const { return anchorMin_; }
    Vector2 anchorMax() const { return anchorMax_; }
    Vector2 pivot() const { return pivot_; }
    Vector2 sizeDelta() const { return sizeDelta_; }
    void SetAnchorMin(Vector2 v) { anchorMin_ = v; }
    void SetAnchorMax(Vector2 v) { anchorMax_ = v; }
    void SetPivot(Vector2 v) { pivot_ = v; }
    void SetSizeDelta(Vector2 v) { sizeDelta_ = v; }

    /// The pivot's position relative to the anchor reference point.
    Vector2 anchoredPosition() const;
    void SetAnchoredPosition(Vector2 p);
    /// Sets the size along one axis, whatever the anchors span.
    void SetSizeWithCurrentAnchors(Axis axis, float size);

    /// The rectangle in local space (origin at the pivot).
    Rect rect() const;
    /// The rectangle this one would have inside a parent rectangle `parent`.
    Rect RectIn(const Rect& parent) const;
    /// The parent's rectangle (zero-sized when the parent is not a rectangle).
    Rect parentRect() const;
    /// Corners in local and world space: bottom-left, top-left, top-right, bottom-right.
    void GetLocalCorners(Vector3 out[4]) const;
    void GetWorldCorners(Vector3 out[4]) const;

    /// Places the local position from the anchors against `parent` (the layout pass calls this
    /// top-down every frame; it keeps the anchored position when the parent's size changes).
    void ApplyLayout(const Rect& parent, ObjectId parentId);

    void CopyLocalFrom(const Transform& other) override;

private:
    Vector2 AnchorReference(const Rect& parent) const;

    Vector2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f}, sizeDelta_{100, 100};
    Vector2 anchoredPending_;
    bool pending_ = false;   // an anchored position waits for the parent's rectangle
    bool refValid_ = false;
    Vector2 anchorRef_;
    ObjectId refParent_;
};

/// Conversions between screen points and rectangles.
class RectTransformUtility {
public:
    /// The local point of `rect` under `screenPoint`; false when the rectangle is on no canvas
    /// that is drawn.
    static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint, Vector2& local);
    static bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint);
    /// Where a world point appears on the screen through `camera` (overlay: null camera).
    static Vector2 WorldToScreenPoint(const class Camera* camera, Vector3 world);
};

}  // namespace ash
