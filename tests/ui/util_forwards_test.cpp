// Util's forwards as scripts call them: tool panels through the panel manager, and the scene
// objects the game manager loads by name.

#include <gtest/gtest.h>

#include "app/game_manager.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "panel_fixture.h"
#include "panels/waiting.h"

namespace uitest {
namespace {

// The game manager is added on top of the fixture's usual managers because the tests also load
// scene objects by name, such as Model3DManager.
class UtilForwardsTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        AddManagers();
        game = Ashframe::AppFacade::Instance().AddManager<Ashframe::GameManager>(Ashframe::ManagerName::Game);
        ASSERT_NE(game, nullptr);
        // These two prefabs are the whole content. The tests below count on the tool tips and the
        // map helper being absent to reach the load error.
        Bundles({Tmpl("prefab/tools_waiting.cask3d",
                      Obj("Tools_Waiting", {Obj("Root", {Obj("Image")}), Obj("Background")}, {Comp("Waiting")})),
                 Tmpl("model3dmanager.cask3d", Obj("Model3DManager", {Obj("Stage")}))});
    }
    Ashframe::GameManager* game = nullptr;
};

TEST_F(UtilForwardsTest, WaitingAndTipsReachTheirToolPanels) {
    Run("Util.ShowWaiting() Util.ShowWaiting(0.5)");
    ash::SceneObject* waitingPanel = panels->FindToolUI("Tools_Waiting");
    ASSERT_NE(waitingPanel, nullptr);
    auto* waiting = waitingPanel->GetComponent<Waiting>();
    ASSERT_NE(waiting, nullptr);
    // Each ShowWaiting adds one, with or without an argument, and HideWaiting takes one away: 2,
    // then 1.
    EXPECT_EQ(waiting->refCount, 2);
    Run("Util.HideWaiting()");
    EXPECT_EQ(waiting->refCount, 1);

    // Capture starts after the waiting panel has loaded, so the error can come only from the tip
    // calls.
    ash::LogCapture log;
    Run("Util.ShowTips('saved') Util.ShowEventTips('event', 3) Util.ShowTipsWithIcon('gold', 'icon_gold')");
    EXPECT_TRUE(log.Contains("加载资源出错了")) << "no tool-tip bundle in this content";
}

TEST_F(UtilForwardsTest, GeneratedManagersAreMadeOnceAndRemadeOnRequest) {
    // With false, an existing object of that name is handed back, which makes a and b the same
    // object.
    Run("a = Util.Generate3DManger('Model3DManager', false)\n"
        "b = Util.Generate3DManger('Model3DManager', false)");
    EXPECT_TRUE(Eval<bool>("a ~= nil and a == b"));
    EXPECT_EQ(Eval<std::string>("a.name"), "Model3DManager");
    EXPECT_EQ(Eval<int>("a.transform.childCount"), 1);
    ash::SceneObject* first = ash::SceneObject::Find("Model3DManager");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->transform()->position(), (ash::Vector3{0, 0, 0}));

    Run("c = Util.Generate3DManger('Model3DManager', true)");
    // The script still holds its reference in a after the old object is gone, so IsNull is what
    // tells that it was destroyed.
    EXPECT_TRUE(Eval<bool>("c ~= nil and IsNull(a) and not IsNull(c)"));

    ash::LogCapture log;
    // A name that is not in the content gives nil and a logged error, and the script carries on.
    EXPECT_TRUE(Eval<bool>("Util.GenerateSimulateMapHelper('SimulationMaphelper', false) == nil"));
    EXPECT_TRUE(log.Contains("加载资源出错了"));
}

TEST_F(UtilForwardsTest, QuitGameAsksTheScriptsToLogInAgain) {
    // The counter starts from nil, so a final 1 means exactly one call. QuitGame returns here, as
    // the check after it shows.
    Run("Network = { doReloginByBtn = function() relogins = (relogins or 0) + 1 end }");
    Run("Util.QuitGame()");
    EXPECT_EQ(Eval<int>("relogins"), 1);
}

}  // namespace
}  // namespace uitest
