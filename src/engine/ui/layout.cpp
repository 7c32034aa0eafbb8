/*
 * Places the children of layout groups and resizes rectangles to fit their content. A group
 * gathers its participating children, works out their sizes and hands each one to a helper that
 * positions it from the parent's top-left corner. Preferred sizes recurse: a group asks for each
 * child's size, and a child that is itself a group asks its own children. Sizes are read from the
 * current rectangles on each call, so a parent must be laid out before the groups nested in it.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"

namespace ash {
namespace {

// A disabled element counts as absent, so callers fall through to their next source.
const LayoutElement* Element(const SceneObject& o) {
    auto* e = o.GetComponent<LayoutElement>();
    return e && e->enabled() ? e : nullptr;
}

void Children(const RectTransform& self, std::vector<RectTransform*>& out) {
    out.clear();
    const SceneObject* o = self.sceneObject();
    for (int i = 0; i < o->childCount(); ++i) {
        SceneObject* c = o->GetChild(i);
        // The cast can't give null here because Participates has already checked it; callers
        // dereference the entries unchecked.
        if (LayoutUtility::Participates(*c)) out.push_back(dynamic_cast<RectTransform*>(c->transform()));
    }
}

float Axis(Vector2 v, int a) { return a == 0 ? v.x : v.y; }

// Puts a child's rectangle at (x, y) from the parent's top-left corner (y down), size (w, h).
void Place(RectTransform& child, float x, float y, float w, float h) {
    child.SetAnchorMin({0, 1});
    child.SetAnchorMax({0, 1});
    child.SetSizeDelta({w, h});
    const Vector2 pv = child.pivot();
    // The anchored position locates the pivot with y up, hence the minus sign. With y 10, h 40 and
    // a pivot of 0.5 it is -(10 + 20) = -30.
    child.SetAnchoredPosition({x + pv.x * w, -(y + (1 - pv.y) * h)});
}

// Alignment fractions: 0 left/top, 0.5 centre, 1 right/bottom.
float AlignX(TextAnchor a) { return (static_cast<int>(a) % 3) * 0.5f; }
// Relies on the anchors being numbered in rows of three: value 5 gives row 1, so 0.5 here, and
// column 2, so 1 in AlignX. The integer division must come before the multiplication.
float AlignY(TextAnchor a) { return (static_cast<int>(a) / 3) * 0.5f; }

}  // namespace

bool LayoutUtility::Participates(const SceneObject& child) {
    if (!child.activeSelf() || !dynamic_cast<RectTransform*>(child.transform())) return false;
    const LayoutElement* e = Element(child);
    return !(e && e->ignoreLayout);
}

// The first source with an answer wins, and a negative value means unset. The current rectangle is
// the last resort.
float LayoutUtility::GetPreferredSize(const RectTransform& rt, int axis) {
    const SceneObject& o = *rt.sceneObject();
    if (const LayoutElement* e = Element(o)) {
        const float v = axis == 0 ? e->preferredWidth : e->preferredHeight;
        if (v >= 0) return v;
    }
    // Asked before the graphic, so a panel with a background image is sized by its children and
    // not by its sprite.
    if (auto* g = o.GetComponent<LayoutGroup>(); g && g->enabled()) return g->PreferredSize(rt, axis);
    if (auto* gr = o.GetComponent<Graphic>(); gr && gr->enabled()) {
        const float v = axis == 0 ? gr->preferredWidth() : gr->preferredHeight();
        if (v >= 0) return v;
    }
    const Rect r = rt.rect();
    return axis == 0 ? r.width : r.height;
}

float LayoutUtility::GetMinSize(const RectTransform& rt, int axis) {
    if (const LayoutElement* e = Element(*rt.sceneObject())) {
        const float v = axis == 0 ? e->minWidth : e->minHeight;
        if (v >= 0) return v;
    }
    return 0;
}

float LayoutUtility::GetFlexibleSize(const RectTransform& rt, int axis) {
    if (const LayoutElement* e = Element(*rt.sceneObject())) {
        const float v = axis == 0 ? e->flexibleWidth : e->flexibleHeight;
        if (v >= 0) return v;
    }
    return 0;
}

float HorizontalOrVerticalLayoutGroup::PreferredSize(const RectTransform& self, int axis) const {
    std::vector<RectTransform*> kids;
    Children(self, kids);
    const float pad = axis == 0 ? float(padding.left + padding.right) : float(padding.top + padding.bottom);
    float total = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
        const float s = LayoutUtility::GetPreferredSize(*kids[i], axis);
        // Sizes add up along the main axis, while across it the largest child decides. Three
        // children 50 wide with spacing 10 and padding 5 on each side need 150 + 20 + 10 = 180.
        total = axis == mainAxis_ ? total + s : std::max(total, s);
    }
    if (axis == mainAxis_ && kids.size() > 1) total += spacing * float(kids.size() - 1);
    return pad + total;
}

void HorizontalOrVerticalLayoutGroup::SetLayout(RectTransform& self) {
    std::vector<RectTransform*> kids;
    Children(self, kids);
    // Also keeps size() - 1 below from wrapping around on an empty list.
    if (kids.empty()) return;
    const Rect r = self.rect();
    const float innerW = r.width - padding.left - padding.right;
    const float innerH = r.height - padding.top - padding.bottom;
    const int m = mainAxis_, c = 1 - mainAxis_;
    const float innerMain = m == 0 ? innerW : innerH, innerCross = c == 0 ? innerW : innerH;
    const bool controlMain = m == 0 ? childControlWidth : childControlHeight;
    const bool controlCross = c == 0 ? childControlWidth : childControlHeight;
    const bool expandMain = m == 0 ? childForceExpandWidth : childForceExpandHeight;
    const bool expandCross = c == 0 ? childForceExpandWidth : childForceExpandHeight;

    std::vector<float> mainSize(kids.size()), crossSize(kids.size());
    float used = spacing * float(kids.size() - 1), flexTotal = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
        const Rect kr = kids[i]->rect();
        mainSize[i] = controlMain ? LayoutUtility::GetPreferredSize(*kids[i], m) : (m == 0 ? kr.width : kr.height);
        // A controlled child fills the cross axis when expanding, otherwise it takes its preferred
        // size, capped at the inner size.
        crossSize[i] = controlCross ? (expandCross ? innerCross : std::min(innerCross, LayoutUtility::GetPreferredSize(*kids[i], c)))
                                    : (c == 0 ? kr.width : kr.height);
        used += mainSize[i];
        flexTotal += LayoutUtility::GetFlexibleSize(*kids[i], m);
    }
    // Clamped at zero: children that don't fit keep their sizes and run past the end.
    const float extra = std::max(0.0f, innerMain - used);
    // A slot is the space reserved for a child; it exceeds the child's size only when expanding
    // without size control.
    std::vector<float> slot(mainSize);
    if (extra > 0 && controlMain && flexTotal > 0) {
        // Flexible weights take precedence over equal expansion. With 90 spare and weights 1 and
        // 2, the children gain 30 and 60.
        for (size_t i = 0; i < kids.size(); ++i) mainSize[i] += extra * LayoutUtility::GetFlexibleSize(*kids[i], m) / flexTotal;
        slot = mainSize;
    } else if (extra > 0 && expandMain) {
        for (size_t i = 0; i < kids.size(); ++i) {
            slot[i] += extra / float(kids.size());
            if (controlMain) mainSize[i] = slot[i];
        }
    }
    float total = spacing * float(kids.size() - 1);
    for (float s : slot) total += s;
    const float alignMain = m == 0 ? AlignX(childAlignment) : AlignY(childAlignment);
    const float alignCross = c == 0 ? AlignX(childAlignment) : AlignY(childAlignment);
    // Non-zero only when no spare space was handed out above; overflowing content starts at the
    // padding edge whatever the alignment.
    float pos = std::max(0.0f, innerMain - total) * alignMain;
    for (size_t i = 0; i < kids.size(); ++i) {
        // A child of 50 in a slot of 80 moves by 15 when centred.
        const float inSlot = (slot[i] - mainSize[i]) * alignMain;
        const float cross = (innerCross - crossSize[i]) * alignCross;
        const float mainAt = pos + inSlot;
        if (m == 0) Place(*kids[i], padding.left + mainAt, padding.top + cross, mainSize[i], crossSize[i]);
        else Place(*kids[i], padding.left + cross, padding.top + mainAt, crossSize[i], mainSize[i]);
        // Advances by the slot, not the child's size, so the reserved space is kept.
        pos += slot[i] + spacing;
    }
}

int GridLayoutGroup::Columns(const RectTransform& self, int count) const {
    const int n = std::max(1, constraintCount);
    switch (constraint) {
        case GridConstraint::FixedColumnCount: return n;
        // Rounds up: 7 children in 3 rows need (7 + 2) / 3 = 3 columns.
        case GridConstraint::FixedRowCount: return std::max(1, (count + n - 1) / n);
        case GridConstraint::Flexible: break;
    }
    const float innerW = self.rect().width - padding.left - padding.right;
    // One spacing is added because the last column has no gap after it: width 320 with cells of
    // 100 and spacing 10 gives 330 / 110 = 3. The small addend absorbs rounding error, and at
    // least one column results even when nothing fits.
    return std::max(1, static_cast<int>(std::floor((innerW + spacing.x + 0.001f) / std::max(1e-3f, cellSize.x + spacing.x))));
}

float GridLayoutGroup::PreferredSize(const RectTransform& self, int axis) const {
    std::vector<RectTransform*> kids;
    Children(self, kids);
    const int n = static_cast<int>(kids.size());
    const int cols = Columns(self, n);
    // With a flexible constraint the column count follows the current width, so the width must be
    // settled before the height is asked for. Without children only the padding remains.
    const int count = axis == 0 ? std::min(n, cols) : (n + cols - 1) / cols;
    const float pad = axis == 0 ? float(padding.left + padding.right) : float(padding.top + padding.bottom);
    return pad + (count > 0 ? count * Axis(cellSize, axis) + (count - 1) * Axis(spacing, axis) : 0);
}

void GridLayoutGroup::SetLayout(RectTransform& self) {
    std::vector<RectTransform*> kids;
    Children(self, kids);
    const int n = static_cast<int>(kids.size());
    if (n == 0) return;
    const int cols = Columns(self, n);
    const int rows = (n + cols - 1) / cols;
    const Rect r = self.rect();
    // Fewer children than columns make a narrower block, so alignment acts on the cells really
    // used.
    const float blockW = std::min(n, cols) * cellSize.x + (std::min(n, cols) - 1) * spacing.x;
    const float blockH = rows * cellSize.y + (rows - 1) * spacing.y;
    const float x0 = padding.left + std::max(0.0f, r.width - padding.left - padding.right - blockW) * AlignX(childAlignment);
    const float y0 = padding.top + std::max(0.0f, r.height - padding.top - padding.bottom - blockH) * AlignY(childAlignment);
    for (int i = 0; i < n; ++i) {
        // Cells fill row by row under each constraint, in child order.
        const int col = i % cols, row = i / cols;
        Place(*kids[static_cast<size_t>(i)], x0 + col * (cellSize.x + spacing.x), y0 + row * (cellSize.y + spacing.y),
              cellSize.x, cellSize.y);
    }
}

void ContentSizeFitter::Apply(RectTransform& self) const {
    // Width goes first, because the preferred height of wrapped text or a flexible grid depends on
    // it.
    for (int a = 0; a < 2; ++a) {
        const FitMode mode = a == 0 ? horizontalFit : verticalFit;
        if (mode == FitMode::Unconstrained) continue;
        const float size = mode == FitMode::PreferredSize ? LayoutUtility::GetPreferredSize(self, a)
                                                          : LayoutUtility::GetMinSize(self, a);
        const auto axis = a == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical;
        // The tolerance avoids setting the size again for mere rounding differences.
        if (std::fabs((a == 0 ? self.rect().width : self.rect().height) - size) > 1e-4f) self.SetSizeWithCurrentAnchors(axis, size);
    }
}

}  // namespace ash
