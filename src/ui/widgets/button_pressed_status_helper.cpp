/*
 * Shrinks or grows a button's target while it is held, and tints an optional second image. Start
 * records the resting colour, a press applies scale and tint, and Release undoes both.
 */
#include "ui/widgets/button_pressed_status_helper.h"

#include "engine/core/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

namespace {
// Sets the scale outright, replacing any the object had.
void ScaleTo(ash::SceneObject* o, float s) {
    if (o) o->transform()->SetLocalScale({s, s, 1});
}
}  // namespace

ash::SceneObject* ButtonPressedStatusHelper::Target() const {
    ash::SceneObject* t = targetImage.Get();
    return t ? t : sceneObject();
}

void ButtonPressedStatusHelper::Start() {
    if (!targetImage.Get()) targetImage = ash::Handle<ash::SceneObject>(sceneObject());
    // Release writes this colour back, so later changes to the image's colour are lost.
    if (ash::SceneObject* second = targetImage1.Get())
        if (auto* img = second->GetComponent<ash::Image>()) targetImage1Color = img->color;
    ScaleTo(Target(), nScale);
}

void ButtonPressedStatusHelper::OnPointerDown(ash::PointerEventData&) {
    pressed_ = true;
    ScaleTo(Target(), pScale);
    ash::SceneObject* second = targetImage1.Get();
    if (!second) return;
    ScaleTo(second, pScale);
    auto* button = second->GetComponent<ash::Button>();
    auto* img = second->GetComponent<ash::Image>();
    // Tints from the recorded colour, so repeated presses do not add up: 0.8 times 0.5 gives 0.4
    // each time, not 0.2.
    if (button && img) {
        const ash::Color p = button->colors.pressedColor;
        const ash::Color c = targetImage1Color;
        img->color = {c.r * p.r, c.g * p.g, c.b * p.b, c.a * p.a};
    }
}

void ButtonPressedStatusHelper::OnPointerUp(ash::PointerEventData&) { Release(); }

void ButtonPressedStatusHelper::Release() {
    pressed_ = false;
    ScaleTo(Target(), nScale);
    ash::SceneObject* second = targetImage1.Get();
    if (!second) return;
    ScaleTo(second, nScale);
    auto* img = second->GetComponent<ash::Image>();
    if (img && second->GetComponent<ash::Button>()) img->color = targetImage1Color;
}

void ButtonPressedStatusHelper::OnDisable() {
    // Hidden while held: the release goes to active objects only, so it is made here.
    if (pressed_) Release();
}
