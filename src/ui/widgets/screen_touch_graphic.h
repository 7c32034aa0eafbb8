#pragma once
// ScreenTouchGraphic: the touch surface. An invisible graphic over its whole rectangle that draws
// nothing but takes pointer raycasts like any other graphic, so it blocks what lies below it and
// reports touch down and up, with the pointer's screen position (pixels, origin bottom-left), to
// native listeners (the camera controllers). A click does nothing.
//
// Threading: main thread only.

#include "engine/core/math.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_event.h"

class ScreenTouchGraphic : public ash::Graphic, public ash::IPointerDownHandler, public ash::IPointerUpHandler {
    ASH_COMPONENT(ScreenTouchGraphic)

public:
    /// Handlers of (isDown, screen position), called in the order added. AddListener returns an
    /// id for RemoveListener; a handler must not outlive what it captures, so owners remove theirs
    /// when they go.
    ash::UIEvent<bool, ash::Vector2> mPointerActions;

    bool PrepareDraw(ash::DrawCommand&) const override { return false; }
    bool draws() const override { return false; }

    void OnPointerDown(ash::PointerEventData& e) override { mPointerActions.Invoke(true, e.position); }
    void OnPointerUp(ash::PointerEventData& e) override { mPointerActions.Invoke(false, e.position); }
};
