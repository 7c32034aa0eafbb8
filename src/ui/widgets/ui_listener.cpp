#include "ui/widgets/ui_listener.h"

#include "engine/core/time.h"

UIListener* UIListener::Get(ash::SceneObject* go) {
    if (!go) return nullptr;
    if (auto* l = go->GetComponent<UIListener>()) return l;
    return go->AddComponent<UIListener>();
}

void UIListener::OnTabClick(int32_t index) { onTabClick.Invoke(sceneObject(), index); }

void UIListener::OnPointerDown(ash::PointerEventData&) {
    isPressed = true;
    onPress.Invoke(sceneObject(), true, false);
    onLastPress.Invoke(sceneObject(), true);
}

void UIListener::OnPointerUp(ash::PointerEventData& e) {
    isPressed = false;
    const bool moving = e.delta.x != 0 || e.delta.y != 0;
    onPress.Invoke(sceneObject(), false, moving);
    onLastPress.Invoke(sceneObject(), false);
}

void UIListener::OnPointerClick(ash::PointerEventData& e) {
    if (onClick.listenerCount() == 0) return;
    if (useDistanceOnClick) {
        const ash::Vector2 d = e.position - e.pressPosition;
        if (d.x * d.x + d.y * d.y > kClickDistance * kClickDistance) return;
    }
    onClick.Invoke(sceneObject());
}

void UIListener::OnPointerExit(ash::PointerEventData&) { isPressed = false; }

void UIListener::OnCancel() {
    // The deselect notice that goes with a cancel is guarded by its own slot.
    onSelect.Invoke(sceneObject(), false);
    onLastPress.Invoke(sceneObject(), false);
}

void UIListener::Update() {
    if (isPressed && ash::Time::frameCount() % kRepeatFrames == 0) onLastPress.Invoke(sceneObject(), true);
}

void UIListener::OnDisable() {
    // A listener hidden mid-press never sees the release (the event system sends it to active
    // objects only), so the held press ends here, quietly, as when the pointer leaves.
    isPressed = false;
}
