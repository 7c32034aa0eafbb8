#pragma once
// The event system: turns pointer input into UI events on the topmost hit graphic.
//
// Each frame (in its Update) the event system reads the InputSystem's touches (or the mouse
// when there are none), raycasts every canvas that has an enabled GraphicRaycaster, and sends:
//   enter / exit   when the graphic under a pointer changes (to the objects whose subtree the
//                  pointer entered or left)
//   down           on press, to the first object from the hit upwards that handles it
//   up, click      on release, to the pressed object; click only when the release is over the
//                  same click handler and no drag started elsewhere
//   begin drag / drag / end drag / drop   after the pointer moved more than pixelDragThreshold
//   scroll         mouse wheel, to the first scroll handler above the hovered object
// Handlers are components implementing the interfaces below, found from the hit object up the
// hierarchy; only enabled components on active objects receive events. Main thread only.

#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/ui_event.h"

namespace ash {

class Camera;
class Graphic;

/// One raycast hit.
struct RaycastResult {
    Graphic* graphic = nullptr;
    SceneObject* gameObject = nullptr;
    Vector2 screenPosition;
    int depth = 0;  ///< draw position in the canvas (higher draws later)
    bool valid() const { return gameObject != nullptr; }
};

/// State of one pointer (the mouse or one finger), kept across frames.
class PointerEventData {
public:
    int pointerId = 0;   ///< finger id, or -1 for the left mouse button
    Vector2 position;     ///< pixels
    Vector2 delta;        ///< movement since the last frame
    Vector2 pressPosition;
    Vector2 scrollDelta;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    Handle<SceneObject> pointerEnter;   ///< object under the pointer (the hit graphic's)
    Handle<SceneObject> pointerPress;   ///< object that took the down (or the click handler)
    Handle<SceneObject> rawPointerPress;
    Handle<SceneObject> pointerDrag;    ///< object that takes drags
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    bool pressed = false;
    int clickCount = 0;
    float clickTime = 0;
    /// Set by a handler to mark the event handled (informational).
    bool used = false;
    Camera* enterEventCamera = nullptr;
};

struct IPointerEnterHandler { virtual ~IPointerEnterHandler() = default; virtual void OnPointerEnter(PointerEventData&) = 0; };
struct IPointerExitHandler { virtual ~IPointerExitHandler() = default; virtual void OnPointerExit(PointerEventData&) = 0; };
struct IPointerDownHandler { virtual ~IPointerDownHandler() = default; virtual void OnPointerDown(PointerEventData&) = 0; };
struct IPointerUpHandler { virtual ~IPointerUpHandler() = default; virtual void OnPointerUp(PointerEventData&) = 0; };
struct IPointerClickHandler { virtual ~IPointerClickHandler() = default; virtual void OnPointerClick(PointerEventData&) = 0; };
struct IInitializePotentialDragHandler { virtual ~IInitializePotentialDragHandler() = default; virtual void OnInitializePotentialDrag(PointerEventData&) = 0; };
struct IBeginDragHandler { virtual ~IBeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData&) = 0; };
struct IDragHandler { virtual ~IDragHandler() = default; virtual void OnDrag(PointerEventData&) = 0; };
struct IEndDragHandler { virtual ~IEndDragHandler() = default; virtual void OnEndDrag(PointerEventData&) = 0; };
struct IDropHandler { virtual ~IDropHandler() = default; virtual void OnDrop(PointerEventData&) = 0; };
struct IScrollHandler { virtual ~IScrollHandler() = default; virtual void OnScroll(PointerEventData&) = 0; };
struct ISelectHandler { virtual ~ISelectHandler() = default; virtual void OnSelect() = 0; };
struct IDeselectHandler { virtual ~IDeselectHandler() = default; virtual void OnDeselect() = 0; };
/// Called every frame on the selected object (text entry).
struct IUpdateSelectedHandler { virtual ~IUpdateSelectedHandler() = default; virtual void OnUpdateSelected() = 0; };
/// Called on the selected object when the escape key is pressed.
struct ICancelHandler { virtual ~ICancelHandler() = default; virtual void OnCancel() = 0; };

/// Finding and calling handlers.
class ExecuteEvents {
public:
    /// The first enabled component of `obj` implementing H, or null.
    template <class H>
    static H* GetHandler(const SceneObject* obj) {
        if (!obj || !obj->activeInHierarchy()) return nullptr;
        for (size_t i = 0; i < obj->componentCount(); ++i) {
            Component* c = obj->GetComponentAt(i);
            if (!c->isActiveAndEnabled()) continue;
            if (auto* h = dynamic_cast<H*>(c)) return h;
        }
        return nullptr;
    }
    /// `obj` or its nearest ancestor that has an H handler.
    template <class H>
    static SceneObject* GetEventHandler(SceneObject* obj) {
        for (SceneObject* o = obj; o; o = o->parent())
            if (GetHandler<H>(o)) return o;
        return nullptr;
    }
    /// Calls `fn` on every enabled H component of `obj`; false when there is none.
    template <class H, class F>
    static bool Execute(SceneObject* obj, F&& fn) {
        if (!obj || !obj->activeInHierarchy()) return false;
        bool any = false;
        // Collected first: a handler may add or remove components.
        std::vector<ObjectId> ids;
        for (size_t i = 0; i < obj->componentCount(); ++i) {
            Component* c = obj->GetComponentAt(i);
            if (dynamic_cast<H*>(c)) ids.push_back(c->Id());
        }
        for (ObjectId id : ids) {
            auto* c = dynamic_cast<Component*>(Object::Resolve(id));
            if (!c || !c->isActiveAndEnabled()) continue;
            fn(*dynamic_cast<H*>(c));
            any = true;
        }
        return any;
    }
    /// Execute on `obj` or the nearest ancestor that handles H; returns that object or null.
    template <class H, class F>
    static SceneObject* ExecuteHierarchy(SceneObject* obj, F&& fn) {
        SceneObject* target = GetEventHandler<H>(obj);
        if (target) Execute<H>(target, std::forward<F>(fn));
        return target;
    }
};

/// Script-free listeners for pointer events on one object (each slot is a list).
class EventTrigger : public Behaviour,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler,
                     public IDropHandler,
                     public IScrollHandler {
    ASH_COMPONENT(EventTrigger)

public:
    UIEvent<PointerEventData&> onEnter, onExit, onDown, onUp, onClick, onBeginDrag, onDrag, onEndDrag, onDrop, onScroll;

    void OnPointerEnter(PointerEventData& e) override { onEnter.Invoke(e); }
    void OnPointerExit(PointerEventData& e) override { onExit.Invoke(e); }
    void OnPointerDown(PointerEventData& e) override { onDown.Invoke(e); }
    void OnPointerUp(PointerEventData& e) override { onUp.Invoke(e); }
    void OnPointerClick(PointerEventData& e) override { onClick.Invoke(e); }
    void OnBeginDrag(PointerEventData& e) override { onBeginDrag.Invoke(e); }
    void OnDrag(PointerEventData& e) override { onDrag.Invoke(e); }
    void OnEndDrag(PointerEventData& e) override { onEndDrag.Invoke(e); }
    void OnDrop(PointerEventData& e) override { onDrop.Invoke(e); }
    void OnScroll(PointerEventData& e) override { onScroll.Invoke(e); }
};

class EventSystem : public Behaviour {
    ASH_COMPONENT(EventSystem)

public:
    EventSystem();
    ~EventSystem() override;

    /// The most recently enabled event system, or null.
    static EventSystem* current();

    /// Movement in pixels after which a press becomes a drag.
    int pixelDragThreshold = 10;
    /// Seconds between two clicks that count as a double click.
    float multiClickTime = 0.3f;

    SceneObject* currentSelectedGameObject() const { return selected_.Get(); }
    /// Selects an object: the old one gets OnDeselect, the new one OnSelect.
    void SetSelectedGameObject(SceneObject* obj);

    /// The topmost graphic under a screen point, or an invalid result.
    RaycastResult RaycastTop(Vector2 screen) const;
    /// Every graphic under a screen point, topmost first.
    void RaycastAll(Vector2 screen, std::vector<RaycastResult>& out) const;
    /// True when the pointer (finger id, -1 for the mouse) is over a UI graphic.
    bool IsPointerOverGameObject(int pointerId = -1) const;

    /// Processes this frame's pointers (called by Update; tests may call it directly).
    void Process();
    void Update() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    PointerEventData& Pointer(int id);
    void ProcessPress(PointerEventData& p, bool pressed, bool released);
    void ProcessMove(PointerEventData& p, SceneObject* target);
    void ProcessDrag(PointerEventData& p);
    void ReleasePointer(PointerEventData& p);

    std::vector<std::unique_ptr<PointerEventData>> pointers_;
    Handle<SceneObject> selected_;
    std::vector<int> seen_;
    EventSystem* previous_ = nullptr;
};

}  // namespace ash
