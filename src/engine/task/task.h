#pragma once
// Timed tasks: routines that run across frames, written as C++20 coroutines.
//
//   ash::Task Blink(Sprite& s) {
//       co_await ash::NextFrame();
//       co_await ash::Seconds(0.1f);
//       co_await ash::Until([&] { return s.loaded; });
//       co_await Fade(s);   // another task, run to its end before this one goes on
//   }
//   component->StartTask(Blink(sprite));
//
// A Task does nothing until it is started (Component::StartTask or World::StartTask). Starting
// runs it at once up to its first wait; from then on the World resumes it once its wait is over:
// NextFrame, Seconds, SecondsRealtime, Until and While in the TimedTasks phase, EndOfFrame in the
// EndOfFrame phase. A task never resumes in the frame in which it started or armed its wait,
// except EndOfFrame, which ends at the end of the current frame.
//
// Ownership: the scheduler owns a started task's coroutine frame. A task started by a component
// stops when the component is destroyed or StopTask is called: its frame is destroyed (locals
// run their destructors) and it never resumes. While the component's object is inactive or the
// component is disabled, the task is suspended: it keeps its place and its wait, and goes on once
// the component is active and enabled again (time spent suspended counts toward a Seconds wait).
//
// An exception that escapes a task is logged with the task's owner and ends the task; one that
// escapes a nested task is rethrown in the task that awaited it.
//
// Threading: main thread only.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/object.h"

namespace ash {

class TaskScheduler;
struct TaskState;

/// Identifies a started task. 0 is never a valid id.
using TaskId = uint64_t;

/// A coroutine that runs across frames. Move-only; owns its coroutine frame until started.
class [[nodiscard]] Task {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        TaskState* state = nullptr;              // the started task this frame belongs to
        std::coroutine_handle<> continuation;    // the task awaiting this one, if nested
        std::exception_ptr error;

        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        FinalAwaiter final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    /// Awaiting a task runs it as a nested step; the awaiting task goes on when it ends.
    struct NestedAwaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(Handle parent) noexcept;
        void await_resume() const;
    };

    Task() = default;
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept;
    ~Task();

    /// True when the task holds a coroutine frame.
    bool valid() const { return static_cast<bool>(h_); }
    bool done() const { return h_ && h_.done(); }

    NestedAwaiter operator co_await() && noexcept { return NestedAwaiter{h_}; }

private:
    friend class TaskScheduler;
    explicit Task(Handle h) : h_(h) {}
    Handle h_;
};

/// What a suspended task waits for.
enum class WaitKind : uint8_t { None, NextFrame, Seconds, SecondsRealtime, EndOfFrame, Until, While };

/// The awaitable behind NextFrame(), Seconds(), ... Only usable inside a Task.
struct Wait {
    WaitKind kind = WaitKind::None;
    double seconds = 0;
    std::function<bool()> predicate;

    bool await_ready() const;
    bool await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

/// Waits until the next frame.
inline Wait NextFrame() { return Wait{WaitKind::NextFrame, 0, {}}; }
/// Waits `seconds` of scaled game time (Time::time); ends on the first frame at or past the delay.
inline Wait Seconds(float seconds) { return Wait{WaitKind::Seconds, seconds, {}}; }
/// Waits `seconds` of unscaled time (Time::realtimeSinceStartup as of each frame).
inline Wait SecondsRealtime(float seconds) { return Wait{WaitKind::SecondsRealtime, seconds, {}}; }
/// Waits until the end of the current frame (after rendering).
inline Wait EndOfFrame() { return Wait{WaitKind::EndOfFrame, 0, {}}; }
/// Waits until `pred` is true; checked once per frame. Does not wait if it is already true.
inline Wait Until(std::function<bool()> pred) { return Wait{WaitKind::Until, 0, std::move(pred)}; }
/// Waits while `pred` is true; checked once per frame. Does not wait if it is already false.
inline Wait While(std::function<bool()> pred) { return Wait{WaitKind::While, 0, std::move(pred)}; }

/// How a task's owner stands this frame.
enum class OwnerState : uint8_t { Runnable, Suspended, Gone };

/// The frame data the scheduler reads; the World fills it at the start of each frame.
struct TaskFrame {
    uint64_t serial = 0;      ///< frame serial; grows by one per World::Step
    double time = 0;          ///< scaled game time in seconds (Time::time)
    double realtime = 0;      ///< unscaled seconds since start-up, as of this frame
    bool inEndOfFrame = false;
};

/// One started task. Owned by the scheduler.
struct TaskState {
    TaskId id = 0;
    ObjectId owner;                   // null for free-standing tasks
    TaskScheduler* scheduler = nullptr;
    Task root;
    Task::Handle leaf;                // innermost running frame; resumed when the wait ends
    WaitKind wait = WaitKind::None;
    double deadline = 0;
    std::function<bool()> predicate;
    uint64_t armedSerial = 0;         // frame in which the current wait was armed
    bool armedInEndOfFrame = false;
    bool running = false;
    bool finished = false;            // ran to its end (or failed)
    bool dead = false;                // frame destroyed; slot awaits compaction
};

/// Runs started tasks. Owned by the World; main thread only.
class TaskScheduler {
public:
    /// Decides whether tasks of `owner` run, wait or stop this frame.
    using OwnerCheck = OwnerState (*)(ObjectId owner);
    /// Called when a task started by `owner` ends or stops (to keep per-owner counts).
    using OwnerRelease = void (*)(ObjectId owner);

    TaskScheduler() = default;
    ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    void SetOwnerHooks(OwnerCheck check, OwnerRelease release) {
        ownerCheck_ = check;
        ownerRelease_ = release;
    }
    /// The World sets this at the start of every frame.
    void SetFrame(const TaskFrame& f) { frame_ = f; }
    const TaskFrame& frame() const { return frame_; }

    /// Starts `task` (runs it up to its first wait) and returns its id; 0 if the task is empty
    /// or the scheduler is shutting down. A task that ends before its first wait still gets an id.
    TaskId Start(Task task, ObjectId owner = {});
    /// Stops a task; false if it is not running. A task may stop itself: it then ends at its
    /// next wait.
    bool Stop(TaskId id);
    /// Stops a task only if `owner` started it.
    bool StopIfOwned(TaskId id, ObjectId owner);
    /// Stops every task started by `owner`.
    void StopOwnedBy(ObjectId owner);
    /// Stops every task.
    void StopAll();
    /// Stops every task and refuses new ones (World teardown).
    void Shutdown();

    bool IsRunning(TaskId id) const;
    /// Number of tasks started and not yet ended or stopped.
    size_t RunningCount() const;

    /// Resumes tasks whose NextFrame / Seconds / SecondsRealtime / Until / While wait is over.
    void RunTimed();
    /// Resumes tasks waiting for the end of the frame.
    void RunEndOfFrame();

    /// Arms the wait of the task that `state` belongs to (called by the awaitables).
    void Arm(TaskState& state, const Wait& w);

private:
    void Resume(TaskState& s);
    void Kill(TaskState& s);
    void AfterRun(TaskState& s);
    void Compact();
    TaskState* Find(TaskId id) const;

    std::vector<std::unique_ptr<TaskState>> tasks_;
    TaskFrame frame_;
    TaskId nextId_ = 1;
    size_t dead_ = 0;
    int iterating_ = 0;
    bool shutdown_ = false;
    OwnerCheck ownerCheck_ = nullptr;
    OwnerRelease ownerRelease_ = nullptr;
};

}  // namespace ash
