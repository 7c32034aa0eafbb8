/*
 * Checks how a scene becomes a draw list, how cameras map points between world and screen, and how
 * a renderer's own material relates to a shared one. Tests that need objects build a UIScene
 * first; the ordering tests then add cameras, sprites and canvases and step the world, which sends
 * a frame to the null renderer, whose recorded draws are compared with the expected order. Sorting
 * layers are global state, so the test that adds some resets them before and after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../ui/ui_fixture.h"
#include "engine/core/layers.h"
#include "engine/core/transform.h"
#include "engine/render/render_texture.h"
#include "engine/render/sorting_layers.h"

namespace ash::test {
namespace {

using ::testing::ElementsAre;

std::shared_ptr<Sprite> Square(int px = 100, Color c = Color::white()) {
    return Sprite::Create(std::make_shared<Texture>(px, px, c));
}

// The camera sits at z = -10 looking along +z, so an object at z = 0 is 10 units away. A size of
// 6.4 is half the view height: 12.8 units over 1280 pixels make 100 pixels per unit.
Camera* MakeCamera(const std::string& name, float depth, bool ortho = true) {
    SceneObject* o = SceneObject::Create(name);
    o->transform()->SetPosition({0, 0, -10});
    auto* cam = o->AddComponent<Camera>();
    cam->orthographic = ortho;
    cam->orthographicSize = 6.4f;
    cam->depth = depth;
    return cam;
}

SpriteRenderer* MakeSprite(const std::string& name, Vector3 pos, const std::string& layer = "Default", int order = 0) {
    SceneObject* o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    auto* r = o->AddComponent<SpriteRenderer>();
    r->sprite = Square();
    r->SetSortingLayerName(layer);
    r->sortingOrder = order;
    return r;
}

// Pass 0 is the main camera, pass 1 the UI camera and pass 2 the overlay canvas. Inside a camera's
// pass the sorting layer decides first, then the order, then the distance: effect has order -5 but
// lies in MapEffect, so it follows hero with order 10 in Default.
TEST(RenderOrder, DrawListFollowsCamerasLayersOrdersAndDistance) {
    UIScene ui;
    Camera* main = MakeCamera("Main Camera", 0);
    main->sceneObject()->SetTag("MainCamera");
    main->cullingMask = Layers::GetMask({"Default"});
    Camera* uiCam = MakeCamera("uicamera", 1);
    uiCam->clearFlags = CameraClearFlags::Depth;
    uiCam->cullingMask = Layers::GetMask({"UI"});

    MakeSprite("effect", {0, 0, 0}, "MapEffect", -5);
    MakeSprite("hero", {0, 0, 0}, "Default", 10);
    MakeSprite("behind", {0, 0, 5}, "Default", 10);  // same order, farther: drawn first
    MakeSprite("ground", {1, 1, 0}, "Default", 0);
    // This sprite, the next one and the disabled one must be missing from the list: alpha 0, 50
    // units off where the view reaches 3.6, and not enabled.
    MakeSprite("gone", {0, 0, 0})->color.a = 0;
    MakeSprite("elsewhere", {50, 0, 0});
    SpriteRenderer* onUiLayer = MakeSprite("uiLayerSprite", {0, 0, 0});
    // Changes the object layer that cullingMask tests, not the sorting layer. The sprite moves to
    // the UI camera's pass but still sorts as Default, before the panel in the UI sorting layer.
    onUiLayer->sceneObject()->SetLayer(Layers::kUI);
    MakeSprite("off", {0, 0, 0})->SetEnabled(false);

    Canvas* hud = ui.MakeCanvas("HudCanvas", 100);
    ui.MakeImage("hud", hud->sceneObject(), 0, 0, 50, 50);
    Canvas* panel = ui.MakeCanvas("PanelCanvas", 5, "UI");
    panel->renderMode = RenderMode::ScreenSpaceCamera;
    panel->worldCamera = uiCam;
    ui.MakeImage("panel", panel->sceneObject(), 0, 0, 50, 50);
    ui.world.Step();

    NullRenderer* nr = ui.render.nullRenderer();
    ASSERT_NE(nr, nullptr);
    EXPECT_THAT(nr->DrawnObjects(), ElementsAre("ground", "behind", "hero", "effect", "uiLayerSprite", "panel", "hud"));
    const auto& draws = nr->lastFrame();
    EXPECT_EQ(draws[0].pass, 0);
    EXPECT_EQ(draws[4].pass, 1);
    EXPECT_EQ(draws[5].pass, 1) << "the camera canvas draws in its camera's pass";
    EXPECT_EQ(draws[6].pass, 2) << "overlay after every camera";
    EXPECT_EQ(draws[3].sortingLayer, SortingLayers::ValueOf("MapEffect"));
    ASSERT_EQ(nr->lastPasses().size(), 3u);
    EXPECT_TRUE(nr->lastPasses()[0].clearColor);
    EXPECT_FALSE(nr->lastPasses()[1].clearColor);
    // A 1 x 1 unit sprite at the origin: 100 pixels on a 1280-pixel screen showing 12.8 units.
    EXPECT_NEAR(draws[2].bounds.x, 310, 0.01f);
    EXPECT_NEAR(draws[2].bounds.width, 100, 0.01f);
    EXPECT_NEAR(draws[5].bounds.width, 50, 0.01f) << "a camera canvas covers the viewport pixel for pixel";
}

// The sorting layer outranks the order for canvases as for sprites: label has order -10 but comes
// last through its UI layer. Within Default, shadow at 0 precedes map at 900.
TEST(RenderOrder, CanvasesAndSpritesShareOneCameraBySortingLayer) {
    UIScene ui;
    Camera* cam = MakeCamera("cam", 0);
    MakeSprite("mapFx", {0, 0, 0}, "MapEffect", 50);
    MakeSprite("map", {0, 0, 0}, "Default", 900);
    Canvas* world = ui.MakeCanvas("WorldUI", -10, "UI");
    world->renderMode = RenderMode::ScreenSpaceCamera;
    world->worldCamera = cam;
    world->planeDistance = 5;
    ui.MakeImage("label", world->sceneObject(), 0, 0, 10, 10);
    Canvas* under = ui.MakeCanvas("Under", 0, "Default");
    under->renderMode = RenderMode::ScreenSpaceCamera;
    under->worldCamera = cam;
    ui.MakeImage("shadow", under->sceneObject(), 0, 0, 10, 10);
    ui.world.Step();
    EXPECT_THAT(ui.render.nullRenderer()->DrawnObjects(), ElementsAre("shadow", "map", "mapFx", "label"));
}

// Positions shift as layers are inserted. Once Ground is below MapEffect and Under has landed just
// above Default, the list is Default, Under, Ground, MapEffect, UI, Top, so UI has moved from 2 to
// 4 and a value read earlier no longer fits.
TEST(RenderOrder, SortingLayersInsertBelowAndUnknownNamesFallBackToDefault) {
    SortingLayers::Reset();
    EXPECT_THAT(SortingLayers::Names(), ElementsAre("Default", "MapEffect", "UI"));
    EXPECT_EQ(SortingLayers::Add("Ground", "MapEffect"), 1);
    EXPECT_EQ(SortingLayers::Add("Top"), 4);
    EXPECT_EQ(SortingLayers::Add("Ground"), 1) << "adding twice keeps the first";
    EXPECT_EQ(SortingLayers::Add("Under", "Default"), 1) << "nothing goes under Default";
    EXPECT_EQ(SortingLayers::ValueOf("UI"), 4);
    EXPECT_EQ(SortingLayers::ValueOf("NoSuchLayer"), 0);
    SortingLayers::Reset();
}

// Screen x and y are pixels and z is the distance along the view. World x = 3.6 gives 360 + 3.6 x
// 100 = 720, and z = 5 is 15 from a camera at -10. A viewport on the right half spans 360 to 720,
// so its centre is 540.
TEST(Cameras, ScreenWorldAndViewportConversions) {
    UIScene ui(720, 1280);
    struct Case {
        const char* what;
        bool ortho;
        Rect rect;
        Vector3 world;
        Vector3 screen;
    } cases[] = {
        {"ortho centre", true, {0, 0, 1, 1}, {0, 0, 0}, {360, 640, 10}},
        {"ortho top edge", true, {0, 0, 1, 1}, {0, 6.4f, 0}, {360, 1280, 10}},
        {"ortho right", true, {0, 0, 1, 1}, {3.6f, 0, 5}, {720, 640, 15}},
        {"ortho in the right half of the screen", true, {0.5f, 0, 0.5f, 1}, {0, 0, 0}, {540, 640, 10}},
        {"perspective centre", false, {0, 0, 1, 1}, {0, 0, 10}, {360, 640, 20}},
        // 60 degrees: at 20 units the half height is 20 tan 30.
        {"perspective top", false, {0, 0, 1, 1}, {0, 20 * std::tan(30 * kDeg2Rad), 10}, {360, 1280, 20}},
    };
    for (const Case& c : cases) {
        Camera* cam = MakeCamera("c", 0, c.ortho);
        cam->rect = c.rect;
        const Vector3 s = cam->WorldToScreenPoint(c.world);
        EXPECT_NEAR(s.x, c.screen.x, 1e-2f) << c.what;
        EXPECT_NEAR(s.y, c.screen.y, 1e-2f) << c.what;
        EXPECT_NEAR(s.z, c.screen.z, 1e-3f) << c.what;
        // Feeds the computed point back with its depth, which picks out one point on the ray
        // through the pixel.
        const Vector3 back = cam->ScreenToWorldPoint(s);
        EXPECT_NEAR(back.x, c.world.x, 1e-3f) << c.what;
        EXPECT_NEAR(back.y, c.world.y, 1e-3f) << c.what;
        EXPECT_NEAR(back.z, c.world.z, 1e-3f) << c.what;
        DestroyImmediate(cam->sceneObject());
    }
    // A rotated perspective camera: the ray through the centre is its forward direction.
    Camera* cam = MakeCamera("tilted", 0, false);
    cam->transform()->SetEulerAngles({30, 0, 0});
    const Ray r = cam->ScreenPointToRay({360, 640, 0});
    const Vector3 fwd = cam->transform()->rotation() * Vector3::forward();
    EXPECT_NEAR(Vector3::Dot(r.direction, fwd), 1, 1e-4f);
    EXPECT_NEAR((r.origin - cam->transform()->position()).magnitude(), cam->nearClipPlane, 1e-4f);
}

// The icon is 200 right of and 300 below the canvas centre (360, 640), so it has to appear at
// (560, 340) although the camera stands away from the origin. The hit test uses that same point.
TEST(Cameras, UiWorldPositionsConvertThroughTheUiCamera) {
    UIScene ui(720, 1280);
    Camera* uiCam = MakeCamera("uicamera", 1);
    uiCam->transform()->SetPosition({100, 0, -50});
    Canvas* c = ui.MakeCanvas("Panel", 0, "UI");
    c->renderMode = RenderMode::ScreenSpaceCamera;
    c->worldCamera = uiCam;
    Image* img = ui.MakeImage("icon", c->sceneObject(), 200, -300, 40, 40);
    ui.world.Step();
    const Vector3 world = img->transform()->position();
    const Vector3 s = uiCam->WorldToScreenPoint(world);
    EXPECT_NEAR(s.x, 360 + 200, 1e-2f);
    EXPECT_NEAR(s.y, 640 - 300, 1e-2f);
    EXPECT_EQ(ui.HitAt({560, 340}), "icon");
    EXPECT_EQ(img->canvas(), c);
}

TEST(Materials, RendererInstanceLeavesTheSharedMaterialAlone) {
    UIScene ui;
    auto shared = std::make_shared<Material>("Custom/Outline");
    shared->SetFloat("_Width", 2);
    SpriteRenderer* a = MakeSprite("a", {});
    SpriteRenderer* b = MakeSprite("b", {});
    a->sharedMaterial = b->sharedMaterial = shared;
    // The first material() call gives the renderer its own copy, so width 5 and the new colour
    // stay with this renderer while shared keeps width 2. Later calls must return that same copy,
    // or the changes would be lost.
    a->material()->SetFloat("_Width", 5);
    a->material()->SetColor("_Color", Color(1, 0, 0));
    EXPECT_FLOAT_EQ(shared->GetFloat("_Width"), 2);
    EXPECT_FALSE(shared->HasProperty("_Color"));
    EXPECT_TRUE(a->material()->HasProperty("_Color"));
    EXPECT_EQ(a->material()->shaderName(), "Custom/Outline");
    EXPECT_EQ(b->sharedMaterial, shared);
    EXPECT_EQ(a->material(), a->material()) << "one instance per renderer";
}

}  // namespace
}  // namespace ash::test
