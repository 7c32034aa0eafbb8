#pragma once
// Components: the behaviours attached to scene objects, and the engine calls they receive.
//
// Engine calls, in order:
//   Awake       once, when the component is added to an object that is active in the hierarchy,
//               or else when the object first becomes active
//   OnEnable    each time the component becomes active and enabled
//   Start       once, in the FirstFrame phase of the frame after it was first enabled, before
//               its first Update; components start in the order they were enabled
//   FixedUpdate 0..n times per frame, every Time::fixedDeltaTime of game time
//   Update      every frame while active and enabled
//   LateUpdate  every frame, after all Updates, timed tasks and tweens
//   OnDisable   each time it stops being active and enabled (also when destroyed)
//   OnDestroy   once, when it is destroyed, if it was ever awoken
//   OnApplicationPause(bool), OnApplicationFocus(bool), OnApplicationQuit
//               to active and enabled components, when the World raises the event
//
// A component's lifetime is owned by its scene object: components are created with
// SceneObject::AddComponent<T>() and removed with Destroy(component). Keep Handle<T> rather than
// raw pointers across frames. An exception that escapes an engine call is logged and the frame
// goes on.
//
// Every component type names itself with ASH_COMPONENT(Type) inside its class; the name is what
// templates, scripts and logs see. Threading: main thread only.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/core/object.h"
#include "engine/task/task.h"

namespace ash {

class SceneObject;
class Transform;
class World;

/// Declares the component type's name (the TypeName() templates and scripts use).
#define ASH_COMPONENT(Type)                                            \
public:                                                                \
    static constexpr const char* kTypeName = #Type;                    \
    const char* TypeName() const override { return kTypeName; }

class Component : public Object {
public:
    static constexpr const char* kTypeName = "Component";
    const char* TypeName() const override { return kTypeName; }

    Component();
    ~Component() override;

    /// The scene object this component is attached to; never null while the component lives.
    SceneObject* sceneObject() const { return owner_; }
    /// The owner's transform.
    Transform* transform() const;

    /// True while the component is enabled (always true for components that are not
    /// Behaviours) and its object is active in the hierarchy.
    bool isActiveAndEnabled() const;
    /// True once Destroy has been called on the component or its object.
    bool isDestroying() const { return destroying_; }

    template <class T> T* GetComponent() const;

    /// Starts a timed task owned by this component (see engine/task/task.h) and returns its id.
    TaskId StartTask(Task task);
    /// Stops one of this component's tasks; false if it is not one of them or already ended.
    bool StopTask(TaskId id);
    /// Stops every task this component started.
    void StopAllTasks();

    // Engine calls; override the ones the component needs. Called by the World only.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

    /// Whether the component counts as enabled by itself (Behaviours have a flag).
    virtual bool enabledSelf() const { return true; }

protected:
    /// Re-evaluates whether the component should be active (after its enabled flag changed).
    void RefreshEnabled();
    /// A passive component takes no engine calls at all and never enters the per-frame lists
    /// (the plain Transform is one). Set it in the constructor.
    void SetPassive(bool passive) { passive_ = passive; }

private:
    friend class SceneObject;
    friend class World;
    friend void TaskOwnerRelease(ObjectId);

    enum : uint8_t { kWantsUpdate = 1, kWantsLateUpdate = 2, kWantsFixedUpdate = 4 };
    template <class T> static constexpr uint8_t CallFlags();

    SceneObject* owner_ = nullptr;
    int32_t listIndex_ = -1;      // slot in the World's list of enabled components
    int32_t phaseIndex_[3] = {-1, -1, -1};  // slots in the World's Update, LateUpdate, FixedUpdate lists
    uint32_t taskCount_ = 0;      // running tasks it owns (skips the scan on destroy when 0)
    uint8_t callFlags_ = 0;
    bool awoken_ = false;
    bool enabledCalled_ = false;  // between OnEnable and OnDisable
    bool started_ = false;
    bool startQueued_ = false;
    bool destroying_ = false;
    bool destroyed_ = false;      // OnDestroy has run
    bool passive_ = false;
};

/// A component that can be enabled and disabled.
class Behaviour : public Component {
public:
    static constexpr const char* kTypeName = "Behaviour";
    const char* TypeName() const override { return kTypeName; }

    bool enabled() const { return enabled_; }
    /// Enabling an active object's component calls OnEnable (and Awake first if needed);
    /// disabling calls OnDisable. Disabled components get no Update and their tasks wait.
    void SetEnabled(bool on);
    bool enabledSelf() const override { return enabled_; }

private:
    bool enabled_ = true;
};

/// Scheduler hooks for tasks owned by components (installed by the World).
OwnerState TaskOwnerCheck(ObjectId owner);
void TaskOwnerRelease(ObjectId owner);

// Which per-frame calls a type overrides, found at compile time so components that do not
// update never enter the per-frame loops.
template <class T>
constexpr uint8_t Component::CallFlags() {
    uint8_t f = 0;
    if (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) f |= kWantsUpdate;
    if (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) f |= kWantsLateUpdate;
    if (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) f |= kWantsFixedUpdate;
    return f;
}

}  // namespace ash
