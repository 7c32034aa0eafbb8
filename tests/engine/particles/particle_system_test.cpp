// Particle behaviour from fixed seeds, on the World's virtual clock (1/30 s a frame).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/template.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/particles/particle_system.h"

namespace ash::test {
namespace {

// Drives seeded ParticleSystems and checks the counts, positions, velocities, sizes and colours
// they report. All but the template test start from Make, which gives a system that emits nothing
// by itself, then fill in the modules under test and call Play or Simulate. Frames steps the whole
// World and so moves the playing systems together, while a direct Step on one system picks an
// exact age for its particles. Settings go in before Play, because a burst at time 0 is spent in
// the first step.
class ParticleTest : public ::testing::Test {
protected:
    // A system that emits only what a test asks for: no rate, no shape, fixed seed.
    ParticleSystem* Make(const char* name = "fx", SceneObject* parent = nullptr, bool play = false) {
        SceneObject* o = SceneObject::Create(name, parent);
        // The object stays inactive while the component is added and filled in, so playOnAwake and
        // the seed are already set when SetActive(true) wakes it. Added to an active object, the
        // component could wake with its defaults.
        o->SetActive(false);
        auto* ps = o->AddComponent<ParticleSystem>();
        ps->main.playOnAwake = play;
        ps->main.useAutoRandomSeed = false;
        // Every system made here shares one seed, so two with equal settings must emit equal
        // particles; the Simulate test compares its systems a and b on that ground.
        ps->main.randomSeed = 7;
        // With no speed a particle stays where the shape put it, which lets the shape test read
        // spawn positions after a step. The default speed is 5, enough to move it 5/30 = 0.17
        // units in one frame.
        ps->main.startSpeed = 0.0f;
        ps->emission.rateOverTime = 0.0f;
        ps->shape.shapeType = ParticleShapeType::Point;
        o->SetActive(true);
        return ps;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }
    World world;
};

TEST_F(ParticleTest, BurstsAndRatesCountOnTheClock) {
    ParticleSystem* burst = Make("burst");
    // Ten seconds outlast the 46 frames (1.53 s) of this test, so nothing dies and the live count
    // equals the number emitted.
    burst->main.startLifetime = 10.0f;
    burst->emission.bursts.push_back({0, 20.0f, 3, 0.5f, 1});  // 20 at 0, 0.5 and 1 s
    ParticleSystem* rate = Make("rate");
    rate->main.startLifetime = 10.0f;
    rate->emission.rateOverTime = 30.0f;
    burst->Play();
    rate->Play();
    Frames(1);
    EXPECT_EQ(burst->particleCount(), 20);
    EXPECT_EQ(rate->particleCount(), 1);
    Frames(15);  // 16/30 s: the second burst is due at 0.5 s
    EXPECT_EQ(burst->particleCount(), 40);
    Frames(30);  // 46/30 s
    // A fourth cycle would have been due at 1.5 s, which is already past, so an unbounded burst
    // would show 80 here.
    EXPECT_EQ(burst->particleCount(), 60);  // three cycles only
    // 30 a second over 46/30 s makes 46; the tolerance of one covers rounding in the summed frame
    // times.
    EXPECT_NEAR(rate->particleCount(), 46, 1);
}

TEST_F(ParticleTest, LifetimesEndParticlesAndNonLoopingSystemsStop) {
    ParticleSystem* ps = Make();
    ps->main.loop = false;
    // Emission ends at 0.2 s, before the shortest lifetime of 0.5 s, so there is a stretch where
    // the system no longer emits but still has particles.
    ps->main.duration = 0.2f;
    ps->main.startLifetime = MinMaxCurve::Range(0.5f, 1.0f);
    ps->emission.bursts.push_back({0, 50.0f});
    ps->Play();
    Frames(1);
    ASSERT_EQ(ps->particleCount(), 50);
    std::vector<ParticleSystem::ParticleView> all;
    ps->GetParticles(all);
    for (const auto& p : all) {
        EXPECT_GE(p.lifetime, 0.5f);
        EXPECT_LE(p.lifetime, 1.0f);
    }
    Frames(14);  // 0.5 s: none has died yet... (lifetimes of exactly 0.5 may)
    EXPECT_GE(ps->particleCount(), 45);
    // The duration is over by now, yet live particles keep the system playing; it stops only when
    // the last one has died.
    EXPECT_TRUE(ps->isPlaying());
    // 1 + 14 + 16 = 31 frames, or 1.03 s, just beyond the longest possible lifetime of 1 s.
    Frames(16);  // past 1 s: all gone, the system stops by itself
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->isPlaying());
    EXPECT_TRUE(ps->isStopped());
}

// One row of the shape table: the settings and the distances they permit. Thickness 1 lets a
// circle of radius 2 fill 0..2, while thickness 0 leaves only the rim, 2..2. The point row has
// radius 3 but expects 0..0, since a point must ignore it.
struct ShapeCase {
    const char* name;
    ParticleShapeType type;
    float radius, thickness, arc;
    float minDist, maxDist;  // distance from the centre
};

TEST_F(ParticleTest, ShapesStayInsideTheirBounds) {
    const ShapeCase cases[] = {
        {"circle", ParticleShapeType::Circle, 2, 1, 360, 0, 2},
        {"ring", ParticleShapeType::Circle, 2, 0, 360, 2, 2},
        {"half circle", ParticleShapeType::Circle, 1, 1, 180, 0, 1},
        {"sphere", ParticleShapeType::Sphere, 1.5f, 1, 360, 0, 1.5f},
        {"edge", ParticleShapeType::Edge, 3, 1, 360, 0, 3},
        {"point", ParticleShapeType::Point, 3, 1, 360, 0, 0},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem* ps = Make(c.name);
        ps->shape.shapeType = c.type;
        ps->shape.radius = c.radius;
        ps->shape.radiusThickness = c.thickness;
        ps->shape.arc = c.arc;
        ps->main.startLifetime = 10.0f;
        ps->emission.bursts.push_back({0, 200.0f});
        ps->Play();
        // Steps this system alone, so those of the earlier rows are left as they were.
        ps->Step(1.0f / 30);
        // An assert, because with no particles the loop below would pass without checking
        // anything.
        ASSERT_EQ(ps->particleCount(), 200);
        for (int i = 0; i < ps->particleCount(); ++i) {
            const Vector3 p = ps->GetParticle(i).position;
            const float d = p.magnitude();
            EXPECT_GE(d, c.minDist - 1e-3f);
            EXPECT_LE(d, c.maxDist + 1e-3f);
            // This holds for the sphere row too: shapes are expected to place particles flat in
            // the plane z = 0.
            EXPECT_EQ(p.z, 0);
            // Only the half circle row has an arc of 180; angles from 0 to 180 degrees leave y at
            // or above 0.
            if (c.arc == 180) { EXPECT_GE(p.y, -1e-4f); }
            if (c.type == ParticleShapeType::Edge) { EXPECT_EQ(p.y, 0); }
        }
    }
    // A box of scale 2 x 1 keeps x in -1..1 and y in -0.5..0.5; a cone emits upwards within
    // its angle.
    ParticleSystem* box = Make("box");
    box->shape.shapeType = ParticleShapeType::Box;
    box->shape.scale = {2, 1, 1};
    ParticleSystem* cone = Make("cone");
    cone->shape.shapeType = ParticleShapeType::Cone;
    cone->shape.angle = 30;
    cone->shape.radius = 0.5f;
    // Make sets the speed to 0, but the cone is judged by the direction of its velocities, so it
    // needs one that isn't zero.
    cone->main.startSpeed = 1.0f;
    for (ParticleSystem* ps : {box, cone}) {
        ps->main.startLifetime = 10.0f;
        ps->emission.bursts.push_back({0, 200.0f});
        ps->Play();
        ps->Step(1.0f / 30);
    }
    for (int i = 0; i < box->particleCount(); ++i) {
        const Vector3 p = box->GetParticle(i).position;
        EXPECT_LE(std::fabs(p.x), 1.0f);
        EXPECT_LE(std::fabs(p.y), 0.5f);
    }
    for (int i = 0; i < cone->particleCount(); ++i) {
        const Vector3 v = cone->GetParticle(i).velocity;
        // The angle between the velocity and straight up: (0.5, 0.866) gives 30 degrees, and a
        // particle heading down gives more than 90 and fails.
        const float lean = std::atan2(std::fabs(v.x), v.y) * kRad2Deg;
        EXPECT_LE(lean, 30.01f);
        EXPECT_NEAR(v.magnitude(), 1, 1e-4f);
    }
}

TEST_F(ParticleTest, ColourAndSizeOverLifeAtChosenAges) {
    ParticleSystem* ps = Make();
    ps->main.startLifetime = 1.0f;
    ps->main.startSize = 2.0f;
    ps->main.startColor = Color(1, 0, 0, 1);
    ps->colorOverLifetime.enabled = true;
    Gradient g;
    g.colorKeys = {{0, Color(1, 1, 1)}, {1, Color(0, 0, 1)}};
    g.alphaKeys = {{0, 1}, {0.5f, 1}, {1, 0}};
    ps->colorOverLifetime.color = MinMaxGradient::FromGradient(g);
    ps->sizeOverLifetime.enabled = true;
    ps->sizeOverLifetime.size = MinMaxCurve::FromCurve(AnimationCurve::Linear(1, 0));
    ps->emission.bursts.push_back({0, 1.0f});
    ps->Play();
    // The lifetime is 1 s, so age in seconds and position on the curves are the same number. A
    // burst particle from time 0 ages by the full step.
    ps->Step(0.25f);
    ParticleSystem::ParticleView p = ps->GetParticle(0);
    EXPECT_NEAR(p.age, 0.25f, 1e-5f);
    EXPECT_NEAR(p.size, 1.5f, 1e-4f);                // 2 x (1 - 0.25)
    EXPECT_NEAR(p.color.r, 0.75f, 1e-4f);            // red start x white-to-blue at 0.25
    // The gradient's blue is 0.25 here, but the start colour has none, so the product is 0; a
    // gradient that replaced the start colour would fail.
    EXPECT_NEAR(p.color.b, 0, 1e-4f);
    EXPECT_NEAR(p.color.a, 1, 1e-4f);
    ps->Step(0.5f);
    p = ps->GetParticle(0);
    // At age 0.75 the size is 2 x (1 - 0.75), taken from the start size again; scaling the
    // previous 1.5 would give 0.375.
    EXPECT_NEAR(p.size, 0.5f, 1e-4f);
    EXPECT_NEAR(p.color.a, 0.5f, 1e-4f);             // alpha half way from 1 (0.5) to 0 (1)
}

TEST_F(ParticleTest, WorldSpaceParticlesStayBehindAMovingParent) {
    SceneObject* parent = SceneObject::Create("parent");
    ParticleSystem* local = Make("local", parent);
    // This local hides the fixture's World of the same name; Frames is a member function and still
    // steps the fixture's.
    ParticleSystem* world = Make("world", parent);
    world->main.simulationSpace = ParticleSimulationSpace::World;
    for (ParticleSystem* ps : {local, world}) {
        ps->main.startLifetime = 10.0f;
        ps->emission.bursts.push_back({0, 1.0f});
        ps->Play();
    }
    // Both particles must be born before the parent moves, or the world particle would start at x
    // = 5 as well.
    Frames(1);
    parent->transform()->SetPosition({5, 0, 0});
    Frames(1);
    // The local particle is stored relative to its system and so is drawn at the parent's new
    // place; the world particle keeps its world position.
    EXPECT_NEAR(local->GetParticle(0).position.x, 0, 1e-5f);
    EXPECT_NEAR(world->GetParticle(0).position.x, 0, 1e-5f);
    EXPECT_NEAR(local->transform()->TransformPoint(local->GetParticle(0).position).x, 5, 1e-5f);
}

TEST_F(ParticleTest, StopEmittingKeepsParticlesStopAndClearDropsThem) {
    SceneObject* root = SceneObject::Create("root");
    ParticleSystem* parent = Make("parent", root);
    ParticleSystem* child = Make("child", parent->sceneObject());
    for (ParticleSystem* ps : {parent, child}) {
        ps->main.startLifetime = 2.0f;
        ps->emission.rateOverTime = 30.0f;
    }
    parent->Play();  // the child plays with it
    Frames(10);
    EXPECT_TRUE(child->isPlaying());
    const int before = parent->particleCount();
    EXPECT_GT(before, 5);
    parent->Stop();  // stop emitting, children too
    Frames(5);
    EXPECT_FALSE(parent->isEmitting());
    // Lifetimes are 2 s and only 15 frames (0.5 s) have run, so no particle can have died, and any
    // change would mean emission went on.
    EXPECT_EQ(parent->particleCount(), before);
    EXPECT_TRUE(parent->IsAlive());
    EXPECT_GT(child->particleCount(), 0);
    parent->Stop(true, ParticleStopBehavior::StopEmittingAndClear);
    EXPECT_EQ(parent->particleCount(), 0);
    EXPECT_EQ(child->particleCount(), 0);
    EXPECT_TRUE(parent->isStopped());

    // False leaves the child out, so only the parent starts again.
    parent->Play(false);
    Frames(3);
    parent->Pause();
    const int paused = parent->particleCount();
    Frames(10);
    // If it were still running, ten more frames at 30 a second would have added about ten
    // particles.
    EXPECT_EQ(parent->particleCount(), paused);
    EXPECT_TRUE(parent->isPaused());
    parent->Clear();
    EXPECT_EQ(parent->particleCount(), 0);
}

TEST_F(ParticleTest, PrewarmAndSimulateStartPartWayAndRepeatFromTheSeed) {
    ParticleSystem* ps = Make();
    ps->main.duration = 1;
    ps->main.prewarm = true;
    ps->main.startLifetime = 2.0f;
    ps->main.startSpeed = MinMaxCurve::Range(1, 3);
    ps->emission.rateOverTime = 30.0f;
    ps->Play();
    // No frame has run since Play, so the particles must come from the prewarm inside Play itself.
    EXPECT_NEAR(ps->particleCount(), 30, 1);  // a whole cycle already emitted, none died yet

    ParticleSystem* a = Make("a");
    ParticleSystem* b = Make("b");
    for (ParticleSystem* s : {a, b}) {
        s->main.startLifetime = 1.0f;
        s->main.startSpeed = MinMaxCurve::Range(1, 3);
        s->shape.shapeType = ParticleShapeType::Circle;
        s->emission.rateOverTime = 60.0f;
        // Simulate is called without Play; it runs 0.5 s at once and leaves the system paused,
        // which is checked below.
        s->Simulate(0.5f);
    }
    ASSERT_EQ(a->particleCount(), b->particleCount());
    EXPECT_TRUE(a->isPaused());
    for (int i = 0; i < a->particleCount(); ++i) {
        // Exact equality is intended: the same seed and the same steps must repeat the same
        // arithmetic.
        EXPECT_EQ(a->GetParticle(i).position.x, b->GetParticle(i).position.x);
        EXPECT_EQ(a->GetParticle(i).velocity.y, b->GetParticle(i).velocity.y);
    }
}

TEST_F(ParticleTest, DragAndLimitSlowParticlesAndGravityPullsThemDown) {
    ParticleSystem* ps = Make();
    ps->main.startLifetime = 5.0f;
    ps->main.startSpeed = 10.0f;
    ps->limitVelocityOverLifetime.enabled = true;
    ps->limitVelocityOverLifetime.limit = 2.0f;
    ps->limitVelocityOverLifetime.dampen = 1;
    ps->emission.bursts.push_back({0, 1.0f});
    ParticleSystem* fall = Make("fall");
    fall->main.startLifetime = 5.0f;
    fall->main.gravityModifier = 1;
    fall->emission.bursts.push_back({0, 1.0f});
    ps->Play();
    fall->Play();
    Frames(30);
    EXPECT_NEAR(ps->GetParticle(0).velocity.magnitude(), 2, 1e-3f);
    EXPECT_NEAR(fall->GetParticle(0).velocity.y, -9.81f, 0.05f);
    // One second of fall is 4.9 units exactly; adding it up over 30 steps gives about 4.74 or 5.07
    // depending on whether position or velocity is updated first, and both pass.
    EXPECT_LT(fall->GetParticle(0).position.y, -4.5f);
}

TEST_F(ParticleTest, TemplatesCarryModulesAndUnknownKeysKeepDefaults) {
    const char* json = R"({"name": "fx", "components": [{"type": "ParticleSystem", "fields": {
        "main": {"duration": 2, "loop": false, "startLifetime": [0.5, 1], "startColor": [1, 0, 0, 1],
                 "simulationSpace": "World", "maxParticles": 64, "playOnAwake": true,
                 "useAutoRandomSeed": false, "randomSeed": 3},
        "emission": {"rateOverTime": 0, "bursts": [{"time": 0, "count": 12}]},
        "shape": {"shapeType": "Circle", "radius": 0.5},
        "colorOverLifetime": {"enabled": true, "color": {"gradient": {"alphaKeys": [[0, 1], [1, 0]]}}},
        "sizeOverLifetime": {"enabled": true, "size": {"curve": [[0, 1], [1, 0]]}}}},
      {"type": "ParticleSystemRenderer", "fields": {"blend": "Additive", "sortingOrder": 4}}]})";
    // The component types must be registered before the template is built, as the JSON names them
    // only by string.
    RegisterParticleComponents();
    SceneObject* obj = InstantiateFromJson(nlohmann::json::parse(json));
    ASSERT_NE(obj, nullptr);
    auto* ps = obj->GetComponent<ParticleSystem>();
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->main.duration, 2);
    EXPECT_EQ(ps->main.maxParticles, 64);
    EXPECT_EQ(ps->main.simulationSpace, ParticleSimulationSpace::World);
    EXPECT_EQ(ps->main.startSpeed.Evaluate(0), 5);  // left out: the default
    auto* r = obj->GetComponent<ParticleSystemRenderer>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->blend, ParticleBlend::Additive);
    EXPECT_EQ(obj->GetComponents<ParticleSystemRenderer>().size(), 1u);
    EXPECT_TRUE(ps->isPlaying());  // played on awake
    Frames(1);
    EXPECT_EQ(ps->particleCount(), 12);
    EXPECT_EQ(LongestParticleDuration(*obj), 2);

    // Code that adds its own renderer keeps just that one; a system without one gets one.
    SceneObject* own = SceneObject::Create("own");
    // The system is added first, while there is no renderer. If it added its own at once, the one
    // on the next line would be the second and the count below would be 2.
    own->AddComponent<ParticleSystem>();
    own->AddComponent<ParticleSystemRenderer>();
    SceneObject* bare = SceneObject::Create("bare");
    bare->AddComponent<ParticleSystem>();
    Frames(1);
    EXPECT_EQ(own->GetComponents<ParticleSystemRenderer>().size(), 1u);
    EXPECT_EQ(bare->GetComponents<ParticleSystemRenderer>().size(), 1u);
}

}  // namespace
}  // namespace ash::test
