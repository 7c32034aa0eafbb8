// The colour and material effect components on the World's virtual clock (1/30 s a frame).

#include <gtest/gtest.h>

#include "base/app_const.h"
#include "base/util.h"
#include "effects/color_effects.h"
#include "effects/map_view_mask_effect.h"
#include "effects/material_effects.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/ui/ui_fixture.h"

namespace {

using ash::Color;
using ash::Vector3;
// White to red moves only the green and blue channels, from 1 to 0, so one look at green tells how
// far a fade has run.
const Color kRed(1, 0, 0, 1), kBlue(0, 0, 1, 1), kWhite(1, 1, 1, 1);

// Fixture for the tests below; gtest builds a new one for each test, so no scene or clock carries
// over. The effect components are registered in the constructor, before a test body adds one of
// them to an object.
class EffectsTest : public ::testing::Test {
protected:
    EffectsTest() { RegisterEffectComponents(); }
    // Advances the world's clock by n frames, 30 to the second. Nothing here waits for real time,
    // so a test of ten seconds is 300 calls of Step and gives the same result each run.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) ui.world.Step();
    }
    // Makes the canvas on first use and returns the same one afterwards, so tests that work only
    // with scene objects run without it.
    ash::Canvas* canvas() {
        if (!canvas_) canvas_ = ui.MakeCanvas("Panel");
        return canvas_;
    }
    // The screen is 200 by 200, which puts its centre at (100, 100); the hit tests below rely on
    // that.
    ash::test::UIScene ui{200, 200};
    ash::Canvas* canvas_ = nullptr;
};

// One round trip lasts 0.5 + 0.5 = 1 s, so a loopTime of 2 ends at about frame 60. The callback
// must come once, after the end and not during the last loop, and the image must rest on the first
// colour.
TEST_F(EffectsTest, GraphicColorLoopCallsBackAfterItsLoopsAndEndsOnFrom) {
    ash::Image* img = ui.MakeImage("glow", canvas()->sceneObject(), 0, 0, 10, 10);
    auto* loop = img->sceneObject()->AddComponent<UIGraphicColorLoop>();
    loop->loopTime = 2, loop->toFromTime = 0.5f, loop->toToTime = 0.5f;
    loop->SetColor(kWhite, kRed);
    int called = 0;
    loop->StartLoopColor([&] { ++called; });
    Frames(8);  // about 0.25 s: half way towards red
    EXPECT_NEAR(img->color.g, 0.5f, 0.1f);
    // 8 + 52 = 60 frames are the nominal two seconds, and the loop is still finishing then. The
    // four frames after that leave room for the frame on which it ends.
    Frames(52);  // 2 s
    EXPECT_EQ(called, 0);
    Frames(4);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(img->color, kWhite);
    // Another second without a second call shows that the loop has stopped and not begun again.
    Frames(30);
    EXPECT_EQ(called, 1);

    // The stepped variant shows `from`, then `to`, and StopLoop... puts `from` back.
    auto* steps = img->sceneObject()->AddComponent<UIGraphicLoopChangeColor>();
    // Each colour is held for 0.2 s, which is six frames. Two frames in it is still blue, and
    // eight frames in (0.27 s) it is red, well before the next switch at 0.4 s.
    steps->from = kBlue, steps->to = kRed, steps->keepFromTime = 0.2f, steps->keepToTime = 0.2f, steps->loopTime = 3;
    steps->StartLoopChangeGraphicColor(nullptr);
    Frames(2);
    EXPECT_EQ(img->color, kBlue);
    Frames(6);
    EXPECT_EQ(img->color, kRed);
    // Stopping happens while red is shown, so blue can only come from the stop itself. The ten
    // frames that follow are longer than one hold and would reveal a loop that was still running.
    steps->StopLoopChangeGraphicColorColor();
    EXPECT_EQ(img->color, kBlue);
    Frames(10);
    EXPECT_EQ(img->color, kBlue);
}

// Covers both ways a loop can end: a count of 0 runs until the component is disabled, and a
// positive count stops by itself on the first colour.
TEST_F(EffectsTest, SpriteColorLooperCountsLoopsOrRunsUntilDisabled) {
    ash::SceneObject* o = ash::SceneObject::Create("torch");
    auto* sr = o->AddComponent<ash::SpriteRenderer>();
    auto* looper = o->AddComponent<SpriteRendererColorLooper>();
    looper->SetColor(kWhite, kRed, 0.5f, 0.5f, 0);  // for ever
    Frames(300);  // 10 s: ten loops and still going
    EXPECT_GE(looper->loopsDone(), 9);
    const Color mid = sr->color;
    // Seven frames are far less than the 30 of a full loop, so the colour cannot have come round
    // to the same point by completing one.
    Frames(7);
    EXPECT_NE(sr->color, mid);
    // Disabling freezes the colour where it is, unlike the stop call of the stepped image loop
    // above, which puts the first colour back.
    looper->SetEnabled(false);
    const Color held = sr->color;
    Frames(10);
    EXPECT_EQ(sr->color, held);

    looper->SetEnabled(true);
    // Two loops of 0.4 s need 24 frames, so 60 leave a wide margin. A result of exactly 2 also
    // shows that SetColor starts the count afresh, as it stood at 9 or more before.
    looper->SetColor(kWhite, kRed, 0.2f, 0.2f, 2);
    Frames(60);
    EXPECT_EQ(looper->loopsDone(), 2);
    EXPECT_EQ(sr->color, kWhite);
}

// The helper sits on the root and has no renderer beside it; the colours are read from the two
// children, so one call has to reach the renderers below it.
TEST_F(EffectsTest, MeshFlickerMakesShakeTimeStepsOf80Milliseconds) {
    ash::SceneObject* root = ash::SceneObject::Create("monster");
    ash::SceneObject* body = ash::SceneObject::Create("body", root);
    ash::SceneObject* arm = ash::SceneObject::Create("arm", root);
    auto* rb = body->AddComponent<ash::SpriteRenderer>();
    auto* ra = arm->AddComponent<ash::SpriteRenderer>();
    auto* helper = root->AddComponent<DoColorHelper>();
    helper->doColorType = DoColorHelper::DoColorType::MeshRenderer;
    helper->MeshRendererStartDoColor(kWhite, kRed, 3);
    // The first colour is applied by the call itself, before a frame has passed.
    EXPECT_EQ(RendererColor(*rb), kWhite);
    // 0.08 s steps at 1/30 s frames take three frames each (a step started from the last one's
    // end runs from the next frame): towards red, back to white, towards red again, then still.
    Frames(3);
    EXPECT_EQ(RendererColor(*rb), kRed);
    // loopCount counts the steps left: 3 at the start, 2 after the first step, 0 after the third.
    // An odd number of steps ends on the second colour, and nothing puts white back.
    EXPECT_EQ(helper->loopCount, 2);
    Frames(3);
    EXPECT_EQ(RendererColor(*rb), kWhite);
    Frames(3);
    EXPECT_EQ(RendererColor(*rb), kRed);
    EXPECT_EQ(RendererColor(*ra), kRed);
    EXPECT_EQ(helper->loopCount, 0);
    Frames(10);
    EXPECT_EQ(RendererColor(*rb), kRed);
    EXPECT_EQ(RendererColor(*ra), kRed);
}

// Each child starts with a colour of its own, so reverting has to remember them one by one. The
// inactive child is recoloured and restored like the others; only the name given in the list is
// left out.
TEST_F(EffectsTest, GroupColourSkipsNamedChildrenAndRevertsAll) {
    ash::SceneObject* group = ash::CreateUIObject("group", canvas()->sceneObject());
    ash::Image* a = ui.MakeImage("a", group, 0, 0, 10, 10, kBlue);
    ash::Image* b = ui.MakeImage("b", group, 0, 0, 10, 10, kWhite);
    ash::Image* hidden = ui.MakeImage("hidden", group, 0, 0, 10, 10, kWhite);
    hidden->sceneObject()->SetActive(false);
    auto* changer = group->AddComponent<GraphicGroupColorChanger>();
    changer->BindColor(kRed, {"b"});
    EXPECT_EQ(a->color, kRed);
    EXPECT_EQ(b->color, kWhite);
    EXPECT_EQ(hidden->color, kRed);
    changer->RevertColor();
    EXPECT_EQ(a->color, kBlue);
    EXPECT_EQ(hidden->color, kWhite);
}

TEST_F(EffectsTest, GreyModifierDrawsGreyAndRaycastTriggerCatchesTouchesUnseen) {
    ash::Image* img = ui.MakeImage("icon", canvas()->sceneObject(), -40, 0, 40, 40, kRed);
    auto* bw = img->sceneObject()->AddComponent<BWMaterialModifier>();
    // Finds the first draw command of the last frame whose source is a component on the named
    // object, and returns 1 for grey, 0 for not grey and -1 when the object drew nothing. The
    // answer changes only once a new frame is drawn, hence the Frames(1) before each check.
    auto greyOf = [&](const char* name) {
        for (const ash::DrawCommand& c : ui.render.lastFrame().commands)
            if (auto* comp = dynamic_cast<ash::Component*>(ash::Object::Resolve(c.source)); comp && comp->sceneObject()->GetName() == name)
                return c.grey ? 1 : 0;
        return -1;
    };
    Frames(1);
    EXPECT_EQ(greyOf("icon"), 0);
    bw->Use(true);
    Frames(1);
    EXPECT_EQ(greyOf("icon"), 1);
    bw->Use(false);
    Frames(1);
    EXPECT_EQ(greyOf("icon"), 0);

    ash::SceneObject* area = ash::CreateUIObject("area", canvas()->sceneObject());
    // 60 wide and 50 right of the centre, the area covers x from 120 to 180. The point at 150 is
    // therefore inside and the one at 185 just outside.
    dynamic_cast<ash::RectTransform*>(area->transform())->SetSizeDelta({60, 60});
    dynamic_cast<ash::RectTransform*>(area->transform())->SetAnchoredPosition({50, 0});
    area->AddComponent<RaycastTrigger>();
    Frames(1);
    EXPECT_EQ(greyOf("area"), -1) << "draws nothing";
    EXPECT_EQ(ui.HitAt({150, 100}), "area");
    EXPECT_EQ(ui.HitAt({185, 100}), "");
}

// An image without a material gives one log line and no change; with a material the parameter
// moves on the virtual clock, or at once when the duration is 0.
TEST_F(EffectsTest, MaterialParameterRunsOverTimeAndAMissingMaterialIsLogged) {
    ash::Image* plain = ui.MakeImage("plain", canvas()->sceneObject(), 0, 0, 10, 10);
    {
        std::vector<std::string> lines;
        // UseConsole and consoleWriter are global, so both are put back before the block ends. The
        // writer also refers to the local lines, which must not be used after it is gone.
        const bool useConsole = Ashframe::AppConst::UseConsole;
        Ashframe::AppConst::UseConsole = true;
        Ashframe::Util::consoleWriter = [&](ash::LogLevel, const std::string& s) { lines.push_back(s); };
        plain->sceneObject()->AddComponent<MaterialParamModifyer>()->SetMatFloatArgs("_Factor", 0, 1, 1);
        Ashframe::Util::consoleWriter = nullptr;
        Ashframe::AppConst::UseConsole = useConsole;
        EXPECT_EQ(lines, std::vector<std::string>{"材质是空"});
    }
    ash::Image* img = ui.MakeImage("dissolve", canvas()->sceneObject(), 0, 0, 10, 10);
    img->material = std::make_shared<ash::Material>("UI/Dissolve");
    auto* mod = img->sceneObject()->AddComponent<MaterialParamModifyer>();
    mod->SetMatFloatArgs("_Factor", 0, 1, 1);
    // 16 frames are 0.53 s of the one-second run from 0 to 1, which lies within 0.05 of one half.
    Frames(16);
    EXPECT_NEAR(img->material->GetFloat("_Factor"), 0.5f, 0.05f);
    // With no duration the end value 3 is written inside the call, so no frame is needed before
    // the check.
    mod->SetMatFloatArgs("_Edge", 0, 3, 0);
    EXPECT_EQ(img->material->GetFloat("_Edge"), 3);
}

TEST_F(EffectsTest, HighlightOutlinesOnlyWhenColourIsNeeded) {
    ash::SceneObject* house = ash::SceneObject::Create("house");
    auto* sr = house->AddComponent<ash::SpriteRenderer>();
    // The sprite needs a texture and a camera in front of it, or there would be no draw command to
    // inspect.
    sr->sprite = ash::Sprite::Create(std::make_shared<ash::Texture>(8, 8, kWhite));
    ash::SceneObject* cam = ash::SceneObject::Create("cam");
    cam->transform()->SetPosition({0, 0, -10});
    cam->AddComponent<ash::Camera>()->orthographic = true;
    auto* hl = house->AddComponent<HighLightColor>();
    // Returns the outline flag of the sprite's own command, matched by component id. It also gives
    // false if the sprite was not drawn; the true result in the middle of the test shows that it
    // is.
    auto outlined = [&] {
        for (const ash::DrawCommand& c : ui.render.lastFrame().commands)
            if (c.source == sr->Id()) return c.outlined;
        return false;
    };
    // The second argument decides whether OnColor outlines at all: the same calls with false leave
    // the sprite plain.
    hl->SetColor(kBlue, false);
    hl->OnColor();
    Frames(1);
    EXPECT_FALSE(outlined());
    hl->SetColor(kBlue, true);
    hl->OnColor();
    Frames(1);
    EXPECT_TRUE(outlined());
    hl->OffColor();
    Frames(1);
    EXPECT_FALSE(outlined());
}

TEST_F(EffectsTest, BindersFollowTheirNodesEveryFrame) {
    ash::SceneObject* figure = ash::SceneObject::Create("figure");
    ash::SceneObject* joint = ash::SceneObject::Create("bind_joint", figure);
    joint->transform()->SetLocalPosition({1, 2, 0});
    ash::SceneObject* effectNode = ash::SceneObject::Create("effectNode", figure);
    ash::SceneObject* torch = ash::SceneObject::Create("torch", effectNode);
    // The binder is given an offset but no target, so it has to find bind_joint in the figure by
    // itself. The expected height is the joint's 2 plus 0.5, which makes 2.5.
    torch->AddComponent<TorchPostionBinder>()->offset = {0, 0.5f, 0};
    auto* spin = torch->AddComponent<AutoRoateHelper>();
    spin->useMove = true, spin->moveDir = {1, 0, 0}, spin->moveSpeed = 0.1f;  // overridden by the binder's position
    ash::SceneObject* glow = ash::SceneObject::Create("glow", effectNode);
    glow->AddComponent<BindEffectScale>();
    auto* grow = glow->AddComponent<AutoRoateHelper>();
    grow->useRoate = true, grow->rotateAxis = {0, 0, 1}, grow->roateSpeed = 3;
    // One frame passes before the figure moves and effectNode is scaled, so a binder that copied
    // its node just once at the start would fail the checks.
    Frames(1);
    figure->transform()->SetPosition({5, 0, 0});
    effectNode->transform()->SetLocalScale({2, 2, 2});
    Frames(2);
    EXPECT_NEAR(torch->transform()->position().y, 2.5f, 1e-4f);
    EXPECT_NEAR(glow->transform()->localScale().x, 2, 1e-5f);
    // 1 + 2 = 3 frames at 3 degrees each make 9, which also shows that the scale binder leaves the
    // rotation alone.
    EXPECT_NEAR(glow->transform()->localEulerAngles().z, 9, 1e-3f) << "3 degrees a frame";
}

TEST_F(EffectsTest, GraphicAnimationFadesAlongAndHidesAndColourKeeperHolds) {
    ash::Image* img = ui.MakeImage("hint", canvas()->sceneObject(), 0, 0, 10, 10);
    auto* anim = img->sceneObject()->AddComponent<GraphicAnimation>();
    anim->StartAnimation({0, 0, 0}, {0, 30, 0}, 0.5f);
    // The move takes 0.5 s, or 15 frames. After 8 of them the height is 30 * 8 / 15 = 16 and the
    // alpha 1 - 8 / 15 = 0.47, both within the tolerances.
    Frames(8);
    EXPECT_NEAR(img->transform()->localPosition().y, 15, 3);
    EXPECT_NEAR(img->color.a, 0.5f, 0.1f);
    // 18 frames are past the end: the object has switched itself off and stands exactly on the
    // target, with no overshoot from the last frame.
    Frames(10);
    EXPECT_FALSE(img->sceneObject()->activeSelf());
    EXPECT_EQ(img->transform()->localPosition().y, 30);

    ash::SceneObject* mesh = ash::SceneObject::Create("mesh");
    auto* sr = mesh->AddComponent<ash::SpriteRenderer>();
    auto* keeper = mesh->AddComponent<DBElementColorKeeper>();
    keeper->BindColor(kBlue);
    EXPECT_EQ(RendererColor(*sr), kBlue);
    // The colour is overwritten from outside, then the object is switched off and on. Blue comes
    // back because the keeper applies its bound colour again on becoming active.
    SetRendererColor(*sr, kWhite);
    mesh->SetActive(false);
    mesh->SetActive(true);
    EXPECT_EQ(RendererColor(*sr), kBlue);
}

TEST_F(EffectsTest, MapViewEffectReadsItsCurveAndFeedsTheShader) {
    ash::SceneObject* cam = ash::SceneObject::Create("mapcam");
    cam->AddComponent<ash::Camera>();
    auto* fx = cam->AddComponent<MapViewMaskEffect>();
    fx->viewCurve = ash::AnimationCurve{{{0, 0.25f}, {1, 1}}};
    fx->vignetteAmount = 3;
    fx->lightColorBegin_Green = Color(0, 1, 0, 1);
    // 40 frames are longer than the curve's one second, so a time that advanced by itself would
    // have reached 1. The same frames bring the vignetteAmount of 3 down to its upper limit of 1.
    Frames(40);
    EXPECT_EQ(fx->lerpValue, 0.25f) << "view speed 0 keeps the curve's value at time 0";
    EXPECT_EQ(fx->vignetteAmount, 1);
    EXPECT_TRUE(ui.render.lastFrame().passes[0].effects.empty()) << "no shader: the picture passes unchanged";
    fx->oldFilmShader = "Effect/OldFilm";
    // With true the green set is chosen, so the shader's _LightColorBegin must equal
    // lightColorBegin_Green, set above.
    fx->SetLightColor(true);
    Frames(1);
    ASSERT_EQ(ui.render.lastFrame().passes[0].effects.size(), 1u);
    ASSERT_NE(fx->curMaterial(), nullptr);
    EXPECT_EQ(fx->curMaterial()->GetFloat("_lerpValue"), 0.25f);
    EXPECT_EQ(fx->curMaterial()->GetColor("_LightColorBegin"), Color(0, 1, 0, 1));
    // Disabling drops the material at once, so curMaterial must be read before this point.
    fx->SetEnabled(false);
    EXPECT_EQ(fx->curMaterial(), nullptr);
}

}  // namespace
