#pragma once
// The World: owner of the scenes, the clock, the timed tasks, the deferred destroys and the frame
// loop. One World is current at a time; it is created explicitly (by the executable, or by each
// test) and its destructor tears everything down, calling OnDisable and OnDestroy.
//
//   ash::World world;                       // virtual clock, 1/30 s per frame
//   auto* gm = ash::SceneObject::Create("GameManager");
//   gm->AddComponent<Main>();
//   world.Run([&] { return done; });        // or world.Step() frame by frame
//
// The frame's phases and what runs in each are listed in engine/core/frame_phases.h.
// Threading: main thread only; other threads hand work to it through their own queues.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame_phases.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/task/task.h"

namespace ash {

class Component;
class SceneObject;

/// Application events delivered to components and listeners.
enum class AppEvent { Pause, Focus, Quit };

class World {
public:
    /// Creates the World with `clock` (a VirtualClock when null) and an empty active scene
    /// named "Untitled". Throws std::logic_error when another World is current.
    explicit World(std::unique_ptr<Clock> clock = nullptr);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// The current World, or nullptr.
    static World* Current();

    SceneManager& scenes() { return scenes_; }
    TaskScheduler& tasks() { return tasks_; }
    TimeState& time() { return time_; }
    const TimeState& time() const { return time_; }
    Clock& clock() { return *clock_; }

    /// Creates a scene object (see SceneObject::Create).
    SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);

    // ---- the frame loop ----------------------------------------------------------------------
    /// Runs one frame: every phase in order.
    void Step();
    /// Runs frames until `stop` returns true (checked before each frame) or the quit event has
    /// been delivered.
    void Run(const std::function<bool()>& stop = {});
    /// Asks to quit: at the end of the current frame (or of the next one, outside a frame)
    /// components get OnApplicationQuit and Run returns.
    void RequestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    /// True once OnApplicationQuit has been delivered.
    bool hasQuit() const { return quitDelivered_; }
    bool inFrame() const { return inFrame_; }
    /// The phase running now (meaningful while inFrame()).
    Phase currentPhase() const { return phase_; }
    /// Serial number of the current (or last) frame; grows by one per Step.
    uint64_t frameSerial() const { return serial_; }

    /// Runs `fn` in `phase` of every frame from the next one on (after the World's own work in
    /// that phase, after earlier hooks). Returns an id for RemovePhaseHook.
    uint64_t AddPhaseHook(Phase phase, std::function<void()> fn);
    /// Removes a hook; safe from inside any hook. False for an unknown id.
    bool RemovePhaseHook(uint64_t id);

    // ---- application events ------------------------------------------------------------------
    /// Raises the pause (true) or resume (false) event when the state changes.
    void SetPaused(bool paused);
    bool isPaused() const { return paused_; }
    /// Raises the focus event when the state changes.
    void SetFocused(bool focused);
    bool isFocused() const { return focused_; }
    /// Listeners outside the scene graph (preferences, audio, ...). Returns an id.
    uint64_t AddApplicationListener(std::function<void(AppEvent, bool)> fn);
    void RemoveApplicationListener(uint64_t id);

    // ---- tasks not owned by a component ------------------------------------------------------
    /// Starts a free-standing timed task (never suspended; stops with the World).
    TaskId StartTask(Task task) { return tasks_.Start(std::move(task)); }
    bool StopTask(TaskId id) { return tasks_.Stop(id); }

    /// Number of components that are active and enabled (for tests and benchmarks).
    size_t enabledComponentCount() const { return enabled_.size() - holes_; }

private:
    friend class SceneObject;
    friend class Component;
    friend class Behaviour;
    friend class SceneManager;
    friend class Scene;
    friend struct TemplateBuilder;
    friend void Destroy(class Object*);
    friend void DestroyImmediate(class Object*);

    struct Hook {
        uint64_t id;
        uint64_t serial;
        std::function<void()> fn;
        bool removed = false;
    };
    struct StartEntry {
        ObjectId id;
        uint64_t serial;
    };

    void BeginFrame();
    void RunHooks(Phase p);
    void RunStarts();
    void RunFixedUpdates();
    template <int K> void RunPhaseList(const char* what);
    static void LogCallFailure(Component* c, const char* what, const char* message);
    void FlushDestroys();
    void CompactEnabled();
    void DeliverAppEvent(AppEvent e, bool value);

    // Activity and lifecycle (the engine calls).
    void SyncSubtree(SceneObject* root);
    void SyncComponent(Component* c);
    void OnComponentAttached(Component* c);
    void RemoveFromEnabled(Component* c);
    void DestroyObjectNow(SceneObject* o);
    void DestroyComponentNow(Component* c);
    void DestroyDeferred(SceneObject* o);
    void DestroyDeferred(Component* c);
    bool OnCallStack(const SceneObject* subtreeRoot, const Component* comp) const;
    template <class F> void Call(Component* c, const char* what, F&& f);

    std::unique_ptr<Clock> clock_;
    TimeState time_;
    TaskScheduler tasks_;
    SceneManager scenes_;

    std::vector<Component*> enabled_;      // active and enabled components; nullptr = hole
    size_t holes_ = 0;
    // The enabled components that override Update, LateUpdate and FixedUpdate, each in the
    // order of enabled_; nullptr = hole. A frame walks only these.
    static constexpr int kUpdateList = 0, kLateUpdateList = 1, kFixedUpdateList = 2;
    std::vector<Component*> phaseLists_[3];
    size_t phaseHoles_[3] = {};
    std::vector<StartEntry> startQueue_, startNext_;
    std::vector<ObjectId> destroyQueue_, destroyBatch_;
    std::vector<std::unique_ptr<Hook>> hooks_[kPhaseCount];
    bool hooksRemoved_[kPhaseCount] = {};
    std::vector<std::pair<uint64_t, std::function<void(AppEvent, bool)>>> appListeners_;
    std::vector<Component*> callStack_;
    uint64_t nextHookId_ = 1;
    uint64_t serial_ = 0;
    Phase phase_ = Phase::Input;
    bool inFrame_ = false;
    bool quitRequested_ = false;
    bool quitDelivered_ = false;
    bool paused_ = false;
    bool focused_ = true;
    bool tearingDown_ = false;
};

/// Destroys a scene object (with everything below it) or a component at the end of the frame.
/// From the moment of the call the object is inactive (OnDisable has run); OnDestroy runs and
/// handles go stale in the DeferredDestroy phase. Destroying twice, or nullptr, does nothing.
/// A Transform cannot be destroyed on its own. Other kinds of Object are refused with a warning.
void Destroy(Object* obj);
/// Destroy after `seconds` of game time.
void Destroy(Object* obj, float seconds);
/// Destroys at once. Inside an engine call of the object itself (or of something below it) this
/// falls back to Destroy, since the caller's code is still running on it.
void DestroyImmediate(Object* obj);

}  // namespace ash
