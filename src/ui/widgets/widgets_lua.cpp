// Script binding of the smaller widgets: ButtonPressedStatusHelper,
// ScrollRectOnValueChangedListener and ScreenTouchGraphic (globals of the same names).
//
//   go:GetComponent("ScrollRectOnValueChangedListener"):StartBind(function(moving) ... end)
//   local id = touch:AddPointerAction(function(isDown, pos) print(isDown, pos.x, pos.y) end)
//   touch:RemovePointerAction(id)

#include <cstdint>
#include <functional>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "script/bind/bind.h"
#include "ui/widgets/button_pressed_status_helper.h"
#include "ui/widgets/screen_touch_graphic.h"
#include "ui/widgets/scroll_rect_listener.h"

ASH_BIND_MODULE(Widgets) {
    using ash::bind::LuaFunction;
    // The two target images are stored as handles, so their properties convert to and from plain
    // object pointers. isPressed has a getter only, so scripts can watch the press but not fake
    // one, while both scales can be read and written.
    reg.Class<ButtonPressedStatusHelper, ash::Behaviour>("ButtonPressedStatusHelper")
        .Property("targetImage", [](const ButtonPressedStatusHelper& h) { return h.targetImage.Get(); },
                  [](ButtonPressedStatusHelper& h, ash::SceneObject* o) { h.targetImage = ash::Handle<ash::SceneObject>(o); })
        .Property("targetImage1", [](const ButtonPressedStatusHelper& h) { return h.targetImage1.Get(); },
                  [](ButtonPressedStatusHelper& h, ash::SceneObject* o) { h.targetImage1 = ash::Handle<ash::SceneObject>(o); })
        .Property("isPressed", &ButtonPressedStatusHelper::isPressed)
        .Field("pScale", &ButtonPressedStatusHelper::pScale)
        .Field("nScale", &ButtonPressedStatusHelper::nScale);

    // Assigning sr only stores a new handle; it does not call StartBind. mLastFrameIsScrolling is
    // the component's own record of the scrolling state, so scripts may only read it.
    reg.Class<ScrollRectOnValueChangedListener, ash::Behaviour>("ScrollRectOnValueChangedListener")
        .Method("StartBind", &ScrollRectOnValueChangedListener::StartBind)
        .Property("sr", [](const ScrollRectOnValueChangedListener& l) { return l.sr.Get(); },
                  [](ScrollRectOnValueChangedListener& l, ash::ScrollRect* s) { l.sr = ash::Handle<ash::ScrollRect>(s); })
        .Field("mLastFrameIsScrolling", &ScrollRectOnValueChangedListener::mLastFrameIsScrolling, ash::bind::Access::ReadOnly);

    // Its colour and raycastTarget come from CaskEngine.UI.Graphic.
    reg.Class<ScreenTouchGraphic, ash::Graphic>("ScreenTouchGraphic")
        .Method("AddPointerAction", [](ScreenTouchGraphic& g, LuaFunction fn) -> uint64_t {
            // A nil function adds nothing and returns 0, which a script can test for before it
            // keeps the id.
            if (!fn.IsPresent()) return 0;
            // The lambda holds its own copy of fn, so the script function stays referenced for as
            // long as the handler is in the list. The returned id is what RemovePointerAction
            // needs, so a script that wants to detach later must keep it.
            return g.mPointerActions.AddListener([fn](bool down, ash::Vector2 pos) { fn.Call(down, pos); });
        })
        .Method("RemovePointerAction", [](ScreenTouchGraphic& g, uint64_t id) { return g.mPointerActions.RemoveListener(id); });
}
