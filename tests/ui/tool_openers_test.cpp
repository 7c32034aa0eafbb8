// The panel manager's tip and dialog openers as scripts reach them through Util, with the
// client's own templates standing in for tool panels the game's bundles do not have.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/game_manager.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/template_asset.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "panel_fixture.h"
#include "panels/bubble_tips_helper.h"
#include "panels/guide_helper.h"
#include "panels/notices.h"
#include "panels/tool_tips.h"

namespace uitest {
namespace {

// With an empty bundle set, a tool panel can come only from the templates that SetUp registers
// under "ConstUI/" plus the panel's name. They are registered before a test body runs because the
// panels are opened by name on demand.
class ToolOpenersTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        AddManagers();
        Bundles({});
        for (const char* t : {"ToolTips", "Tools_BubbleTips", "Tools_Quit", "Tools_Reconnection", "Tools_Announces",
                              "Tools_ChengjiuTips", "Tools_SystemSetting"}) {
            // The stream is not checked here: an unreadable file gives empty text, which
            // json::parse rejects by throwing, so a missing template fails in SetUp and not later
            // as a null panel.
            std::ifstream in(std::string(ASH_SOURCE_DIR) + "/content/builtin/ConstUI/" + t + ".template.json");
            std::stringstream ss;
            ss << in.rdbuf();
            Builtin(std::string("ConstUI/") + t, json::parse(ss.str()));
        }
    }
    // Looks a panel up without opening it. Null means either that the panel was never made or that
    // it lacks the component T, so callers assert on the result before using it.
    template <class T> T* Tool(const char* name) {
        ash::SceneObject* go = panels->FindToolUI(name);
        return go ? go->GetComponent<T>() : nullptr;
    }
};

TEST_F(ToolOpenersTest, UtilForwardsReachEveryToolPanel) {
    // ClearAnnounces comes last so that the checks below can tell what clearing removes from what
    // it leaves behind.
    Run(R"lua(
        Util.ShowTipsWithIcon("icon", "coin", 5)
        Util.ShowAnnounces("维护", 100, 0)
        Util.ShowChengjiuTips(9, "icon", "首胜")
        Util.ShowReconnection()
        Util.ShowSystemSetting()
        Util.ClearAnnounces()
    )lua");
    auto* tips = Tool<ToolTips>("ToolTips");
    ASSERT_NE(tips, nullptr);
    // Reads the position afresh on each call, since every tip may move the container. The template
    // must have a child named "Container".
    auto containerY = [&] {
        return dynamic_cast<ash::RectTransform*>(tips->sceneObject()->FindChild("Container")->transform())->anchoredPosition().y;
    };
    EXPECT_EQ(tips->mCacheObject.size(), 1u);
    // The container's height is the visible sign of the duration: 300 for the creating tip
    // although 5 was passed, then 420 once a 5 is honoured.
    EXPECT_FLOAT_EQ(containerY(), 300) << "the tip that created the panel lasts 2 s, whatever was asked";
    Run(R"lua(Util.ShowTipsWithIcon("icon", "coin", 5))lua");
    EXPECT_FLOAT_EQ(containerY(), 420) << "later ones last the time asked";
    Run(R"lua(Util.ShowEventTips("event", 2) Util.ShowTips("dropped", 2))lua");
    EXPECT_EQ(tips->mEventTipState, ToolTips::ToShow);
    // The count of 2 matches the two ShowTipsWithIcon calls, so neither the event tip nor the
    // plain tip sent while it waits has added an entry.
    EXPECT_EQ(tips->mCacheObject.size(), 2u);
    auto* band = Tool<Announces>("Tools_Announces");
    ASSERT_NE(band, nullptr);
    // The speed is the second argument of ShowAnnounces and survives the clearing; only the
    // message list is emptied.
    EXPECT_FLOAT_EQ(band->mSpeed, 100);
    EXPECT_TRUE(band->messages.empty()) << "cleared";
    auto* cj = Tool<ChengjiuTipHelper>("Tools_ChengjiuTips");
    ASSERT_NE(cj, nullptr);
    EXPECT_EQ(cj->SlotOf(1), 9);
    auto* rc = Tool<Reconnection>("Tools_Reconnection");
    ASSERT_NE(rc, nullptr);
    // activeInHierarchy also requires every parent to be active, so this proves that the panel
    // itself is open and not just its background.
    EXPECT_TRUE(rc->bg.Get()->activeInHierarchy());
    auto* set = Tool<SystemSetting>("Tools_SystemSetting");
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->mContainer.Get()->activeInHierarchy());
}

TEST_F(ToolOpenersTest, ShowQuitIsTheEntryForTheBackKeyAndPausingHidesThePropertyBox) {
    // Checked first so that a template that failed to register is not mistaken for a failure of
    // ShowQuit.
    ASSERT_NE(ash::BuiltinResources::Instance().Load<ash::TemplateAsset>("ConstUI/Tools_Quit"), nullptr);
    panels->ShowQuit();
    auto* quit = Tool<QuitGame>("Tools_Quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(quit->bg.Get()->activeInHierarchy());
    // The same pointer is used after the second ShowQuit, so the existing panel must show its
    // background again; a second panel would leave this one hidden.
    quit->Hide();
    panels->ShowQuit();
    EXPECT_TRUE(quit->bg.Get()->activeInHierarchy()) << "Init and Show on every call";

    panels->CreateToolsUI("Tools_BubbleTips");
    BubbleTipsHelper* bubbles = BubbleTipsHelper::Instance();
    ASSERT_NE(bubbles, nullptr);
    EXPECT_TRUE(Eval<bool>("LuaHelper.GetBubbleTips() == BubbleTipsHelper.Instance"));
    // Without a guide panel the getter does nothing, and never raises.
    Run("LuaHelper.GetGuideHelper(function(g) gotGuide = g end) LuaHelper.GetGuideHelper(nil)");
    // An unset Lua global reads as nil, so this shows that no guide was handed over. It depends on
    // SetUp leaving Tools_GuideUI out of its list.
    EXPECT_TRUE(Eval<bool>("gotGuide == nil"));
    bubbles->ShowPropertyInfo("info", {400, 120}, {0, 0}, {0.5f, 0});
    ASSERT_TRUE(bubbles->propertyObject.Get()->activeSelf());
    // The "GameManager" object must exist by now, but it may lack the component; in that case one
    // is added to a separate object.
    auto* gm = ash::SceneObject::Find("GameManager")->GetComponent<Ashframe::GameManager>();
    if (!gm) gm = ash::SceneObject::Create("GM")->AddComponent<Ashframe::GameManager>();
    // Keeps an existing Network table and replaces just the one function, which stores its latest
    // argument for the last check.
    Run("Network = Network or {} Network.recordCutOutProgress = function(p) paused = p end");
    // Passing false first shows that the box is hidden by the pause itself and not by any call to
    // the handler.
    gm->OnApplicationPause(false);
    EXPECT_TRUE(bubbles->propertyObject.Get()->activeSelf());
    gm->OnApplicationPause(true);
    EXPECT_FALSE(bubbles->propertyObject.Get()->activeSelf());
    EXPECT_TRUE(Eval<bool>("paused"));
}

TEST_F(ToolOpenersTest, GetGuideHelperMakesTheGuidePanelOnceAndHandsItsComponentToEveryRequest) {
    std::ifstream in(std::string(ASH_SOURCE_DIR) + "/content/builtin/ConstUI/Tools_GuideUI.template.json");
    std::stringstream ss;
    ss << in.rdbuf();
    // Registered here and not in SetUp because the test above needs the guide panel to be absent.
    Builtin("ConstUI/Tools_GuideUI", json::parse(ss.str()));
    Run(R"lua(
        got = {}
        LuaHelper.GetGuideHelper(function(g) got[#got + 1] = g end)
        LuaHelper.GetGuideHelper(function(g) got[#got + 1] = g end)
    )lua");
    // Storing nil would not lengthen the table, so a length of 2 proves both that each callback
    // ran and that each got a component.
    EXPECT_EQ(Eval<int>("#got"), 2);
    EXPECT_TRUE(Eval<bool>("got[1] == GuideHelper.Instance and got[2] == got[1]"));
    ash::SceneObject* tool = panels->FindToolUI("Tools_GuideUI");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetComponent<GuideHelper>(), GuideHelper::Instance());
    // No language file for it at the top level: the label keeps the template's Chinese text.
    EXPECT_EQ(tool->FindChild("guideButton/&guideButton_Label")->GetComponent<ash::Text>()->text, "下一步");
}

}  // namespace
}  // namespace uitest
