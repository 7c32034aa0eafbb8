#pragma once
// Layout: elements with preferred sizes and groups that place their children. Layout runs in
// the UI pass before drawing, top-down: a size fitter sizes its object, then a group places its
// children. Units are canvas units. Main thread only.

#include "engine/core/component.h"
#include "engine/render/draw_list.h"
#include "engine/ui/rect_transform.h"

namespace ash {

/// Overrides the sizes a layout group reads for this object (negative: not set).
class LayoutElement : public Behaviour {
    ASH_COMPONENT(LayoutElement)

public:
    bool ignoreLayout = false;
    float minWidth = -1, minHeight = -1;
    float preferredWidth = -1, preferredHeight = -1;
    float flexibleWidth = -1, flexibleHeight = -1;
};

struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
};

/// Base of the groups. Children that are inactive or ignore layout are skipped.
class LayoutGroup : public Behaviour {
public:
    static constexpr const char* kTypeName = "LayoutGroup";
    const char* TypeName() const override { return kTypeName; }

    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

    /// Places the children inside the object's rectangle.
    virtual void SetLayout(RectTransform& self) = 0;
    /// The size the group wants for its children (plus padding).
    virtual float PreferredSize(const RectTransform& self, int axis) const = 0;
};

/// A row (horizontal) or a column (vertical) of children.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool childControlWidth = false, childControlHeight = false;
    bool childForceExpandWidth = true, childForceExpandHeight = true;

    void SetLayout(RectTransform& self) override;
    float PreferredSize(const RectTransform& self, int axis) const override;

protected:
    explicit HorizontalOrVerticalLayoutGroup(int mainAxis) : mainAxis_(mainAxis) {}

private:
    int mainAxis_;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
    ASH_COMPONENT(HorizontalLayoutGroup)
public:
    HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(0) {}
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
    ASH_COMPONENT(VerticalLayoutGroup)
public:
    VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(1) {}
};

enum class GridConstraint : uint8_t { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

/// Cells of one size, filled row by row from the upper left.
class GridLayoutGroup : public LayoutGroup {
    ASH_COMPONENT(GridLayoutGroup)

public:
    Vector2 cellSize{100, 100};
    Vector2 spacing;
    GridConstraint constraint = GridConstraint::Flexible;
    int constraintCount = 2;

    void SetLayout(RectTransform& self) override;
    float PreferredSize(const RectTransform& self, int axis) const override;

private:
    int Columns(const RectTransform& self, int count) const;
};

enum class FitMode : uint8_t { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

/// Sizes its object to its layout's preferred size (scroll view contents).
class ContentSizeFitter : public Behaviour {
    ASH_COMPONENT(ContentSizeFitter)

public:
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;
    void Apply(RectTransform& self) const;
};

/// Preferred sizes as layouts read them.
class LayoutUtility {
public:
    /// Preferred size along axis 0 (width) or 1 (height): a layout element's value, else a
    /// group's, else a graphic's (text, sprite), else the current size.
    static float GetPreferredSize(const RectTransform& rt, int axis);
    static float GetMinSize(const RectTransform& rt, int axis);
    static float GetFlexibleSize(const RectTransform& rt, int axis);
    /// Whether a child takes part in its parent's layout.
    static bool Participates(const SceneObject& child);
};

}  // namespace ash
