#pragma once
// ScrollRectOnValueChangedListener: tells a callback when a scroll view's content starts moving
// (true) and when it has stopped (false), once each, by comparing the content's anchored position
// from frame to frame. It reads the position after the frame's motion (in LateUpdate, after the
// scroll view's own inertia when the scroll view was enabled first, as when the listener is added
// to an existing scroll view), so the frame of a release, which moves only by inertia, still
// counts as moving.
//
// Threading: main thread only.

#include <functional>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"

class ScrollRectOnValueChangedListener : public ash::Behaviour {
    ASH_COMPONENT(ScrollRectOnValueChangedListener)

public:
    /// The scroll view (the one on the same object unless set).
    ash::Handle<ash::ScrollRect> sr;
    /// Receives true when movement starts and false when it stops; may be empty.
    std::function<void(bool)> mCallBack;
    /// The scroll view's content rectangle.
    ash::Handle<ash::RectTransform> mContent;
    ash::Vector2 mLastContentAnchoredPosition;
    ash::Vector2 mCurrentContentAnchoredPosition;
    bool mLastFrameIsScrolling = false;
    bool mCurrentFrameIsScrolling = false;

    /// Binds `callBack` (replacing an earlier one) and starts watching from the content's
    /// current position, as not scrolling.
    void StartBind(std::function<void(bool)> callBack);

    void LateUpdate() override;
};
