/*
 * Turns the content's position into start and stop signals. StartBind stores the callback and a
 * starting position, and LateUpdate compares each frame with the last one, calling back only when
 * moving and resting alternate. For x positions 0, 5, 9, 9 after binding at 0, it reports true at
 * 5, nothing at the first 9 and false at the second.
 */
#include "ui/widgets/scroll_rect_listener.h"

#include "engine/core/scene_object.h"

void ScrollRectOnValueChangedListener::StartBind(std::function<void(bool)> callBack) {
    mCallBack = std::move(callBack);
    if (!sr.Get()) sr = ash::Handle<ash::ScrollRect>(GetComponent<ash::ScrollRect>());
    ash::ScrollRect* s = sr.Get();
    mContent = s ? s->content : ash::Handle<ash::RectTransform>();
    // Starting from the present position keeps content that already rests away from the origin
    // from being reported as moving.
    if (ash::RectTransform* c = mContent.Get()) mLastContentAnchoredPosition = c->anchoredPosition();
    mCurrentContentAnchoredPosition = mLastContentAnchoredPosition;
    mLastFrameIsScrolling = mCurrentFrameIsScrolling = false;
}

void ScrollRectOnValueChangedListener::LateUpdate() {
    if (!mCallBack) return;
    ash::RectTransform* c = mContent.Get();
    if (!c) return;
    mCurrentContentAnchoredPosition = c->anchoredPosition();
    const bool same = mCurrentContentAnchoredPosition == mLastContentAnchoredPosition;
    mCurrentFrameIsScrolling = mLastFrameIsScrolling;
    if (same && mLastFrameIsScrolling) {
        // All state is written before the callback runs, so a StartBind made inside it is not
        // overwritten afterwards.
        mCurrentFrameIsScrolling = false;
        mLastContentAnchoredPosition = mCurrentContentAnchoredPosition;
        mLastFrameIsScrolling = false;
        // Copied: the callback may bind another one.
        auto cb = mCallBack;
        cb(false);
        return;
    }
    if (!same && !mLastFrameIsScrolling) {
        mCurrentFrameIsScrolling = true;
        mLastContentAnchoredPosition = mCurrentContentAnchoredPosition;
        mLastFrameIsScrolling = true;
        auto cb = mCallBack;
        cb(true);
        return;
    }
    mLastContentAnchoredPosition = mCurrentContentAnchoredPosition;
    mLastFrameIsScrolling = mCurrentFrameIsScrolling;
}
