// The page animation on its own: steps in order with their waits, sounds after their delay, and
// the fast finish (targets at their ends, a sound still waiting never starts).

#include <gtest/gtest.h>

#include "engine/assets/builtin_resources.h"
#include "engine/audio/audio_source.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "story/openning_animation.h"
#include "support/silent_wav.h"
#include "support/temp_dir.h"

namespace {

class OpenningAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("Audio/page.wav", ashtest::SilentWav(2));
        ash::BuiltinResources::Instance().SetRoot(dir.path());
        page = ash::SceneObject::Create("page");
        a = ash::SceneObject::Create("a", page);
        b = ash::SceneObject::Create("b", page);
        anim = page->AddComponent<OpenningAnimation>();
        auto move = [](ash::SceneObject* o, float y) {
            ActionParamSet s;
            s.action = AnimationAction::doMove;
            s.param.tagetGameObject = ash::Handle<ash::SceneObject>(o);
            s.param.actionTime = 0.3f;
            s.param.fromPos = {0, y, 0};
            return s;
        };
        // Step 1 moves "a" and waits 0.5 s; step 2 moves "b", with a sound 0.2 s in, and waits 0.4 s.
        anim->animationItems = {{0, "one", 0.5f, {move(a, -100)}, {}}, {1, "two", 0.4f, {move(b, 50)}, {"page", 0.2f}}};
    }
    void TearDown() override { ash::BuiltinResources::Instance().SetRoot(""); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }
    ash::AudioSource* Sound() const { return page->GetComponent<ash::AudioSource>(); }

    ashtest::TempDir dir;
    ash::World world{std::make_unique<ash::VirtualClock>()};
    ash::SceneObject *page = nullptr, *a = nullptr, *b = nullptr;
    OpenningAnimation* anim = nullptr;
};

TEST_F(OpenningAnimationTest, StepsFollowEachOtherThenCallBack) {
    int done = 0;
    anim->StartOpeningAnimationFromUI([&] { ++done; });
    EXPECT_EQ(a->transform()->localPosition().y, -100);
    EXPECT_EQ(b->transform()->localPosition().y, 0);
    Frames(16);  // step two has begun: "b" put at its start and on its way
    EXPECT_EQ(a->transform()->localPosition().y, 0);
    EXPECT_GT(b->transform()->localPosition().y, 30);
    EXPECT_LT(b->transform()->localPosition().y, 50);
    EXPECT_EQ(Sound(), nullptr);
    Frames(7);
    ASSERT_NE(Sound(), nullptr);
    EXPECT_TRUE(Sound()->isPlaying());
    EXPECT_EQ(done, 0);
    Frames(6);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(anim->isPlaying());
    anim->StopStoryAudio();
    EXPECT_FALSE(Sound()->isPlaying());
    EXPECT_EQ(Sound()->clip(), nullptr);
}

TEST_F(OpenningAnimationTest, FastFinishPutsTargetsAtTheEndAndSilencesWaitingSounds) {
    int done = 0;
    anim->StartOpeningAnimationFromUI([&] { ++done; });
    Frames(17);  // in step two, its sound still waiting
    anim->FastFinishOpenningAnimation();
    EXPECT_TRUE(anim->fastFinished());
    EXPECT_EQ(b->transform()->localPosition().y, 0);
    Frames(30);
    EXPECT_EQ(b->transform()->localPosition().y, 0);
    EXPECT_EQ(Sound(), nullptr) << "the waiting sound never starts";
    EXPECT_EQ(done, 0);
}

}  // namespace
