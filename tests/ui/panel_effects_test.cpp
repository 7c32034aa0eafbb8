// LuaBehaviour's panel effects and tweens, driven from Lua the way panel scripts use them.

#include <gtest/gtest.h>

#include "base/app_const.h"
#include "base/util.h"
#include "effects/color_effects.h"
#include "engine/particles/particle_system.h"
#include "engine/render/render_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "panel_fixture.h"

namespace uitest {
namespace {

// Replaces the whole "transform" entry, so any transform fields already in `o` are lost. Only the
// size is given here.
json Rect(json o, float w = 100, float h = 40) {
    o["transform"] = {{"type", "RectTransform"}, {"sizeDelta", {w, h}}};
    return o;
}

// One node for each kind of target the tests drive. "@bar" starts filled to 0.3 because the fill
// tween below is expected to begin from that value, and "badge" sits beside "icon" so that one
// child can be excluded from a group colour.
json FxPanel() {
    return Rect(Obj("FxPanel", {Rect(Obj("@btn", {}, {Comp("Image")})), Rect(Obj("@gold", {}, {Comp("Text")})),
                                Rect(Obj("@fade", {}, {Comp("Image"), Comp("CanvasGroup")})),
                                Rect(Obj("@bar", {}, {Comp("Image", {{"type", "Filled"}, {"fillAmount", 0.3}})})),
                                Rect(Obj("@group", {Rect(Obj("icon", {}, {Comp("Image")})), Rect(Obj("badge", {}, {Comp("Image")}))})),
                                Rect(Obj("@loop", {}, {Comp("Image"), Comp("UIGraphicColorLoop", {{"loopTime", 1}})}))}));
}

// An effect whose longest system lasts 0.7 s, with a child system of 0.4 s.
json Glow() {
    // Both systems are non-looping, so their durations can decide when the effect ends. The longer
    // one is on the root.
    auto system = [](float duration) {
        return Comp("ParticleSystem", {{"main", {{"duration", duration}, {"loop", false}, {"startLifetime", 0.3}}},
                                       {"emission", {{"rateOverTime", 20}}}});
    };
    return Obj("ui_glow", {Obj("inner", {}, {system(0.4f)})}, {system(0.7f)});
}

// Opens one FxPanel from Lua. The script's `lb` and the C++ `behaviour` are the same component, so
// a test can act through one and check through the other.
class PanelEffectsTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        render = std::make_unique<ash::RenderSystem>(*world);
        // The managers must come before the bundles, because Bundles() initialises the resource
        // manager that AddManagers() creates.
        AddManagers();
        // "not_fx" is in the bundle but as a text asset, so asking for it as an effect exercises
        // the not-found path.
        Bundles({Tmpl("ui/fxpanel.cask3d", FxPanel()),
                 {"effect_ui.cask3d", {{"ui_glow", "Template", Glow().dump()}, {"not_fx", "TextAsset", "plain text"}}}});
        Frames(1);
        // takeCalls empties the list as it reads it, so each Calls() reports only the callbacks
        // since the previous one.
        Run(R"lua(
            pm = LuaHelper.GetPanelManager()
            pm:ShowUI("FxPanel")
            lb = pm.CurrentOpenUI:GetComponent("LuaBehaviour")
            calls = {}
            function mark(tag) return function(...) calls[#calls + 1] = tag end end
            function takeCalls() local s = table.concat(calls, " "); calls = {}; return s end
            V3 = CaskEngine.Vector3.New
        )lua");
        behaviour = panels->CurrentOpenUI()->GetComponent<Ashframe::LuaBehaviour>();
        ASSERT_NE(behaviour, nullptr);
        // Capturing starts after the panel is open, so messages from opening it stay out of
        // `console`, which a test compares as a whole.
        previousConsole = Ashframe::AppConst::UseConsole;
        Ashframe::AppConst::UseConsole = true;
        Ashframe::Util::consoleWriter = [this](ash::LogLevel, const std::string& s) { console.push_back(s); };
    }
    void TearDown() override {
        // The writer captures `this`, so it must be gone before the fixture is destroyed.
        Ashframe::Util::consoleWriter = nullptr;
        Ashframe::AppConst::UseConsole = previousConsole;
        // The render system was built on the world, which the base TearDown destroys, so it goes
        // first.
        render.reset();
        PanelFixture::TearDown();
    }
    ash::SceneObject* Named(const std::string& n) { return behaviour->GetChildObjectByName(n); }
    // Collects the target's direct children in sibling order, hidden copies included, which is how
    // the tests tell a reused copy from a new one. The target must exist, since it is used without
    // a check.
    std::vector<ash::SceneObject*> Effects(const std::string& target) {
        std::vector<ash::SceneObject*> out;
        ash::SceneObject* t = Named(target);
        for (int i = 0; i < t->childCount(); ++i)
            if (t->GetChild(i)->GetName() == "ui_glow") out.push_back(t->GetChild(i));
        return out;
    }
    std::string Calls() { return Eval<std::string>("takeCalls()"); }

    std::unique_ptr<ash::RenderSystem> render;
    Ashframe::LuaBehaviour* behaviour = nullptr;
    std::vector<std::string> console;
    bool previousConsole = false;
};

TEST_F(PanelEffectsTest, EffectsArePooledUnderTheirTargetAndHideOnTime) {
    // No frame runs before Calls(), so the callback has to come during the call itself.
    Run("lb:PlayEffectOnUI('@btn', 'Effect_UI', 'ui_glow', 1.5, function(fx) calls[#calls + 1] = fx.name end)");
    EXPECT_EQ(Calls(), "ui_glow");
    Frames(15);  // half a second: the first is still playing, so a second copy is made
    Run("lb:PlayEffectOnUI('@btn', 'Effect_UI', 'ui_glow', 1.5)");
    auto fx = Effects("@btn");
    ASSERT_EQ(fx.size(), 2u);
    for (auto* r : fx[0]->GetComponentsInChildren<ash::RenderComponent>(true)) {
        EXPECT_EQ(r->sortingLayerName(), "UI");
        EXPECT_EQ(r->sortingOrder, behaviour->SortingOrder() + 1);
    }
    EXPECT_TRUE(fx[0]->GetComponent<ash::ParticleSystem>()->isPlaying());
    Frames(31);  // 1.53 s: the first has hidden, the second not yet
    EXPECT_FALSE(fx[0]->activeSelf());
    EXPECT_TRUE(fx[1]->activeSelf());
    // The second copy has now played 46 frames as well, about 1.53 s, which is past its 1.5 s.
    Frames(15);
    EXPECT_FALSE(fx[1]->activeSelf());
    Run("lb:PlayEffectOnUI('@btn', 'Effect_UI', 'ui_glow', 0)");  // reuses the first; lives 0.7 s
    EXPECT_EQ(Effects("@btn").size(), 2u);
    EXPECT_TRUE(fx[0]->activeSelf());
    // 20 frames are 0.67 s and two more make 0.73 s, on either side of the root's 0.7 s. Using the
    // inner 0.4 s, or adding the 0.3 s particle lifetime, would fail one of the two checks.
    Frames(20);
    EXPECT_TRUE(fx[0]->activeSelf());
    Frames(2);
    EXPECT_FALSE(fx[0]->activeSelf());

    // 1000 seconds or more: never hidden, and an active copy is taken again.
    Run("lb:PlayEffectOnUI('@gold', 'Effect_UI', 'ui_glow', 1000)");
    Run("lb:PlayEffectOnUI('@gold', 'Effect_UI', 'ui_glow', 1000)");
    ASSERT_EQ(Effects("@gold").size(), 1u);
    // Two seconds is well past the 0.7 s of the longest system, so the end of the particles does
    // not hide the copy either.
    Frames(60);
    EXPECT_TRUE(Effects("@gold")[0]->activeSelf());
    Run("lb:HideEffectOnUI('@gold', 'ui_glow')");
    EXPECT_FALSE(Effects("@gold")[0]->activeSelf());

    Run("lb:PlayEffectOnUI('@nothing', 'Effect_UI', 'ui_glow', 1, mark('cb'))");
    Run("lb:PlayEffectOnUI('@btn', 'Effect_UI', 'not_fx', 1, mark('cb'))");
    EXPECT_EQ(Calls(), "");
    // The list is compared whole, so the successful plays above must have logged nothing.
    EXPECT_EQ(console, (std::vector<std::string>{"UI播放特效的时候，找不到游戏对象：@nothing", "找不到特效：not_fx"}));
}

TEST_F(PanelEffectsTest, TrackedTweensReplaceEachOtherWithoutTheOldCallback) {
    Run("lb:DOLocalMove('@btn', V3(0, 0, 0), V3(100, 0, 0), 1, mark('first'))");
    Frames(10);
    EXPECT_EQ(Eval<int>("lb.MoveObj2Tweener"), 1);
    // Starts while the first move is a third of the way along. The checks follow without a frame,
    // so the new begin position must be applied at once.
    Run("lb:DOLocalMove('@btn', V3(0, 50, 0), V3(0, 100, 0), 0.5, 1, mark('second'))");
    EXPECT_EQ(Named("@btn")->transform()->localPosition().y, 50);  // restarted from the new begin
    EXPECT_EQ(Named("@btn")->transform()->localPosition().x, 0);
    // 1.33 s outlasts both moves, so a surviving first tween would have added its "first" by now.
    Frames(40);
    EXPECT_EQ(Calls(), "second");
    EXPECT_EQ(Eval<int>("lb.MoveObj2Tweener"), 0);
    EXPECT_EQ(Named("@btn")->transform()->localPosition().y, 100);

    Run("lb:StopTween('@btn', mark('stopped'))");  // no move running: the callback still comes
    EXPECT_EQ(Calls(), "stopped");

    // With a duration of zero, both the colour and the callback are due before any frame runs.
    Run("lb:DoImageColor('@btn', CaskEngine.Color.white, CaskEngine.Color.New(1, 0, 0, 1), 0, mark('now'))");
    EXPECT_EQ(Calls(), "now");
    EXPECT_EQ(Named("@btn")->GetComponent<ash::Image>()->color, ash::Color(1, 0, 0, 1));
    // Here the alpha also lands at once, but the callback is expected not to come, even after two
    // frames.
    Run("lb:CanvasGroupDoAlpah('@fade', 1, 0.25, 0, mark('alpha'))");
    EXPECT_EQ(Named("@fade")->GetComponent<ash::CanvasGroup>()->alpha, 0.25f);
    Frames(2);
    EXPECT_EQ(Calls(), "");
    // A start of -1 means the current fill. After one of 30 frames, 0.3 has grown by 0.7 / 30 to
    // about 0.323.
    Run("lb:DoImageFillAmounr(lb:GetChildObjectByName('@bar'), -1, 1, 1)");
    Frames(1);
    EXPECT_NEAR(Named("@bar")->GetComponent<ash::Image>()->fillAmount(), 0.3f + 0.7f / 30, 0.01f);

    Run("lb:DOLocalScale('@gold', V3(0, 0, 0), V3(2, 2, 2), 0.2, 1, mark('scaled'))");
    Frames(8);
    EXPECT_EQ(Calls(), "scaled");
    EXPECT_EQ(Named("@gold")->transform()->localScale().x, 2);
}

TEST_F(PanelEffectsTest, NumbersGrowInWholeStepsAndEndOnTheTarget) {
    Run("lb:SetNumberGrown('@gold', 0, 100, 1, mark('grown'))");
    auto* text = Named("@gold")->GetComponent<ash::Text>();
    EXPECT_EQ(text->text, "0");
    std::vector<int> seen;
    for (int i = 0; i < 35; ++i) {
        Frames(1);
        // Checked before std::stoi, which would silently drop a fraction.
        EXPECT_EQ(text->text.find('.'), std::string::npos);
        seen.push_back(std::stoi(text->text));
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(text->text, "100");
    EXPECT_EQ(Calls(), "grown");

    Run("lb:DoAnchorPostion('@btn', CaskEngine.Vector2.New(0, 0), CaskEngine.Vector2.New(60, 0), 0.5, mark('moved'))");
    // The eighth frame shows the position at 7/30 s, and 60 * (7/30) / 0.5 = 28. The tolerance of
    // 4 allows one frame either way.
    Frames(8);
    EXPECT_NEAR(dynamic_cast<ash::RectTransform*>(Named("@btn")->transform())->anchoredPosition().x, 28, 4);
    Frames(10);
    EXPECT_EQ(dynamic_cast<ash::RectTransform*>(Named("@btn")->transform())->anchoredPosition().x, 60);
    EXPECT_EQ(Calls(), "moved");
}

TEST_F(PanelEffectsTest, ColourGreyAndForwardingSetters) {
    Run("lb:SetGraphicColor('@btn', {0.5, 0.25, 1, 1})");
    EXPECT_EQ(Named("@btn")->GetComponent<ash::Image>()->color, ash::Color(0.5f, 0.25f, 1, 1));
    Run("lb:SetNodeBW('', true)");
    Frames(1);
    int grey = 0, drawn = 0;
    // The frame may also hold draws from outside the panel, so each command's source is resolved
    // and only those under the open panel are counted.
    for (const ash::DrawCommand& c : render->lastFrame().commands) {
        auto* comp = dynamic_cast<ash::Component*>(ash::Object::Resolve(c.source));
        if (!comp || !comp->sceneObject()->IsChildOf(panels->CurrentOpenUI())) continue;
        ++drawn;
        grey += c.grey ? 1 : 0;
    }
    // Without this, the equality below would also hold if nothing had been drawn.
    EXPECT_GT(drawn, 3);
    EXPECT_EQ(grey, drawn);
    Run("lb:SetNodeBW(nil, false)");
    Frames(1);
    for (const ash::DrawCommand& c : render->lastFrame().commands) EXPECT_FALSE(c.grey);

    // The last argument names children to leave out, so "badge" keeps its white.
    Run("lb:BindGraphicGroupColor('@group', CaskEngine.Color.New(1, 0, 0, 1), {'badge'})");
    EXPECT_EQ(Named("@group")->FindChild("icon")->GetComponent<ash::Image>()->color, ash::Color(1, 0, 0, 1));
    EXPECT_EQ(Named("@group")->FindChild("badge")->GetComponent<ash::Image>()->color, ash::Color::white());
    Run("lb:RevertGraphicGounpColor('@group')");
    EXPECT_EQ(Named("@group")->FindChild("icon")->GetComponent<ash::Image>()->color, ash::Color::white());

    Run("lb:SetGraphicLoopColor('@loop', CaskEngine.Color.white, CaskEngine.Color.New(0, 0, 1, 1))");
    Run("lb:DoLoopGraphicColor('@loop', mark('looped'))");
    // 40 frames are 1.33 s, past one loopTime of 1 s but short of two, so exactly one mark is due.
    Frames(40);
    EXPECT_EQ(Calls(), "looped");
}

}  // namespace
}  // namespace uitest
