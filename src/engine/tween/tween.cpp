/*
 * Moves values from a start to an end over time and hands out light Tween handles to control them.
 * The functions in namespace tween build a TweenCore, and AddOrWarn gives it a duration and passes
 * it to the current World's manager, whose Update runs as a Tweens phase hook. Update calls Begin
 * once the delay is over, then Apply with eased progress, and hands finished tweens to End. Dead
 * tweens keep their slot until Compact frees it outside the loops. Handles find their tween by
 * index, generation and manager serial, so a stale one resolves to nothing.
 */
#include "engine/tween/tween.h"

#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace ash {

namespace {

// The one World that is current owns at most one manager (Worlds never overlap), so a single
// pointer pair is enough; the manager clears it when the World destroys it.
TweenManager* g_manager = nullptr;
World* g_managerWorld = nullptr;
uint32_t g_nextSerial = 1;

// Float error of summed frame deltas must not cost a frame at the end of a tween.
constexpr double kEndEpsilon = 1e-5;

// The cast is unchecked, so id must name a SceneObject; an id that no longer resolves gives null.
SceneObject* ResolveObject(ObjectId id) { return static_cast<SceneObject*>(Object::Resolve(id)); }

Vector3 Snap(Vector3 v) { return {std::round(v.x), std::round(v.y), std::round(v.z)}; }
Vector2 Snap(Vector2 v) { return {std::round(v.x), std::round(v.y)}; }
float Snap(float v) { return std::round(v); }
Color Snap(Color c) { return c; }

// Leaves p unclamped, so overshooting eases go past the end: 10 to 20 at p = 1.1 gives 21.
template <class T>
T LerpUnclamped(T a, T b, float p) {
    return a + (b - a) * p;
}
template <>
Color LerpUnclamped(Color a, Color b, float p) {
    return Color::Lerp(a, b, p);
}

// ---- accessor tweens ---------------------------------------------------------------------------

template <class T>
class AccessorTween final : public TweenCore {
public:
    AccessorTween(std::function<T()> get, std::function<void(T)> set, T end)
        : get_(std::move(get)), set_(std::move(set)), end_(end) {}
    // Reads the start when the delay is over, not at creation, so changes made during the delay
    // count.
    void Begin() override { start_ = get_(); }
    void Apply(float p) override {
        T v = LerpUnclamped(start_, end_, p);
        if (snapping) v = Snap(v);
        set_(v);
    }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
    T start_{}, end_;
};

class AlphaTween final : public TweenCore {
public:
    AlphaTween(std::function<Color()> get, std::function<void(Color)> set, float end)
        : get_(std::move(get)), set_(std::move(set)), end_(end) {}
    void Begin() override { start_ = get_().a; }
    void Apply(float p) override {
        // Reads the colour anew each time and replaces only alpha, so red, green and blue may be
        // changed by other code meanwhile.
        Color c = get_();
        c.a = start_ + (end_ - start_) * p;
        set_(c);
    }

private:
    std::function<Color()> get_;
    std::function<void(Color)> set_;
    float start_ = 0, end_;
};

// ---- transform tweens --------------------------------------------------------------------------

// Linked to the scene object rather than the transform: a UI object may swap its transform for
// a derived one, and the tween should follow.
class TransformTween : public TweenCore {
public:
    explicit TransformTween(Transform* t) { target = t->sceneObject()->Id(); }

protected:
    // Looks the object up on each call and does not test for null, so Begin and Apply rely on the
    // TargetAlive check made before them in Update and End.
    Transform* T() const { return ResolveObject(target)->transform(); }
};

enum class VecProp : uint8_t { Position, LocalPosition, LocalScale };

class VectorPropertyTween final : public TransformTween {
public:
    VectorPropertyTween(Transform* t, VecProp prop, Vector3 end) : TransformTween(t), prop_(prop), end_(end) {}
    void Begin() override {
        Transform* t = T();
        start_ = prop_ == VecProp::Position ? t->position()
                 : prop_ == VecProp::LocalPosition ? t->localPosition()
                                                   : t->localScale();
    }
    void Apply(float p) override {
        Vector3 v = LerpUnclamped(start_, end_, p);
        if (snapping) v = Snap(v);
        Transform* t = T();
        switch (prop_) {
            case VecProp::Position: t->SetPosition(v); break;
            case VecProp::LocalPosition: t->SetLocalPosition(v); break;
            case VecProp::LocalScale: t->SetLocalScale(v); break;
        }
    }

private:
    VecProp prop_;
    Vector3 start_, end_;
};

// start * AngleAxis(angle * p, axis), valid for p outside 0..1 as well (overshooting eases).
class RotationTween final : public TransformTween {
public:
    RotationTween(Transform* t, bool world, Vector3 endEuler, RotateMode mode)
        : TransformTween(t), world_(world), mode_(mode), endEuler_(endEuler) {}
    void Begin() override {
        Transform* t = T();
        startQ_ = world_ ? t->rotation() : t->localRotation();
        startEuler_ = startQ_.eulerAngles();
        Quaternion delta = startQ_.Inverse() * Quaternion::Euler(endEuler_);
        // q and -q are the same rotation; a positive w picks the shorter way. A 270 degree turn
        // has w = -0.707, and flipping it gives 90 degrees the other way.
        if (delta.w < 0) delta = {-delta.x, -delta.y, -delta.z, -delta.w};
        const float w = std::clamp(delta.w, -1.0f, 1.0f);
        angle_ = 2 * std::acos(w) * kRad2Deg;
        const float s = std::sqrt(std::max(0.0f, 1 - w * w));
        // A rotation near zero has no usable axis; any will do, as the angle is about 0.
        axis_ = s > 1e-6f ? Vector3{delta.x / s, delta.y / s, delta.z / s} : Vector3{0, 0, 1};
    }
    void Apply(float p) override {
        // Fast takes the shortest arc. Other modes blend the Euler angles per component, so 0 to
        // 720 makes two full turns, with 360 at p = 0.5.
        Quaternion q = mode_ == RotateMode::Fast
                           ? (startQ_ * Quaternion::AngleAxis(angle_ * p, axis_)).normalized()
                           : Quaternion::Euler(LerpUnclamped(startEuler_, endEuler_, p));
        Transform* t = T();
        if (world_)
            t->SetRotation(q);
        else
            t->SetLocalRotation(q);
    }

private:
    bool world_;
    RotateMode mode_;
    Vector3 endEuler_, startEuler_;
    Quaternion startQ_;
    float angle_ = 0;
    Vector3 axis_;
};

// Draws a random direction of length 1. About half of the tries fall outside the ball, so 16
// misses in a row are very rare, and then a fixed axis is returned. Very short vectors are
// rejected because dividing by their length would magnify rounding.
Vector3 RandomUnit(TweenManager& m) {
    // Rejection sampling in the unit ball keeps directions uniform.
    for (int i = 0; i < 16; ++i) {
        Vector3 v{m.Random01() * 2 - 1, m.Random01() * 2 - 1, m.Random01() * 2 - 1};
        const float sq = v.sqrMagnitude();
        if (sq > 1e-4f && sq <= 1) return v / std::sqrt(sq);
    }
    return {1, 0, 0};
}

// Begin lays out a path of random offsets from the start pose. Apply walks it with equal time per
// segment and adds the offset to that stored pose, so errors do not build up from frame to frame.
class ShakeTween final : public TransformTween {
public:
    ShakeTween(Transform* t, bool rotation, Vector3 strength, int vibrato, float randomness, bool fadeOut)
        : TransformTween(t),
          rotation_(rotation),
          strength_(strength),
          vibrato_(vibrato),
          randomness_(std::clamp(randomness, 0.0f, 180.0f)),
          fadeOut_(fadeOut) {
        ease = Ease::Linear;
        easeFixed = true;
    }
    void Begin() override {
        Transform* t = T();
        startPos_ = t->position();
        startRot_ = t->rotation();
        TweenManager* m = TweenManager::Find();
        // Number of swings, at least 2: vibrato 10 over 0.5 s gives 5. The duration must be set by
        // now, which AddOrWarn does before Begin can run.
        const int n = std::max(2, static_cast<int>(std::lround(std::max(0, vibrato_) * duration)));
        points_.assign(1, Vector3{});
        Vector3 dir = m ? RandomUnit(*m) : Vector3{1, 0, 0};
        for (int k = 0; k < n; ++k) {
            if (k > 0 && m) {
                // Turn the opposite of the last direction by up to `randomness` degrees.
                Vector3 perp = Vector3::Cross(dir, RandomUnit(*m)).normalized();
                // Random angle between -randomness_ and randomness_; at 0 each swing is exactly
                // opposite to the last.
                const float a = (m->Random01() * 2 - 1) * randomness_ * kDeg2Rad;
                dir = (-dir * std::cos(a) + perp * std::sin(a)).normalized();
                if (dir.sqrMagnitude() < 0.5f) dir = -points_.back().normalized();
            }
            const float fade = fadeOut_ ? static_cast<float>(n - k) / n : 1.0f;
            points_.push_back(Vector3::Scale(strength_, dir) * fade);
        }
        points_.push_back(Vector3{});
    }
    void Apply(float p) override {
        const int segments = static_cast<int>(points_.size()) - 1;
        const float x = std::clamp(p, 0.0f, 1.0f) * segments;
        // Five swings make 7 points and 6 segments: p = 0.5 gives x = 3, the start of segment 3.
        // At p = 1, x is 6, so the min keeps i + 1 inside the array.
        const int i = std::min(segments - 1, static_cast<int>(x));
        const Vector3 offset = Vector3::Lerp(points_[i], points_[i + 1], x - i);
        Transform* t = T();
        if (rotation_) {
            t->SetRotation(startRot_ * Quaternion::Euler(offset));
        } else {
            const Vector3 v = startPos_ + offset;
            t->SetPosition(snapping ? Snap(v) : v);
        }
    }

private:
    bool rotation_;
    Vector3 strength_;
    int vibrato_;
    float randomness_;
    bool fadeOut_;
    Vector3 startPos_;
    Quaternion startRot_;
    std::vector<Vector3> points_;
};

// Sets the duration before Add, with negative values becoming 0, which Update completes as soon as
// the delay is over. Current creates the manager if needed, so only a missing World stops the
// tween from being added.
Tween AddOrWarn(std::unique_ptr<TweenCore> core, float duration) {
    TweenManager* m = TweenManager::Current();
    if (!m) {
        Log::Warning("tween: no World, the tween is not started");
        return {};
    }
    core->duration = std::max(0.0f, duration);
    return m->Add(std::move(core));
}

}  // namespace

// ---- TweenCore / Tween -------------------------------------------------------------------------

bool TweenCore::TargetAlive() const { return target.IsNull() || Object::Resolve(target) != nullptr; }

// Common gate for the handle's methods: null for an empty handle, for a manager other than the one
// that made it, or for a tween already over. The setters then do nothing and still return the
// handle for chaining.
TweenCore* Tween::Core() const {
    if (generation_ == 0) return nullptr;
    TweenManager* m = TweenManager::Find();
    if (!m || m->serial_ != manager_) return nullptr;
    return m->Resolve(index_, generation_);
}

bool Tween::IsPlaying() const {
    TweenCore* c = Core();
    return c && !c->paused;
}

Tween& Tween::SetEase(Ease ease) {
    if (TweenCore* c = Core(); c && !c->easeFixed) c->ease = ease;
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    // Elapsed time includes the delay, so changing it after the start would make the progress
    // jump.
    if (TweenCore* c = Core(); c && !c->started) c->delay = std::max(0.0f, seconds);
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    if (TweenCore* c = Core()) {
        // Negative means endless; 0 is raised to 1.
        c->loops = loops < 0 ? -1 : std::max(1, loops);
        c->loopType = type;
    }
    return *this;
}

// KillTweensOf matches this id, and the tween ends without its callback once the object is gone; a
// null id counts as alive.
Tween& Tween::SetTarget(ObjectId target) {
    if (TweenCore* c = Core()) c->target = target;
    return *this;
}

Tween& Tween::SetIgnoreTimeScale(bool ignore) {
    if (TweenCore* c = Core()) c->ignoreTimeScale = ignore;
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> fn) {
    if (TweenCore* c = Core()) c->onComplete = std::move(fn);
    return *this;
}

Tween& Tween::Pause() {
    if (TweenCore* c = Core()) c->paused = true;
    return *this;
}

Tween& Tween::Play() {
    if (TweenCore* c = Core()) c->paused = false;
    return *this;
}

void Tween::Kill(bool complete) {
    TweenCore* c = Core();
    if (!c) return;
    TweenManager::Find()->End(*c, complete);
}

float Tween::Duration() const {
    TweenCore* c = Core();
    return c ? c->duration : 0.0f;
}

float Tween::Elapsed() const {
    TweenCore* c = Core();
    return c ? static_cast<float>(std::max(0.0, c->elapsed - c->delay)) : 0.0f;
}

// ---- TweenManager ------------------------------------------------------------------------------

TweenManager* TweenManager::Find() {
    World* w = World::Current();
    return w && w == g_managerWorld ? g_manager : nullptr;
}

// Unlike Find, creates the manager on first use in a World and hooks it into the Tweens phase.
TweenManager* TweenManager::Current() {
    World* w = World::Current();
    if (!w) return nullptr;
    if (w == g_managerWorld && g_manager) return g_manager;
    // The hook owns the manager, so the World's teardown destroys it with the hooks.
    std::shared_ptr<TweenManager> m(new TweenManager(g_nextSerial++));
    g_manager = m.get();
    g_managerWorld = w;
    w->AddPhaseHook(Phase::Tweens, [m] { m->Update(Time::deltaTime(), Time::unscaledDeltaTime()); });
    return g_manager;
}

TweenManager::TweenManager(uint32_t serial) : serial_(serial) {}

TweenManager::~TweenManager() {
    if (g_manager == this) {
        g_manager = nullptr;
        g_managerWorld = nullptr;
    }
}

TweenCore* TweenManager::Resolve(uint32_t index, uint32_t generation) const {
    if (index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    if (s.generation != generation || !s.core || s.core->dead) return nullptr;
    return s.core.get();
}

// Slots are reused, but order_ keeps the order of starting, which is also the update order. Cores
// are held by pointer, so growing slots_ does not move a core that is being updated.
Tween TweenManager::Add(std::unique_ptr<TweenCore> core) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    slots_[index].core = std::move(core);
    order_.push_back(index);
    ++active_;
    return Tween(index, slots_[index].generation, serial_);
}

float TweenManager::Random01() {
    // xorshift32: small, fast and reproducible from a seed.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // Keeps the top 24 bits, which a float holds exactly, and divides by 2^24, so the result is in
    // 0..1 with 1 excluded. The state must not be 0, as it would then stay 0.
    return static_cast<float>(rng_ >> 8) * (1.0f / 16777216.0f);
}

// Shared exit for finished, killed and orphaned tweens. With complete set, it first puts a living
// target in its final state and then runs the callback; otherwise the callback is dropped.
void TweenManager::End(TweenCore& c, bool complete) {
    if (c.dead) return;
    // Completing a tween whose object is already gone still runs its callback, but there is
    // nothing left to move.
    if (complete && c.TargetAlive()) {
        if (!c.started) {
            c.Begin();
            c.started = true;
        }
        // An even number of yoyo cycles ends back at the start: 2 loops give p = 0, 3 give p = 1.
        // Endless tweens end at 1.
        const bool backAtStart = c.loopType == LoopType::Yoyo && c.loops > 0 && c.loops % 2 == 0;
        c.Apply(backAtStart ? 0.0f : 1.0f);
    }
    c.dead = true;
    --active_;
    ++deadInOrder_;
    // Take the callback out first: it may start a new tween (reusing nothing of this one) or
    // kill others; this tween is already inactive by then.
    std::function<void()> done = std::move(c.onComplete);
    c.onComplete = nullptr;
    // Do not touch c after this call: with updating_ at 0, a callback that kills another tween
    // runs Compact, which frees this core.
    if (complete && done) done();
    if (updating_ == 0) Compact();
}

void TweenManager::Update(float dt, float unscaledDt) {
    ++updating_;
    // Tweens added by callbacks during this update wait for the next frame.
    const size_t count = order_.size();
    for (size_t i = 0; i < count; ++i) {
        TweenCore* c = slots_[order_[i]].core.get();
        if (!c || c->dead || c->paused) continue;
        if (!c->TargetAlive()) {
            End(*c, false);
            continue;
        }
        c->elapsed += c->ignoreTimeScale ? unscaledDt : dt;
        if (c->elapsed + kEndEpsilon < c->delay) continue;
        if (!c->started) {
            c->started = true;
            c->Begin();
        }
        const double t = c->elapsed - c->delay;
        const double d = c->duration;
        // Testing d first ends zero-length tweens at once, endless ones too, and avoids the
        // division by 0 below. With d = 0.5 and 3 loops the end is at 1.5 s.
        if (d <= 0 || (c->loops > 0 && t + kEndEpsilon >= d * c->loops)) {
            End(*c, true);
            continue;
        }
        // Split the time into whole cycles and a position within the cycle: d = 2 and t = 2.5 give
        // cycle 1 and local 0.25. Yoyo mirrors odd cycles, here to 0.75, before easing, so the way
        // back retraces the same curve.
        double cycle = std::floor(t / d);
        double local = (t - cycle * d) / d;
        if (c->loopType == LoopType::Yoyo && static_cast<int64_t>(cycle) % 2 == 1) local = 1 - local;
        c->Apply(EaseValue(c->ease, static_cast<float>(local)));
    }
    --updating_;
    if (updating_ == 0) Compact();
}

void TweenManager::Compact() {
    if (deadInOrder_ == 0) return;
    // Moves live entries forward in place, keeping their order. This must not happen while a loop
    // walks order_, hence the updating_ tests at the callers.
    size_t w = 0;
    for (size_t r = 0; r < order_.size(); ++r) {
        const uint32_t idx = order_[r];
        Slot& s = slots_[idx];
        if (s.core && s.core->dead) {
            s.core.reset();
            // A new generation makes old handles fail in Resolve; 0 is skipped because Core reads
            // it as an empty handle.
            if (++s.generation == 0) s.generation = 1;
            free_.push_back(idx);
        } else {
            order_[w++] = idx;
        }
    }
    order_.resize(w);
    deadInOrder_ = 0;
}

// Returns how many tweens it ended. The size is read on each pass, so tweens started by callbacks
// are ended too.
int TweenManager::KillAll(bool complete) {
    int n = 0;
    ++updating_;
    for (size_t i = 0; i < order_.size(); ++i) {
        TweenCore* c = slots_[order_[i]].core.get();
        if (c && !c->dead) {
            End(*c, complete);
            ++n;
        }
    }
    --updating_;
    if (updating_ == 0) Compact();
    return n;
}

int TweenManager::KillTweensOf(ObjectId target, bool complete) {
    int n = 0;
    ++updating_;
    for (size_t i = 0; i < order_.size(); ++i) {
        TweenCore* c = slots_[order_[i]].core.get();
        if (c && !c->dead && c->target == target) {
            End(*c, complete);
            ++n;
        }
    }
    --updating_;
    if (updating_ == 0) Compact();
    return n;
}

// ---- entry points ------------------------------------------------------------------------------

namespace tween {

Tween To(std::function<float()> get, std::function<void(float)> set, float end, float duration) {
    // A missing function gives an empty handle without a warning.
    if (!get || !set) return {};
    return AddOrWarn(std::make_unique<AccessorTween<float>>(std::move(get), std::move(set), end), duration);
}
Tween To(std::function<Vector2()> get, std::function<void(Vector2)> set, Vector2 end, float duration) {
    if (!get || !set) return {};
    return AddOrWarn(std::make_unique<AccessorTween<Vector2>>(std::move(get), std::move(set), end), duration);
}
Tween To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end, float duration) {
    if (!get || !set) return {};
    return AddOrWarn(std::make_unique<AccessorTween<Vector3>>(std::move(get), std::move(set), end), duration);
}
Tween To(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration) {
    if (!get || !set) return {};
    return AddOrWarn(std::make_unique<AccessorTween<Color>>(std::move(get), std::move(set), end), duration);
}
Tween ToAlpha(std::function<Color()> get, std::function<void(Color)> set, float endAlpha, float duration) {
    if (!get || !set) return {};
    return AddOrWarn(std::make_unique<AlphaTween>(std::move(get), std::move(set), endAlpha), duration);
}

static Tween VectorProp(Transform* t, VecProp prop, Vector3 end, float duration, bool snapping) {
    if (!t) return {};
    auto core = std::make_unique<VectorPropertyTween>(t, prop, end);
    core->snapping = snapping;
    return AddOrWarn(std::move(core), duration);
}

Tween Move(Transform* t, Vector3 end, float duration, bool snapping) {
    return VectorProp(t, VecProp::Position, end, duration, snapping);
}
Tween LocalMove(Transform* t, Vector3 end, float duration, bool snapping) {
    return VectorProp(t, VecProp::LocalPosition, end, duration, snapping);
}
Tween Scale(Transform* t, Vector3 end, float duration) {
    return VectorProp(t, VecProp::LocalScale, end, duration, false);
}
Tween Rotate(Transform* t, Vector3 endEuler, float duration, RotateMode mode) {
    if (!t) return {};
    return AddOrWarn(std::make_unique<RotationTween>(t, true, endEuler, mode), duration);
}
Tween LocalRotate(Transform* t, Vector3 endEuler, float duration, RotateMode mode) {
    if (!t) return {};
    return AddOrWarn(std::make_unique<RotationTween>(t, false, endEuler, mode), duration);
}
Tween ShakePosition(Transform* t, float duration, Vector3 strength, int vibrato, float randomness, bool snapping,
                    bool fadeOut) {
    if (!t) return {};
    auto core = std::make_unique<ShakeTween>(t, false, strength, vibrato, randomness, fadeOut);
    core->snapping = snapping;
    return AddOrWarn(std::move(core), duration);
}
// Strength is read as Euler angles per axis, applied on top of the start rotation.
Tween ShakeRotation(Transform* t, float duration, Vector3 strength, int vibrato, float randomness, bool fadeOut) {
    if (!t) return {};
    return AddOrWarn(std::make_unique<ShakeTween>(t, true, strength, vibrato, randomness, fadeOut), duration);
}

}  // namespace tween

}  // namespace ash
