// Software-rendered particle effects and image effects against golden images:
//   golden/particles_panel.png  an additive and an alpha-blended effect over a panel, and a sprite
//                               with the outline highlighter on
//   golden/image_effects.png    the old-film map view (left camera) and grey (right camera)
// Run with ASH_UPDATE_GOLDEN=1 to write them again after a deliberate change, and look at them
// before committing. Motion blur is checked by its numbers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../ui/ui_fixture.h"
#include "particle_scene.h"
#include "engine/core/transform.h"
#include "engine/particles/particle_system.h"
#include "engine/render/image_effects.h"
#include "engine/render/software_renderer.h"
#include "support/golden.h"

namespace ash::test {
namespace {

namespace fs = std::filesystem;

void CompareGolden(const Texture& frame, const std::string& name) {
    ASH_EXPECT_GOLDEN(frame, "tests/engine/render/golden/" + name, 24);
}


Camera* MakeCamera(const char* name, Rect viewport, Color background) {
    SceneObject* o = SceneObject::Create(name);
    o->transform()->SetPosition({0, 0, -10});
    auto* cam = o->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 0.8f;  // 160 pixels high show 1.6 units: 100 pixels per unit
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = background;
    cam->rect = viewport;
    return cam;
}

ParticleSystem* Effect(const char* name, Vector3 pos, int order, ParticleBlend blend, Color start, uint32_t seed) {
    return DotEffect(name, pos, order, blend, start, seed, [](ParticleSystem& ps) {
        ps.colorOverLifetime.enabled = true;
        Gradient g;
        g.alphaKeys = {{0, 1}, {0.6f, 0.8f}, {1, 0}};
        ps.colorOverLifetime.color = MinMaxGradient::FromGradient(g);
    });
}

TEST(EffectsGolden, ParticlesOverAPanelAndAnOutlinedSprite) {
    UIScene ui(200, 160);
    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    Camera* cam = MakeCamera("cam", {0, 0, 1, 1}, {0.08f, 0.1f, 0.2f, 1});

    // The panel: a screen-space-camera canvas drawn through the camera, under the effects.
    Canvas* canvas = ui.MakeCanvas("Panel", 0);
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = Handle<Camera>(cam);
    canvas->planeDistance = 5;
    ui.MakeImage("frame", canvas->sceneObject(), -20, 0, 120, 110, Color(0.35f, 0.3f, 0.5f));
    ui.MakeImage("button", canvas->sceneObject(), -20, -30, 80, 28, Color(0.8f, 0.6f, 0.2f));

    Effect("sparks", {-0.2f, 0.1f, 0}, 10, ParticleBlend::Additive, Color(1, 0.5f, 0.2f), 11);
    ParticleSystem* smoke = Effect("smoke", {-0.35f, -0.3f, 0}, 10, ParticleBlend::AlphaBlend, Color(0.3f, 0.9f, 1), 5);
    smoke->shape.shapeType = ParticleShapeType::Cone;
    smoke->shape.angle = 20;
    smoke->main.gravityModifier = -0.05f;

    // A sprite outlined by the highlighter.
    SceneObject* tower = SceneObject::Create("tower");
    tower->transform()->SetPosition({0.65f, 0.1f, 0});
    auto* sr = tower->AddComponent<SpriteRenderer>();
    sr->sprite = Sprite::Create(std::make_shared<Texture>(30, 50, Color(0.2f, 0.7f, 0.3f)));
    sr->sortingOrder = 5;
    tower->AddComponent<HighlightableObject>()->ConstantOnImmediate(Color(1, 0.9f, 0, 1));
    SceneObject* plain = SceneObject::Create("plain");
    plain->transform()->SetPosition({0.65f, -0.5f, 0});
    plain->AddComponent<SpriteRenderer>()->sprite = Sprite::Create(std::make_shared<Texture>(30, 20, Color(0.7f, 0.2f, 0.3f)));

    for (int i = 0; i < 30; ++i) ui.world.Step();
    const Texture* frame = ui.render.renderer().frameTexture();
    ASSERT_NE(frame, nullptr);
    // Meaning, independent of the reference: the outline is yellow beside the tower (a 30 px wide
    // sprite centred at x 165, so its left edge is at 150) and the plain sprite has none.
    const Color edge = frame->GetPixel(149, 90);
    EXPECT_GT(edge.r, 0.9f);
    EXPECT_GT(edge.g, 0.8f);
    EXPECT_LT(edge.b, 0.2f);
    EXPECT_LT(frame->GetPixel(149, 30).r, 0.2f) << "no outline on the plain sprite";
    EXPECT_NEAR(frame->GetPixel(165, 90).g, 0.7f, 0.02f) << "the outline does not cover the sprite";
    CompareGolden(*frame, "particles_panel.png");

    tower->GetComponent<HighlightableObject>()->ConstantOffImmediate();
    ui.world.Step();
    EXPECT_LT(ui.render.renderer().frameTexture()->GetPixel(149, 90).r, 0.2f) << "off at once";
}

void Scenery() {
    auto box = [](const char* name, Vector3 pos, Color c, int w, int h) {
        SceneObject* o = SceneObject::Create(name);
        o->transform()->SetPosition(pos);
        o->AddComponent<SpriteRenderer>()->sprite = Sprite::Create(std::make_shared<Texture>(w, h, c));
    };
    box("floor", {0, -0.5f, 0}, Color(0.3f, 0.6f, 0.3f), 200, 60);
    box("red", {-0.55f, 0.1f, 0}, Color(0.9f, 0.2f, 0.2f), 40, 40);
    box("blue", {0.55f, 0.1f, 0}, Color(0.2f, 0.3f, 0.9f), 40, 40);
    box("sun", {0, 0.45f, 0}, Color(1, 0.9f, 0.3f), 30, 30);
}

TEST(EffectsGolden, OldFilmMapViewAndGrey) {
    UIScene ui(200, 160);
    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    Camera* left = MakeCamera("left", {0, 0, 0.5f, 1}, {0.5f, 0.7f, 0.9f, 1});
    Camera* right = MakeCamera("right", {0.5f, 0, 0.5f, 1}, {0.5f, 0.7f, 0.9f, 1});
    right->depth = 1;
    auto film = std::make_shared<Material>("Effect/OldFilm");
    film->SetColor("_SepiaColor", Color(1, 0.95f, 0.85f));
    film->SetColor("_LightColorBegin", Color(1, 0.6f, 0.6f));
    film->SetColor("_LightColorEnd", Color(1, 1, 1));
    film->SetFloat("_lerpValue", 0.5f);
    film->SetFloat("_EffectAmount", 0.8f);
    film->SetFloat("_VignetteAmount", 1);
    left->sceneObject()->AddComponent<MaterialImageEffect>()->material = film;
    right->sceneObject()->AddComponent<SaturationEffect>()->saturation = 0;
    Scenery();
    ui.world.Step();
    const Texture* frame = ui.render.renderer().frameTexture();
    const Color grey = frame->GetPixel(155, 80);  // the blue box, right camera
    EXPECT_NEAR(grey.r, grey.b, 0.01f);
    EXPECT_NEAR(grey.g, grey.b, 0.01f);
    EXPECT_LT(frame->GetPixel(2, 2).r, frame->GetPixel(50, 80).r) << "vignette darkens the corner";
    ASSERT_EQ(ui.render.lastFrame().passes[0].effects.size(), 1u);
    CompareGolden(*frame, "image_effects.png");
}

TEST(ImageEffects, MotionBlurMixesTheLastPictureAndStopsWhenDisabled) {
    UIScene ui(40, 40);
    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    Camera* cam = MakeCamera("cam", {0, 0, 1, 1}, {0, 0, 0, 1});
    auto* blur = cam->sceneObject()->AddComponent<MotionBlur>();
    blur->blurAmount = 0.5f;
    SceneObject* o = SceneObject::Create("white");
    o->AddComponent<SpriteRenderer>()->sprite = Sprite::Create(std::make_shared<Texture>(40, 40, Color::white()));
    ui.world.Step();  // the first picture is taken as it is
    EXPECT_GT(ui.render.renderer().frameTexture()->GetPixel(20, 20).r, 0.99f);
    o->SetActive(false);
    ui.world.Step();  // black now, half of the white one left
    EXPECT_NEAR(ui.render.renderer().frameTexture()->GetPixel(20, 20).r, 0.5f, 0.01f);
    ui.world.Step();
    EXPECT_NEAR(ui.render.renderer().frameTexture()->GetPixel(20, 20).r, 0.25f, 0.01f);
    blur->SetEnabled(false);
    ui.world.Step();
    EXPECT_EQ(ui.render.renderer().frameTexture()->GetPixel(20, 20).r, 0);
    EXPECT_TRUE(ui.render.lastFrame().passes[0].effects.empty());
}

}  // namespace
}  // namespace ash::test
