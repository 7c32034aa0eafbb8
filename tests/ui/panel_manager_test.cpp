// The panel manager as game scripts drive it: stacking, the pop-up rule, sorting orders, hiding
// everything, the guide hooks, tool panels and their queued openers, the start-up flow.

#include <gtest/gtest.h>

#include "panels/debug_console.h"
#include "app/game_manager.h"
#include "engine/core/layers.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "panel_fixture.h"
#include "panels/loading.h"
#include "panels/uer_agreement.h"
#include "panels/waiting.h"
#include "resources/version_updater.h"
#include "ui/motion_blur_effects.h"

namespace uitest {
namespace {

// A panel with one named child, so its binding component has something to index.
json PanelTree(const std::string& name) { return Obj(name, {Obj("@title")}); }

// Gives the tests a running panel manager, a set of small panel and tool bundles, and the script
// global pm, through which most of them drive it.
class PanelManagerTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        AddManagers();
        // Tools_Quit is built without any component, and Tools_Waiting is the one tool panel here
        // that carries its own. The tests below depend on both. No bundle exists for a web view or
        // for a panel called Missing, so those loads fail.
        Bundles({Tmpl("ui/bag.cask3d", PanelTree("Bag")),
                 Tmpl("ui/shop.cask3d", PanelTree("Shop")),
                 Tmpl("ui/mail.cask3d", PanelTree("Mail")),
                 Tmpl("ui/outworld_main.cask3d", PanelTree("OutWorld_Main")),
                 Tmpl("ui/common_tips.cask3d", PanelTree("Common_Tips")),
                 {"ui/notapanel.cask3d", {{"NotAPanel", "TextAsset", "just text"}}},
                 Tmpl("prefab/tooltips.cask3d", Obj("ToolTips")),
                 Tmpl("prefab/tools_quit.cask3d", Obj("Tools_Quit")),
                 Tmpl("prefab/tools_chengjiutips.cask3d", Obj("Tools_ChengjiuTips")),
                 Tmpl("prefab/tools_waiting.cask3d",
                      Obj("Tools_Waiting", {Obj("Root", {Obj("Image")}), Obj("Background")}, {Comp("Waiting")}))});
        Run("pm = LuaHelper.GetPanelManager()");
        // Reading the guide calls also empties the record, so this throws away whatever start-up
        // left there. Later checks then see just the calls made since the previous read.
        GuideCalls();
    }
    // The panel must already sit under the panel root, because the canvas pointer is used without
    // a check.
    int SortingOf(const std::string& panel) {
        return Child(panels->Parent(), panel)->GetComponent<ash::Canvas>()->sortingOrder;
    }
};

TEST_F(PanelManagerTest, ShowingStacksPanelsAndReshowingMovesOneToTheTop) {
    Run(R"lua(
        pm:ShowUI("Bag", function(go)
            shownWith = go.name
            local lb = go:GetComponent("LuaBehaviour")
            lb:SetDoTheLastUICallBack(function(new, last, open)
                notices = (notices or "") .. new .. "/" .. last .. "/" .. tostring(open) .. " "
            end)
        end)
    )lua");
    // The show callback has already run by the time Run returns, so no frame is needed before this
    // check.
    EXPECT_EQ(Eval<std::string>("shownWith"), "Bag");
    // Stack() lists panels from bottom to top and puts inactive ones in brackets.
    EXPECT_EQ(Stack(), "Bag");
    EXPECT_EQ(GuideCalls(), "start(Bag,1)");
    EXPECT_EQ(Eval<std::string>("pm.CurrentOpenUI.name"), "Bag");

    Run(R"lua(pm:ShowUI("Shop"))lua");
    EXPECT_EQ(Stack(), "[Bag] Shop");
    // The covered panel receives the notice: Shop is the new panel, Bag the one it replaces, and
    // false means Bag is being covered. When Bag comes back the flag is true.
    EXPECT_EQ(Eval<std::string>("notices"), "Shop/Bag/false ");
    EXPECT_EQ(GuideCalls(), "start(Shop,1)");
    // Orders start at -20000 and each ShowUI takes a step of 5, so the first panel gets -19995 and
    // the second -19990.
    EXPECT_EQ(SortingOf("Bag"), -19995);
    EXPECT_EQ(SortingOf("Shop"), -19990);

    // Showing the top panel again hides it first (the panel underneath comes back), then puts it
    // on top with a new sorting order.
    Run(R"lua(notices = "" pm:ShowUI("Shop"))lua");
    EXPECT_EQ(Stack(), "[Bag] Shop");
    // The second argument is not a count of openings. It is 1 for a newly made panel and 2 for one
    // uncovered by a hide, and it is absent when an existing panel is shown again. Bag still gets
    // 2 when it is uncovered once more below.
    EXPECT_EQ(GuideCalls(), "start(Bag,2) start(Shop)");
    EXPECT_EQ(Eval<std::string>("notices"), "Shop/Bag/true Shop/Bag/false ");
    // The third ShowUI takes the third step, -20000 + 3 * 5. The order that Shop had before is not
    // reused.
    EXPECT_EQ(SortingOf("Shop"), -19985);
    // The behaviour keeps its own idea of the order, which must agree with the canvas.
    EXPECT_EQ(Child(panels->Parent(), "Shop")->GetComponent<Ashframe::LuaBehaviour>()->SortingOrder(), -19985);
    // Shop is listed once although it was shown twice, since the hide inside the second show takes
    // its name out first.
    EXPECT_EQ(Eval<std::string>("table.concat(pm.openedUI, ',')"), "Bag,Shop");

    Run(R"lua(notices = "" pm:HideUI("Shop", false))lua");
    // With false the panel is kept: it turns inactive and moves to the bottom, so Bag is the top
    // one again.
    EXPECT_EQ(Stack(), "[Shop] Bag");
    EXPECT_EQ(Eval<std::string>("notices"), "Shop/Bag/true ");
    EXPECT_EQ(GuideCalls(), "start(Bag,2)");
    EXPECT_EQ(Eval<std::string>("pm.CurrentOpenUI.name"), "Bag");
    EXPECT_EQ(Eval<std::string>("table.concat(pm.openedUI, ',')"), "Bag");

    // Hiding for good destroys the panel; hiding one that does not exist only updates openedUI.
    Run(R"lua(pm:HideUI("Shop", true) pm:HideUI("Nowhere", false))lua");
    // Destruction is checked after a frame has run, not straight after the call.
    Frames(1);
    EXPECT_EQ(Stack(), "Bag");
}

TEST_F(PanelManagerTest, PopUpsShowOverThePanelWithoutHidingIt) {
    // Bag's callback counts whatever notice reaches it. The variable stays nil unless a notice
    // arrives, so the check below covers both the opening and the hiding of the pop-up.
    Run(R"lua(
        pm:ShowUI("Bag", function(go)
            go:GetComponent("LuaBehaviour"):SetDoTheLastUICallBack(function() bagNotices = (bagNotices or 0) + 1 end)
        end)
        pm:ShowUI("Common_Tips")
    )lua");
    EXPECT_EQ(Stack(), "Bag Common_Tips");
    Run(R"lua(pm:HideUI("Common_Tips", false))lua");
    EXPECT_EQ(Stack(), "[Common_Tips] Bag");
    EXPECT_EQ(Eval<bool>("bagNotices == nil"), true);
    // The guide is told about Bag again when the pop-up closes, even though Bag stayed active
    // throughout and got no notice itself.
    EXPECT_EQ(GuideCalls(), "start(Bag,1) start(Common_Tips,1) start(Bag,2)");

    // Scripts may add their own pop-ups.
    Run(R"lua(pm:AddPopUIs("Mail") pm:AddPopUIs("Mail") pm:ShowUI("Mail"))lua");
    EXPECT_EQ(Stack(), "[Common_Tips] Bag Mail");
    // This is the exact length of the list, built-in names included, so a change to the built-in
    // pop-ups changes this number too.
    EXPECT_EQ(Eval<int>("#pm.popUIs"), 21);
}

TEST_F(PanelManagerTest, TheCityCameraIsOffWhileAPanelCoversTheCity) {
    // The camera is made before any panel is shown, so that it exists when the manager comes to
    // switch it.
    auto* cam = ash::SceneObject::Create("Main Camera")->AddComponent<ash::Camera>();
    Run(R"lua(pm:ShowUI("OutWorld_Main") pm:ShowUI("Bag"))lua");
    // Bag covers OutWorld_Main here. Hiding Bag uncovers that panel again, and the camera comes
    // back with it.
    EXPECT_FALSE(cam->enabled());
    Run(R"lua(pm:HideUI("Bag", false))lua");
    EXPECT_TRUE(cam->enabled());
    EXPECT_EQ(Stack(), "[Bag] OutWorld_Main");
}

TEST_F(PanelManagerTest, SortingOrdersRestartAtOnInitAndAfterHidingEverything) {
    Run(R"lua(pm:ShowUI("Bag") pm:ShowUI("Shop") pm:ShowUI("Bag"))lua");
    // The counter follows calls, not panels: two panels but three shows, so 3 * 5 = 15 above the
    // base.
    EXPECT_EQ(panels->currentSortingOrder, -20000 + 15);
    Run("pm:OnInit()");
    EXPECT_EQ(Eval<int>("pm.currentSortingOrder"), -20000);
    // Mail takes -19995, then hiding everything puts the counter back to -20000, so Shop gets
    // -19995 as well. Without the restart it would get -19990.
    Run(R"lua(pm:ShowUI("Mail") pm:HideAllUI(false) pm:ShowUI("Shop"))lua");
    EXPECT_EQ(SortingOf("Shop"), -19995);
}

TEST_F(PanelManagerTest, PanelsGetTheirCanvasOnTheUICamera) {
    // The ratio is set before the panel is shown, because the scaler gets its match value while
    // the panel is set up. A fat screen gives 1, which matches the height; the start-up test below
    // expects 0 on a standard one.
    Ashframe::MainSettings::deviceScrrenRatio = Ashframe::ScreenRatio::fat;
    Run(R"lua(pm:ShowUI("Bag"))lua");
    ash::SceneObject* bag = Child(panels->Parent(), "Bag");
    auto* canvas = bag->GetComponent<ash::Canvas>();
    EXPECT_EQ(canvas->renderMode, ash::RenderMode::ScreenSpaceCamera);
    EXPECT_EQ(canvas->worldCamera.Get(), panels->UICamera());
    EXPECT_EQ(canvas->sortingLayerName(), "UI");
    auto* scaler = bag->GetComponent<ash::CanvasScaler>();
    EXPECT_EQ(scaler->referenceResolution.x, 720);
    EXPECT_EQ(scaler->referenceResolution.y, 1280);
    EXPECT_EQ(scaler->matchWidthOrHeight, 1.0f);
    EXPECT_NE(bag->GetComponent<ash::GraphicRaycaster>(), nullptr);
    EXPECT_EQ(bag->layer(), ash::Layers::kUI);
    EXPECT_EQ(panels->GetOpenUInoHide().size(), 1u);
}

TEST_F(PanelManagerTest, PreloadedPanelsWaitHiddenAtTheBottom) {
    Run(R"lua(pm:ShowUI("Bag") pm:PreloadUI("Shop"))lua");
    // Both panels are inactive at this point: Shop waits beneath Bag, and the preload call has
    // left Bag hidden too.
    EXPECT_EQ(Stack(), "[Shop] [Bag]");
    EXPECT_EQ(panels->GetOpenUInoHide().size(), 1u);  // only ShowUI records the panel
    // Preloading makes no guide call; only the earlier show of Bag appears.
    EXPECT_EQ(GuideCalls(), "start(Bag,1)");
    Run(R"lua(pm:ShowUI("Shop"))lua");
    // The waiting copy is brought to the top and activated. A second copy would show up as another
    // Shop in the stack.
    EXPECT_EQ(Stack(), "[Bag] Shop");
}

TEST_F(PanelManagerTest, LoadFailuresLeaveTheStackAlone) {
    Run(R"lua(pm:ShowUI("Bag"))lua");
    {
        ash::LogCapture log;
        Run(R"lua(pm:ShowUI("Missing"))lua");
        EXPECT_TRUE(log.Contains("加载资源出错了"));
    }
    EXPECT_EQ(Stack(), "Bag");
    // A failed load stops before the name is recorded, so Missing is not in the list. The asset of
    // the wrong kind below does load, and its name stays.
    EXPECT_EQ(Eval<std::string>("table.concat(pm.openedUI, ',')"), "Bag");
    // A bundle whose asset is no template stops after recording the name.
    Run(R"lua(pm:ShowUI("NotAPanel"))lua");
    EXPECT_EQ(Stack(), "Bag");
    EXPECT_EQ(Eval<std::string>("table.concat(pm.openedUI, ',')"), "Bag,NotAPanel");
}

TEST_F(PanelManagerTest, HideAllKeepsPanelsAndConstantToolPanels) {
    // The stub controllers write down who was told to hide and with which flag. ResourceInfoCtrl
    // is the controller that Common_Tips maps to.
    Run(R"lua(
        hidden = {}
        BagCtrl = { HideUI = function(flag) hidden[#hidden + 1] = "Bag:" .. tostring(flag) end }
        ShopCtrl = { HideUI = function(flag) hidden[#hidden + 1] = "Shop:" .. tostring(flag) end }
        ResourceInfoCtrl = { HideUI = function(flag) hidden[#hidden + 1] = "Tips:" .. tostring(flag) end }
        pm:ShowUI("Shop") pm:ShowUI("Bag") pm:ShowUI("Common_Tips")
        pm:CreateToolsUI("ToolTips") pm:ShowQuit() pm:ShowWaiting()
        pm:HideAllUI(false)
    )lua");
    Frames(1);
    EXPECT_EQ(Stack(), "[Shop] [Bag] [Common_Tips]");
    // Shop was already hidden under Bag, so its controller is not called. Bag and the pop-up over
    // it were both visible. The controllers get true even though HideAllUI was given false.
    EXPECT_EQ(Eval<std::string>("table.concat(hidden, ' ')"), "Bag:true Tips:true");
    EXPECT_EQ(Eval<int>("#pm.openedUI"), 0);
    EXPECT_EQ(panels->currentSortingOrder, -20000);
    // Unlike openedUI, this record still holds the three panels, which were kept and not
    // destroyed.
    EXPECT_EQ(panels->GetOpenUInoHide().size(), 3u);
    EXPECT_NE(panels->FindToolUI("ToolTips"), nullptr);
    EXPECT_NE(panels->FindToolUI("Tools_Waiting"), nullptr);
    // ToolTips and Tools_Waiting count as constant tool panels and survive. Tools_Quit does not
    // until it is added to that list below.
    EXPECT_EQ(panels->FindToolUI("Tools_Quit"), nullptr);

    // True destroys the ordinary panels, but a tool panel registered as constant still stays.
    Run(R"lua(pm:AddConstToolUIs("Tools_Quit") pm:ShowQuit() pm:HideAllUI(true))lua");
    Frames(1);
    EXPECT_EQ(Stack(), "");
    EXPECT_NE(panels->FindToolUI("Tools_Quit"), nullptr);
}

TEST_F(PanelManagerTest, ControllerNamesAndMappings) {
    struct Case {
        const char* panel;
        const char* ctrl;
    };
    // A controller name is the panel name plus Ctrl unless a mapping says otherwise. The first two
    // cases go through a mapping to a quite different name.
    for (const Case& c : {Case{"Grave_ReplaceEquip", "HelpUI_ReplaceEquipCtrl"}, Case{"Common_Tips", "ResourceInfoCtrl"},
                          Case{"Login", "LoginCtrl"}, Case{"OutWorld_Main", "OutWorld_MainCtrl"}})
        EXPECT_EQ(Eval<std::string>(std::string("pm:GetUICtrl('") + c.panel + "')"), c.ctrl) << c.panel;
    // A mapping is added only for a new key.
    Run(R"lua(pm:AddUiName2CtrlNames("Login", "Other") pm:AddUiName2CtrlNames("Bag", "ItemsCtrl"))lua");
    // Login already has a mapping, so Other is ignored. Bag had none and takes ItemsCtrl.
    EXPECT_EQ(Eval<std::string>("pm:GetUICtrl('Login') .. ' ' .. pm:GetUICtrl('Bag')"), "LoginCtrl ItemsCtrl");
    Run(R"lua(pm:RemoveUiName2CtrlNames("Bag"))lua");
    // With its mapping gone, Bag falls back to the name built from the panel.
    EXPECT_EQ(Eval<std::string>("pm:GetUICtrl('Bag')"), "BagCtrl");
}

TEST_F(PanelManagerTest, ToolPanelsAreCreatedOnceUnderTheToolRoot) {
    {
        ash::LogCapture log;
        Run(R"lua(pm:ShowQuit() pm:ShowQuit())lua");
        // The template has no such component. That is logged, but the panel is still created and
        // active, as the checks below show.
        EXPECT_TRUE(log.Contains("Tools_Quit has no QuitGame component"));
    }
    ash::SceneObject* tools = panels->ToolUIParent();
    ASSERT_EQ(tools->childCount(), 1);
    ash::SceneObject* quit = tools->GetChild(0);
    EXPECT_EQ(quit->GetName(), "Tools_Quit");
    EXPECT_TRUE(quit->activeSelf());
    EXPECT_EQ(quit->layer(), ash::Layers::kUI);
    EXPECT_EQ(Eval<std::string>("pm:FindToolUI('Tools_Quit').name"), "Tools_Quit");

    Run(R"lua(pm:ShowWaiting(0.5) pm:ShowWaiting())lua");
    auto* waiting = panels->FindToolUI("Tools_Waiting")->GetComponent<Waiting>();
    ASSERT_NE(waiting, nullptr);
    // Each ShowWaiting adds one, with or without a delay, so every show needs its own HideWaiting
    // before the count is back at zero.
    EXPECT_EQ(waiting->refCount, 2);
    Run(R"lua(pm:HideWaiting() pm:HideWaiting())lua");
    EXPECT_EQ(waiting->refCount, 0);

    {
        ash::LogCapture log;
        // There is no bundle for the web view, so the load fails with a log line and the script
        // gets nil instead of an error.
        EXPECT_TRUE(Eval<bool>("pm:ShowUniWebView() == nil"));
        EXPECT_TRUE(log.Contains("加载资源出错了"));
    }
    EXPECT_TRUE(Eval<bool>("pm:GetUniWebView() == nil"));
}

TEST_F(PanelManagerTest, AchievementTipsPanelGoesUnderTheOtherToolPanels) {
    Run(R"lua(pm:CreateToolsUI("ToolTips") pm:ShowChengjiu(7, "icon", "First blood"))lua");
    // ToolTips was created first, yet the tips panel takes child index 0. Earlier siblings are
    // drawn first, so the other tool panels appear over it.
    EXPECT_EQ(panels->ToolUIParent()->GetChild(0)->GetName(), "Tools_ChengjiuTips");
    // The request has been taken off the queue and does not wait for a later call.
    EXPECT_TRUE(panels->chengjiuList.empty());
}

// ---- queued openers: the loading screen ---------------------------------------------------------

json LoadingTree() {
    // The component finds its image and texts by path and type, so the child names here and the
    // paths below must change together.
    return Obj("Tools_Loading", {Obj("BG", {}, {Comp("Image")}), Obj("Pct", {}, {Comp("Text")}), Obj("Tips", {}, {Comp("Text")})},
               {Comp("Loading", {{"LoadingBG", {{"path", "BG"}, {"component", "Image"}}},
                                 {"loadingProgressText", {{"path", "Pct"}, {"component", "Text"}}},
                                 {"loadingTips", {{"path", "Tips"}, {"component", "Text"}}}})});
}

TEST_F(PanelManagerTest, LoadingRequestsWaitForTheLoadingPanelAndRunInOrder) {
    {
        ash::LogCapture log;
        // No loading template exists yet, so both attempts to make the panel fail. The callbacks
        // are kept in the queue instead of being dropped.
        Run(R"lua(
            served = {}
            pm:TryCheckLoading(function(l) served[#served + 1] = "a" end)
            pm:TryCheckLoading(function(l) served[#served + 1] = "b" end)
        )lua");
        EXPECT_TRUE(log.Contains("加载资源出错了"));
    }
    EXPECT_EQ(Eval<std::string>("table.concat(served, ',')"), "");
    // Scripts see the queue as its length.
    EXPECT_EQ(Eval<int>("pm.loadingCallBacks"), 2);

    // Once the panel can be made, the next request makes it and every waiting one is served.
    Builtin("ConstUI/Tools_Loading", LoadingTree());
    // The callback receives the loading component itself, so the name recorded proves that the
    // real panel was passed in.
    Run(R"lua(pm:TryCheckLoading(function(l) served[#served + 1] = "c:" .. l.gameObject.name end))lua");
    // Requests are served oldest first, with the one that managed to create the panel coming last.
    EXPECT_EQ(Eval<std::string>("table.concat(served, ',')"), "a,b,c:Tools_Loading");
    EXPECT_EQ(Eval<int>("pm.loadingCallBacks"), 0);

    // With the panel there, a request is served at once.
    Run(R"lua(pm:TryCheckLoading(function(l) served[#served + 1] = "d" end))lua");
    EXPECT_EQ(Eval<std::string>("table.concat(served, ',')"), "a,b,c:Tools_Loading,d");
    EXPECT_EQ(panels->ToolUIParent()->childCount(), 1);
}

TEST_F(PanelManagerTest, LoadingSettersReachTheLoadingScreen) {
    Builtin("ConstUI/Tools_Loading", LoadingTree());
    panels->SetLoadingBaseInfo("Digging", "");
    panels->SetLoadingProgress(0.125f);
    panels->EnableLoading(true);
    ash::SceneObject* loading = panels->FindToolUI("Tools_Loading");
    ASSERT_NE(loading, nullptr);
    // Halves round to the even number: 12.5 becomes 12 here, and 37.5 becomes 38 below. Both
    // fractions are exact in binary, so the results do not depend on float error.
    EXPECT_EQ(Child(loading, "Pct")->GetComponent<ash::Text>()->text, "12%");
    EXPECT_EQ(Child(loading, "Tips")->GetComponent<ash::Text>()->text, "Digging");
    EXPECT_TRUE(Child(loading, "BG")->activeSelf());

    // The package downloader's hooks go through the same setters.
    ASSERT_TRUE(VersionUpdater::SetLoadingProgress);
    VersionUpdater::SetLoadingProgress("LoadingRs", 0.375f);
    EXPECT_EQ(Child(loading, "Pct")->GetComponent<ash::Text>()->text, "38%");
    // The screen is switched off first, so that the background can only be active again through
    // the ShowLoading hook.
    panels->EnableLoading(false);
    VersionUpdater::ShowLoading();
    EXPECT_TRUE(Child(loading, "BG")->activeSelf());
}

TEST_F(PanelManagerTest, UpdateDialogsAreANewBuiltInInstanceEachTime) {
    Builtin("ConstUI/Tools_Update", Obj("UpdateDialog",
                                        {Obj("Btn_Confirm", {}, {Comp("Image"), Comp("Button")}),
                                         Obj("Btn_quxiao", {}, {Comp("Image"), Comp("Button")}),
                                         Obj("Text", {}, {Comp("Text")}), Obj("bg")},
                                        {Comp("UpdateGame")}));
    // The two dialogs stay open side by side, each with its own callbacks. The second has nil as
    // its cancel callback, which is accepted.
    Run(R"lua(
        answers = {}
        pm:ShowUpdate(0, function() answers[#answers + 1] = "yes" end, function() answers[#answers + 1] = "no" end)
        pm:ShowComfirmDowan(1, 0, function() answers[#answers + 1] = "retry" end, nil)
    )lua");
    ash::SceneObject* tools = panels->ToolUIParent();
    ASSERT_EQ(tools->childCount(), 2);
    ash::SceneObject* first = tools->GetChild(0);
    // The instance is named after its resource, not after the UpdateDialog root in the template.
    EXPECT_EQ(first->GetName(), "Tools_Update");
    EXPECT_EQ(Child(first, "Text")->GetComponent<ash::Text>()->text, "检测有可更新的资源，是否重启应用？");
    EXPECT_EQ(Child(tools->GetChild(1), "Text")->GetComponent<ash::Text>()->text, "当前网络不可用,请检查网络后重试下载");
    Child(first, "Btn_Confirm")->GetComponent<ash::Button>()->Press();
    Frames(1);
    // Only the pressed dialog answers. It is gone after the frame, and the retry dialog remains.
    EXPECT_EQ(Eval<std::string>("table.concat(answers, ',')"), "yes");
    EXPECT_EQ(tools->childCount(), 1);
}

TEST_F(PanelManagerTest, DebugLinesGoToTheBuiltInConsole) {
    Builtin("ConstUI/Debug", Obj("Console", {}, {Comp("DebugInfo")}));
    Run(R"lua(pm:ShowDebug("hello") pm:ShowDebug("world"))lua");
    ash::SceneObject* console = panels->FindToolUI("Debug");
    ASSERT_NE(console, nullptr);
    auto* info = console->GetComponent<DebugInfo>();
    ASSERT_NE(info, nullptr);
    // The two words have 5 + 5 = 10 characters. A lower bound leaves room for separators or other
    // text the console adds.
    EXPECT_GE(info->LogLength(), 10u);
    EXPECT_EQ(panels->DebugConsole(), info);
    // The second line went into the console made for the first one.
    EXPECT_EQ(panels->ToolUIParent()->childCount(), 1);
}

// ---- motion blur ------------------------------------------------------------------------------

TEST_F(PanelManagerTest, MotionBlurRunsToItsTargetAndSwitchesOff) {
    auto* blur = panels->UICamera()->sceneObject()->GetComponent<MotionBlurEffects>();  // built with the camera
    ASSERT_NE(blur, nullptr);
    EXPECT_FALSE(blur->enabled());
    // The arguments are the start value, the target and the duration in seconds.
    Run("pm:SetMotionBlurEffects(0, 1, 0.5)");
    EXPECT_TRUE(blur->enabled());
    EXPECT_EQ(blur->Intensity, 0.0f);
    Frames(6);  // 0.2 s
    // Six frames make 0.2 s, and 0.2 / 0.5 gives 0.4 of the way from 0 to 1.
    EXPECT_NEAR(blur->Intensity, 0.4f, 0.01f);
    EXPECT_TRUE(blur->enabled());
    Frames(10);
    // Sixteen frames are about 0.53 s, past the 0.5 s duration. The value stops exactly at the
    // target and the effect turns itself off.
    EXPECT_EQ(blur->Intensity, 1.0f);
    EXPECT_FALSE(blur->enabled());
}

// ---- start-up flow ----------------------------------------------------------------------------

class StartUpTest : public PanelFixture {
protected:
    // The managers are not added here. Each test does that itself, after the hooks and templates
    // are in place and with its own choice about the stored agreement.
    void SetUp() override {
        PanelFixture::SetUp();
        Builtin("ConstUI/Logo", Obj("LogoPanel", {}, {Comp("LogoHelper")}));
        Builtin("ConstUI/UserAgreement", Obj("Agreement", {}, {Comp("UerAgreement")}));
        Ashframe::PanelManager::StartChannelSdk = [this] { order += "sdk "; };
        Ashframe::PanelManager::OpenAnalytics = [this] { order += "analytics "; };
    }
    // Both hooks append to this string, so one comparison shows whether they ran, how often and in
    // which order.
    std::string order;
};

TEST_F(StartUpTest, WithoutTheStoredAgreementTheAgreementComesFirst) {
    AddManagers(false);
    auto* scaler = gameManager->FindChild("UGUI/ToolUI")->GetComponent<ash::CanvasScaler>();
    // An odd value serves as a marker: if it has changed after the first frame, the start-up has
    // set the scaler.
    scaler->matchWidthOrHeight = 0.25f;
    Frames(1);
    ash::SceneObject* agreementPanel = panels->FindToolUI("ApplyPermisson");
    ASSERT_NE(agreementPanel, nullptr);
    EXPECT_EQ(panels->FindToolUI("Logo"), nullptr);
    // Neither the logo nor the two hooks may run before the user has agreed.
    EXPECT_EQ(order, "");
    EXPECT_NE(scaler->matchWidthOrHeight, 0.25f);

    Frames(1);
    auto* agreement = agreementPanel->GetComponent<UerAgreement>();
    // The handlers are called directly because this template has no buttons to press.
    agreement->OnTick();
    agreement->OnAgree();
    Frames(1);
    // The agreement is stored as the text true, not as a boolean. The panel itself is only
    // deactivated, so the pointer to it can still be used.
    EXPECT_EQ(ash::Device::Current().Prefs().GetString("hasEnter"), "true");
    EXPECT_FALSE(agreementPanel->activeSelf());
    EXPECT_NE(panels->FindToolUI("Logo"), nullptr);
    EXPECT_EQ(order, "sdk analytics ");
    EXPECT_EQ(scaler->matchWidthOrHeight, 0.0f);  // standard screen: match the width
}

TEST_F(StartUpTest, WithTheStoredAgreementTheLogoShowsAtOnceAndReportsItsEnd) {
    Ashframe::MainSettings::deviceScrrenRatio = Ashframe::ScreenRatio::fat;
    AddManagers(true);
    // The game manager is added before the first frame, so it is present when the start-up flow
    // runs and can be asked whether boot began.
    auto* gm = Ashframe::AppFacade::Instance().AddManager<Ashframe::GameManager>(Ashframe::ManagerName::Game);
    Frames(1);
    EXPECT_EQ(panels->FindToolUI("ApplyPermisson"), nullptr);
    ash::SceneObject* logo = panels->FindToolUI("Logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(order, "sdk analytics ");
    EXPECT_TRUE(gm->bootStarted());
    EXPECT_EQ(gameManager->FindChild("UGUI/commonMask")->GetComponent<ash::CanvasScaler>()->matchWidthOrHeight, 1.0f);
    // The flag means that the logo has finished, not that it is on screen.
    EXPECT_FALSE(panels->HasShowLogo());
    // At 30 frames a second this is five seconds, long enough for the logo to end.
    Frames(5 * 30);
    EXPECT_TRUE(Eval<bool>("LuaHelper.GetPanelManager().HasShowLogo"));
}

TEST_F(StartUpTest, AMissingLogoDoesNotHoldTheStartBack) {
    std::filesystem::remove(dir + "/builtin/ConstUI/Logo.template.json");
    // The file is gone from disk, but a copy loaded earlier could still be served from the cache,
    // so the cache is emptied as well.
    ash::BuiltinResources::Instance().Clear();
    AddManagers(true);
    ash::LogCapture log;
    Frames(1);
    EXPECT_TRUE(log.Contains("加载资源出错了"));
    // A logo that cannot be loaded counts as already shown, so anything waiting for the flag can
    // go on.
    EXPECT_TRUE(panels->HasShowLogo());
}

// ---- the layout ---------------------------------------------------------------------------------

TEST_F(PanelFixture, TheLayoutIsBuiltOnceAndItsRootsAreFoundByPath) {
    ash::SceneObject* ugui = gameManager->FindChild("UGUI");
    ASSERT_NE(ugui, nullptr);
    const int children = ugui->childCount();
    // A second build returns the existing root and adds no children. The layout is there even
    // before the managers are added.
    EXPECT_EQ(Ashframe::BuildUiLayout(gameManager), ugui);
    EXPECT_EQ(ugui->childCount(), children);
    AddManagers();
    EXPECT_EQ(panels->Parent(), gameManager->FindChild("UGUI/UIROOT"));
    EXPECT_EQ(panels->ToolUIParent(), gameManager->FindChild("UGUI/ToolUI"));
    EXPECT_EQ(panels->CommonMask(), gameManager->FindChild("UGUI/commonMask"));
    ASSERT_NE(panels->UICamera(), nullptr);
    EXPECT_EQ(panels->UICamera()->sceneObject()->GetName(), "uicamera");
    EXPECT_NE(panels->ToolUIParent()->GetComponent<ash::CanvasScaler>(), nullptr);
    EXPECT_NE(panels->CommonMask()->GetComponent<ash::CanvasScaler>(), nullptr);
    // A root taken away is looked up again.
    ash::DestroyImmediate(panels->CommonMask());
    // The mask was destroyed at once, without a frame. The accessor must return null here, not the
    // pointer it gave out before.
    EXPECT_EQ(panels->CommonMask(), nullptr);
}

}  // namespace
}  // namespace uitest
