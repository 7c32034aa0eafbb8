#pragma once
// ButtonPressedStatusHelper: shrinks a button while it is held and, for a second node that carries
// a button, tints that node's image with the button's pressed colour.
//
// Threading: main thread only.

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/ui/event_system.h"

class ButtonPressedStatusHelper : public ash::Behaviour,
                                  public ash::IPointerDownHandler,
                                  public ash::IPointerUpHandler {
    ASH_COMPONENT(ButtonPressedStatusHelper)

public:
    /// Node scaled while pressed; the object itself when empty.
    ash::Handle<ash::SceneObject> targetImage;
    /// Optional second node, scaled and (when it carries a button) tinted while pressed.
    ash::Handle<ash::SceneObject> targetImage1;
    /// The colour of targetImage1's image, remembered on the first frame.
    ash::Color targetImage1Color = ash::Color::white();
    /// Scale while pressed.
    float pScale = 0.9f;
    /// Scale otherwise.
    float nScale = 1;

    bool isPressed() const { return pressed_; }

    void Start() override;
    void OnPointerDown(ash::PointerEventData& e) override;
    void OnPointerUp(ash::PointerEventData& e) override;
    void OnDisable() override;

private:
    ash::SceneObject* Target() const;
    void Release();
    bool pressed_ = false;
};
