/*
 * Checks the waiting indicator, which counts outstanding Show and Hide calls and has two parts
 * with different timing. The blocker follows the count at once, while the spinner comes only after
 * a delay and stays half a second after the last Hide. Each test loads the sample template, calls
 * Init and then steps virtual time to either side of these limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/core/template.h"
#include "panels/waiting.h"
#include "panels_fixture.h"

namespace paneltest {
namespace {

// The waiting indicator lives in a bundle; the sample game's template is the real one.
class WaitingTest : public PanelScene {
protected:
    void SetUp() override {
        std::ifstream in(std::string(ASH_SOURCE_DIR) + "/content/sample/bundles/Tools_Waiting/Tools_Waiting.template.json");
        ASSERT_TRUE(in) << "sample waiting template";
        std::stringstream ss;
        ss << in.rdbuf();
        panel = ash::InstantiateFromJson(nlohmann::json::parse(ss.str()), toolRoot);
        ASSERT_NE(panel, nullptr);
        waiting = panel->GetComponent<Waiting>();
        ASSERT_NE(waiting, nullptr);
        waiting->Init();
    }
    // The blocker and the spinner are read separately, because for part of each wait only one of
    // them is on.
    bool Blocking() const { return waiting->background.Get()->activeSelf(); }
    bool Spinner() const { return waiting->root.Get()->activeSelf(); }

    ash::SceneObject* panel = nullptr;
    Waiting* waiting = nullptr;
};

TEST_F(WaitingTest, InitFindsItsPartsAndHidesThem) {
    ASSERT_NE(waiting->root.Get(), nullptr);
    ASSERT_NE(waiting->background.Get(), nullptr);
    ASSERT_NE(waiting->animaitonTransfrom.Get(), nullptr);
    EXPECT_EQ(waiting->animaitonTransfrom.Get()->sceneObject()->GetName(), "Image");
    EXPECT_FALSE(Blocking());
    EXPECT_FALSE(Spinner());
    EXPECT_EQ(waiting->refCount, 0);
}

TEST_F(WaitingTest, HideWithinTheDelayRemovesTheBlockerAndTheSpinnerNeverShows) {
    waiting->Show();
    EXPECT_TRUE(Blocking()) << "the blocker comes at once";
    EXPECT_FALSE(Spinner());
    // Still inside the default delay, so the Hide has to cancel a spinner that is pending.
    Seconds(1.5);
    waiting->Hide();
    EXPECT_FALSE(Blocking()) << "the blocker goes at once";
    // Looks at every frame, since a spinner that flashed up briefly would escape a single check at
    // the end.
    for (int i = 0; i < 90; ++i) {
        world.Step();
        ASSERT_FALSE(Spinner()) << "frame " << i;
    }
    EXPECT_EQ(waiting->refCount, 0);
}

TEST_F(WaitingTest, SpinnerShowsAfterTheDelayAndGoesHalfASecondAfterTheLastHide) {
    waiting->Show(0.5f);
    Seconds(0.4);
    EXPECT_FALSE(Spinner());
    Seconds(0.2);
    EXPECT_TRUE(Spinner());
    // Two shows and one hide leave a count of 1, so both parts must stay on until the second Hide.
    waiting->Show(0.5f);
    waiting->Hide();
    EXPECT_TRUE(Blocking()) << "one show is still outstanding";
    Seconds(1.0);
    EXPECT_TRUE(Spinner());
    waiting->Hide();
    EXPECT_FALSE(Blocking());
    EXPECT_TRUE(Spinner()) << "the spinner stays for 0.5 s";
    Seconds(0.6);
    EXPECT_FALSE(Spinner());
}

// The count may go below zero: a Hide too many gives -1, the next Show only brings it to 0 and
// displays nothing, and the Show after that works as usual.
TEST_F(WaitingTest, SurplusHideSwallowsTheNextShow) {
    waiting->Hide();
    EXPECT_EQ(waiting->refCount, -1);
    waiting->Show(0.1f);
    EXPECT_EQ(waiting->refCount, 0);
    EXPECT_FALSE(Blocking());
    Seconds(0.5);
    EXPECT_FALSE(Spinner());
    waiting->Show(0.1f);
    EXPECT_EQ(waiting->refCount, 1);
    EXPECT_TRUE(Blocking());
    Seconds(0.2);
    EXPECT_TRUE(Spinner());
}

TEST_F(WaitingTest, ImageTurnsOnceASecondTowardNegativeAngles) {
    waiting->Show(0.0f);
    ash::Transform* image = waiting->animaitonTransfrom.Get();
    // The angle about the view axis, as -359 x (time into the current second).
    auto angle = [&] {
        float z = image->localEulerAngles().z;
        // Angles are read as positive values, so 270.25 becomes -89.75, the form the expected
        // values use.
        if (z > 0) z -= 360;
        return z;
    };
    Seconds(0.25);
    const float quarter = angle();
    // A quarter of a turn is -89.75 degrees; the margin of 13 allows about 0.036 s of frame
    // rounding. At 1.25 s the same angle must come back.
    EXPECT_NEAR(quarter, -359.0f * 0.25f, 13.0f);
    Seconds(0.5);
    EXPECT_LT(angle(), quarter) << "keeps turning the same way";
    Seconds(0.5);
    EXPECT_NEAR(angle(), -359.0f * 0.25f, 13.0f) << "restarts every second";
}

}  // namespace
}  // namespace paneltest
