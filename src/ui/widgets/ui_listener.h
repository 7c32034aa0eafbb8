#pragma once
// UIListener: the general pointer listener of a widget. It turns the event system's pointer
// events on its object into five lists of handlers: clicks, presses and releases, a held press
// repeated while the finger stays down, select notices and tab clicks (raised by a UITabControl).
// The panel binding hooks its script callbacks here; native code and scripts may add their own.
//
//   UIListener::Get(go)->onClick.AddListener([](ash::SceneObject* obj) { ... });
//
// Threading: main thread only.

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_event.h"

class UIListener : public ash::Behaviour,
                   public ash::IPointerDownHandler,
                   public ash::IPointerUpHandler,
                   public ash::IPointerClickHandler,
                   public ash::IPointerExitHandler,
                   public ash::ISelectHandler,
                   public ash::ICancelHandler {
    ASH_COMPONENT(UIListener)

public:
    /// The farthest a pointer may travel between press and release, in screen pixels, for the
    /// release to count as a click when `useDistanceOnClick` is set.
    static constexpr float kClickDistance = 5;
    /// A held press repeats on every frame whose number is a multiple of this.
    static constexpr uint64_t kRepeatFrames = 5;

    /// The listener on `go`, added when missing; null for a null object.
    static UIListener* Get(ash::SceneObject* go);

    // Each slot is a list: AddListener appends a handler and returns its id, RemoveListener
    // takes that one handler out. A raise is skipped when its slot is empty.
    /// Click: (own object).
    ash::UIEvent<ash::SceneObject*> onClick;
    /// Press and release: (own object, isPressed, isMoving).
    ash::UIEvent<ash::SceneObject*, bool, bool> onPress;
    /// Held press: (own object, isPressed); true on the press and then about every fifth frame
    /// while held, false on the release.
    ash::UIEvent<ash::SceneObject*, bool> onLastPress;
    /// Select notice: (own object, selected).
    ash::UIEvent<ash::SceneObject*, bool> onSelect;
    /// Tab click: (own object, 0-based tab index).
    ash::UIEvent<ash::SceneObject*, int32_t> onTabClick;

    /// Template setting: a click counts only when the pointer moved at most kClickDistance
    /// between press and release.
    bool useDistanceOnClick = false;
    /// True between the press and the release (or the pointer leaving the object).
    bool isPressed = false;

    /// Raises onTabClick(own object, index). Called by UITabControl.
    void OnTabClick(int32_t index);

    void OnPointerDown(ash::PointerEventData& e) override;
    void OnPointerUp(ash::PointerEventData& e) override;
    void OnPointerClick(ash::PointerEventData& e) override;
    void OnPointerExit(ash::PointerEventData& e) override;
    void OnSelect() override {}
    void OnCancel() override;
    void Update() override;
    void OnDisable() override;
};
