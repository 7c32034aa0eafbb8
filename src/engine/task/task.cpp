/*
 * Drives coroutine tasks across frames. Start takes over a task's frame and runs it to its first
 * wait; RunTimed or RunEndOfFrame resume it once that wait is over. TaskState ties this together:
 * waits find it through the promise and record their condition in it through Arm, and nested tasks
 * move its leaf handle so that the innermost frame is the one resumed. Kill destroys the frame but
 * leaves the state in tasks_ until Compact runs outside the loops. SetFrame must supply fresh data
 * before the run phases, as waits compare serials and times.
 */
#include "engine/task/task.h"

#include <algorithm>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"

namespace ash {
namespace {

// A delay of whole frames must end on that frame even though 1/30 s is not exact in binary.
constexpr double kTimeSlack = 1e-5;

std::string OwnerLabel(ObjectId owner) {
    if (owner.IsNull()) return "world";
    Object* o = Object::Resolve(owner);
    if (!o) return "destroyed owner";
    auto* c = dynamic_cast<Component*>(o);
    const std::string& name = c && c->sceneObject() ? c->sceneObject()->GetName() : o->GetName();
    return std::string(o->TypeName()) + " on '" + name + "'";
}

}  // namespace

// ---- Task -------------------------------------------------------------------------------------

Task& Task::operator=(Task&& o) noexcept {
    if (this != &o) {
        if (h_) h_.destroy();
        h_ = std::exchange(o.h_, {});
    }
    return *this;
}

Task::~Task() {
    if (h_) h_.destroy();
}

// Runs when a coroutine ends. A nested task makes its parent the leaf and hands control straight
// to it; a root task marks itself finished and returns the no-op coroutine, which gives control
// back to Resume. The frame stays suspended, so its stored error can still be read.
std::coroutine_handle<> Task::FinalAwaiter::await_suspend(Handle h) noexcept {
    promise_type& p = h.promise();
    if (p.continuation) {
        if (p.state) p.state->leaf = Handle::from_address(p.continuation.address());
        return p.continuation;
    }
    if (p.state) p.state->finished = true;
    return std::noop_coroutine();
}

// Passes the parent's state down, so a wait inside the child arms the same task, and makes the
// child the leaf so that the next Resume enters it and not the parent.
std::coroutine_handle<> Task::NestedAwaiter::await_suspend(Handle parent) noexcept {
    promise_type& cp = child.promise();
    cp.state = parent.promise().state;
    cp.continuation = parent;
    if (cp.state) cp.state->leaf = child;
    return child;
}

void Task::NestedAwaiter::await_resume() const {
    if (child && child.promise().error) std::rethrow_exception(child.promise().error);
}

// ---- Wait -------------------------------------------------------------------------------------

bool Wait::await_ready() const {
    switch (kind) {
        case WaitKind::Until: return !predicate || predicate();
        case WaitKind::While: return !predicate || !predicate();
        default: return false;
    }
}

// Returning false resumes the coroutine at once. Without a scheduler nothing would resume it
// later, so suspending would hang it.
bool Wait::await_suspend(Task::Handle h) {
    TaskState* s = h.promise().state;
    if (!s || !s->scheduler) {
        Log::Error("a timed task waited without being started; it goes on at once");
        return false;
    }
    s->scheduler->Arm(*s, *this);
    return true;
}

// ---- TaskScheduler ----------------------------------------------------------------------------

TaskScheduler::~TaskScheduler() { Shutdown(); }

void TaskScheduler::Arm(TaskState& s, const Wait& w) {
    s.wait = w.kind;
    s.armedSerial = frame_.serial;
    s.armedInEndOfFrame = frame_.inEndOfFrame;
    s.predicate = w.predicate;
    switch (w.kind) {
        // Deadlines count from the frame's time, not from the moment of the call: 0.1 s armed at
        // 2.0 gives 2.1.
        case WaitKind::Seconds: s.deadline = frame_.time + w.seconds; break;
        case WaitKind::SecondsRealtime: s.deadline = frame_.realtime + w.seconds; break;
        default: s.deadline = 0; break;
    }
}

TaskId TaskScheduler::Start(Task task, ObjectId owner) {
    if (!task.valid() || task.done() || shutdown_) return 0;
    auto state = std::make_unique<TaskState>();
    TaskState& s = *state;
    s.id = nextId_++;
    s.owner = owner;
    s.scheduler = this;
    s.root = std::move(task);
    s.leaf = s.root.h_;
    // Must be set before Resume, since the first wait finds the scheduler through it.
    s.leaf.promise().state = &s;
    s.armedSerial = frame_.serial;
    tasks_.push_back(std::move(state));
    // Copy the id now: a task that ends inside Resume may be removed from tasks_ before the
    // return.
    TaskId id = s.id;
    Resume(s);
    if (iterating_ == 0) Compact();
    return id;
}

void TaskScheduler::Resume(TaskState& s) {
    s.running = true;
    // Clear the old wait first; the code about to run may arm a new one, which must survive.
    s.wait = WaitKind::None;
    s.predicate = nullptr;
    s.leaf.resume();
    s.running = false;
    AfterRun(s);
}

void TaskScheduler::AfterRun(TaskState& s) {
    if (s.dead) {
        // Stopped while it ran: destroy the frame now that it is suspended.
        s.dead = false;
        Kill(s);
        return;
    }
    if (s.finished) {
        if (auto err = s.root.h_.promise().error) {
            try {
                std::rethrow_exception(err);
            } catch (const std::exception& e) {
                Log::Error("timed task of " + OwnerLabel(s.owner) + " failed: " + e.what());
            } catch (...) {
                Log::Error("timed task of " + OwnerLabel(s.owner) + " failed");
            }
        }
        Kill(s);
    }
}

void TaskScheduler::Kill(TaskState& s) {
    if (s.dead) return;
    if (s.running) {
        // Its code is on the stack; AfterRun finishes the job when it suspends.
        s.dead = true;
        return;
    }
    s.dead = true;
    ++dead_;
    s.predicate = nullptr;
    s.leaf = {};
    // Destructors of the task's locals may call back into the scheduler and let Compact free s, so
    // the owner is copied and s is not touched once the frame is destroyed.
    ObjectId owner = s.owner;
    // Destroying the root frame destroys nested frames it awaits (they are its locals).
    Task doomed = std::move(s.root);
    doomed = Task();
    if (!owner.IsNull() && ownerRelease_) ownerRelease_(owner);
}

TaskState* TaskScheduler::Find(TaskId id) const {
    if (id == 0) return nullptr;
    // A stopped task that is still on the stack is returned too; callers test dead themselves.
    for (const auto& t : tasks_)
        if (t->id == id) return t->dead && !t->running ? nullptr : t.get();
    return nullptr;
}

bool TaskScheduler::Stop(TaskId id) {
    TaskState* s = Find(id);
    if (!s || s->dead) return false;
    Kill(*s);
    if (iterating_ == 0) Compact();
    return true;
}

bool TaskScheduler::StopIfOwned(TaskId id, ObjectId owner) {
    TaskState* s = Find(id);
    if (!s || s->dead || s->owner != owner) return false;
    return Stop(id);
}

void TaskScheduler::StopOwnedBy(ObjectId owner) {
    if (owner.IsNull()) return;
    // Holding iterating_ above 0 keeps Compact away, so indexes stay valid even if a destructor
    // stops or starts tasks.
    ++iterating_;
    for (size_t i = 0; i < tasks_.size(); ++i)
        if (tasks_[i]->owner == owner) Kill(*tasks_[i]);
    --iterating_;
    if (iterating_ == 0) Compact();
}

void TaskScheduler::StopAll() {
    ++iterating_;
    for (size_t i = 0; i < tasks_.size(); ++i) Kill(*tasks_[i]);
    --iterating_;
    if (iterating_ == 0) Compact();
}

void TaskScheduler::Shutdown() {
    // Set before StopAll, so code run by dying tasks cannot start new ones.
    shutdown_ = true;
    StopAll();
}

bool TaskScheduler::IsRunning(TaskId id) const {
    TaskState* s = Find(id);
    return s && !s->dead && !s->finished;
}

size_t TaskScheduler::RunningCount() const {
    size_t n = 0;
    for (const auto& t : tasks_)
        if (!t->dead && !t->finished) ++n;
    return n;
}

void TaskScheduler::RunTimed() {
    ++iterating_;
    const size_t count = tasks_.size();  // tasks started meanwhile wait for the next frame
    for (size_t i = 0; i < count; ++i) {
        // States are held by pointer, so this reference survives tasks_ growing while the task
        // runs.
        TaskState& s = *tasks_[i];
        if (s.dead || s.finished || s.running) continue;
        if (s.wait == WaitKind::EndOfFrame || s.wait == WaitKind::None) continue;
        if (s.armedSerial >= frame_.serial) continue;
        if (!s.owner.IsNull() && ownerCheck_) {
            OwnerState os = ownerCheck_(s.owner);
            if (os == OwnerState::Gone) {
                Kill(s);
                continue;
            }
            if (os == OwnerState::Suspended) continue;
        }
        bool ready = false;
        switch (s.wait) {
            case WaitKind::NextFrame: ready = true; break;
            // With frames of 1/30 s, Seconds(0.1f) ends on the third frame after arming, although
            // the summed time can fall just short of the deadline.
            case WaitKind::Seconds: ready = frame_.time + kTimeSlack >= s.deadline; break;
            case WaitKind::SecondsRealtime: ready = frame_.realtime + kTimeSlack >= s.deadline; break;
            case WaitKind::Until: ready = !s.predicate || s.predicate(); break;
            case WaitKind::While: ready = !s.predicate || !s.predicate(); break;
            default: break;
        }
        if (ready) Resume(s);
    }
    --iterating_;
    if (iterating_ == 0) Compact();
}

void TaskScheduler::RunEndOfFrame() {
    ++iterating_;
    const size_t count = tasks_.size();
    for (size_t i = 0; i < count; ++i) {
        TaskState& s = *tasks_[i];
        if (s.dead || s.finished || s.running || s.wait != WaitKind::EndOfFrame) continue;
        // A wait armed during this very phase ends at the end of the next frame.
        if (s.armedSerial == frame_.serial && s.armedInEndOfFrame) continue;
        if (!s.owner.IsNull() && ownerCheck_) {
            OwnerState os = ownerCheck_(s.owner);
            if (os == OwnerState::Gone) {
                Kill(s);
                continue;
            }
            if (os == OwnerState::Suspended) continue;
        }
        Resume(s);
    }
    --iterating_;
    if (iterating_ == 0) Compact();
}

void TaskScheduler::Compact() {
    if (dead_ == 0) return;
    size_t removed = 0;
    // Kill has emptied these states, so erasing them runs no task code; a killed task still on the
    // stack is kept.
    std::erase_if(tasks_, [&](const std::unique_ptr<TaskState>& t) {
        bool gone = t->dead && !t->running;
        removed += gone;
        return gone;
    });
    dead_ -= std::min(dead_, removed);
}

}  // namespace ash
