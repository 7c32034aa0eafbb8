#pragma once
// Page-by-page scrolling of a horizontal scroll view, and the row of page dots that follows it.
//
// ScrollPage sits on the object of a ScrollRect. Each active child of the scroll view's content
// is one page; page i of n sits at the normalised horizontal position i / (n - 1). After a drag
// the view glides to the next or previous page (one page per drag, when the drag went farther
// than a twentieth of a page) or back to the page it came from. Page changes are reported as
// (own object, page count, new page index).
//
// ScrollPageMark keeps one toggle per page under a toggle group and switches on the current one.
//
// Threading: main thread only.

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

class ScrollPage : public ash::Behaviour, public ash::IBeginDragHandler, public ash::IEndDragHandler {
    ASH_COMPONENT(ScrollPage)

public:
    /// The scroll view on the same object (found when the component wakes).
    ash::Handle<ash::ScrollRect> rect;
    /// Normalised horizontal position of each page.
    std::vector<float> pages;
    int32_t currentPageIndex = 0;
    /// Approach rate per second towards the target position.
    float smooting = 10;
    /// The normalised position being approached.
    float targethorizontal = 0;
    bool isDrag = false;
    /// Raised with (own object, page count, current page) when the page changes.
    ash::UIEvent<ash::SceneObject*, int32_t, int32_t> OnPageChanged;
    /// Game time at creation, seconds.
    float startime = 0;
    /// Seconds after creation before the view starts following its target.
    float delay = 0.1f;

    int32_t PageCount() const { return static_cast<int32_t>(pages.size()); }
    /// Makes the 0-based `index` the current page (the view glides there) and reports it. Does
    /// nothing without pages; an index outside the pages is refused with a warning.
    void SetDefaultIndex(int32_t index);
    /// Rebuilds the page list when the number of active pages changed (see the file comment).
    void UpdatePages();

    void Awake() override;
    void Update() override;
    void OnBeginDrag(ash::PointerEventData& e) override;
    void OnEndDrag(ash::PointerEventData& e) override;

private:
    /// The drag-end rule: snap to a neighbouring page, or stay.
    void Settle();
};

class ScrollPageMark : public ash::Behaviour {
    ASH_COMPONENT(ScrollPageMark)

public:
    /// The page scroller followed (its page changes reach OnScrollPageChanged).
    ash::Handle<ScrollPage> scrollPage;
    /// The group whose object holds the dots.
    ash::Handle<ash::ToggleGroup> toggleGroup;
    /// The dot copied for each page.
    ash::Handle<ash::Toggle> togglePrefab;
    /// The dots made so far, in page order.
    std::vector<ash::Handle<ash::Toggle>> toggleList;

    /// Makes exactly `pageCount` dots and switches on the one at `currentPageIndex` (none when it
    /// is negative or past the dots).
    void OnScrollPageChanged(int32_t pageCount, int32_t currentPageIndex);
    /// Follows another page scroller (null to follow none).
    void SetScrollPage(ScrollPage* page);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void Hook();
    void Unhook();
    ash::Handle<ScrollPage> hooked_;
    uint64_t hookId_ = 0;
};
