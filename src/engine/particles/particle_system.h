#pragma once
// Particle systems: a ParticleSystem component emits, moves and ages particles; the
// ParticleSystemRenderer beside it draws them as billboard quads through the render system's
// draw list (both renderers). Templates carry both; their fields are documented in
// docs/formats.md ("Particle systems").
//
//   auto* ps = obj->AddComponent<ash::ParticleSystem>();
//   ps->main.startLifetime = ash::MinMaxCurve::Range(0.5f, 1);
//   ps->emission.bursts.push_back({0, 30});
//   ps->Play();                                   // children systems play too
//   ps->Stop(true, ash::ParticleStopBehavior::StopEmittingAndClear);
//
// The simulation runs in the component's Update by the frame's game time times
// main.simulationSpeed. Particles live in pooled structure-of-arrays storage sized to
// main.maxParticles when the system first plays, so a running system allocates nothing per frame.
// Every random choice comes from the system's own generator seeded with main.randomSeed (or, with
// useAutoRandomSeed, a seed handed out in creation order): the same scene plays the same way.
// 2D: shapes lie in the local x-y plane and emit towards +y (spheres are flattened to discs).
// Threading: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/particles/particle_curves.h"
#include "engine/render/sprite_renderer.h"

namespace ash {

enum class ParticleSimulationSpace : uint8_t { Local = 0, World = 1 };
/// Hierarchy: local-space particles follow the whole hierarchy's scale; Local: only the
/// system's own scale; Shape: scale changes the shape only.
enum class ParticleScalingMode : uint8_t { Hierarchy = 0, Local = 1, Shape = 2 };
enum class ParticleShapeType : uint8_t { Point = 0, Circle = 1, Cone = 2, Box = 3, Edge = 4, Sphere = 5 };
enum class ParticleStopBehavior : uint8_t { StopEmittingAndClear = 0, StopEmitting = 1 };
enum class ParticleRenderMode : uint8_t { Billboard = 0, Stretch = 1 };
/// How the quads blend onto what is below. Grey draws alpha-blended in grey levels.
enum class ParticleBlend : uint8_t { AlphaBlend = 0, Additive = 1, Grey = 2 };
enum class ParticleSheetAnimation : uint8_t { WholeSheet = 0, SingleRow = 1 };

/// A small fast generator (xorshift32 with a scrambled seed); one per system.
class ParticleRandom {
public:
    void Seed(uint32_t seed) { state_ = seed * 2654435761u + 0x9E3779B9u; if (!state_) state_ = 1; }
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    /// Uniform in [0, 1).
    float Value() { return float(Next() >> 8) * (1.0f / 16777216.0f); }

private:
    uint32_t state_ = 1;
};

class ParticleSystem : public Behaviour {
    ASH_COMPONENT(ParticleSystem)
public:
    struct MainModule {
        float duration = 5;  ///< seconds of one cycle
        bool loop = true;
        bool prewarm = false;  ///< a looping system starts as if one cycle had already played
        MinMaxCurve startDelay = 0.0f;
        MinMaxCurve startLifetime = 5.0f;
        MinMaxCurve startSpeed = 5.0f;
        MinMaxCurve startSize = 1.0f;
        MinMaxCurve startRotation = 0.0f;  ///< degrees
        MinMaxGradient startColor;
        float gravityModifier = 0;  ///< times 9.81 units/s² downwards, in simulation space
        ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;
        float simulationSpeed = 1;
        int maxParticles = 1000;
        bool playOnAwake = true;
        ParticleScalingMode scalingMode = ParticleScalingMode::Hierarchy;
        bool useAutoRandomSeed = true;
        uint32_t randomSeed = 0;
    };
    struct Burst {
        float time = 0;
        MinMaxCurve count = 30.0f;
        int cycles = 1;  ///< 0: every interval for ever
        float interval = 0.01f;
        float probability = 1;
    };
    struct EmissionModule {
        bool enabled = true;
        MinMaxCurve rateOverTime = 10.0f;      ///< particles per second, over the duration
        MinMaxCurve rateOverDistance = 0.0f;   ///< particles per world unit the system moves
        std::vector<Burst> bursts;
    };
    struct ShapeModule {
        bool enabled = true;
        ParticleShapeType shapeType = ParticleShapeType::Cone;
        float radius = 1;
        float radiusThickness = 1;  ///< 0 emits from the rim, 1 from the whole area
        float arc = 360;            ///< degrees of a circle used
        float angle = 25;           ///< cone spread, degrees from +y at the rim
        Vector3 position{0, 0, 0};
        Vector3 rotation{0, 0, 0};  ///< Euler degrees
        Vector3 scale{1, 1, 1};     ///< also the box's size
        float randomDirectionAmount = 0;  ///< 0 along the shape's direction, 1 any direction
    };
    struct VelocityOverLifetime {
        bool enabled = false;
        MinMaxCurve x = 0.0f, y = 0.0f, z = 0.0f;  ///< units/s added to the motion
        ParticleSimulationSpace space = ParticleSimulationSpace::Local;
    };
    struct LimitVelocityOverLifetime {
        bool enabled = false;
        MinMaxCurve limit = 1.0f;  ///< speed above which the particle is slowed
        float dampen = 1;          ///< share of the excess removed per frame at 30 fps
        MinMaxCurve drag = 0.0f;   ///< per second, against the velocity
    };
    struct ForceOverLifetime {
        bool enabled = false;
        MinMaxCurve x = 0.0f, y = 0.0f, z = 0.0f;  ///< units/s² in simulation space
    };
    struct ColorOverLifetime {
        bool enabled = false;
        MinMaxGradient color;
    };
    struct SizeOverLifetime {
        bool enabled = false;
        MinMaxCurve size = 1.0f;  ///< multiplies the start size
    };
    struct RotationOverLifetime {
        bool enabled = false;
        MinMaxCurve angularVelocity = 45.0f;  ///< degrees/s
    };
    struct TextureSheetAnimation {
        bool enabled = false;
        int tilesX = 1, tilesY = 1;
        ParticleSheetAnimation animation = ParticleSheetAnimation::WholeSheet;
        int rowIndex = 0;
        MinMaxCurve frameOverTime = MinMaxCurve::FromCurve(AnimationCurve::Linear(0, 1));  ///< 0..1 of the frames
        MinMaxCurve startFrame = 0.0f;  ///< frames, added
        int cycleCount = 1;
    };

    MainModule main;
    EmissionModule emission;
    ShapeModule shape;
    VelocityOverLifetime velocityOverLifetime;
    LimitVelocityOverLifetime limitVelocityOverLifetime;
    ForceOverLifetime forceOverLifetime;
    ColorOverLifetime colorOverLifetime;
    SizeOverLifetime sizeOverLifetime;
    RotationOverLifetime rotationOverLifetime;
    TextureSheetAnimation textureSheetAnimation;

    /// Starts (or resumes) playing; a stopped system starts its cycle from the beginning.
    void Play(bool withChildren = true);
    void Stop(bool withChildren = true, ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
    void Pause(bool withChildren = true);
    /// Removes every particle; the system keeps its state otherwise.
    void Clear(bool withChildren = true);
    /// Advances the system by `t` seconds at once (from the start when `restart`), then pauses it.
    void Simulate(float t, bool withChildren = true, bool restart = true);

    bool isPlaying() const { return state_ == State::Playing; }
    bool isPaused() const { return state_ == State::Paused; }
    bool isStopped() const { return state_ == State::Stopped && count_ == 0; }
    bool isEmitting() const { return state_ == State::Playing && emitting_; }
    /// Playing, or stopped with particles still alive.
    bool IsAlive() const { return state_ == State::Playing || count_ > 0; }
    int particleCount() const { return static_cast<int>(count_); }
    /// Seconds into the current cycle.
    float time() const { return time_; }

    /// One particle as the renderer and tests see it (world or local per simulation space).
    struct ParticleView {
        Vector3 position, velocity;
        float age, lifetime, size, rotation;
        Color color;
        int frame;
    };
    ParticleView GetParticle(int i) const;
    /// Fills `out` with the live particles; returns their number.
    int GetParticles(std::vector<ParticleView>& out) const;

    /// Advances by `dt` seconds of simulation time (Update calls it with the frame's time).
    void Step(float dt);

    void Awake() override;
    void OnEnable() override;
    void Update() override;

private:
    friend class ParticleSystemRenderer;
    enum class State : uint8_t { Stopped, Playing, Paused };
    template <class F>
    void ForSelfAndChildren(bool withChildren, F f);
    void Restart(bool clear);
    void EnsureCapacity();
    void Emit(int n, float timeOffset);
    void Remove(size_t i);
    void Advance(float dt);
    Matrix4x4 SimulationMatrix() const;

    State state_ = State::Stopped;
    bool emitting_ = false;
    bool awakePlayed_ = false;
    float time_ = 0, delayLeft_ = 0, rateCarry_ = 0, distanceCarry_ = 0;
    uint32_t cycle_ = 0;
    Vector3 lastPosition_;
    bool havePosition_ = false;
    std::vector<int> burstDone_;  // bursts fired in the current cycle, per burst
    ParticleRandom rng_;

    // Structure-of-arrays storage, `capacity_` long; the first `count_` are alive.
    size_t count_ = 0, capacity_ = 0;
    std::vector<float> px_, py_, pz_, vx_, vy_, vz_, age_, life_, size_, rot_, rnd_;
    std::vector<Color> color_;
};

/// Draws the ParticleSystem on its own scene object as one quad per particle.
class ParticleSystemRenderer : public RenderComponent {
    ASH_COMPONENT(ParticleSystemRenderer)
public:
    ParticleRenderMode renderMode = ParticleRenderMode::Billboard;
    float lengthScale = 2;     ///< stretched: length in sizes
    float velocityScale = 0;   ///< stretched: extra length per unit/s
    ParticleBlend blend = ParticleBlend::AlphaBlend;
    /// The particles' image (null: plain white squares); its texture rectangle is cut into the
    /// texture sheet's tiles.
    std::shared_ptr<Sprite> sprite;
    Color color = Color::white();  ///< tint

    bool GetWorldQuad(WorldQuad&) const override { return false; }
    void Awake() override;
    bool AppendDraws(const Camera& camera, const ScreenProjector& proj, const DrawCommand& base,
                     RenderFrame& frame) const override;

private:
    friend class ParticleSystem;
    bool autoAdded_ = false;  // added by the system because its object had none
};

/// Registers ParticleSystem and ParticleSystemRenderer with the component registry (idempotent).
void RegisterParticleComponents();

/// The longest main duration among the active particle systems in `obj` and below, at least
/// `atLeast` seconds (a UI effect's natural lifetime).
float LongestParticleDuration(const SceneObject& obj, float atLeast = 0.1f);

}  // namespace ash
