#pragma once
// Tweens: values driven from a start to an end over time along an easing curve.
//
//   auto t = ash::tween::LocalMove(obj->transform(), {0, 2, 0}, 0.5f)
//                .SetEase(ash::Ease::OutBack)
//                .SetDelay(0.1f)
//                .OnComplete([] { ... });
//   t.Kill();              // stops where it is; OnComplete is not called
//   t.Kill(true);          // jumps to the end value, then calls OnComplete
//
// Every tween belongs to the TweenManager of the current World, which advances all tweens once
// per frame in the Tweens phase (engine/core/frame_phases.h), by the frame's scaled delta time
// unless the tween ignores the time scale. A tween created before that phase advances in the same
// frame; one created during or after it (from a completion callback, say) from the next frame.
// The start value is read when the tween starts playing, after its delay.
//
// A tween linked to an engine object (transform tweens are linked to their scene object; other
// tweens through SetTarget) is killed without completing as soon as that object is destroyed.
// A Tween is a small handle: copying it does not copy the tween, and once the tween has ended
// (completed or killed) every call on the handle does nothing.
//
// Threading: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/tween/ease.h"

namespace ash {

class Transform;
class World;
class TweenManager;

/// How a looping tween starts each cycle.
enum class LoopType : uint8_t {
    Restart,  ///< every cycle runs from the start value to the end value
    Yoyo,     ///< odd cycles run forward, even cycles back
};

/// How a rotation tween turns.
enum class RotateMode : uint8_t {
    Fast,           ///< the shortest way to the end orientation (never more than 180 degrees)
    FastBeyond360,  ///< Euler angles interpolated as numbers, so 360 means a full turn
};

/// The state every tween shares. Subclasses say how a tween reads its start and applies a
/// progress value. Owned by the TweenManager.
class TweenCore {
public:
    virtual ~TweenCore() = default;
    /// Reads the start value(s); called once, when the tween starts playing after its delay.
    virtual void Begin() = 0;
    /// Applies `progress`: 0 is the start, 1 the end (eased; may leave 0..1 for back and elastic).
    virtual void Apply(float progress) = 0;
    /// False once a linked object is gone; the manager then kills the tween without completing.
    virtual bool TargetAlive() const;

    float duration = 0;          ///< seconds of one cycle
    float delay = 0;             ///< seconds before the first cycle
    int loops = 1;               ///< cycles to play; -1 plays forever
    LoopType loopType = LoopType::Restart;
    Ease ease = Ease::Unset;
    bool easeFixed = false;      ///< the tween follows its own curve (shakes); SetEase is ignored
    bool ignoreTimeScale = false;
    bool snapping = false;       ///< vector tweens round every value to whole numbers
    bool paused = false;
    bool started = false;
    bool dead = false;
    double elapsed = 0;          ///< seconds since the tween was added, delay included
    ObjectId target;             ///< linked engine object, or null
    std::function<void()> onComplete;
};

/// A handle to a tween (see the top of this file).
class Tween {
public:
    Tween() = default;

    /// True while the tween runs (also while it waits for its delay or is paused).
    bool IsActive() const { return Core() != nullptr; }
    /// Active and not paused.
    bool IsPlaying() const;

    /// The easing curve; ease code 0 plays as out-quad. Ignored by shakes.
    Tween& SetEase(Ease ease);
    /// The easing curve by script code; codes outside 0..31 play as out-quad.
    Tween& SetEase(int code) { return SetEase(EaseFromCode(code)); }
    /// Seconds to wait before the first cycle (negative values count as 0).
    Tween& SetDelay(float seconds);
    /// Number of cycles (-1 forever; 0 counts as 1) and how each cycle starts.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    /// Links the tween to an engine object: the tween dies with it.
    Tween& SetTarget(ObjectId target);
    /// Advances by unscaled time instead of game time.
    Tween& SetIgnoreTimeScale(bool ignore = true);
    /// Called once when the tween completes (not when it is killed without completing). Replaces
    /// an earlier callback.
    Tween& OnComplete(std::function<void()> fn);
    Tween& Pause();
    Tween& Play();

    /// Ends the tween. With `complete` it first jumps to its final value and then calls its
    /// completion callback; without, it stays where it is and no callback runs.
    void Kill(bool complete = false);
    /// Same as Kill(true).
    void Complete() { Kill(true); }

    /// Seconds of one cycle (0 for an ended tween).
    float Duration() const;
    /// Seconds played since the delay ended, over all cycles (0 for an ended tween).
    float Elapsed() const;
    /// Identity of the tween; 0 for the empty handle.
    uint64_t Id() const { return (uint64_t(generation_) << 32) | index_; }

    friend bool operator==(const Tween& a, const Tween& b) {
        return a.index_ == b.index_ && a.generation_ == b.generation_ && a.manager_ == b.manager_;
    }

private:
    friend class TweenManager;
    Tween(uint32_t index, uint32_t generation, uint32_t manager)
        : index_(index), generation_(generation), manager_(manager) {}
    TweenCore* Core() const;

    uint32_t index_ = 0;
    uint32_t generation_ = 0;  // 0: empty handle
    uint32_t manager_ = 0;
};

/// Owns and advances the tweens of one World. Created on first use for the current World and
/// destroyed with it; it hooks itself into the World's Tweens phase. Main thread only.
class TweenManager {
public:
    /// The current World's manager, created on first use; nullptr without a World.
    static TweenManager* Current();
    /// The current World's manager if it exists (never creates one).
    static TweenManager* Find();

    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    /// Takes ownership of a tween and returns its handle.
    Tween Add(std::unique_ptr<TweenCore> core);
    /// Advances every tween; `dt` is game time, `unscaledDt` real time, in seconds. The World's
    /// Tweens phase calls this; tests may call it directly.
    void Update(float dt, float unscaledDt);

    /// Tweens that have not ended.
    size_t ActiveCount() const { return active_; }
    /// Kills every tween (see Tween::Kill). Returns how many were running.
    int KillAll(bool complete = false);
    /// Kills the tweens linked to `target`. Returns how many were running.
    int KillTweensOf(ObjectId target, bool complete = false);

    /// Seeds the random numbers of shakes (for reproducible runs).
    void SetRandomSeed(uint32_t seed) { rng_ = seed ? seed : 1; }
    /// Uniform random number in [0, 1).
    float Random01();

private:
    friend class Tween;
    struct Slot {
        std::unique_ptr<TweenCore> core;
        uint32_t generation = 1;
    };

    explicit TweenManager(uint32_t serial);
    TweenCore* Resolve(uint32_t index, uint32_t generation) const;
    void End(TweenCore& c, bool complete);
    void Compact();

    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    std::vector<uint32_t> order_;  // slot indices in the order tweens were added
    size_t active_ = 0;
    size_t deadInOrder_ = 0;
    uint32_t serial_;
    uint32_t rng_ = 0x9E3779B9u;
    int updating_ = 0;
};

/// The entry points that create tweens. Each returns the empty handle (and logs a warning) when
/// there is no World, and an empty handle without a warning when the target is null.
namespace tween {

/// Plain value tweens through accessors: `get` reads the start value when the tween starts,
/// `set` receives every new value. Link them to the object behind the accessors with SetTarget.
Tween To(std::function<float()> get, std::function<void(float)> set, float end, float duration);
Tween To(std::function<Vector2()> get, std::function<void(Vector2)> set, Vector2 end, float duration);
Tween To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end, float duration);
Tween To(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration);
/// Only the alpha of a colour accessor; the other channels are left as they are each frame.
Tween ToAlpha(std::function<Color()> get, std::function<void(Color)> set, float endAlpha, float duration);

/// World position.
Tween Move(Transform* t, Vector3 end, float duration, bool snapping = false);
/// Local position.
Tween LocalMove(Transform* t, Vector3 end, float duration, bool snapping = false);
/// Local scale.
Tween Scale(Transform* t, Vector3 end, float duration);
/// World rotation to Euler angles (degrees).
Tween Rotate(Transform* t, Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast);
/// Local rotation to Euler angles (degrees).
Tween LocalRotate(Transform* t, Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast);

/// Shakes the world position around where it is when the shake starts: `vibrato` direction
/// changes per second, each new direction turned up to `randomness` degrees away from the
/// opposite of the last, offsets within `strength` per axis (shrinking to 0 with `fadeOut`). The
/// shake ends exactly at the position it started from.
Tween ShakePosition(Transform* t, float duration, Vector3 strength, int vibrato = 10, float randomness = 90,
                    bool snapping = false, bool fadeOut = true);
/// Shakes the world rotation the same way; `strength` is in degrees per Euler axis.
Tween ShakeRotation(Transform* t, float duration, Vector3 strength, int vibrato = 10, float randomness = 90,
                    bool fadeOut = true);

}  // namespace tween

}  // namespace ash
