// LuaBehaviour's armatures on panels, its forwarders to the page animation, digit number and
// hero list components, and curve keys of anchored moves, driven from Lua in virtual time; and
// a software-rendered golden image of armatures on a panel (golden/panel_armatures.png).

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/wiring.h"
#include "city/uichuanguan_helper.h"
#include "effects/curve_manager.h"
#include "engine/core/layers.h"
#include "engine/render/render_system.h"
#include "engine/render/software_renderer.h"
#include "engine/skeleton/armature_component.h"
#include "engine/skeleton/skeleton_fixture.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "panel_fixture.h"
#include "resources/db_animation_manager.h"
#include "story/openning_animation.h"
#include "support/golden.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;

json Rect(json o, float x, float y, float w = 100, float h = 40) {
    o["transform"] = {{"type", "RectTransform"}, {"sizeDelta", {w, h}}, {"anchoredPosition", {x, y}}};
    o["layer"] = "UI";
    return o;
}

json Ref(const std::string& path, const std::string& component = "") {
    json r{{"path", path}};
    if (!component.empty()) r["component"] = component;
    return r;
}

json ArmPanel() {
    json bg = Rect(Obj("@bg", {}, {Comp("Image", {{"color", {0.25, 0.33, 0.42, 1}}, {"raycastTarget", false}})}), 0, 0);
    bg["transform"] = {{"type", "RectTransform"}, {"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}};
    json card = Rect(Obj("card", {}, {Comp("Image", {{"color", {0.55, 0.5, 0.35, 1}}, {"raycastTarget", false}})}), 0, -40, 560, 300);
    json walker = Rect(Obj("@walker"), -150, -100, 0, 0);
    walker["transform"]["scale"] = {4, 4, 1};
    json digits = Rect(Obj("@num", {Rect(Obj("d0", {}, {Comp("Image")}), 0, 0), Rect(Obj("d1", {}, {Comp("Image")}), 0, 0),
                                    Rect(Obj("d2", {}, {Comp("Image")}), 0, 0), Rect(Obj("d3", {}, {Comp("Image")}), 0, 0)},
                               {Comp("ImageNumberHelper")}),
                       0, 400);
    // One step: "pic" slides up and turns red over 0.3 s; the page ends after 0.5 s.
    json page = Rect(Obj("@story", {Rect(Obj("pic", {}, {Comp("Image")}), 0, 0)},
                         {Comp("OpenningAnimation",
                               {{"animationItems",
                                 {{{"animationTime", 0.5},
                                   {"animationParamSet",
                                    {{{"action", 2},
                                      {"param", {{"tagetGameObject", Ref("@story/pic")}, {"actionTime", 0.3}, {"fromPos", {0, -100, 0}},
                                                 {"targetPos", {0, 0, 0}}}}},
                                     {{"action", 4},
                                      {"param", {{"tagetGameObject", Ref("@story/pic")}, {"actionTime", 0.3}, {"fromColor", {1, 1, 1, 1}},
                                                 {"targetColor", {1, 0, 0, 1}}}}}}}}}}})}),
                     0, 500);
    std::vector<json> heroes;
    for (int i = 0; i < 5; ++i) heroes.push_back(Rect(Obj("@chaguanHeroItem" + std::to_string(i)), 0, -100.0f * i));
    json list = Rect(Obj("@heroes", {Rect(Obj("top"), 0, 200), Rect(Obj("bottom"), 0, -200), Rect(Obj("content", heroes), 0, 0, 100, 300)},
                         {Comp("ScrollRect", {{"content", Ref("@heroes/content", "RectTransform")}}), Comp("LayoutElement"),
                          Comp("UIChuanguanHelper", {{"maxPoint", Ref("@heroes/top")}, {"minPoint", Ref("@heroes/bottom")},
                                                     {"scrollRect", Ref("@heroes", "ScrollRect")}})}),
                     0, -500);
    return Rect(Obj("ArmPanel", {bg, card, walker, Rect(Obj("@stage"), 120, -150, 0, 0), Rect(Obj("@btn", {}, {Comp("Image")}), 0, 300),
                                 digits, page, list}),
                0, 0);
}

class PanelArmaturesTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        Ashframe::RegisterClientComponents();
        ash::Device::Current().NullInfo()->SetScreen(360, 640, 160);
        render = std::make_unique<ash::RenderSystem>(*world);
        AddManagers();
        const std::string png = skeleton_fixture::Atlas()->EncodePng();
        Bundles({Tmpl("ui/armpanel.cask3d", ArmPanel()),
                 {"hero.cask3d",
                  {{"hero_Data", "SkeletonData", skeleton_fixture::Ske()}, {"hero_tex", "TextAsset", skeleton_fixture::Tex()},
                   {"hero_tex", "Texture", png}}}});
        // The animation registry: "hero" from its bundle, and the walker's data in the mapping.
        db = ash::SceneObject::Create("DBAnimationManager")->AddComponent<DBAnimationManager>();
        db->updateDic.insert("hero");
        // The walker's armature is named after its node, as the figure's data names it.
        db->dbMapping->AddMapping("@walker", ash::SkeletonData::Parse(skeleton_fixture::Ske("@walker"), skeleton_fixture::Tex("@walker"),
                                                                      skeleton_fixture::Atlas(), "@walker_ske.json"));
        Frames(1);
        Run(R"lua(
            pm = LuaHelper.GetPanelManager()
            pm:ShowUI("ArmPanel")
            lb = pm.CurrentOpenUI:GetComponent("LuaBehaviour")
            calls = {}
            function mark(tag) return function(...) calls[#calls + 1] = tag end end
            function takeCalls() local s = table.concat(calls, " "); calls = {}; return s end
            V2 = CaskEngine.Vector2.New
        )lua");
        behaviour = panels->CurrentOpenUI()->GetComponent<Ashframe::LuaBehaviour>();
        ASSERT_NE(behaviour, nullptr);
        Frames(1);
    }
    void TearDown() override {
        render.reset();
        PanelFixture::TearDown();
    }
    ash::SceneObject* Named(const std::string& n) { return behaviour->GetChildObjectByName(n); }
    std::string Calls() { return Eval<std::string>("takeCalls()"); }
    static ash::ArmatureComponent* ArmatureIn(ash::SceneObject* node) {
        ash::SceneObject* c = nullptr;
        for (int i = 0; i < node->childCount() && !c; ++i)
            if (!node->GetChild(i)->isDestroying()) c = node->GetChild(i);
        return c ? c->GetComponent<ash::ArmatureComponent>() : nullptr;
    }
    int Frame() { return int(world->frameSerial()); }

    std::unique_ptr<ash::RenderSystem> render;
    Ashframe::LuaBehaviour* behaviour = nullptr;
    DBAnimationManager* db = nullptr;
};

TEST_F(PanelArmaturesTest, WalkingFigureIsBuiltOnceAndReplacedByAnotherName) {
    Run("lb:CreateDBAnimationOnUI('@walker', 'hero_walk')");
    ash::SceneObject* walker = Named("@walker");
    ash::ArmatureComponent* arm = ArmatureIn(walker);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->sceneObject()->GetName(), "hero_walk");
    EXPECT_EQ(arm->armature()->name(), "@walker");
    EXPECT_EQ(arm->transform()->localScale(), ash::Vector3(100, 100, 100));
    EXPECT_TRUE(arm->flipX);
    EXPECT_EQ(arm->sortingLayerName(), "UI");
    EXPECT_EQ(arm->sceneObject()->layer(), ash::Layers::kUI);
    EXPECT_EQ(arm->armature()->cacheFrameRate(), 30);
    EXPECT_EQ(arm->lastAnimationName(), "idle");
    Frames(28);  // at most 0.9 s later the figure walks
    EXPECT_EQ(arm->lastAnimationName(), "walk");

    // The same name again only puts it back on the panel's sorting order.
    const int order = arm->sortingOrder;
    arm->sortingOrder = -5;
    Run("lb:CreateDBAnimationOnUI('@walker', 'hero_walk')");
    EXPECT_EQ(ArmatureIn(walker), arm);
    EXPECT_EQ(arm->sortingOrder, order);
    EXPECT_EQ(arm->lastAnimationName(), "walk");

    // Another name replaces the figure.
    Run("lb:CreateDBAnimationOnUI('@walker', 'hero_run')");
    EXPECT_TRUE(arm->sceneObject()->isDestroying());
    ASSERT_NE(ArmatureIn(walker), nullptr);
    EXPECT_EQ(ArmatureIn(walker)->sceneObject()->GetName(), "hero_run");
    EXPECT_EQ(ArmatureIn(walker)->lastAnimationName(), "idle");
    Frames(1);
    EXPECT_EQ(walker->childCount(), 1);

    // A node without data in the mapping gets nothing.
    Run("lb:CreateDBAnimationOnUI('@stage', 'x')");
    EXPECT_EQ(Named("@stage")->childCount(), 0);
}

TEST_F(PanelArmaturesTest, ArmatureOnANodePlaysItsLoopsAtItsSpeed) {
    ash::LogCapture log;
    Run(R"lua(
        lb:CreateDBOnUI('@stage', 'hero', 'spin', 2, V2(10, -5), true, function(go) arm = go end)
        lb:CreateDBOnUI('@stage', 'nobody', 'spin', 2, V2(0, 0), false, mark('never'))
    )lua");
    EXPECT_TRUE(log.Contains("不正确的动画id：nobody"));
    EXPECT_EQ(Calls(), "");
    ash::SceneObject* stage = Named("@stage");
    ASSERT_EQ(stage->childCount(), 1);
    ash::ArmatureComponent* arm = ArmatureIn(stage);
    ASSERT_NE(arm, nullptr);
    EXPECT_TRUE(Eval<bool>("arm.name == 'hero'"));
    EXPECT_EQ(arm->transform()->localPosition(), ash::Vector3(10, -5, 0));
    EXPECT_EQ(arm->transform()->localScale(), ash::Vector3(2, 2, 1));
    EXPECT_TRUE(arm->flipX);
    EXPECT_EQ(arm->sortingOrder, behaviour->SortingOrder() + 1);
    EXPECT_EQ(arm->sortingLayerName(), "UI");
    EXPECT_EQ(arm->lastAnimationName(), "spin");

    // "spin" lasts 20 frames; three times makes 60, and "complete" comes once, after the last.
    Run(R"lua(
        c = arm:GetComponent("ArmatureComponent")
        done = {}
        c:AddEventListener("complete", function(type, name, animation) done[#done + 1] = animation end)
        lb:PlayArmatureAnimation(arm, 'spin', 3)
    )lua");
    const int start = Frame();
    int completedAt = -1;
    for (int i = 0; i < 80 && completedAt < 0; ++i) {
        Frames(1);
        if (Eval<int>("#done") > 0) completedAt = Frame() - start;
    }
    EXPECT_NEAR(completedAt, 60, 1);
    EXPECT_EQ(arm->GetState("spin")->currentPlayTimes(), 3);

    // Twice the speed: the same three passes in half the time.
    Run("done = {}; lb:SetDragonPlaySpeed(arm, 2); lb:PlayArmatureAnimation(arm, 'spin', 3)");
    EXPECT_EQ(arm->timeScale(), 2);
    Frames(29);
    EXPECT_EQ(Eval<int>("#done"), 0);
    Frames(2);
    EXPECT_EQ(Eval<int>("#done"), 1);

    // 0 or less: the clip's own count (once for "spin").
    Run("done = {}; lb:SetDragonPlaySpeed(arm, 1); lb:PlayArmatureAnimation(arm, 'spin', 0)");
    EXPECT_EQ(arm->GetState("spin")->playTimes(), 1);

    // A second play replaces the first; by name (the node holding it) or by the object.
    Run("lb:DBPlayUIAnimation('@stage', 'idle')");
    EXPECT_EQ(arm->lastAnimationName(), "idle");
    EXPECT_EQ(arm->GetState("idle")->playTimes(), 0);  // its own count: for ever
    Frames(12);
    EXPECT_EQ(arm->GetState("spin"), nullptr);
    Run("lb:PlayUIDBAnimation(arm, 'walk')");
    EXPECT_EQ(arm->lastAnimationName(), "walk");
    EXPECT_EQ(arm->GetState("walk")->playTimes(), 2);
    // No armature, or no object: nothing happens.
    Run("lb:PlayUIDBAnimation(nil, 'idle'); lb:DBPlayUIAnimation('@btn', 'idle'); lb:SetDragonPlaySpeed(nil, 3)");
    EXPECT_EQ(arm->lastAnimationName(), "walk");
}

TEST_F(PanelArmaturesTest, ForwardersReachTheirComponents) {
    // Digit sprites: one child per character, the rest hidden.
    Run("lb:ShowImageNumber('@num', true, -42)");
    ash::SceneObject* num = Named("@num");
    EXPECT_TRUE(num->GetChild(2)->activeSelf());
    EXPECT_FALSE(num->GetChild(3)->activeSelf());

    // The page animation: "pic" slides up and turns red; the callback once the step's time is up.
    Run("lb:PlayCustomAnimation('@story', mark('page'))");
    ash::SceneObject* pic = Named("@story")->FindChild("pic");
    EXPECT_EQ(pic->transform()->localPosition().y, -100);
    Frames(10);
    EXPECT_EQ(pic->transform()->localPosition().y, 0);
    EXPECT_EQ(pic->GetComponent<ash::Image>()->color, ash::Color(1, 0, 0, 1));
    EXPECT_EQ(Calls(), "");
    Frames(6);
    EXPECT_EQ(Calls(), "page");

    // The hero list: five heroes scroll in an 800-high list; four do not.
    auto* helper = Named("@heroes")->GetComponent<UIChuanguanHelper>();
    auto* scroll = Named("@heroes")->GetComponent<ash::ScrollRect>();
    auto* layout = Named("@heroes")->GetComponent<ash::LayoutElement>();
    EXPECT_TRUE(scroll->enabled());
    EXPECT_EQ(layout->preferredHeight, 800);
    Named("@chaguanHeroItem4")->SetActive(false);
    Frames(1);
    EXPECT_FALSE(scroll->enabled());
    EXPECT_EQ(layout->preferredHeight, 300);
    Run("lb:SetChaGuanTalkingIndex('@heroes', 2); lb:SetChuanIsShow('@heroes', false)");
    EXPECT_EQ(helper->currentTalkIndex, 2);
    EXPECT_FALSE(helper->isShow());
    Named("@chaguanHeroItem3")->SetActive(true);
    Named("@chaguanHeroItem4")->SetActive(true);
    Frames(1);
    EXPECT_FALSE(scroll->enabled()) << "a hidden list is left alone";

    // A child without the component: logged, nothing else.
    ash::LogCapture log;
    Run("lb:PlayCustomAnimation('@btn', mark('never')); lb:SetChuanIsShow('@btn', true); lb:ShowImageNumber('@btn', true, 1)");
    EXPECT_TRUE(log.Contains("@btn has no OpenningAnimation"));
    EXPECT_TRUE(log.Contains("@btn has no UIChuanguanHelper"));
    EXPECT_TRUE(log.Contains("@btn has no ImageNumberHelper"));
    Frames(20);
    EXPECT_EQ(Calls(), "");
}

TEST_F(PanelArmaturesTest, CurveKeysShapeTheAnchoredMove) {
    auto* curves = ash::SceneObject::Create("Curves")->AddComponent<CurveManager>();
    // Fast at first: 90 % of the way at half time.
    curves->curveItems = {{"first", ash::AnimationCurve::Linear(0, 1)}, {"fast", {{{0, 0}, {0.5f, 0.9f}, {1, 1}}}}};
    auto* rect = dynamic_cast<ash::RectTransform*>(Named("@btn")->transform());
    auto xAtHalf = [&](const std::string& key) {
        Run("lb:DoAnchorPostion('@btn', V2(0, 0), V2(100, 0), 1, '" + key + "', mark('" + (key.empty() ? "plain" : key) + "'))");
        Frames(16);  // t = 0.5 s when the 16th frame sets the position
        const float x = rect->anchoredPosition().x;
        Frames(20);
        EXPECT_EQ(rect->anchoredPosition().x, 100) << key;
        return x;
    };
    const float linear = xAtHalf("");
    EXPECT_NEAR(linear, 50, 4);
    EXPECT_NEAR(xAtHalf("fast"), 100 * curves->curveItems[1].curve.Evaluate(linear / 100), 0.01f);
    EXPECT_GT(xAtHalf("fast"), 88);
    EXPECT_EQ(xAtHalf("unknown"), linear) << "a key the registry lacks moves linearly";
    EXPECT_EQ(Calls(), "plain fast fast unknown");
    EXPECT_TRUE(Eval<bool>("CurveManager.Instance:HasCurve('fast') and not CurveManager.Instance:HasCurve('x')"));
    EXPECT_NEAR(Eval<float>("CurveManager.Instance:Evaluate('x', 0.5)"), 0.5f, 1e-4f);  // the first curve
}

TEST_F(PanelArmaturesTest, GoldenImageOfArmaturesOnAPanel) {
    Run(R"lua(
        lb:CreateDBAnimationOnUI('@walker', 'hero_walk')
        lb:CreateDBOnUI('@stage', 'hero', 'idle', 400, V2(0, 0), false, function(go) arm = go end)
    )lua");
    // Hold both in a fixed pose: the walker mid-stride, the other with its arm turned down.
    ArmatureIn(Named("@walker"))->GotoAndStopByTime("walk", 5 / 30.0f);
    ArmatureIn(Named("@stage"))->GotoAndStopByTime("idle", 0.25f);
    for (const char* hide : {"@btn", "@num", "@story", "@heroes"}) Named(hide)->SetActive(false);
    render->SetRenderer(std::make_unique<ash::SoftwareRenderer>());
    Frames(1);
    const ash::Texture* frame = render->renderer().frameTexture();
    ASSERT_NE(frame, nullptr);
    // Both bodies (red, 32 x 64 pixels) show over the panel's card: the walker on the left (at
    // the canvas's own order), the other on the right (one above it).
    int red[2] = {0, 0};
    for (int y = 0; y < frame->height(); ++y)
        for (int x = 0; x < frame->width(); ++x) {
            const ash::Color c = frame->GetPixel(x, y);
            red[x < frame->width() / 2 ? 0 : 1] += c.r > 0.9f && c.g < 0.1f && c.b < 0.1f ? 1 : 0;
        }
    EXPECT_NEAR(red[0], 32 * 64, 100);
    EXPECT_NEAR(red[1], 32 * 64, 100);

    ASH_EXPECT_GOLDEN(*frame, "tests/ui/golden/panel_armatures.png", frame->pixels().size() / 500);
}

}  // namespace
}  // namespace uitest
