// CaskEngine.ArmatureComponent from scripts: building, playing, states, listeners, flips,
// colours and picking, the way the map, city, panel and cartoon scripts use them.

#include <gtest/gtest.h>

#include "../host/host_fixture.h"
#include "engine/skeleton/armature_component.h"
#include "engine/skeleton/skeleton_fixture.h"
#include "script/bind/convert.h"

namespace {

using hosttest::HostFixture;

TEST_F(HostFixture, ArmatureOperationsFromScripts) {
    auto data = ash::SkeletonData::Parse(skeleton_fixture::Ske(), skeleton_fixture::Tex(), skeleton_fixture::Atlas());
    lua_State* L = host->state();
    // Lua is handed a bare pointer, so data has to stay in scope for as long as scripts use
    // heroData.
    ash::bind::Push(L, static_cast<ash::SkeletonData*>(data.get()));
    lua_setglobal(L, "heroData");

    // The scale 0.01 turns data pixels into world units, which the picking points below depend on.
    // Both listeners append to heard, so the order of events can be checked as one string.
    Run(R"(
        arm = CaskEngine.ArmatureComponent.Build(heroData, "hero", 0.01)
        arm:SetFrameCacheRate(30)
        arm.flipX = true
        arm.sortingOrder = 20
        heard = {}
        arm:AddEventListener("frameEvent", function(t, name, anim) heard[#heard + 1] = t .. ":" .. name .. "@" .. anim end)
        arm:AddEventListener("soundEvent", function(t, name) heard[#heard + 1] = t .. ":" .. name end)
        st = arm:Play("idle")
    )");
    EXPECT_EQ(Eval<std::string>("arm.armatureName"), "hero");
    EXPECT_EQ(Eval<std::string>("arm.lastAnimationName"), "idle");
    EXPECT_TRUE(Eval<bool>("arm:IsPlaying() and arm:HasAnimation('walk') and not arm:HasAnimation('fly')"));
    EXPECT_EQ(Eval<double>("arm.frameCacheRate"), 30);
    EXPECT_EQ(Eval<double>("st.totalTime"), 1);
    EXPECT_EQ(Eval<int>("st.playTimes"), 0);

    // Thirty steps make one second, the total time of "idle", so each of its events is heard once.
    for (int i = 0; i < 30; ++i) world->Step();  // one second on the virtual clock
    EXPECT_EQ(Eval<std::string>("table.concat(heard, ',')"), "frameEvent:hit@idle,soundEvent:step");
    Run("arm:RemoveEventListener('soundEvent')");
    EXPECT_FALSE(Eval<bool>("arm:HasEventListener('soundEvent')"));

    // Scrub backward and stop, as the cartoon player does.
    Run("st = arm:GetState('idle'); st.timeScale = -1; arm:GotoAndStopByTime('walk', 0.1)");
    EXPECT_FALSE(Eval<bool>("arm:IsPlaying()"));
    EXPECT_NEAR(Eval<double>("arm:GetState('walk').currentTime"), 0.1, 1e-6);
    EXPECT_TRUE(Eval<bool>("arm:GetState('idle') == nil"));
    Run("arm:Play('walk', 1); arm.timeScale = 2");
    // Six steps are 0.2 seconds, doubled by timeScale to 0.4 seconds of animation, enough to
    // finish the single run of "walk".
    for (int i = 0; i < 6; ++i) world->Step();
    EXPECT_TRUE(Eval<bool>("arm.lastAnimationState.isCompleted"));

    // Recolouring and picking.
    Run("arm:SetVertexColor(CaskEngine.Color.New(1, 0, 0, 1))");
    // Goes from the script's pointer to its id and back through Resolve, which shows that the
    // handle leads to a live, registered object.
    auto* c = dynamic_cast<ash::ArmatureComponent*>(ash::Object::Resolve(Eval<ash::ArmatureComponent*>("arm")->Id()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->slotVertexColors(1).at(0), ash::Color(1, 0, 0, 1));
    // "walk" ended with the body 30 data pixels to the right, mirrored by the flip.
    EXPECT_EQ(Eval<std::string>("arm:HitTest(CaskEngine.Vector2.New(-0.3, 0.2))"), "hitbox");
    // Thirty pixels at 0.01 are 0.3 units, and flipX puts them on the negative side. The
    // unmirrored point therefore hits nothing, which gives an empty string and not nil.
    EXPECT_EQ(Eval<std::string>("arm:HitTest(CaskEngine.Vector2.New(0.3, 0.2))"), "");
    EXPECT_EQ(Eval<std::string>("table.concat(arm.meshSlotNames, ',')"), "arm");
    // An unknown armature name gives nil instead of raising an error.
    EXPECT_TRUE(Eval<bool>("CaskEngine.ArmatureComponent.Build(heroData, 'nobody') == nil"));
}

}  // namespace
