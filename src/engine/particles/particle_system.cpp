/*
 * Runs particles from birth to screen quads. Update passes scaled game time to Step, which uses up
 * the start delay, emits by rate, burst and distance through Emit, and then lets Advance age, move
 * and remove particles. A particle is one index across parallel arrays whose first count_ entries
 * are alive; Emit appends and Remove fills gaps from the end, so indexes are not stable. Restart
 * has to size the arrays and seed the generator before anything is emitted. Size, colour and sheet
 * frame over lifetime are worked out on reading in GetParticle, from which AppendDraws builds its
 * quads.
 */
#include "engine/particles/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"

namespace ash {
namespace {

// Shared by all systems, so an automatic seed depends on how many such systems woke earlier in the
// process: the first gets 1, the second 2.
uint32_t g_autoSeed = 0;
constexpr float kGravity = 9.81f;

// Positive degrees turn counter-clockwise with y up: +y turned by -25 gives about (0.42, 0.91),
// leaning towards +x.
Vector3 RotateZ(Vector3 v, float degrees) {
    const float a = degrees * kDeg2Rad, c = std::cos(a), s = std::sin(a);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

}  // namespace

// ---- control --------------------------------------------------------------------------------

template <class F>
void ParticleSystem::ForSelfAndChildren(bool withChildren, F f) {
    if (!withChildren) {
        f(*this);
        return;
    }
    // Here f is not called on this system separately; it is reached as part of the returned list.
    for (ParticleSystem* ps : sceneObject()->GetComponentsInChildren<ParticleSystem>(true)) f(*ps);
}

void ParticleSystem::Awake() {
    // Stored in main.randomSeed, so every later Restart of this system seeds with the same number
    // and replays the same way.
    if (main.useAutoRandomSeed) main.randomSeed = ++g_autoSeed;
    // The flag is set only after AddComponent returns. If the renderer's Awake runs inside that
    // call, it finds no other renderer to replace, since this branch has just found none.
    if (!GetComponent<ParticleSystemRenderer>()) sceneObject()->AddComponent<ParticleSystemRenderer>()->autoAdded_ = true;
}

void ParticleSystemRenderer::Awake() {
    // A renderer added by code after the system replaces the one the system added for itself.
    if (autoAdded_) return;
    for (ParticleSystemRenderer* other : sceneObject()->GetComponents<ParticleSystemRenderer>())
        if (other != this && other->autoAdded_ && !other->isDestroying()) {
            // Disabled first so that it does not draw beside the new renderer should the
            // destruction take effect later.
            other->SetEnabled(false);
            Destroy(other);
        }
}

// A system still Playing when it was switched off carries on where it stood, a paused one resumes,
// and a stopped one starts a new cycle. Children are left to their own OnEnable.
void ParticleSystem::OnEnable() {
    // Play on awake: the first time the system is switched on, and again each time an effect
    // object is reactivated (UI effects are pooled that way).
    if (main.playOnAwake && state_ != State::Playing) Play(false);
    awakePlayed_ = true;
}

void ParticleSystem::Update() {
    // A stopped system keeps stepping while particles are left, so that they fly on and die.
    if (state_ == State::Stopped && count_ == 0) return;
    Step(Time::deltaTime() * main.simulationSpeed);
}

void ParticleSystem::Restart(bool clear) {
    // Must come before any emission, because Emit takes its free room from capacity_. This is also
    // where a changed maxParticles takes effect.
    EnsureCapacity();
    // Seeded before the start delay is drawn, so the delay repeats with the seed too.
    rng_.Seed(main.randomSeed);
    if (clear) count_ = 0;
    time_ = 0;
    cycle_ = 0;
    rateCarry_ = distanceCarry_ = 0;
    // One counter for each burst in the list at this moment; Step uses the same index for both.
    burstDone_.assign(emission.bursts.size(), 0);
    // Makes the first emitting step only record the position, so a move made while stopped does
    // not emit by distance.
    havePosition_ = false;
    emitting_ = true;
    delayLeft_ = main.startDelay.Evaluate(0, rng_.Value());
    // Set before the prewarm loop, since Step emits only while Playing.
    state_ = State::Playing;
    if (main.prewarm && main.loop && main.duration > 0) {
        // One whole cycle in steps of a frame, so rates and bursts come out as they would live.
        const float dt = 1.0f / 30.0f;
        // The delay is put aside so the warm-up cycle emits from its first step, then restored so
        // that live emission still waits for it.
        const float delay = delayLeft_;
        delayLeft_ = 0;
        // The last step is cut to fit: a duration of 0.05 runs as 1/30 and then 1/60 of a second.
        for (float t = 0; t < main.duration; t += dt) Step(std::min(dt, main.duration - t));
        delayLeft_ = delay;
    }
}

void ParticleSystem::Play(bool withChildren) {
    ForSelfAndChildren(withChildren, [](ParticleSystem& ps) {
        // Resuming keeps time, carries and particles. Simulate leaves a system paused, so Play
        // continues from the simulated moment.
        if (ps.state_ == State::Paused) {
            ps.state_ = State::Playing;
            return;
        }
        // Only a system that still emits is left alone. One that has ended its cycle and waits for
        // its last particles starts again.
        if (ps.state_ == State::Playing && ps.emitting_) return;
        ps.Restart(false);  // particles left from a stop keep flying
    });
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior) {
    ForSelfAndChildren(withChildren, [behavior](ParticleSystem& ps) {
        ps.emitting_ = false;
        // Also ends a pause: particles left by StopEmitting move again, and isStopped stays false
        // until the last one is gone.
        ps.state_ = State::Stopped;
        if (behavior == ParticleStopBehavior::StopEmittingAndClear) ps.count_ = 0;
    });
}

void ParticleSystem::Pause(bool withChildren) {
    ForSelfAndChildren(withChildren, [](ParticleSystem& ps) {
        // A stopped system with live particles can be paused too. Play then sets it to Playing
        // with emitting_ still false, so the particles finish without a new cycle.
        if (ps.state_ == State::Playing || ps.count_ > 0) ps.state_ = State::Paused;
    });
}

void ParticleSystem::Clear(bool withChildren) {
    // Entries from count_ upwards count as dead, so resetting the count is enough and the arrays
    // keep their storage.
    ForSelfAndChildren(withChildren, [](ParticleSystem& ps) { ps.count_ = 0; });
}

void ParticleSystem::Simulate(float t, bool withChildren, bool restart) {
    ForSelfAndChildren(withChildren, [t, restart](ParticleSystem& ps) {
        // Without restart, a stopped system still begins a new cycle, but keeps the particles it
        // has.
        if (restart || ps.state_ == State::Stopped) ps.Restart(restart);
        // Step does nothing while Paused, so the pause is lifted for the loop.
        ps.state_ = State::Playing;
        const float dt = 1.0f / 30.0f;
        // t is simulation time and is not multiplied by simulationSpeed.
        for (float done = 0; done < t; done += dt) ps.Step(std::min(dt, t - done));
        // A system that ran out during the loop was set to Stopped by Step and stays so.
        if (ps.state_ == State::Playing) ps.state_ = State::Paused;
    });
}

// ---- storage ----------------------------------------------------------------------------------

void ParticleSystem::EnsureCapacity() {
    // A negative maxParticles counts as 0.
    const size_t want = static_cast<size_t>(std::max(0, main.maxParticles));
    if (want == capacity_) return;
    // A new per-particle array must be added here, in Remove and in Emit, or its values part from
    // their particles.
    for (auto* v : {&px_, &py_, &pz_, &vx_, &vy_, &vz_, &age_, &life_, &size_, &rot_, &rnd_}) v->resize(want);
    color_.resize(want);
    capacity_ = want;
    // Shrinking drops the particles with the highest indexes.
    count_ = std::min(count_, capacity_);
}

// Fills the gap with the last live particle instead of shifting: with 5 alive, removing 1 moves 4
// into its place. The order changes, and i must be below count_.
void ParticleSystem::Remove(size_t i) {
    const size_t last = --count_;
    if (i == last) return;
    px_[i] = px_[last], py_[i] = py_[last], pz_[i] = pz_[last];
    vx_[i] = vx_[last], vy_[i] = vy_[last], vz_[i] = vz_[last];
    age_[i] = age_[last], life_[i] = life_[last], size_[i] = size_[last];
    rot_[i] = rot_[last], rnd_[i] = rnd_[last], color_[i] = color_[last];
}

// Places local particles in the world when drawing, and world particles once at birth. Local takes
// the object's own scale without its parents'; Shape leaves the transform's scale out.
Matrix4x4 ParticleSystem::SimulationMatrix() const {
    const Transform* t = transform();
    switch (main.scalingMode) {
        case ParticleScalingMode::Hierarchy: return t->localToWorldMatrix();
        case ParticleScalingMode::Local: return Matrix4x4::TRS(t->position(), t->rotation(), t->localScale());
        case ParticleScalingMode::Shape: return Matrix4x4::TRS(t->position(), t->rotation(), {1, 1, 1});
    }
    return t->localToWorldMatrix();
}

// ---- emission ---------------------------------------------------------------------------------

void ParticleSystem::Emit(int n, float /*timeOffset*/) {
    if (n <= 0) return;
    const size_t room = capacity_ - count_;
    // What does not fit is dropped, not carried over: with room for 10, a burst of 30 gives 10.
    // The subtraction above relies on count_ never exceeding capacity_.
    const size_t k = std::min(static_cast<size_t>(n), room);
    // Position in the cycle from 0 to 1, at which the start curves are read; all particles of one
    // call share it.
    const float tn = main.duration > 0 ? std::clamp(time_ / main.duration, 0.0f, 1.0f) : 0;
    const bool world = main.simulationSpace == ParticleSimulationSpace::World;
    Matrix4x4 m;
    Quaternion rot;
    if (world) {
        m = SimulationMatrix();
        // Velocities are turned by the rotation alone, so the object's scale does not change the
        // start speed of world particles.
        rot = transform()->rotation();
    }
    const ShapeModule& sh = shape;
    const Quaternion shapeRot = Quaternion::Euler(sh.rotation);
    for (size_t e = 0; e < k; ++e) {
        Vector3 pos{0, 0, 0}, dir{0, 1, 0};
        if (sh.enabled) {
            switch (sh.shapeType) {
                case ParticleShapeType::Point: break;
                case ParticleShapeType::Circle:
                case ParticleShapeType::Sphere: {
                    const float arc = sh.shapeType == ParticleShapeType::Sphere ? 360.0f : sh.arc;
                    const float a = rng_.Value() * arc * kDeg2Rad;
                    const float inner = 1 - std::clamp(sh.radiusThickness, 0.0f, 1.0f);
                    // The square root spreads particles evenly over the area. With radius 2 and
                    // thickness 1, a draw of 0.25 gives distance 1, so a quarter of them fall in
                    // the inner half, which has a quarter of the area. Thickness 0 always gives
                    // the rim.
                    const float d = sh.radius * std::sqrt(inner * inner + (1 - inner * inner) * rng_.Value());
                    dir = {std::cos(a), std::sin(a), 0};
                    pos = dir * d;
                    break;
                }
                case ParticleShapeType::Cone: {
                    // The base is a segment of width 2 radius across x; rays lean out from +y by
                    // up to `angle` at its ends (a point source spreads over the whole angle).
                    const float u = rng_.Value() * 2 - 1;
                    pos = {u * sh.radius * std::clamp(sh.radiusThickness, 0.0f, 1.0f), 0, 0};
                    // With no thickness, particles start at one of the two ends, not in the
                    // middle.
                    if (sh.radiusThickness <= 0) pos.x = (u < 0 ? -1.0f : 1.0f) * sh.radius;
                    // With radius 2, angle 25 and full thickness, u = 0.5 starts at x = 1 and
                    // leans 12.5 degrees towards +x.
                    const float lean = sh.radius > 0 ? (pos.x / sh.radius) : u;
                    dir = RotateZ({0, 1, 0}, -lean * sh.angle);
                    break;
                }
                case ParticleShapeType::Box:
                    // A unit square around the origin, sized by the shape's scale below: scale x
                    // of 4 spreads it from -2 to 2. Braces evaluate left to right, so x always
                    // takes the first draw.
                    pos = {rng_.Value() - 0.5f, rng_.Value() - 0.5f, 0};
                    break;
                case ParticleShapeType::Edge: pos = {(rng_.Value() * 2 - 1) * sh.radius, 0, 0}; break;
            }
            if (sh.randomDirectionAmount > 0) {
                const float a = rng_.Value() * 2 * kPi;
                const Vector3 r{std::cos(a), std::sin(a), 0};
                dir = dir + (r - dir) * std::clamp(sh.randomDirectionAmount, 0.0f, 1.0f);
                const float len = dir.magnitude();
                // Brought back to length 1 so that the blend does not slow the particle. Opposite
                // directions can cancel out halfway, and then the random one is used.
                dir = len > 1e-6f ? dir * (1 / len) : r;
            }
            // Scaled, then rotated, then moved, so the shape's position is neither scaled nor
            // turned by its own settings.
            pos = shapeRot * Vector3{pos.x * sh.scale.x, pos.y * sh.scale.y, pos.z * sh.scale.z} + sh.position;
            dir = shapeRot * dir;
        }
        // The order of the draws is part of what a seed means: an added, removed or moved draw
        // changes every particle after it.
        const float speed = main.startSpeed.Evaluate(tn, rng_.Value());
        Vector3 vel = dir * speed;
        if (world) {
            pos = m.MultiplyPoint3x4(pos);
            vel = rot * vel;
        }
        const size_t i = count_++;
        px_[i] = pos.x, py_[i] = pos.y, pz_[i] = pos.z;
        vx_[i] = vel.x, vy_[i] = vel.y, vz_[i] = vel.z;
        age_[i] = 0;
        // Kept above zero because Advance and GetParticle divide by it.
        life_[i] = std::max(1e-4f, main.startLifetime.Evaluate(tn, rng_.Value()));
        size_[i] = main.startSize.Evaluate(tn, rng_.Value());
        rot_[i] = main.startRotation.Evaluate(tn, rng_.Value());
        color_[i] = main.startColor.Evaluate(tn, rng_.Value());
        // One number kept for life, so the over-lifetime curves get the same random input for this
        // particle at each step and each read.
        rnd_[i] = rng_.Value();
    }
}

void ParticleSystem::Step(float dt) {
    if (state_ == State::Paused || dt <= 0) return;
    // Reached when maxParticles was 0 or less at the last Restart; picks up a value raised since.
    if (capacity_ == 0 && state_ == State::Playing) EnsureCapacity();
    if (state_ == State::Playing && emitting_) {
        float emitDt = dt;
        if (delayLeft_ > 0) {
            delayLeft_ -= dt;
            // Only time past the delay emits: 0.01 left and a step of 0.03 leave 0.02. Existing
            // particles still advance by the full step.
            emitDt = delayLeft_ < 0 ? -delayLeft_ : 0;
            if (delayLeft_ < 0) delayLeft_ = 0;
        }
        if (emitDt > 0 && emission.enabled) {
            const float dur = std::max(1e-4f, main.duration);
            float left = emitDt;
            // Splits the step at the end of a cycle: with duration 1 at time 0.98, a step of 0.05
            // runs as 0.02 and then 0.03 of the next cycle.
            while (left > 0 && emitting_) {
                const float slice = std::min(left, dur - time_);
                const float newT = time_ + slice;
                // Collects fractions of particles between steps: rate 10 at 60 steps a second adds
                // about 0.17 each time, so one appears roughly every sixth step. Negative rates
                // count as 0.
                rateCarry_ += std::max(0.0f, emission.rateOverTime.Evaluate(time_ / dur, rng_.Value())) * slice;
                const int n = static_cast<int>(rateCarry_);
                rateCarry_ -= float(n);
                Emit(n, 0);
                for (size_t b = 0; b < emission.bursts.size(); ++b) {
                    const Burst& burst = emission.bursts[b];
                    int& done = burstDone_[b];
                    while ((burst.cycles <= 0 || done < burst.cycles)) {
                        // The smallest interval makes each round move forward in time, so a burst
                        // with endless cycles and interval 0 still leaves the loop.
                        const float at = burst.time + float(done) * std::max(1e-3f, burst.interval);
                        // A burst due exactly at newT waits for the next slice, and one at or past
                        // the end never fires: from time 0 with interval 0.5 and duration 1, only
                        // 0 and 0.5 do.
                        if (at >= newT || at >= dur) break;
                        // Counted before the probability roll, so a failed roll uses up its cycle.
                        ++done;
                        if (burst.probability >= 1 || rng_.Value() < burst.probability)
                            Emit(static_cast<int>(std::lround(burst.count.Evaluate(time_ / dur, rng_.Value()))), 0);
                    }
                }
                time_ = newT;
                left -= slice;
                // The tolerance keeps rounding from leaving a tiny extra slice at the end of the
                // cycle.
                if (time_ >= dur - 1e-6f) {
                    if (main.loop) {
                        time_ = 0;
                        ++cycle_;
                        std::fill(burstDone_.begin(), burstDone_.end(), 0);
                    } else {
                        time_ = dur;
                        // The state stays Playing until the remaining particles have died; the end
                        // of Step then stops the system.
                        emitting_ = false;
                    }
                }
            }
            // Rate over distance follows the system's world position.
            const Vector3 p = transform()->position();
            if (havePosition_) {
                const float moved = (p - lastPosition_).magnitude();
                const float rate = emission.rateOverDistance.Evaluate(time_ / dur, rng_.Value());
                if (moved > 0 && rate > 0) {
                    // Fractions carry over here as well: at rate 2, two moves of 0.3 add up to
                    // 1.2, which emits one particle and keeps 0.2.
                    distanceCarry_ += moved * rate;
                    const int n = static_cast<int>(distanceCarry_);
                    distanceCarry_ -= float(n);
                    Emit(n, 0);
                }
            }
            lastPosition_ = p;
            havePosition_ = true;
        } else if (emitDt > 0) {
            // The clock runs on with emission disabled, so a system that does not loop can still
            // come to its end.
            time_ += emitDt;
            if (time_ >= main.duration) {
                if (main.loop) time_ = std::fmod(time_, std::max(1e-4f, main.duration));
                else emitting_ = false;
            }
        }
    }
    // Runs after emission, so new particles already move and age in the step that made them.
    Advance(dt);
    if (state_ == State::Playing && !emitting_ && count_ == 0) state_ = State::Stopped;
}

void ParticleSystem::Advance(float dt) {
    const float gy = -kGravity * main.gravityModifier;
    const bool force = forceOverLifetime.enabled, limit = limitVelocityOverLifetime.enabled;
    const bool extra = velocityOverLifetime.enabled, spin = rotationOverLifetime.enabled;
    // Turns the share per 1/30 second into one for this step, so the frame rate does not change
    // the slowdown: dampen 0.5 at 1/60 gives about 0.29, and two such steps remove half of the
    // excess.
    const float dampenK = limit ? 1 - std::pow(1 - std::clamp(limitVelocityOverLifetime.dampen, 0.0f, 1.0f), dt * 30) : 0;
    for (size_t i = 0; i < count_;) {
        const float age = age_[i] + dt;
        if (age >= life_[i]) {
            // i is not advanced, because Remove may have put another particle there that still
            // needs this step.
            Remove(i);
            continue;
        }
        age_[i] = age;
        const float t = age / life_[i], r = rnd_[i];
        float ax = 0, ay = gy, az = 0;
        if (force) {
            ax += forceOverLifetime.x.Evaluate(t, r);
            ay += forceOverLifetime.y.Evaluate(t, r);
            az += forceOverLifetime.z.Evaluate(t, r);
        }
        float vx = vx_[i] + ax * dt, vy = vy_[i] + ay * dt, vz = vz_[i] + az * dt;
        if (limit) {
            const float drag = limitVelocityOverLifetime.drag.Evaluate(t, r);
            if (drag > 0) {
                // Held at 0 so that strong drag over a long step stops the particle and does not
                // reverse it.
                const float k = std::max(0.0f, 1 - drag * dt);
                vx *= k, vy *= k, vz *= k;
            }
            const float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
            const float lim = limitVelocityOverLifetime.limit.Evaluate(t, r);
            if (speed > lim && speed > 0) {
                // With speed 10, limit 4 and a share of 0.5, half of the excess of 6 goes and the
                // speed becomes 7.
                const float k = (speed - (speed - lim) * dampenK) / speed;
                vx *= k, vy *= k, vz *= k;
            }
        }
        // Stored before the velocity over lifetime is added, which therefore shifts the position
        // in this step but does not build up from step to step.
        vx_[i] = vx, vy_[i] = vy, vz_[i] = vz;
        if (extra) {
            vx += velocityOverLifetime.x.Evaluate(t, r);
            vy += velocityOverLifetime.y.Evaluate(t, r);
            vz += velocityOverLifetime.z.Evaluate(t, r);
        }
        px_[i] += vx * dt, py_[i] += vy * dt, pz_[i] += vz * dt;
        if (spin) rot_[i] += rotationOverLifetime.angularVelocity.Evaluate(t, r) * dt;
        ++i;
    }
}

// ---- reading ------------------------------------------------------------------------------------

ParticleSystem::ParticleView ParticleSystem::GetParticle(int idx) const {
    ParticleView v{};
    // An index out of range gives the value-initialised view, not an error.
    if (idx < 0 || size_t(idx) >= count_) return v;
    const size_t i = size_t(idx);
    const float t = age_[i] / life_[i], r = rnd_[i];
    v.position = {px_[i], py_[i], pz_[i]};
    v.velocity = {vx_[i], vy_[i], vz_[i]};
    v.age = age_[i];
    v.lifetime = life_[i];
    v.size = size_[i] * (sizeOverLifetime.enabled ? sizeOverLifetime.size.Evaluate(t, r) : 1.0f);
    v.rotation = rot_[i];
    v.color = color_[i];
    if (colorOverLifetime.enabled) v.color = v.color * colorOverLifetime.color.Evaluate(t, r);
    v.frame = 0;
    if (textureSheetAnimation.enabled) {
        const auto& ts = textureSheetAnimation;
        // At least 1, since the wrap below divides by it.
        const int frames = std::max(1, ts.animation == ParticleSheetAnimation::SingleRow ? ts.tilesX : ts.tilesX * ts.tilesY);
        // On a 4 by 4 sheet with the default curve and one cycle, half of the lifetime gives frame
        // 8.
        const float f = ts.frameOverTime.Evaluate(t, r) * float(std::max(1, ts.cycleCount)) * float(frames);
        int frame = static_cast<int>(std::floor(f)) + static_cast<int>(ts.startFrame.Evaluate(t, r));
        // Wraps negative frames as well: -1 of 16 becomes 15.
        frame = ((frame % frames) + frames) % frames;
        // Makes the frame an index into the whole sheet, so AppendDraws finds row and column the
        // same way for both modes.
        if (ts.animation == ParticleSheetAnimation::SingleRow) frame += std::clamp(ts.rowIndex, 0, std::max(0, ts.tilesY - 1)) * ts.tilesX;
        v.frame = frame;
    }
    return v;
}

int ParticleSystem::GetParticles(std::vector<ParticleView>& out) const {
    out.resize(count_);
    // Indexes follow the arrays, which Remove reorders, so the same index can be another particle
    // after a step.
    for (size_t i = 0; i < count_; ++i) out[i] = GetParticle(int(i));
    return int(count_);
}

// ---- drawing ------------------------------------------------------------------------------------

bool ParticleSystemRenderer::AppendDraws(const Camera& camera, const ScreenProjector& proj, const DrawCommand& base,
                                         RenderFrame& frame) const {
    std::vector<DrawCommand>& out = frame.commands;
    const ParticleSystem* ps = GetComponent<ParticleSystem>();
    if (!ps || ps->count_ == 0) return true;
    const bool local = ps->main.simulationSpace == ParticleSimulationSpace::Local;
    const Transform* tr = transform();
    const Matrix4x4 m = local ? ps->SimulationMatrix() : Matrix4x4::identity();
    // Particles have one size, so only the x scale counts, without its sign so that a mirrored
    // object still draws.
    float sizeScale = 1;
    switch (ps->main.scalingMode) {
        case ParticleScalingMode::Hierarchy: sizeScale = std::fabs(tr->lossyScale().x); break;
        case ParticleScalingMode::Local: sizeScale = std::fabs(tr->localScale().x); break;
        case ParticleScalingMode::Shape: sizeScale = 1; break;
    }
    const Texture* tex = sprite ? sprite->texture().get() : nullptr;
    Rect baseUv{0, 0, 1, 1};
    if (tex && tex->width() > 0 && tex->height() > 0) {
        const Rect& r = sprite->rect();
        baseUv = {r.x / float(tex->width()), r.y / float(tex->height()), r.width / float(tex->width()),
                  r.height / float(tex->height())};
    }
    const auto& ts = ps->textureSheetAnimation;
    const int tilesX = ts.enabled ? std::max(1, ts.tilesX) : 1, tilesY = ts.enabled ? std::max(1, ts.tilesY) : 1;
    const Rect view = proj.pixelRect;
    // Pixels per world unit: a view 1000 pixels high with halfH 5 gives 100. A perspective
    // projection divides this by depth for each particle.
    const float unitPixels = view.height / (2 * std::max(1e-6f, proj.halfH));
    const bool stretch = renderMode == ParticleRenderMode::Stretch;
    DrawCommand clipped = base;
    if (const Material* mat = sharedMaterial.get(); mat && mat->GetFloat("_UseClipRect", 0) > 0) {
        // A clip rectangle in world corners (lower left, upper right), set by particle masks.
        const Vector4 r = mat->GetVector("_ClipRect");
        const Vector3 a = proj.Project({r.x, r.y, 0}), b = proj.Project({r.z, r.w, 0});
        clipped.clipped = true;
        // Projection may swap the order of the corners, hence the minimum and the absolute size.
        clipped.clip = {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    }
    for (size_t i = 0; i < ps->count_; ++i) {
        const ParticleSystem::ParticleView p = ps->GetParticle(int(i));
        Color c = p.color * color;
        if (c.a <= 0) continue;
        const Vector3 wp = local ? m.MultiplyPoint3x4(p.position) : p.position;
        const Vector3 s = proj.Project(wp);
        if (!camera.orthographic && s.z < camera.nearClipPlane) continue;
        const float ppu = proj.orthographic ? unitPixels : unitPixels / std::max(1e-4f, s.z);
        // Half the side in pixels: size 2 at scale 1 and 100 pixels per unit gives 100.
        const float h = p.size * sizeScale * ppu * 0.5f;
        if (h <= 0) continue;
        DrawCommand cmd = clipped;
        cmd.kind = DrawKind::Sprite;
        cmd.color = c;
        cmd.texture = tex;
        cmd.blend = blend == ParticleBlend::Additive ? BlendMode::Additive : BlendMode::Alpha;
        cmd.grey = blend == ParticleBlend::Grey;
        const Vector2 ctr{s.x, s.y};
        float reach = h;
        if (stretch) {
            const Vector3 vel = local ? m.MultiplyVector(p.velocity) : p.velocity;
            // A point slightly ahead on the path gives the direction on screen, perspective
            // included. Its distance is not used for the length.
            const Vector3 s2 = proj.Project(wp + vel * 0.01f);
            Vector2 d{s2.x - s.x, s2.y - s.y};
            const float dl = d.magnitude();
            // A particle at rest or moving straight along the view has no direction on screen and
            // is drawn upright.
            d = dl > 1e-6f ? d * (1 / dl) : Vector2{0, 1};
            const Vector2 n{-d.y, d.x};
            // Size 1, lengthScale 2, speed 5 and velocityScale 0.1 make 2.5 units, so the half
            // length is 125 at 100 pixels per unit.
            const float half = 0.5f * (p.size * sizeScale * lengthScale + vel.magnitude() * velocityScale) * ppu;
            // Same corner order as the billboard below, with d for ex and n for ey, so the image's
            // horizontal axis lies along the motion. The particle's own rotation is not used.
            cmd.quad[0] = ctr - d * half - n * h;
            cmd.quad[1] = ctr - d * half + n * h;
            cmd.quad[2] = ctr + d * half + n * h;
            cmd.quad[3] = ctr + d * half - n * h;
            reach = std::max(half, h);
        } else {
            // Positive rotation turns clockwise on screen.
            const float a = -p.rotation * kDeg2Rad, ca = std::cos(a) * h, sa = std::sin(a) * h;
            const Vector2 ex{ca, sa}, ey{-sa, ca};
            cmd.quad[0] = ctr - ex - ey;
            cmd.quad[1] = ctr - ex + ey;
            cmd.quad[2] = ctr + ex + ey;
            cmd.quad[3] = ctr + ex - ey;
            // Just over the square root of 2, the half diagonal of the square, so the bound holds
            // at every rotation.
            reach = h * 1.415f;
        }
        if (s.x + reach < view.xMin() || s.x - reach > view.xMax() || s.y + reach < view.yMin() || s.y - reach > view.yMax())
            continue;
        // On a 4 by 2 sheet, frame 6 is column 2 of row 1, the lower row.
        const int fx = p.frame % tilesX, fy = p.frame / tilesX;
        const float tw = baseUv.width / float(tilesX), th = baseUv.height / float(tilesY);
        // Tiles count from the top-left, texture rows from the bottom.
        cmd.uv = {baseUv.x + tw * float(fx), baseUv.y + baseUv.height - th * float(fy + 1), tw, th};
        out.push_back(cmd);
    }
    return true;
}

// Compares main.duration alone, without start delay or particle lifetimes: durations 2 and 5 give
// 5, and with no active system the result is atLeast.
float LongestParticleDuration(const SceneObject& obj, float atLeast) {
    float best = atLeast;
    for (const ParticleSystem* ps : obj.GetComponentsInChildren<ParticleSystem>(false))
        if (ps->isActiveAndEnabled()) best = std::max(best, ps->main.duration);
    return best;
}

}  // namespace ash
