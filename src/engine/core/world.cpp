/*
 * Runs scene objects and components through their lives, frame by frame. SyncComponent turns
 * changes of the active and enabled state into Awake, OnEnable and OnDisable, and fills the start
 * queue and phase lists that Step walks in a fixed order. Destroy marks its target at once and
 * leaves the freeing to FlushDestroys near the end of the frame; DestroyImmediate frees on the
 * spot unless the target is in the middle of a call. Since component code may create, disable or
 * destroy things during a call, lists get holes instead of shifting, and objects are looked up
 * again by id afterwards.
 */
#include "engine/core/world.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

namespace ash {
namespace {

World* g_current = nullptr;

// Keeps the id rather than the pointer across the wait, so an object that has gone in the meantime
// is simply not found.
Task DestroyLater(ObjectId id, float seconds) {
    co_await Seconds(seconds);
    if (Object* o = Object::Resolve(id)) Destroy(o);
}

}  // namespace

// The check comes before g_current is set. When it throws, the destructor does not run for the
// half-built object, so the existing World stays current. The first scene is made here so that
// objects can be created before any scene is loaded.
World::World(std::unique_ptr<Clock> clock) : clock_(std::move(clock)), scenes_(*this) {
    if (g_current) throw std::logic_error("another World is already current");
    if (!clock_) clock_ = std::make_unique<VirtualClock>();
    g_current = this;
    tasks_.SetOwnerHooks(&TaskOwnerCheck, &TaskOwnerRelease);
    enabled_.reserve(1024);
    auto first = std::make_unique<Scene>(this, "Untitled");
    first->loaded_ = true;
    scenes_.active_ = first.get();
    scenes_.scenes_.push_back(std::move(first));
}

// With tearingDown_ set, FlushDestroys repeats until its queue is empty, as no later frame will
// come. g_current is cleared last, so OnDestroy code can still reach this World.
World::~World() {
    tearingDown_ = true;
    // Objects first (their OnDestroy may still look at tasks and hooks), then tasks.
    scenes_.Clear();
    FlushDestroys();
    tasks_.Shutdown();
    for (auto& list : hooks_) list.clear();
    g_current = nullptr;
}

World* World::Current() { return g_current; }

// The returned pointer does not own the object: the parent's children_ or the scene's roots_ does.
// Without a parent or a creation scene, the object goes to the scene that outlives loads. The
// active flag is computed last, once the object has its place in the tree. No component call is
// made here.
SceneObject* World::CreateObject(std::string name, SceneObject* parent) {
    auto obj = std::unique_ptr<SceneObject>(new SceneObject(this, std::move(name)));
    SceneObject* raw = obj.get();
    if (parent) {
        raw->scene_ = parent->scene_;
        raw->parent_ = parent;
        parent->children_.push_back(std::move(obj));
    } else {
        Scene* s = scenes_.creationScene();
        if (!s) s = scenes_.dontDestroyOnLoadScene();
        raw->scene_ = s;
        s->roots_.push_back(std::move(obj));
    }
    raw->activeInHierarchy_ = raw->ComputeActive();
    return raw;
}

// ---- engine calls -----------------------------------------------------------------------------

void World::LogCallFailure(Component* c, const char* what, const char* message) {
    if (message)
        Log::Error(std::string(what) + " of " + c->TypeName() + " on '" +
                   (c->sceneObject() ? c->sceneObject()->GetName() : std::string()) + "' failed: " + message);
    else
        Log::Error(std::string(what) + " of " + c->TypeName() + " failed");
}

// Runs one component call with the component on callStack_, which lets DestroyImmediate see that
// the call is still running. Exceptions stop here and are logged, so one failing component neither
// skips the others nor leaves a stale stack entry.
template <class F>
void World::Call(Component* c, const char* what, F&& f) {
    callStack_.push_back(c);
    try {
        f();
    } catch (const std::exception& e) {
        LogCallFailure(c, what, e.what());
    } catch (...) {
        LogCallFailure(c, what, nullptr);
    }
    callStack_.pop_back();
}

void World::OnComponentAttached(Component* c) { SyncComponent(c); }

// Compares the state a component should have with the calls it has already had, and makes up the
// difference, so calling it again without a change does nothing. Each flag is set before its call:
// Awake, OnEnable and OnDisable may themselves lead back here, and must not be run twice for the
// same change.
void World::SyncComponent(Component* c) {
    SceneObject* o = c->owner_;
    if (!o || c->passive_) return;
    ObjectId id = c->Id();
    if (o->activeInHierarchy_ && !c->awoken_ && !c->destroying_) {
        c->awoken_ = true;
        Call(c, "Awake", [c] { c->Awake(); });
        if (!Object::Resolve(id)) return;  // Awake destroyed it at once
    }
    // Computed after Awake, which may have disabled or deactivated the component, or marked it for
    // destruction.
    bool should = c->owner_->activeInHierarchy_ && c->awoken_ && !c->destroying_ && c->enabledSelf();
    if (should && !c->enabledCalled_) {
        c->enabledCalled_ = true;
        c->listIndex_ = static_cast<int32_t>(enabled_.size());
        enabled_.push_back(c);
        static constexpr uint8_t kFlagOf[3] = {Component::kWantsUpdate, Component::kWantsLateUpdate,
                                               Component::kWantsFixedUpdate};
        for (int k = 0; k < 3; ++k)
            if (c->callFlags_ & kFlagOf[k]) {
                c->phaseIndex_[k] = static_cast<int32_t>(phaseLists_[k].size());
                phaseLists_[k].push_back(c);
            }
        // Disabling a component leaves its entry in the queue, so enabling it again before Start
        // adds no second one. The serial records the frame in which it was queued.
        if (!c->started_ && !c->startQueued_) {
            c->startQueued_ = true;
            startQueue_.push_back(StartEntry{id, serial_});
        }
        Call(c, "OnEnable", [c] { c->OnEnable(); });
    } else if (!should && c->enabledCalled_) {
        c->enabledCalled_ = false;
        RemoveFromEnabled(c);
        Call(c, "OnDisable", [c] { c->OnDisable(); });
    }
}

// Leaves null holes, because a walk over these lists may be under way and erasing would shift
// components past its index. The indices become -1, so a second removal does nothing. The hole
// counts tell CompactEnabled which lists need work.
void World::RemoveFromEnabled(Component* c) {
    for (int k = 0; k < 3; ++k) {
        int32_t& slot = c->phaseIndex_[k];
        if (slot < 0) continue;
        auto& list = phaseLists_[k];
        size_t i = static_cast<size_t>(slot);
        if (i < list.size() && list[i] == c) {
            list[i] = nullptr;
            ++phaseHoles_[k];
        }
        slot = -1;
    }
    if (c->listIndex_ < 0) return;
    size_t i = static_cast<size_t>(c->listIndex_);
    if (i < enabled_.size() && enabled_[i] == c) {
        enabled_[i] = nullptr;
        ++holes_;
    }
    c->listIndex_ = -1;
}

// Closes the holes in place and keeps the order: [A, null, C] becomes [A, C], and C's stored index
// goes from 2 to 1. The write position cannot overtake the read position. Must not run during a
// walk by index, so Step calls it after its phases.
void World::CompactEnabled() {
    for (int k = 0; k < 3; ++k) {
        if (phaseHoles_[k] == 0) continue;
        auto& list = phaseLists_[k];
        size_t w = 0;
        for (Component* c : list) {
            if (!c) continue;
            c->phaseIndex_[k] = static_cast<int32_t>(w);
            list[w++] = c;
        }
        list.resize(w);
        phaseHoles_[k] = 0;
    }
    if (holes_ == 0) return;
    size_t w = 0;
    for (size_t r = 0; r < enabled_.size(); ++r) {
        Component* c = enabled_[r];
        if (!c) continue;
        c->listIndex_ = static_cast<int32_t>(w);
        enabled_[w++] = c;
    }
    enabled_.resize(w);
    holes_ = 0;
}

void World::SyncSubtree(SceneObject* root) {
    // Flags first, top-down, so every engine call below sees the final state of the subtree;
    // then the calls, by id, since a call may create, move or destroy objects.
    std::vector<SceneObject*> objs;
    root->CollectSubtree(objs);
    std::vector<ObjectId> ids;
    ids.reserve(objs.size());
    for (SceneObject* o : objs) {
        o->activeInHierarchy_ = o->ComputeActive();
        ids.push_back(o->Id());
    }
    std::vector<ObjectId> comps;
    for (ObjectId oid : ids) {
        auto* o = static_cast<SceneObject*>(Object::Resolve(oid));
        if (!o) continue;
        comps.clear();
        for (auto& c : o->components_) comps.push_back(c->Id());
        for (ObjectId cid : comps) {
            auto* c = static_cast<Component*>(Object::Resolve(cid));
            // An earlier call may have destroyed this component or its object, hence the lookups
            // by id and the check that it still belongs here.
            if (c && c->owner_ == o) SyncComponent(c);
        }
    }
}

// ---- destruction ------------------------------------------------------------------------------

bool World::OnCallStack(const SceneObject* subtreeRoot, const Component* comp) const {
    for (const Component* c : callStack_) {
        if (!c) continue;  // a phase walk's slot before its first call
        if (c == comp) return true;
        // Freeing an object also frees what lies below it, so a running call of a descendant's
        // component counts as well.
        if (subtreeRoot && c->owner_ && c->owner_->IsChildOf(subtreeRoot)) return true;
    }
    return false;
}

void World::DestroyDeferred(SceneObject* o) {
    if (o->destroying_) return;
    o->destroying_ = true;
    SyncSubtree(o);
    destroyQueue_.push_back(o->Id());
}

// Setting destroying_ first makes SyncComponent treat the component as disabled, so a due
// OnDisable comes now, while OnDestroy and the freeing wait for the flush. A repeated request
// returns early and is not queued again.
void World::DestroyDeferred(Component* c) {
    if (c->destroying_) return;
    if (c == c->owner_->transform_) {
        Log::Warning("a Transform cannot be destroyed on its own; destroy its object instead");
        return;
    }
    c->destroying_ = true;
    SyncComponent(c);
    destroyQueue_.push_back(c->Id());
}

// Goes through OnDisable, OnDestroy, stopping the tasks and leaving the lists, in that order,
// before the erase frees the component. A component that had no Awake gets no OnDestroy. Each call
// may have removed the component, so its id is resolved again before the pointer is used.
void World::DestroyComponentNow(Component* c) {
    SceneObject* o = c->owner_;
    ObjectId id = c->Id();
    if (!c->destroying_) {
        c->destroying_ = true;
        SyncComponent(c);
        if (!Object::Resolve(id)) return;
    }
    if (c->awoken_ && !c->destroyed_) {
        c->destroyed_ = true;
        Call(c, "OnDestroy", [c] { c->OnDestroy(); });
        if (!Object::Resolve(id)) return;
    }
    if (c->taskCount_ > 0) tasks_.StopOwnedBy(id);
    RemoveFromEnabled(c);
    int idx = o->IndexOfComponent(c);
    // Index 0 is the Transform, which goes only together with its object.
    if (idx > 0) o->components_.erase(o->components_.begin() + idx);
}

void World::DestroyObjectNow(SceneObject* o) {
    ObjectId rootId = o->Id();
    // An object that came through DestroyDeferred has already been marked and synced, so this step
    // is for immediate destruction.
    if (!o->destroying_) {
        o->destroying_ = true;
        SyncSubtree(o);
        if (!Object::Resolve(rootId)) return;
    }
    // OnDestroy for every awoken component, parents before children.
    std::vector<SceneObject*> objs;
    o->CollectSubtree(objs);
    std::vector<ObjectId> comps;
    for (SceneObject* so : objs)
        for (auto& c : so->components_) comps.push_back(c->Id());
    for (ObjectId cid : comps) {
        auto* c = static_cast<Component*>(Object::Resolve(cid));
        if (!c) continue;
        if (c->enabledCalled_) SyncComponent(c);  // became enabled again meanwhile
        if (c->awoken_ && !c->destroyed_) {
            c->destroyed_ = true;
            Call(c, "OnDestroy", [c] { c->OnDestroy(); });
        }
        if (Object::Resolve(cid) && c->taskCount_ > 0) tasks_.StopOwnedBy(cid);
    }
    o = static_cast<SceneObject*>(Object::Resolve(rootId));
    if (!o) return;
    // Release ownership from the parent or scene; the unique_ptr frees the subtree.
    std::unique_ptr<SceneObject> doomed;
    auto& list = o->parent_ ? o->parent_->children_ : o->scene_->roots_;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == o) {
            // Taken out of the list before it is freed, so the destructors run when the parent or
            // scene no longer holds the object.
            doomed = std::move(list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    doomed.reset();
}

void World::FlushDestroys() {
    // Only what was queued before the flush began; destroys asked during it wait a frame.
    destroyBatch_.swap(destroyQueue_);
    for (ObjectId id : destroyBatch_) {
        Object* obj = Object::Resolve(id);
        if (!obj) continue;  // already gone (destroyed with an ancestor, or twice)
        if (auto* so = dynamic_cast<SceneObject*>(obj)) DestroyObjectNow(so);
        else if (auto* c = dynamic_cast<Component*>(obj)) DestroyComponentNow(c);
    }
    // Must come before the loop below: the nested flush swaps this buffer in as the new queue, and
    // leftover ids would keep that queue from ever becoming empty.
    destroyBatch_.clear();
    if (tearingDown_) {
        while (!destroyQueue_.empty()) FlushDestroys();
    }
}

void Destroy(Object* obj) {
    if (!obj) return;
    if (auto* so = dynamic_cast<SceneObject*>(obj)) {
        if (so->world()) so->world()->DestroyDeferred(so);
    } else if (auto* c = dynamic_cast<Component*>(obj)) {
        if (c->sceneObject() && c->sceneObject()->world()) c->sceneObject()->world()->DestroyDeferred(c);
    } else {
        Log::Warning(std::string("Destroy does not apply to a ") + obj->TypeName());
    }
}

// A delay of zero or less, or no current World to run the wait, falls back to the plain Destroy.
void Destroy(Object* obj, float seconds) {
    if (!obj) return;
    World* w = World::Current();
    if (seconds <= 0 || !w) {
        Destroy(obj);
        return;
    }
    w->StartTask(DestroyLater(obj->Id(), seconds));
}

void DestroyImmediate(Object* obj) {
    if (!obj) return;
    if (auto* so = dynamic_cast<SceneObject*>(obj)) {
        World* w = so->world();
        if (!w) return;
        // Freeing an object while one of its own methods runs would let that method return into
        // freed memory, so such a request is deferred. The test covers the whole subtree.
        if (w->OnCallStack(so, nullptr)) {
            Log::Warning("'" + so->GetName() +
                         "' is destroyed from inside its own engine call; it goes at the end of "
                         "the frame");
            w->DestroyDeferred(so);
            return;
        }
        w->DestroyObjectNow(so);
    } else if (auto* c = dynamic_cast<Component*>(obj)) {
        World* w = c->sceneObject() ? c->sceneObject()->world() : nullptr;
        if (!w) return;
        if (c == c->sceneObject()->transform()) {
            Log::Warning("a Transform cannot be destroyed on its own; destroy its object instead");
            return;
        }
        if (w->OnCallStack(nullptr, c)) {
            w->DestroyDeferred(c);
            return;
        }
        w->DestroyComponentNow(c);
    } else {
        Log::Warning(std::string("DestroyImmediate does not apply to a ") + obj->TypeName());
    }
}

// ---- hooks and events -------------------------------------------------------------------------

uint64_t World::AddPhaseHook(Phase phase, std::function<void()> fn) {
    auto h = std::make_unique<Hook>();
    h->id = nextHookId_++;
    // RunHooks skips hooks stamped with the current serial, so one added during frame 5 first runs
    // in frame 6, even if its phase is still to come in frame 5.
    h->serial = serial_;
    h->fn = std::move(fn);
    uint64_t id = h->id;
    // Hooks are held by pointer, so the one that is running stays put when it adds another and the
    // vector reallocates.
    hooks_[static_cast<int>(phase)].push_back(std::move(h));
    return id;
}

bool World::RemovePhaseHook(uint64_t id) {
    for (int p = 0; p < kPhaseCount; ++p)
        for (auto& h : hooks_[p])
            if (h->id == id && !h->removed) {
                h->removed = true;
                hooksRemoved_[p] = true;
                // While the hook's phase is current, erasing could shift the list under RunHooks
                // or destroy the function being run. The hook is then only marked, which keeps it
                // from being called, and RunHooks erases it after its loop.
                if (!inFrame_ || phase_ != static_cast<Phase>(p)) {
                    std::erase_if(hooks_[p], [](const auto& x) { return x->removed; });
                    hooksRemoved_[p] = false;
                }
                return true;
            }
    return false;
}

void World::RunHooks(Phase p) {
    auto& list = hooks_[static_cast<int>(p)];
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        Hook* h = list[i].get();
        if (h->removed || h->serial >= serial_ || !h->fn) continue;
        try {
            h->fn();
        } catch (const std::exception& e) {
            Log::Error(std::string(PhaseName(p)) + " hook failed: " + e.what());
        } catch (...) {
            Log::Error(std::string(PhaseName(p)) + " hook failed");
        }
    }
    int pi = static_cast<int>(p);
    if (hooksRemoved_[pi]) {
        std::erase_if(list, [](const auto& x) { return x->removed; });
        hooksRemoved_[pi] = false;
    }
}

uint64_t World::AddApplicationListener(std::function<void(AppEvent, bool)> fn) {
    uint64_t id = nextHookId_++;
    appListeners_.emplace_back(id, std::move(fn));
    return id;
}

void World::RemoveApplicationListener(uint64_t id) {
    std::erase_if(appListeners_, [id](const auto& p) { return p.first == id; });
}

void World::DeliverAppEvent(AppEvent e, bool value) {
    // Components enabled by a handler are appended beyond this count and do not get the event;
    // those disabled meanwhile leave a null.
    const size_t n = enabled_.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = enabled_[i];
        if (!c) continue;
        switch (e) {
            case AppEvent::Pause: Call(c, "OnApplicationPause", [c, value] { c->OnApplicationPause(value); }); break;
            case AppEvent::Focus: Call(c, "OnApplicationFocus", [c, value] { c->OnApplicationFocus(value); }); break;
            case AppEvent::Quit: Call(c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); }); break;
        }
    }
    // Walks a copy, so listeners may add or remove others. One removed during the delivery still
    // gets this event.
    auto listeners = appListeners_;
    for (auto& [id, fn] : listeners)
        if (fn) fn(e, value);
}

void World::SetPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    DeliverAppEvent(AppEvent::Pause, paused);
}

void World::SetFocused(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    DeliverAppEvent(AppEvent::Focus, focused);
}

// ---- the frame --------------------------------------------------------------------------------

void World::BeginFrame() {
    // Comes first, so whatever was stamped in an earlier frame or between frames now has a smaller
    // serial and is due.
    ++serial_;
    int fps = Application::targetFrameRate();
    double interval = fps > 0 ? 1.0 / fps : 0.0;
    double now = clock_->NextFrame(interval);
    double raw = std::max(0.0, now - time_.realtime);
    time_.realtime = now;
    time_.unscaledDeltaTime = raw;
    time_.unscaledTime += raw;
    // Capped first, then scaled. After a stall of 2 s with a maximum of 1/3 and a scale of 0.5,
    // game time moves by about 0.167 s while unscaled time moves by the full 2 s.
    double capped = std::min(raw, static_cast<double>(time_.maximumDeltaTime));
    time_.deltaTime = capped * time_.timeScale;
    time_.time += time_.deltaTime;
    ++time_.frameCount;
    tasks_.SetFrame(TaskFrame{serial_, time_.time, time_.realtime, false});
}

void World::RunStarts() {
    startNext_.clear();
    const size_t n = startQueue_.size();
    for (size_t i = 0; i < n; ++i) {
        // A copy, since Start may enable components, which grows the queue and can move its
        // storage. A component queued in Update of frame 7 starts in frame 8; one queued by an
        // Input hook of frame 8 waits for frame 9.
        StartEntry e = startQueue_[i];
        if (e.serial >= serial_) {
            startNext_.push_back(e);
            continue;
        }
        auto* c = static_cast<Component*>(Object::Resolve(e.id));
        if (!c) continue;
        // Cleared even if the component is disabled now: it drops out of the queue, and
        // SyncComponent queues it again when it is next enabled.
        c->startQueued_ = false;
        if (!c->enabledCalled_ || c->started_) continue;
        c->started_ = true;
        Call(c, "Start", [c] { c->Start(); });
    }
    // Entries queued by the Start calls above wait for the next frame.
    for (size_t i = n; i < startQueue_.size(); ++i) startNext_.push_back(startQueue_[i]);
    startQueue_.swap(startNext_);
}

// One phase's calls. The list holds only components overriding the call; those enabled meanwhile
// wait for the next frame, those disabled or destroyed meanwhile have left a hole. The call stack
// gets one slot for the whole walk, and the walk is guarded once: an exception is logged and the
// walk resumes after the component that threw.
template <int K>
void World::RunPhaseList(const char* what) {
    auto& list = phaseLists_[K];
    const size_t n = list.size();
    if (n == 0) return;
    const size_t slot = callStack_.size();
    callStack_.push_back(nullptr);
    size_t i = 0;
    Component* c = nullptr;
    while (i < n) {
        try {
            for (; i < n; ++i) {
                c = list[i];
                // A component can be enabled and listed before its Start has run; it is passed
                // over until then.
                if (!c || !c->started_) continue;
                callStack_[slot] = c;
                if constexpr (K == kUpdateList) c->Update();
                else if constexpr (K == kLateUpdateList) c->LateUpdate();
                else c->FixedUpdate();
            }
        } catch (const std::exception& e) {
            // Drops anything the interrupted call left above this walk's own slot.
            callStack_.resize(slot + 1);
            LogCallFailure(c, what, e.what());
            ++i;
        } catch (...) {
            callStack_.resize(slot + 1);
            LogCallFailure(c, what, nullptr);
            ++i;
        }
    }
    callStack_.pop_back();
}

void World::RunFixedUpdates() {
    // Adds scaled time and carries the rest over. With a step of 0.02, a frame of 0.05 runs two
    // steps and keeps 0.01; the next frame of 0.05 makes 0.06 and runs three. The 1e-9 keeps
    // rounding from putting off a step that is due.
    time_.fixedAccumulator += time_.deltaTime;
    const double step = time_.fixedDeltaTime;
    // deltaTime is already capped by maximumDeltaTime, which bounds the number of steps.
    while (time_.fixedAccumulator + 1e-9 >= step) {
        time_.fixedAccumulator -= step;
        time_.fixedTime += step;
        // Makes Time::deltaTime and Time::time answer with the fixed values during the step and
        // its hooks.
        time_.inFixedStep = true;
        RunPhaseList<kFixedUpdateList>("FixedUpdate");
        RunHooks(Phase::FixedUpdate);
        time_.inFixedStep = false;
    }
}

void World::Step() {
    // A nested frame would advance the clock and compact the lists while the outer frame is still
    // walking them.
    if (inFrame_) {
        Log::Error("World::Step called from inside a frame; ignored");
        return;
    }
    inFrame_ = true;
    BeginFrame();

    phase_ = Phase::Input;
    RunHooks(Phase::Input);
    phase_ = Phase::NetworkDispatch;
    RunHooks(Phase::NetworkDispatch);
    phase_ = Phase::FirstFrame;
    // Starts run ahead of the fixed and normal updates, so a component due this frame has had
    // Start before its first update.
    RunStarts();
    RunHooks(Phase::FirstFrame);
    phase_ = Phase::FixedUpdate;
    RunFixedUpdates();
    phase_ = Phase::Update;
    RunPhaseList<kUpdateList>("Update");
    RunHooks(Phase::Update);
    phase_ = Phase::TimedTasks;
    tasks_.RunTimed();
    RunHooks(Phase::TimedTasks);
    phase_ = Phase::Tweens;
    RunHooks(Phase::Tweens);
    phase_ = Phase::LateUpdate;
    RunPhaseList<kLateUpdateList>("LateUpdate");
    RunHooks(Phase::LateUpdate);
    phase_ = Phase::Render;
    RunHooks(Phase::Render);
    phase_ = Phase::EndOfFrame;
    // The last field is true just while the end-of-frame tasks run.
    tasks_.SetFrame(TaskFrame{serial_, time_.time, time_.realtime, true});
    tasks_.RunEndOfFrame();
    tasks_.SetFrame(TaskFrame{serial_, time_.time, time_.realtime, false});
    RunHooks(Phase::EndOfFrame);
    phase_ = Phase::DeferredDestroy;
    FlushDestroys();
    scenes_.Process(serial_);
    RunHooks(Phase::DeferredDestroy);
    CompactEnabled();

    if (quitRequested_ && !quitDelivered_) {
        // Set before the delivery, so the quit event goes out once. inFrame_ is still true here,
        // so a handler calling Step is refused.
        quitDelivered_ = true;
        DeliverAppEvent(AppEvent::Quit, true);
    }
    inFrame_ = false;
}

// Asks `stop` before each frame, so it can return without running one. A requested quit ends the
// loop after the frame that delivers it.
void World::Run(const std::function<bool()>& stop) {
    while (!quitDelivered_) {
        if (stop && stop()) break;
        Step();
    }
}

}  // namespace ash
