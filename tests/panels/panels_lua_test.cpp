/*
 * Runs the tool panels through their Lua bindings: scripts find a panel by object name, fetch its
 * component and call its methods, and the results are read back from C++ or from Lua globals.
 * SetUp adds a LuaManager to the application facade, and Run and Eval send code through it. Panels
 * have to be created before the script that looks them up, and a value that Eval reads later must
 * be a global, since locals end with their chunk.
 */
#include <gtest/gtest.h>

#include <string>

#include "panels/debug_console.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "panels/loading.h"
#include "panels/waiting.h"
#include "panels_fixture.h"
#include "resources/update_game.h"
#include "script/bind/lua_ref.h"
#include "script/lua_manager.h"

namespace paneltest {
namespace {

// The tool panels as game scripts reach them: found by name, driven through their bindings.
class PanelsLuaTest : public PanelScene {
protected:
    // The facade is reached through a static accessor, so it is reset before and after each test
    // to keep one test's managers out of the next.
    void SetUp() override {
        Ashframe::AppFacade::Reset();
        ash::SceneObject::Create("GameManager");
        host = Ashframe::AppFacade::Instance().AddManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
        ASSERT_NE(host, nullptr);
    }
    // TearDown runs before the fixture's members are destroyed, so the managers are reset while
    // the world still exists.
    void TearDown() override { Ashframe::AppFacade::Reset(); }
    // A script error becomes a test failure that quotes the code, and the test goes on.
    void Run(const std::string& code) {
        try {
            host->DoString(code, "=test");
        } catch (const std::exception& e) {
            ADD_FAILURE() << code << "\n" << e.what();
        }
    }
    // The text is placed after "return", so it has to be an expression and not a statement.
    template <class T>
    T Eval(const std::string& expr) {
        auto r = host->DoString("return " + expr, "=test");
        return r.at(0).As<T>();
    }
    Ashframe::LuaManager* host = nullptr;
};

TEST_F(PanelsLuaTest, LoadingSettersFromScripts) {
    Builtin("ConstUI/Tools_Loading", "Tools_Loading");
    Frames(1);
    Run(R"(
        local loading = CaskEngine.GameObject.Find("Tools_Loading"):GetComponent("Loading")
        loading:EnableLoading(true)
        loading:SetLoadingProgress("LoadingRs", 0.375, " more")
        loading:SetLoadingBaseInfo("tips", nil)
        loading:SetLoadingBG(nil)
    )");
    auto* loading = toolRoot->FindChild("Tools_Loading")->GetComponent<Loading>();
    EXPECT_TRUE(Active(loading->LoadingBG.Get()->sceneObject()));
    // The fraction 0.375 is a tie at 37.5 percent and rounds to the even 38; the suffix follows
    // unchanged.
    EXPECT_EQ(loading->loadingProgressText.Get()->text, "38% more");
    EXPECT_EQ(loading->loadingTips.Get()->text, "tips");
    // A nil background from Lua selects the login picture, and the nil dungeon name in the same
    // script is accepted too.
    EXPECT_EQ(loading->LoadingBG.Get()->sprite->GetName(), "LoginBG");
}

TEST_F(PanelsLuaTest, UpdateDialogCallsScriptCallbacks) {
    Builtin("ConstUI/Tools_Update", "Tools_Update");
    Frames(1);
    Run(R"(
        result = ""
        local dlg = CaskEngine.GameObject.Find("Tools_Update"):GetComponent("UpdateGame")
        dlg:Init()
        dlg:Show(1536, function() result = "confirmed" end, function() result = "cancelled" end)
        dlg:CloseGame()
    )");
    // CloseGame takes the confirm path: it runs the first callback given to Show and not the
    // second.
    EXPECT_EQ(Eval<std::string>("result"), "confirmed");
    // Sizes are divided by 1024, so 1536 bytes read as 1.5KB.
    EXPECT_EQ(Eval<std::string>("UpdateGame.SizeText(1536)"), "1.5KB");
}

TEST_F(PanelsLuaTest, WaitingCountsShowsAndHides) {
    // Built by hand with just the children Background and Root/Image, not from a template.
    ash::SceneObject* w = ash::CreateUIObject("Tools_Waiting", toolRoot);
    ash::CreateUIObject("Background", w);
    ash::CreateUIObject("Image", ash::CreateUIObject("Root", w));
    w->AddComponent<Waiting>();
    Frames(1);
    Run(R"(
        local w = CaskEngine.GameObject.Find("Tools_Waiting"):GetComponent("Waiting")
        w:Init(); w:Show(); w:Show(0.5); w:Hide()
        count = w.refCount
        blocking = w.background.activeSelf
    )");
    // Two shows and one hide leave 2 - 1 = 1, so the background must still be blocking.
    EXPECT_EQ(Eval<int>("count"), 1);
    EXPECT_TRUE(Eval<bool>("blocking"));
}

TEST_F(PanelsLuaTest, DebugConsoleLogAndLogoAndAgreementFromScripts) {
    Builtin("ConstUI/Debug", "Debug");
    Builtin("ConstUI/Logo", "Logo");
    // The object's name differs from the template's, and the script below searches for the
    // object's name.
    Builtin("ConstUI/UserAgreement", "ApplyPermisson");
    Frames(1);
    Run(R"(
        local console = CaskEngine.GameObject.Find("Debug"):GetComponent("DebugInfo")
        console:Log("from script")
        log = console.sb
        logoDone = false
        local logo = CaskEngine.GameObject.Find("Logo"):GetComponent("LogoHelper")
        logo:Init()
        logo:StartLogoAnimation(function() logoDone = true end)
        agreed = false
        local agreement = CaskEngine.GameObject.Find("ApplyPermisson"):GetComponent("UerAgreement")
        agreement:SetAgreementBtnEvent(function() agreed = true end)
        agreement.isAgreeGou = true
        agreement:GetThePermission(function() agreed = true end)
    )");
    // Log puts the line break in front of each entry, so even the first one begins with a newline.
    EXPECT_EQ(Eval<std::string>("log"), "\nfrom script");
    // Both callbacks set the same flag, so this proves that at least one of them ran without a
    // button being tapped.
    EXPECT_TRUE(Eval<bool>("agreed"));
    // The logo animation takes about three seconds, so its script callback has run by now.
    Seconds(3.2);
    EXPECT_TRUE(Eval<bool>("logoDone"));
}

}  // namespace
}  // namespace paneltest
