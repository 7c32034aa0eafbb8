/*
 * Turns touches or the mouse into enter, exit, press, click, drag, drop and scroll calls on scene
 * objects, and keeps the selected object. Each Process refreshes a pointer's position and raycast
 * first, because the move, press and drag steps all work from that stored state. What a press
 * records (the pressed object, the drag object, the press position) decides what later frames and
 * the release may send. Handlers can destroy objects or change the selection, so objects are held
 * by handle and looked up again between calls. The most recently enabled system is the current
 * one.
 */
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace ash {
namespace {
std::vector<EventSystem*>& Stack() {
    static std::vector<EventSystem*> s;
    return s;
}

}  // namespace

EventSystem::EventSystem() = default;
EventSystem::~EventSystem() = default;

EventSystem* EventSystem::current() { return Stack().empty() ? nullptr : Stack().back(); }

void EventSystem::OnEnable() { Stack().push_back(this); }
void EventSystem::OnDisable() {
    auto& s = Stack();
    // Removing from anywhere in the list matters: when the current system goes, the one enabled
    // before it takes over again, and an older one can leave without disturbing the current.
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    // Pointers held when the system goes away are released quietly.
    pointers_.clear();
}

void EventSystem::SetSelectedGameObject(SceneObject* obj) {
    SceneObject* old = selected_.Get();
    if (old == obj) return;
    // Stored before any handler runs, so OnDeselect already sees the new selection.
    selected_ = Handle<SceneObject>(obj);
    if (old) ExecuteEvents::Execute<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
    // The second check skips OnSelect when OnDeselect destroyed the object or selected something
    // else.
    if (obj && selected_.Get() == obj) ExecuteEvents::Execute<ISelectHandler>(obj, [](ISelectHandler& h) { h.OnSelect(); });
}

void EventSystem::RaycastAll(Vector2 screen, std::vector<RaycastResult>& out) const {
    UISystem::EnsureUpdated();
    UISystem::RaycastAll(screen, out);
}

RaycastResult EventSystem::RaycastTop(Vector2 screen) const {
    UISystem::EnsureUpdated();
    return UISystem::RaycastTop(screen);
}

// Answers from the last processed hover state without a new raycast; an id with no pointer entry
// gives false. The mouse is -1.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    for (const auto& p : pointers_)
        if (p->pointerId == pointerId) return p->pointerEnter.Get() != nullptr;
    return false;
}

// Finds the state for an id or creates it. Entries are heap allocated, so a returned reference
// survives growth of the list, but not the erasing of its entry.
PointerEventData& EventSystem::Pointer(int id) {
    for (auto& p : pointers_)
        if (p->pointerId == id) return *p;
    pointers_.push_back(std::make_unique<PointerEventData>());
    pointers_.back()->pointerId = id;
    return *pointers_.back();
}

void EventSystem::Update() { Process(); }

void EventSystem::Process() {
    InputSystem* in = InputSystem::Current();
    if (in) {
        seen_.clear();
        // Touches take precedence: while there are any, the mouse is not processed at all.
        if (!in->touches().empty()) {
            for (const Touch& t : in->touches()) {
                PointerEventData& p = Pointer(t.fingerId);
                const bool pressed = t.phase == TouchPhase::Began;
                const bool released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
                // A new touch has no earlier position to measure from, so its first delta is zero
                // rather than a jump from the old or default position.
                p.delta = pressed ? Vector2{} : t.position - p.position;
                p.position = t.position;
                p.scrollDelta = {};
                seen_.push_back(t.fingerId);
                p.pointerCurrentRaycast = RaycastTop(p.position);
                SceneObject* target = p.pointerCurrentRaycast.gameObject;
                // Enter has to come before pointer down, so a starting touch moves onto its target
                // first; the same call after the press then finds nothing changed.
                if (pressed) ProcessMove(p, target);
                ProcessPress(p, pressed, released);
                if (!released) {
                    ProcessMove(p, target);
                    ProcessDrag(p);
                } else {
                    // A lifted finger hovers over nothing, so everything it had entered gets its
                    // exit, after the up and click calls.
                    ProcessMove(p, nullptr);
                }
            }
        } else if (in->mousePresent()) {
            PointerEventData& p = Pointer(-1);
            p.delta = in->mousePosition() - p.position;
            p.position = in->mousePosition();
            p.scrollDelta = in->mouseScrollDelta();
            seen_.push_back(-1);
            p.pointerCurrentRaycast = RaycastTop(p.position);
            SceneObject* target = p.pointerCurrentRaycast.gameObject;
            ProcessMove(p, target);
            ProcessPress(p, in->GetMouseButtonDown(0), in->GetMouseButtonUp(0));
            ProcessDrag(p);
            if (p.scrollDelta.x != 0 || p.scrollDelta.y != 0)
                ExecuteEvents::ExecuteHierarchy<IScrollHandler>(target, [&](IScrollHandler& h) { h.OnScroll(p); });
        }
        // A finger that vanished without an end event is released where it was last seen.
        for (auto it = pointers_.begin(); it != pointers_.end();) {
            PointerEventData& p = **it;
            if (p.pointerId != -1 && std::find(seen_.begin(), seen_.end(), p.pointerId) == seen_.end()) {
                // The release works with the last stored raycast. A finger that ended normally has
                // pressed already false, so nothing is released twice and its entry is simply
                // dropped.
                ProcessPress(p, false, p.pressed);
                ProcessMove(p, nullptr);
                it = pointers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Runs even without an input system; only the Escape check needs one.
    if (SceneObject* sel = selected_.Get()) {
        ExecuteEvents::Execute<IUpdateSelectedHandler>(sel, [](IUpdateSelectedHandler& h) { h.OnUpdateSelected(); });
        if (in && in->GetKeyDown(KeyCode::Escape))
            ExecuteEvents::Execute<ICancelHandler>(sel, [](ICancelHandler& h) { h.OnCancel(); });
    }
}

void EventSystem::ProcessMove(PointerEventData& p, SceneObject* target) {
    SceneObject* old = p.pointerEnter.Get();
    if (old == target) return;
    // The nearest shared ancestor stays entered. Moving from B to C, both children of A, sends
    // exit to B and enter to C, and nothing to A.
    SceneObject* common = nullptr;
    if (old && target)
        for (SceneObject* o = target; o; o = o->parent())
            if (old->IsChildOf(o)) {
                common = o;
                break;
            }
    p.pointerEnter = Handle<SceneObject>(target);
    // Exits before enters; collected by handle since handlers may destroy objects.
    std::vector<Handle<SceneObject>> chain;
    // The whole chain is gathered before the first handler runs, from the innermost object
    // outwards, so a handler that destroys or reparents something cannot break the walk.
    for (SceneObject* o = old; o && o != common; o = o->parent()) chain.emplace_back(o);
    for (auto& h : chain)
        ExecuteEvents::Execute<IPointerExitHandler>(h.Get(), [&](IPointerExitHandler& x) { x.OnPointerExit(p); });
    chain.clear();
    for (SceneObject* o = target; o && o != common; o = o->parent()) chain.emplace_back(o);
    for (auto& h : chain)
        ExecuteEvents::Execute<IPointerEnterHandler>(h.Get(), [&](IPointerEnterHandler& x) { x.OnPointerEnter(p); });
}

// Handles both flags in one call, press first, so a button that goes down and up within a single
// frame still gives a full press and release.
void EventSystem::ProcessPress(PointerEventData& p, bool pressed, bool released) {
    SceneObject* cur = p.pointerCurrentRaycast.gameObject;
    if (pressed) {
        p.pressed = true;
        p.eligibleForClick = true;
        p.dragging = false;
        p.useDragThreshold = true;
        p.pressPosition = p.position;
        p.pointerPressRaycast = p.pointerCurrentRaycast;

        // The selection changes before pointer down is sent. Pressing where no select handler is
        // found clears it.
        SceneObject* sel = ExecuteEvents::GetEventHandler<ISelectHandler>(cur);
        if (sel != selected_.Get()) SetSelectedGameObject(sel);

        SceneObject* down =
            ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(cur, [&](IPointerDownHandler& h) { h.OnPointerDown(p); });
        // An object that only handles clicks is recorded as pressed too; otherwise the release
        // would have nothing to compare with and could not click it.
        if (!down) down = ExecuteEvents::GetEventHandler<IPointerClickHandler>(cur);
        const float now = Time::unscaledTime();
        if (down && down == p.pointerPress.Get() && now - p.clickTime < multiClickTime) ++p.clickCount;
        else p.clickCount = 1;
        p.clickTime = now;
        p.pointerPress = Handle<SceneObject>(down);
        p.rawPointerPress = Handle<SceneObject>(cur);
        // Only records a candidate. The drag begins in ProcessDrag, and the handler called here
        // can clear useDragThreshold to start it without the minimum distance.
        SceneObject* drag = ExecuteEvents::GetEventHandler<IDragHandler>(cur);
        p.pointerDrag = Handle<SceneObject>(drag);
        if (drag)
            ExecuteEvents::Execute<IInitializePotentialDragHandler>(
                drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(p); });
    }
    if (released) {
        if (SceneObject* press = p.pointerPress.Get()) {
            ExecuteEvents::Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
            // A click needs the release to resolve to the same object as the press: press one
            // button, let go over another, and the first gets pointer up but no click.
            SceneObject* click = ExecuteEvents::GetEventHandler<IPointerClickHandler>(cur);
            if (p.eligibleForClick && click == press)
                ExecuteEvents::Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(p); });
        }
        // Drop goes out before end drag and before pointerDrag is cleared, so the receiver can
        // still see what was dragged.
        if (p.dragging && p.pointerDrag.Get())
            ExecuteEvents::ExecuteHierarchy<IDropHandler>(cur, [&](IDropHandler& h) { h.OnDrop(p); });
        p.eligibleForClick = false;
        p.pointerPress = {};
        p.rawPointerPress = {};
        if (p.dragging)
            if (SceneObject* drag = p.pointerDrag.Get())
                ExecuteEvents::Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(p); });
        p.dragging = false;
        p.pointerDrag = {};
        p.pressed = false;
    }
}

void EventSystem::ProcessDrag(PointerEventData& p) {
    SceneObject* drag = p.pointerDrag.Get();
    if (!p.pressed || !drag) return;
    bool began = false;
    if (!p.dragging) {
        const Vector2 d = p.position - p.pressPosition;
        const float thr = static_cast<float>(pixelDragThreshold);
        // Compared as squares, which avoids a root. With a threshold of 10, a move of (6, 7) gives
        // 85 < 100 and waits, while (6, 8) gives 100 and starts the drag.
        if (p.useDragThreshold && d.x * d.x + d.y * d.y < thr * thr) return;
        ExecuteEvents::Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(p); });
        p.dragging = true;
        began = true;
    }
    // Dragging something other than what was pressed cancels the press (no click).
    if (SceneObject* press = p.pointerPress.Get(); press && press != drag) {
        ExecuteEvents::Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(p); });
        p.eligibleForClick = false;
        p.pointerPress = {};
        p.rawPointerPress = {};
    }
    // The frame that begins the drag sends OnDrag even with no movement; later frames send it only
    // when the pointer moved. The handle is read again because the handlers above may have
    // destroyed the object.
    if (began || p.delta.x != 0 || p.delta.y != 0)
        if ((drag = p.pointerDrag.Get()))
            ExecuteEvents::Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(p); });
}

// Releases against the last stored raycast, so a click or drop can still be sent; the hover state
// is left as it is.
void EventSystem::ReleasePointer(PointerEventData& p) { ProcessPress(p, false, true); }

}  // namespace ash
