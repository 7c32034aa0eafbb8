// The tip panels driven from scripts in virtual time: toast tips and event tips on their timings,
// the bubble tips' boxes and speech bubbles, and pictures of a tip and a bubble.

#include <gtest/gtest.h>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "panels/bubble_tips_helper.h"
#include "panels/hyperlink_text.h"
#include "panels/tool_tips.h"
#include "tips_fixture.h"

namespace paneltest {
namespace {

// Null when the object has a plain Transform. The callers use the result unchecked, so pass only
// objects that live in the UI.
ash::RectTransform* RectOf(ash::SceneObject* o) { return dynamic_cast<ash::RectTransform*>(o->transform()); }
// Reads the CanvasGroup on the object itself, which must have one; the alpha of a parent group is
// not multiplied in.
float Alpha(ash::SceneObject* o) { return o->GetComponent<ash::CanvasGroup>()->alpha; }

// Holds one component from two sides: scripts drive it through the Lua global `tips`, while the
// C++ pointer `tips` lets a test read its queues, slots and state directly.
class ToolTipsTest : public ScriptedPanelScene {
protected:
    // The base SetUp has to come first, because it creates the Lua host that Run needs at the end.
    void SetUp() override {
        ScriptedPanelScene::SetUp();
        panel = Builtin("ConstUI/ToolTips", "ToolTips");
        ASSERT_NE(panel, nullptr);
        tips = panel->GetComponent<ToolTips>();
        ASSERT_NE(tips, nullptr);
        // A global rather than a local, since each Run is a chunk of its own and later chunks must
        // still see it.
        Run("tips = CaskEngine.GameObject.Find('ToolTips'):GetComponent('ToolTips')");
    }
    // Counts by each slot's own active flag, so a slot that has faded to alpha 0 but is not yet
    // switched off still counts.
    int ActiveSlots() const {
        int n = 0;
        for (auto& h : tips->mTipsObject) n += h.Get()->activeSelf() ? 1 : 0;
        return n;
    }
    float ContainerY() const { return RectOf(panel->FindChild("Container"))->anchoredPosition().y; }
    ash::SceneObject* panel = nullptr;
    ToolTips* tips = nullptr;
};

// With a hold of 2 s a tip takes 0.25 + 2 + 0.25 + 0.25 = 2.75 s in all. The checks fall at about
// 0.3 s (three shown, one text queued), 2.8 s (still queued), 3.1 s (handed to a slot) and 6.6 s
// (all gone), so the two middle ones enclose the moment of the handover.
TEST_F(ToolTipsTest, ThreeSlotsShowAtOnceAndTheFourthWaitsForAFreeSlot) {
    ASSERT_EQ(tips->mTipsObject.size(), 3u);
    ASSERT_EQ(tips->mTipsY.size(), 3u);
    // Slot heights fall by 80 from one place to the next, so later entries of the list sit lower.
    EXPECT_FLOAT_EQ(tips->mTipsY[1] - tips->mTipsY[0], -80);
    Run("for i = 1, 4 do tips:Show('tip ' .. i, 2) end");
    Seconds(0.3);
    EXPECT_EQ(ActiveSlots(), 3);
    // mCacheObject lists the tips on screen and mCacheText the texts still waiting for a slot;
    // four requests split into 3 and 1.
    EXPECT_EQ(tips->mCacheObject.size(), 3u);
    EXPECT_EQ(tips->mCacheText.size(), 1u) << "the fourth waits";
    // Each tip glides up to the slot of its place in the list.
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(RectOf(tips->mCacheObject[k].Get())->anchoredPosition().y, tips->mTipsY[k], 0.01f) << k;
    EXPECT_FLOAT_EQ(Alpha(tips->mCacheObject[0].Get()), 1);
    // 0.25 in + 2 hold + 0.25 out + 0.25 pause: then a slot frees and the fourth shows.
    Seconds(2.5);
    EXPECT_EQ(tips->mCacheText.size(), 1u);
    Seconds(0.3);
    EXPECT_TRUE(tips->mCacheText.empty());
    EXPECT_EQ(ActiveSlots(), 1) << "only the fourth is left";
    // The fourth tip starts its own 2.75 s cycle only when it gets its slot, so 3.5 s more is
    // enough for it to finish.
    Seconds(3.5);
    EXPECT_EQ(ActiveSlots(), 0);
}

// The container rests at y 300 and stands at 420 while the 3 s tip is up. Fade in, hold and fade
// out take 0.25 + 3 + 0.25 = 3.5 s, so by 3.6 s it must be back.
TEST_F(ToolTipsTest, LongTipsRaiseTheContainerAndEmptyTextsAreIgnored) {
    // Covers both forms of Show: nil and empty text in the short one, and an empty second text in
    // the long one, where a filled first text does not save the call.
    Run("tips:Show(nil, 2) tips:Show('', 2) tips:Show('x', '', 2)");
    Frames(2);
    EXPECT_EQ(ActiveSlots(), 0);
    Run("tips:Show('long', 3)");
    Frames(2);
    EXPECT_FLOAT_EQ(ContainerY(), 420);
    Seconds(3.6);
    EXPECT_FLOAT_EQ(ContainerY(), 300);
}

// An event tip takes precedence: while it runs, Show refuses new texts, and a plain tip already on
// screen leaves early whatever time it had left.
TEST_F(ToolTipsTest, AnEventTipDropsNewPlainTipsAndFadesShownOnesQuickly) {
    Run("tips:Show('plain', 5)");
    Seconds(0.5);
    // The pointer is taken while the tip is still listed, so the later checks do not depend on its
    // place in mCacheObject. at() throws on an empty list instead of reading past it.
    ash::SceneObject* plain = tips->mCacheObject.at(0).Get();
    Run("tips:EventShow('event', 2)");
    Frames(1);
    // ToShow covers the fade in and ShowIng the hold; plain tips are already refused during
    // ToShow.
    EXPECT_EQ(tips->mEventTipState, ToolTips::ToShow);
    Run("tips:Show('dropped', 2)");
    EXPECT_TRUE(tips->mCacheText.empty()) << "refused, not queued";
    Seconds(0.3);
    EXPECT_EQ(tips->mEventTipState, ToolTips::ShowIng);
    // The event tip is fully shown at alpha 0.7, not 1.
    EXPECT_NEAR(Alpha(tips->mEventTipsObject.Get()), 0.7f, 1e-4);
    EXPECT_FLOAT_EQ(Alpha(plain), 0) << "the plain tip faded out long before its 5 seconds";
    // Reaching alpha 0 and switching the object off are separate steps, so the slot gets a little
    // longer before its active flag is checked.
    Seconds(0.5);
    EXPECT_FALSE(plain->activeSelf());
}

// A waiting event tip takes away the hold of the one before it. The first therefore lasts 0.25 +
// 0.25 + 0.25 = 0.75 s instead of 2.75 s. The second fades in until about 1.0 s, holds until 3.0 s
// and is finished by 3.5 s; the checks fall at 0.2, 0.85, 1.15, 2.85 and 3.75 s.
TEST_F(ToolTipsTest, TwoEventTipsShowInTurnAndTheFirstIsCutShort) {
    Run("tips:EventShow('first', 2) tips:EventShow('second', 2)");
    // Both event tips are written to this same label, so its text tells which of them is on.
    auto* text = tips->mEventControls.type1Text.Get();
    Seconds(0.2);
    EXPECT_EQ(text->text, "first");
    // First: 0.25 in, cut at once, 0.25 out, 0.25 pause; then the second for its full time.
    Seconds(0.65);
    EXPECT_EQ(text->text, "second");
    EXPECT_EQ(tips->mEventTipState, ToolTips::ToShow);
    Seconds(0.3);
    EXPECT_EQ(tips->mEventTipState, ToolTips::ShowIng);
    Seconds(1.7);
    EXPECT_EQ(tips->mEventTipState, ToolTips::ShowIng) << "the second is not cut";
    Seconds(0.9);
    EXPECT_EQ(tips->mEventTipState, ToolTips::Idle);
    EXPECT_FALSE(tips->mEventTipsObject.Get()->activeSelf());
}

TEST_F(ToolTipsTest, PictureOfATipAndAnEventTip) {
    Run("tips:Show('获得金币 ×100', 2) tips:EventShow('Boss 出现了！', 2)");
    Seconds(0.1);
    Run("tips:Show('ignored while the event tip runs', 2)");
    Seconds(0.5);
    // The plain tip requested first fades quickly; show it again once the event tip is gone.
    Seconds(3);
    // About 3.6 s have passed since the event tip was requested, more than its 2.75 s, so plain
    // tips are accepted again. At 0.6 s both are past their fade in and well inside their hold,
    // which keeps the picture steady.
    Run("tips:Show('获得金币 ×100', 2) tips:Show('Gold +100', 2)");
    Seconds(0.6);
    Golden("tool_tips");
}

// Adds a Hero object for bubbles to follow. As with the tool tips, scripts make the calls and the
// C++ pointer reads the result.
class BubbleTipsTest : public ScriptedPanelScene {
protected:
    void SetUp() override {
        ScriptedPanelScene::SetUp();
        panel = Builtin("ConstUI/Tools_BubbleTips", "Tools_BubbleTips");
        ASSERT_NE(panel, nullptr);
        bubbles = panel->GetComponent<BubbleTipsHelper>();
        // The scripts reach the helper through BubbleTipsHelper.Instance, so the instance must be
        // the very component that this panel carries.
        ASSERT_EQ(BubbleTipsHelper::Instance(), bubbles);
        hero = ash::CreateUIObject("Hero", toolRoot);
        RectOf(hero)->SetSizeDelta({80, 80});
        RectOf(hero)->SetAnchoredPosition({-100, -100});
        Frames(1);
        // Binding the constructor to the name Vector2 lets the test scripts write Vector2(x, y).
        Run("Vector2 = CaskEngine.Vector2.New bubbles = BubbleTipsHelper.Instance hero = CaskEngine.GameObject.Find('Hero')");
    }
    ash::SceneObject* Talk() const { return bubbles->talkObject.Get(); }
    ash::SceneObject* panel = nullptr;
    ash::SceneObject* hero = nullptr;
    BubbleTipsHelper* bubbles = nullptr;
};

// The arguments are text, target, offset, seconds, arrow type and callback. Half a second of fade
// in gives about 0.5 at 0.25 s; the bubble is opaque at 2.9 s, part way out at 3.2 s and gone by
// 3.6 s.
TEST_F(BubbleTipsTest, AFollowingBubbleFadesOnItsTimingsAndCallsBackOnce) {
    Run("ended = 0 bubbles:ShowTalkText('你好', hero, Vector2(0, 60), 3, 1, function() ended = ended + 1 end)");
    EXPECT_TRUE(bubbles->isTalking);
    EXPECT_TRUE(Talk()->activeSelf());
    // Arrow type 1 switches on TalkArrows[1] and leaves the other arrow off.
    EXPECT_TRUE(bubbles->TalkArrows[1].Get()->sceneObject()->activeSelf());
    EXPECT_FALSE(bubbles->TalkArrows[0].Get()->sceneObject()->activeSelf());
    Seconds(0.05);  // the layout settles
    Seconds(0.25);
    EXPECT_NEAR(Alpha(Talk()), 0.5f, 0.06f);
    Seconds(0.5);
    EXPECT_FLOAT_EQ(Alpha(Talk()), 1);
    Seconds(2.1);
    EXPECT_FLOAT_EQ(Alpha(Talk()), 1) << "opaque until 3 s";
    Seconds(0.3);
    EXPECT_LT(Alpha(Talk()), 0.8f);
    Seconds(0.4);
    EXPECT_FALSE(Talk()->activeSelf());
    EXPECT_FALSE(bubbles->isTalking);
    EXPECT_EQ(Eval<int>("ended"), 1);
    // One more second shows that the callback does not come again after the bubble has ended.
    Seconds(1);
    EXPECT_EQ(Eval<int>("ended"), 1);
}

// With a zero offset the bubble takes the target's own position, so the hero's coordinates can be
// compared directly, to within 1 unit.
TEST_F(BubbleTipsTest, TheBubbleFollowsItsTargetAndPicksTheArrowBySide) {
    Run("bubbles:ShowTalkText('跟随', hero, Vector2(0, 0), 5, 0, nil)");
    Seconds(0.2);
    auto* bg = bubbles->talkTextBG.Get();
    const ash::Vector2 before = bg->anchoredPosition();
    EXPECT_NEAR(before.x, -100, 1);
    EXPECT_NEAR(before.y, -100, 1);
    auto* arrow0 = bubbles->TalkArrows[0].Get();
    EXPECT_TRUE(arrow0->sceneObject()->activeSelf());
    EXPECT_GT(arrow0->anchoredPosition().y, before.y) << "arrow type 0 sits above the bubble";
    RectOf(hero)->SetAnchoredPosition({50, 200});
    Frames(2);
    EXPECT_NEAR(bg->anchoredPosition().x, 50, 1);
    EXPECT_NEAR(bg->anchoredPosition().y, 200, 1);
    // Another arrow type sits below.
    Run("bubbles:ShowTalkText('下方', hero, Vector2(0, 0), 5, 1, nil)");
    Seconds(0.2);
    EXPECT_LT(bubbles->TalkArrows[1].Get()->anchoredPosition().y, bg->anchoredPosition().y);
    // Far to the right the bubble is kept on the screen.
    RectOf(hero)->SetAnchoredPosition({340, 0});
    Frames(2);
    EXPECT_LT(bg->anchoredPosition().x, 340);
}

TEST_F(BubbleTipsTest, ANewBubbleEndsTheOldOneAndTouchesFollowTheStopRule) {
    // The short form, with the callback straight after the seconds; the later calls also pass the
    // arrow type and clickScreenStop.
    Run("log = '' bubbles:ShowTalkText('一', nil, Vector2(0, 0), 5, function() log = log .. 'a' end)");
    Seconds(0.6);
    Run("bubbles:ShowTalkText('二', nil, Vector2(0, 0), 5, 0, false, function() log = log .. 'b' end)");
    EXPECT_EQ(Eval<std::string>("log"), "a") << "the old bubble's callback comes first";
    Seconds(0.6);
    // A touch away from the bubble passes through when touches do not stop bubbles.
    Tap({60, 60});
    EXPECT_TRUE(bubbles->isTalking);
    // A touch on the bubble itself ends it even though clickScreenStop is false, and its callback
    // follows at once.
    TapObject(bubbles->talkTextBG.Get()->sceneObject());
    EXPECT_FALSE(bubbles->isTalking);
    EXPECT_EQ(Eval<std::string>("log"), "ab");
    // With clickScreenStop a touch anywhere ends it.
    Run("bubbles:ShowTalkText('三', nil, Vector2(0, 0), 5, 0, true, function() log = log .. 'c' end)");
    Seconds(0.6);
    Tap({60, 60});
    EXPECT_EQ(Eval<std::string>("log"), "abc");
    Run("bubbles:StopTalkText(nil)");
    EXPECT_EQ(Eval<std::string>("log"), "abc") << "nothing shown, nothing called";
}

TEST_F(BubbleTipsTest, BoxesOpenTowardsTheRoomLeftAndHideTheirParts) {
    // The word 'hide' in the third place switches the type label off; the next call, with another
    // word, has to switch the same label on again.
    Run("bubbles:ShowBuffInfo('m', 's', 'hide', 'buff', hero)");
    EXPECT_FALSE(bubbles->buffTypeObj.Get()->activeSelf());
    EXPECT_EQ(bubbles->buffText.Get()->text, "buff");
    Run("bubbles:ShowBuffInfo('m', 's', 'poison', 'buff', hero)");
    EXPECT_TRUE(bubbles->buffTypeObj.Get()->activeSelf());
    Run("bubbles:ShowSkillInfo('i', 'desc', 'Fire', 3, 4, hero)");
    int pips = 0;
    // The pips are children that stay in place and are switched on or off, so active ones are
    // counted. Four are lit, from the last number of the call and not from the 3 before it.
    for (int i = 0; i < 10; ++i) pips += bubbles->costNode.Get()->GetChild(i)->activeSelf() ? 1 : 0;
    EXPECT_EQ(pips, 4);

    // Screen pixels: the centre is (360, 640). Low on the screen the box opens upwards, 80 above.
    Run("bubbles:ShowGrondInfo('草地', Vector2(360, 440))");
    EXPECT_TRUE(Eval<bool>("bubbles.isShowGroundObject"));
    auto* box = bubbles->groundObjectMoveAble.Get();
    EXPECT_FLOAT_EQ(box->pivot().y, 0);
    EXPECT_NEAR(box->localPosition().y, -200 + 80, 0.5f);
    // Near the top (y > 630 - box height) it opens downwards, 80 below; x stays on the screen.
    Run("bubbles:ShowGrondInfo('山', Vector2(715, 1250))");
    EXPECT_FLOAT_EQ(box->pivot().y, 1);
    EXPECT_NEAR(box->localPosition().y, 610 - 80, 0.5f);
    EXPECT_NEAR(box->localPosition().x, (720 - 360) / 2.0f, 0.5f);
    Run("bubbles:HideGroundInfo()");
    EXPECT_FALSE(Eval<bool>("bubbles.isShowGroundObject"));

    // The three vectors are size, position and pivot: the width of 300 and the pivot y of 1 come
    // back from the box.
    Run("bubbles:ShowPropertyInfo('攻击 +10', Vector2(300, 100), Vector2(10, 20), Vector2(0.5, 1))");
    auto* prop = bubbles->propertyObjectAble.Get();
    EXPECT_FLOAT_EQ(prop->sizeDelta().x, 300);
    EXPECT_FLOAT_EQ(prop->pivot().y, 1);
    EXPECT_TRUE(bubbles->propertyObject.Get()->activeSelf());
    Run("bubbles:HidePropertyInfo()");
    EXPECT_FALSE(bubbles->propertyObject.Get()->activeSelf());
}

TEST_F(BubbleTipsTest, PictureOfASpeechBubbleAndAPropertyBox) {
    Run("bubbles:ShowTalkText('勇者，前方就是魔王的城堡了！', hero, Vector2(0, 120), 5, 1, nil)");
    Run("bubbles:ShowPropertyInfo('攻击力 +10  防御力 +5', Vector2(400, 120), Vector2(0, 300), Vector2(0.5, 0))");
    // One second is past the bubble's fade in and far from its end at 5 s, so the picture does not
    // hang on an exact frame.
    Seconds(1);
    Golden("bubble_tips");
}

}  // namespace
}  // namespace paneltest

namespace paneltest {
namespace {

// Link labels keep their colour and the other tags their styles when drawn.
TEST_F(ScriptedPanelScene, PictureOfRichTextAndALinkLabel) {
    // Text containing "<a " gets a HyperlinkText and the rest a plain Text. Rows are 70 high and
    // 120 apart, so they do not overlap.
    auto text = [&](const char* name, const std::string& s, float y) -> ash::Text* {
        ash::SceneObject* o = ash::CreateUIObject(name, toolRoot);
        auto* rt = RectOf(o);
        rt->SetSizeDelta({680, 70});
        rt->SetAnchoredPosition({0, y});
        ash::Text* t = s.find("<a ") != std::string::npos ? o->AddComponent<HyperlinkText>() : o->AddComponent<ash::Text>();
        t->text = s;
        t->fontSize = 30;
        t->alignment = ash::TextAnchor::MiddleCenter;
        return t;
    };
    text("Link", "请阅读<a href=https://x.test/terms>《用户协议》</a>后同意", 120);
    text("Styles", "<color=#ffcc00>金色</color> <b>粗体</b> <i>斜体</i> <size=44>大</size>", 0);
    // An unclosed tag and an unknown one; how they are drawn is fixed by the golden image alone.
    text("Broken", "<b>未闭合 <u>未知</u>", -120);
    Golden("rich_text");
}

}  // namespace
}  // namespace paneltest
