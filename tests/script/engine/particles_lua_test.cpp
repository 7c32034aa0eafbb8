// The particle system and image effect bindings, used from Lua the way effect scripts use them.

#include <gtest/gtest.h>

#include "../host/host_fixture.h"
#include "engine/particles/particle_system.h"
#include "engine/render/camera.h"
#include "engine/render/image_effects.h"

namespace {

using hosttest::HostFixture;

TEST_F(HostFixture, ParticleSystemsPlayStopAndCountFromLua) {
    ash::SceneObject* o = ash::SceneObject::Create("fx");
    // Kept inactive while it is set up, so that playOnAwake is already false when the object
    // becomes active.
    o->SetActive(false);
    auto* ps = o->AddComponent<ash::ParticleSystem>();
    ps->main.playOnAwake = false;
    // No steady emission and a single burst of 25 at time 0 make the particle count exact.
    ps->emission.rateOverTime = 0.0f;
    ps->emission.bursts.push_back({0, 25.0f});
    o->SetActive(true);
    Run("ps = CaskEngine.GameObject.Find('fx'):GetComponent('ParticleSystem')");
    EXPECT_FALSE(Eval<bool>("ps.isPlaying"));
    // A lifetime of 2 keeps the particles alive past the 0.5 duration, so later changes in the
    // count come from the calls under test.
    Run("ps.randomSeed = 9; ps.loop = false; ps.duration = 0.5; ps.startLifetime = 2; ps:Play()");
    EXPECT_TRUE(ps->isPlaying());
    // Setting randomSeed from the script also switched automatic seeding off.
    EXPECT_FALSE(ps->main.useAutoRandomSeed);
    world->Step();
    EXPECT_EQ(Eval<int>("ps.particleCount"), 25);
    Run("ps:Stop()");  // stop emitting: the particles stay
    EXPECT_EQ(Eval<int>("ps.particleCount"), 25);
    EXPECT_TRUE(Eval<bool>("ps:IsAlive() and not ps.isEmitting"));
    Run("ps:Stop(true, 0)");  // stop and clear
    EXPECT_EQ(Eval<int>("ps.particleCount"), 0);
    // Simulate on a cleared system fires the burst again and leaves the system paused.
    Run("ps:Simulate(0.1)");
    EXPECT_TRUE(Eval<bool>("ps.isPaused and ps.particleCount == 25"));
    // The script passes a plain number, which arrives as the enum value Additive.
    Run("r = ps.gameObject:GetComponent('ParticleSystemRenderer'); r.blend = 1");
    EXPECT_EQ(o->GetComponent<ash::ParticleSystemRenderer>()->blend, ash::ParticleBlend::Additive);
}

TEST_F(HostFixture, ImageEffectsAndTheHighlighterFromLua) {
    ash::SceneObject* camObj = ash::SceneObject::Create("cam");
    camObj->AddComponent<ash::Camera>();
    auto* blur = camObj->AddComponent<ash::MotionBlur>();
    auto* mark = ash::SceneObject::Create("house")->AddComponent<ash::HighlightableObject>();
    Run("cam = CaskEngine.GameObject.Find('cam'); cam:GetComponent('MotionBlur').blurAmount = 0.25");
    EXPECT_FLOAT_EQ(blur->blurAmount, 0.25f);
    // The two literals join into one script, so the semicolon keeps the statements apart.
    Run("h = CaskEngine.GameObject.Find('house'):GetComponent('HighlightableObject');"
        "h:ConstantOnImmediate(CaskEngine.Color.New(0, 1, 0, 1))");
    // Checked on the C++ component itself, to show that the script reached the real object and not
    // a copy.
    EXPECT_TRUE(mark->isOn());
    EXPECT_EQ(mark->outlineColor(), ash::Color(0, 1, 0, 1));
    Run("h:ConstantOffImmediate()");
    EXPECT_FALSE(Eval<bool>("h.isOn"));
}

}  // namespace
