// The guide overlay driven from scripts on its built-in template, with real touches through the
// event system: the open rectangle lets taps reach the widget underneath and the mask blocks the
// rest; the overlay's button, trigger area and automatic finish report to GuideManager; the
// shrinking highlight; the talk bubble's placement; and a picture of a guide step.

#include <gtest/gtest.h>

#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "panels/bubble_tips_helper.h"
#include "panels/guide_helper.h"
#include "tips_fixture.h"

namespace paneltest {
namespace {

ash::RectTransform* RectOf(ash::SceneObject* o) { return dynamic_cast<ash::RectTransform*>(o->transform()); }

class GuideTest : public ScriptedPanelScene {
protected:
    void SetUp() override {
        ScriptedPanelScene::SetUp();
        // Two buttons of the game's panel under the overlay.
        below = MakeButton("@BtnBattle", {0, -200}, {240, 90}, ash::Color(0.85f, 0.35f, 0.25f, 1), &clicksA);
        other = MakeButton("@BtnBag", {0, 300}, {240, 90}, ash::Color(0.3f, 0.6f, 0.9f, 1), &clicksB);
        panel = Builtin("ConstUI/Tools_GuideUI", "Tools_GuideUI");
        ASSERT_NE(panel, nullptr);
        guide = GuideHelper::Instance();
        ASSERT_NE(guide, nullptr);
        ASSERT_EQ(guide->sceneObject(), panel);
        Run(R"lua(
            Vector2 = CaskEngine.Vector2.New
            Color = CaskEngine.Color.New
            steps = {}
            GuideManager = {
                UITryFinishStepGuideFromC = function(p, c, k) steps[#steps + 1] = p .. "/" .. c .. "/" .. k end,
                TryAutoFinishGuide = function(...) steps[#steps + 1] = "auto" .. select("#", ...) end,
            }
            guide = GuideHelper.Instance
        )lua");
    }
    ash::SceneObject* MakeButton(const char* name, ash::Vector2 pos, ash::Vector2 size, ash::Color c, int* clicks) {
        ash::SceneObject* b = ash::CreateUIObject(name, toolRoot);
        RectOf(b)->SetAnchoredPosition(pos);
        RectOf(b)->SetSizeDelta(size);
        b->AddComponent<ash::Image>()->color = c;
        b->AddComponent<ash::Button>()->onClick.AddListener([clicks] { ++*clicks; });
        return b;
    }
    std::string Steps() { return Eval<std::string>("table.concat(steps, ' ')"); }

    ash::SceneObject* below = nullptr;
    ash::SceneObject* other = nullptr;
    ash::SceneObject* panel = nullptr;
    GuideHelper* guide = nullptr;
    int clicksA = 0, clicksB = 0;
};

TEST_F(GuideTest, TouchesReachTheWidgetOnlyInsideTheOpenRectangle) {
    // The opening is a little narrower than the button under it.
    Run("guide:ShowGuide(Color(0, 0, 0, 0.7)) guide:SetPromptBoxType_box(Vector2(0, -200), Vector2(200, 90), false)");
    Frames(1);
    TapObject(below);
    EXPECT_EQ(clicksA, 1) << "inside the open rectangle the tap reaches the button underneath";
    TapObject(other);
    EXPECT_EQ(clicksB, 0) << "outside it the mask takes the tap";
    const ash::Vector2 c = CentreOf(below);
    Tap({c.x + 110, c.y});
    EXPECT_EQ(clicksA, 1) << "on the button but just outside the opening: blocked";
    Tap({c.x + 90, c.y});
    EXPECT_EQ(clicksA, 2) << "just inside the opening's edge";
    clicksA = 1;

    // Moved: the hole is redrawn on the next frame and the touches follow it.
    auto* mask = guide->guideMask.Get();
    const int redraws = mask->redraws;
    Run("guide:SetPromptBoxType_box(Vector2(0, 300), Vector2(240, 90), false)");
    Frames(1);
    EXPECT_EQ(mask->redraws, redraws + 1);
    EXPECT_EQ(mask->center, ash::Vector2(0, 300));
    EXPECT_EQ(mask->size, ash::Vector2(240, 90));
    TapObject(other);
    TapObject(below);
    EXPECT_EQ(clicksB, 1);
    EXPECT_EQ(clicksA, 1);

    // An area that catches touches itself keeps them from the widget.
    Run("guide:SetPromptBoxType_box(Vector2(0, 300), Vector2(240, 90), true)");
    Frames(1);
    TapObject(other);
    EXPECT_EQ(clicksB, 1);

    // Nothing open: every touch is blocked while the mask is shown.
    Run("guide:ClearGuideArea()");
    Frames(1);
    TapObject(other);
    TapObject(below);
    EXPECT_EQ(clicksA + clicksB, 2);
    EXPECT_EQ(mask->size, ash::Vector2(0, 0));

    // Hidden: the game's panel takes touches again, and nothing was reported as a step.
    Run("guide:HideGuide()");
    Frames(1);
    TapObject(below);
    EXPECT_EQ(clicksA, 2);
    for (auto* o : {guide->guideMask.Get()->sceneObject(), guide->guideTextBG.Get(), guide->guideButton.Get(),
                    guide->guideTriggerArea.Get()})
        EXPECT_FALSE(o->activeSelf()) << o->GetName();
    EXPECT_EQ(Steps(), "");
}

TEST_F(GuideTest, TheButtonTheTriggerAreaAndTheTimerReportSteps) {
    Run(R"lua(
        guide:ShowGuide(Color(0, 0, 0, 0.7))
        guide:SetGuideText("点击战斗", Vector2(0, 100), Vector2(400, 120))
        guide:ShowGuideButton(Vector2(200, -400))
    )lua");
    Frames(1);
    EXPECT_EQ(guide->guideText.Get()->text, "点击战斗");
    EXPECT_EQ(RectOf(guide->guideTextBG.Get())->sizeDelta(), ash::Vector2(400, 120));
    TapObject(guide->guideButton.Get());
    EXPECT_EQ(Steps(), "GuideUI/guideTipsButton/2");
    Run("guide:ShowGuideTriggerArea()");
    Frames(1);
    Tap({50, 50});
    EXPECT_EQ(Steps(), "GuideUI/guideTipsButton/2 GuideUI/guideTriggerArea/1");
    Run("guide:HideGuideTriggerArea()");
    Frames(1);
    Tap({50, 50});
    EXPECT_EQ(clicksA + clicksB, 0);

    // The automatic finish: once, after its time, with no arguments; a later call replaces it.
    Run("steps = {} guide:SetAutoFinishStepGuide(5) guide:SetAutoFinishStepGuide(3)");
    Seconds(2.9);
    EXPECT_EQ(Steps(), "");
    Seconds(0.2);
    EXPECT_EQ(Steps(), "auto0");
    Seconds(3);
    EXPECT_EQ(Steps(), "auto0");
}

TEST_F(GuideTest, TheHighlightShrinksFromThreeTimesTheAreaAndAClickStopsIt) {
    Run("guide:ShowGuide(Color(0, 0, 0, 0.7)) guide:SetPromptBoxType_box(Vector2(0, -200), Vector2(200, 100), false)");
    Run("guide:SetGuideAreaScaleAnimation()");
    ash::SceneObject* area = guide->guideArea.Get()->sceneObject();
    ash::SceneObject* anim = guide->guideAreaAnimation.Get()->sceneObject();
    EXPECT_FALSE(area->activeSelf());
    EXPECT_TRUE(anim->activeSelf());
    EXPECT_EQ(RectOf(anim)->sizeDelta(), ash::Vector2(600, 300));
    EXPECT_EQ(RectOf(anim)->anchoredPosition(), ash::Vector2(0, -200));
    Seconds(0.15);
    EXPECT_NEAR(RectOf(anim)->sizeDelta().x, 400, 30) << "half way";
    Seconds(0.2);
    EXPECT_FALSE(guide->animating());
    EXPECT_TRUE(area->activeSelf());
    EXPECT_FALSE(anim->activeSelf());
    EXPECT_EQ(RectOf(anim)->sizeDelta(), ash::Vector2(200, 100));

    // Restarted, then cut short by the "next" button: the area is back at once.
    Run("guide:SetGuideAreaScaleAnimation() guide:SetGuideAreaScaleAnimation() guide:ShowGuideButton(Vector2(0, 400))");
    Frames(1);
    ASSERT_TRUE(guide->animating());
    TapObject(guide->guideButton.Get());
    EXPECT_FALSE(guide->animating());
    EXPECT_TRUE(area->activeSelf());
    EXPECT_FALSE(anim->activeSelf());
}

TEST_F(GuideTest, TalkBubblesPickTheirArrowByTheCharactersName) {
    struct Case {
        const char* name;
        int arrow;
        float height;
    };
    for (const Case& c : {Case{"@roleIcon_N", 1, 135}, Case{"@roleImage1_N", 2, 238}, Case{"@npc_3", 3, 368}}) {
        int arrow = 0;
        ash::Vector2 offset;
        GuideHelper::TalkPlacement(c.name, arrow, offset);
        EXPECT_EQ(arrow, c.arrow) << c.name;
        EXPECT_EQ(offset, ash::Vector2(0, c.height)) << c.name;
    }
    // Without bubble tips the call does nothing and raises nothing.
    Run("guide:SetPromptBoxType_talk('你好', nil, nil)");
    ash::SceneObject* bubblesPanel = Builtin("ConstUI/Tools_BubbleTips", "Tools_BubbleTips");
    ASSERT_NE(bubblesPanel, nullptr);
    BubbleTipsHelper* bubbles = BubbleTipsHelper::Instance();
    ASSERT_NE(bubbles, nullptr);
    ash::SceneObject* role = ash::CreateUIObject("@roleImage1_N", toolRoot);
    RectOf(role)->SetSizeDelta({100, 100});
    Run(R"lua(
        ended = 0
        guide:ShowGuide(Color(0, 0, 0, 0.7))
        guide:SetPromptBoxType_talk("跟我来", CaskEngine.GameObject.Find("@roleImage1_N"), function() ended = ended + 1 end)
    )lua");
    EXPECT_FLOAT_EQ(guide->guideMask.Get()->color.a, 0) << "the mask turns transparent for a talk";
    EXPECT_TRUE(bubbles->isTalking);
    EXPECT_EQ(bubbles->talkText.Get()->text, "跟我来");
    Seconds(1.5);
    EXPECT_EQ(Eval<int>("ended"), 0);
    Seconds(1);
    EXPECT_EQ(Eval<int>("ended"), 1) << "the bubble holds 1.5 s, then fades";
}

TEST_F(GuideTest, PictureOfAGuideStep) {
    Run(R"lua(
        guide:ShowGuide(Color(0, 0, 0, 0.7))
        guide:SetPromptBoxType_box(Vector2(0, -200), Vector2(260, 110), false)
        guide:SetGuideText("点击这里开始战斗", Vector2(0, -30), Vector2(440, 120))
        guide:ShowGuideButton(Vector2(0, -420))
    )lua");
    Frames(1);
    Golden("guide_step");
}

}  // namespace
}  // namespace paneltest
