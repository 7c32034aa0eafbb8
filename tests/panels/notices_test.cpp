// The notice and dialog panels driven from scripts: the announcement band's queue and timing,
// achievement slots, the quit and reconnection dialogs' buttons, the settings panel's stored
// volumes, and a picture of the quit dialog.

#include <gtest/gtest.h>

#include "base/util.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "panels/notices.h"
#include "tips_fixture.h"

namespace paneltest {
namespace {


class NoticesTest : public ScriptedPanelScene {
protected:
    // Gives the object the template's own name, which is the name scripts pass to GameObject.Find,
    // and runs one frame before the test drives it.
    ash::SceneObject* Panel(const std::string& name) {
        ash::SceneObject* p = Builtin("ConstUI/" + name, name);
        EXPECT_NE(p, nullptr);
        Frames(1);
        return p;
    }
};

TEST_F(NoticesTest, AnnouncementsQueueOnceAndCrossTheBandAtTheirSpeed) {
    ash::SceneObject* panel = Panel("Tools_Announces");
    Run(R"(
        band = CaskEngine.GameObject.Find('Tools_Announces'):GetComponent('Announces')
        band:Init(100)
        band:Show('维护通知', 0)
        band:Show('维护通知', 0)
    )");
    auto* a = panel->GetComponent<Announces>();
    EXPECT_EQ(a->messages.size(), 1u) << "a waiting message is not queued twice";
    EXPECT_TRUE(a->isShowing);
    // The message stays in the queue while the band fades in and is taken off only when its
    // crossing starts, so the count is still 1 here.
    Frames(3);  // two frames, then the band fades in for 0.21 s
    EXPECT_EQ(a->messages.size(), 1u);
    Seconds(0.3);
    EXPECT_TRUE(a->messages.empty()) << "taken off the queue";
    auto* text = a->mRTtext.Get();
    const float width = text->rect().width;
    // The crossing time below is worked out from this width, so the text must have been laid out
    // by now.
    ASSERT_GT(width, 50);
    // Start at band width + 10, end at -10 - text width, at 100 units a second.
    const double crossing = (730 + 10 + width) / 100.0;
    // The band variable is a Lua global set by the first script, so later scripts in this test can
    // still use it.
    Run("band:Show('维护通知', 0)");
    EXPECT_EQ(a->messages.size(), 1u) << "on screen is not waiting: it shows a second time";
    // A text 120 wide would travel 730 + 10 + 120 = 860 units, which takes 8.6 s. Waiting 0.3 s
    // less than that stops shortly before the end, with the text already left of the band's start
    // and the repeat still queued. The 0.4 s that follow carry it past the end.
    Seconds(crossing - 0.3);
    EXPECT_EQ(a->messages.size(), 1u);
    EXPECT_LT(text->anchoredPosition().x, 0);
    Seconds(0.4);
    EXPECT_TRUE(a->messages.empty()) << "the second run started";
    Run("band:ClearAnnounces()");
    // A full crossing plus one second covers whatever is left of the run on screen and the fade
    // after it.
    Seconds(crossing + 1);
    EXPECT_FALSE(a->isShowing);
    EXPECT_NEAR(a->mImg_bg.Get()->color.a, 0, 1e-3) << "the band fades out";
}

TEST_F(NoticesTest, AchievementsTakeFreeSlotsRefuseDuplicatesAndQueueBeyondTheLimit) {
    ash::SceneObject* panel = Panel("Tools_ChengjiuTips");
    auto* c = panel->GetComponent<ChengjiuTipHelper>();
    // Must exist before the script runs, or the line logged for the refused duplicate would be
    // missed.
    ash::LogCapture log;
    Run(R"(
        cj = CaskEngine.GameObject.Find('Tools_ChengjiuTips'):GetComponent('ChengjiuTipHelper')
        for id = 1, 4 do cj:Show(id, 'icon', '成就 ' .. id) end
        cj:Show(2, 'icon', 'again')
    )");
    EXPECT_TRUE(log.Contains("chengjiuIDDatas ContainsKey 2already"));
    // Slots count from 1, and SlotOf gives the id shown in a slot, or 0 when the slot is free.
    EXPECT_EQ(c->SlotOf(1), 1);
    EXPECT_EQ(c->SlotOf(2), 2);
    EXPECT_EQ(c->SlotOf(3), 3);
    // The list holds the shown ids together with the waiting one; the refused second 2 adds
    // nothing to it.
    EXPECT_EQ(c->chengjiuIDs.size(), 4u) << "the fourth waits";
    auto* name = panel->FindChild("@Win_Chengjiu_2/@Text_chengjiuName_2")->GetComponent<ash::Text>();
    EXPECT_EQ(name->text, "成就 2");
    // 2 s in, 3 s held, 1 s out: then the first slot frees and the fourth takes it.
    Seconds(5.5);
    EXPECT_EQ(c->SlotOf(1), 1);
    // The two waits add up to 5.5 s and then 6.2 s, on either side of the 6 s that one tip lasts.
    Seconds(0.7);
    EXPECT_EQ(c->SlotOf(1), 4);
    EXPECT_EQ(c->SlotOf(2), 0);
    // The fourth tip started at about 6 s and ends at about 12 s; this wait reaches 12.7 s.
    Seconds(6.5);
    EXPECT_TRUE(c->chengjiuIDs.empty());
    EXPECT_TRUE(c->chengjiuIDDatas.empty());
    Run("cj:Show(2, 'icon', 'again')");
    EXPECT_EQ(c->SlotOf(1), 2) << "an id that has ended may come again";
}

TEST_F(NoticesTest, TheQuitDialogBlocksTouchesAndItsButtonsQuitOrHide) {
    ash::SceneObject* panel = Panel("Tools_Quit");
    int quits = 0;
    QuitGame::quitHandler = [&] { ++quits; };
    Run("quit = CaskEngine.GameObject.Find('Tools_Quit'):GetComponent('QuitGame') quit:Init() quit:Show()");
    auto* q = panel->GetComponent<QuitGame>();
    EXPECT_EQ(q->Text.Get()->text, "是否确定退出游戏？");
    EXPECT_TRUE(q->rayCastTrigger.Get()->raycastTarget);
    EXPECT_FALSE(Active(q->Btn_mustLeave.Get()->sceneObject()));
    // The cancel button hides the dialog and also stops it from catching touches, so the game
    // underneath can be used again.
    TapObject(q->Btn_quxiao.Get()->sceneObject());
    EXPECT_FALSE(Active(q->bg.Get()));
    EXPECT_FALSE(q->rayCastTrigger.Get()->raycastTarget);
    EXPECT_EQ(quits, 0);
    // Had the second Init hooked the buttons again, the one tap below would count two quits.
    Run("quit:Init() quit:Show()");  // the panel manager calls Init before every show
    TapObject(q->Btn_chongxinlianjie.Get()->sceneObject());
    EXPECT_EQ(quits, 1) << "hooked once however often Init runs";
    // The handler is static and holds a reference to the local quits, so it has to be cleared
    // before this test returns.
    QuitGame::quitHandler = nullptr;
}

TEST_F(NoticesTest, ReconnectionButtonsHandOverToTheNetworkScript) {
    ash::SceneObject* panel = Panel("Tools_Reconnection");
    Run(R"(
        calls = ''
        Network = { doReloginByBtn = function() calls = calls .. 'relogin ' end,
                    doReconnectByBtn = function() calls = calls .. 'reconnect ' end }
        rc = CaskEngine.GameObject.Find('Tools_Reconnection'):GetComponent('Reconnection')
        rc:Init() rc:Show()
    )");
    auto* r = panel->GetComponent<Reconnection>();
    EXPECT_TRUE(Active(r->mask.Get()));
    // Of the two buttons this one calls doReloginByBtn, and Btn_quxiao calls doReconnectByBtn; the
    // order of words in calls checks that pairing.
    TapObject(r->Btn_chongxinlianjie.Get()->sceneObject());
    EXPECT_FALSE(Active(r->bg.Get()));
    // The first tap hid the dialog, so it has to be shown again before its other button can be
    // tapped.
    Run("rc:Show()");
    TapObject(r->Btn_quxiao.Get()->sceneObject());
    EXPECT_EQ(Eval<std::string>("calls"), "relogin reconnect ");
}

TEST_F(NoticesTest, SettingsStoreTheVolumesAndRestartCallsOnlyTheScript) {
    // Both volumes are written before the panel exists, because Init reads them from the store
    // into the sliders.
    Ashframe::Util::SetValueFloat("BGMVolume", 0.25f);
    Ashframe::Util::SetValue("MusicVolume", "");  // missing: 1
    ash::SceneObject* panel = Panel("Tools_SystemSetting");
    Run(R"(
        restarts = 0
        Main = { ReStartGame = function(...) restarts = restarts + 1 + select('#', ...) end }
        set = CaskEngine.GameObject.Find('Tools_SystemSetting'):GetComponent('SystemSetting')
        set:Init() set:Show()
    )");
    auto* s = panel->GetComponent<SystemSetting>();
    EXPECT_FLOAT_EQ(s->Slider_Bgm.Get()->value(), 0.25f);
    EXPECT_FLOAT_EQ(s->Slider_Music.Get()->value(), 1.0f);
    // Setting the slider from code is enough to store the value; no closing or saving step comes
    // in between.
    s->Slider_Music.Get()->SetValue(0.6f);
    EXPECT_FLOAT_EQ(Ashframe::Util::GetValueFloat("MusicVolume"), 0.6f) << "stored at once";
    TapObject(s->Btn_RestartApp.Get()->sceneObject());
    // The script adds 1 plus the number of arguments, so a single call that passed one argument
    // would already give 2.
    EXPECT_EQ(Eval<int>("restarts"), 1) << "called once, with no arguments";
    TapObject(s->Btn_CloseUI.Get()->sceneObject());
    EXPECT_FALSE(Active(s->mContainer.Get()));
    // A new panel reads what was stored.
    ash::Destroy(panel);
    // Lets a frame pass between destroying the old panel and creating another with the same name.
    Frames(1);
    ash::SceneObject* again = Panel("Tools_SystemSetting");
    auto* s2 = again->GetComponent<SystemSetting>();
    // Init alone restores the volumes; this panel is never shown.
    s2->Init();
    EXPECT_FLOAT_EQ(s2->Slider_Music.Get()->value(), 0.6f);
    EXPECT_FLOAT_EQ(s2->musisVolume, 0.6f);
}

TEST_F(NoticesTest, PictureOfTheQuitDialog) {
    ash::SceneObject* panel = Panel("Tools_Quit");
    auto* q = panel->GetComponent<QuitGame>();
    q->Init();
    q->Show();
    Golden("quit_dialog");
}

}  // namespace
}  // namespace paneltest
