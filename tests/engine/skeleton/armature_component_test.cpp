// The armature component in a scene: its draws in the draw list (null renderer), a software
// rendered golden image of an armature mid-animation, vertex colours, flips and picking; and
// the software renderer's triangle path on its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../ui/ui_fixture.h"
#include "engine/assets/template_asset.h"
#include "engine/core/transform.h"
#include "engine/render/software_renderer.h"
#include "engine/render/triangle_raster.h"
#include "engine/skeleton/armature_component.h"
#include "engine/skeleton/skeleton_fixture.h"
#include "support/golden.h"

namespace ash::test {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<SkeletonData> Hero() {
    return SkeletonData::Parse(skeleton_fixture::Ske(), skeleton_fixture::Tex(), skeleton_fixture::Atlas(), "hero_ske.json");
}

Camera* MakeCamera() {
    SceneObject* camObj = SceneObject::Create("Main Camera");
    camObj->transform()->SetPosition({0, 0, -10});
    auto* cam = camObj->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 0.6f;  // 120 pixels high: 100 pixels per unit
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0.1f, 0.1f, 0.15f, 1};
    return cam;
}

TEST(ArmatureComponent, PutsEachShownSlotIntoTheDrawListInDrawOrder) {
    UIScene ui(160, 120);
    MakeCamera();
    auto* arm = ArmatureComponent::Build(Hero(), "hero", 0.01f);
    ASSERT_TRUE(arm);
    EXPECT_EQ(arm->sceneObject()->GetName(), "hero");
    arm->sortingOrder = 7;
    ui.world.Step();
    const auto& draws = ui.render.nullRenderer()->lastFrame();
    // body image, arm mesh, the child armature's spark; the bounding box draws nothing.
    ASSERT_EQ(draws.size(), 3u);
    for (const auto& d : draws) {
        EXPECT_EQ(d.object, "hero");
        EXPECT_EQ(d.sortingOrder, 7);
        EXPECT_EQ(d.triangles, 2u);
    }
    // The body image: 16 x 32 data pixels centred at (0, -20), y up on screen: pixels 72..88 x 64..96.
    EXPECT_NEAR(draws[0].bounds.x, 72, 0.01f);
    EXPECT_NEAR(draws[0].bounds.y, 64, 0.01f);
    EXPECT_NEAR(draws[0].bounds.width, 16, 0.01f);
    EXPECT_NEAR(draws[0].bounds.height, 32, 0.01f);
    EXPECT_NEAR(draws[1].color.a, 0.5f, 1e-4f);  // the arm slot's colour
    EXPECT_NEAR(draws[1].bounds.x, 90, 0.01f);   // arm mesh from x 10 to 30
    // A flip mirrors about the origin.
    arm->flipX = true;
    ui.world.Step();
    EXPECT_NEAR(ui.render.nullRenderer()->lastFrame()[1].bounds.x, 50, 0.01f);

    // Draw order follows the z-order timeline.
    arm->flipX = false;
    arm->GotoAndStopByTime("walk", 6 / 30.0f);
    ui.world.Step();
    EXPECT_NEAR(ui.render.nullRenderer()->lastFrame()[0].color.a, 0.5f, 1e-4f);  // the arm first now

    // The component plays on the game clock.
    arm->Play("idle");
    for (int i = 0; i < 3; ++i) ui.world.Step();
    EXPECT_GT(arm->GetState("idle")->currentTime(), 0);
    EXPECT_TRUE(arm->IsPlaying());
    arm->Stop();
    EXPECT_FALSE(arm->IsPlaying());
    EXPECT_FALSE(ArmatureComponent::Build(Hero(), "nobody"));
}

TEST(ArmatureComponent, PicksBoundingBoxesOrSlotImages) {
    UIScene ui(160, 120);
    auto* arm = ArmatureComponent::Build(Hero(), "hero", 0.01f);
    arm->transform()->SetPosition({2, 1, 0});
    // The hit box: 16 x 32 around (0, -20) data pixels, so around (2, 1.2) in the world.
    EXPECT_EQ(arm->HitTest({2.0f, 1.2f}), "hitbox");
    EXPECT_EQ(arm->HitTest({2.07f, 1.34f}), "hitbox");
    EXPECT_EQ(arm->HitTest({2.2f, 1.2f}), "");  // on the arm mesh, but boxes decide
    EXPECT_FALSE(arm->ContainsPoint({0, 0}));

    // Without boxes the images and meshes are tested, the top-most first.
    const std::string noBox = R"({"version":"5.5","armature":[{"name":"a","bone":[{"name":"b"}],
        "slot":[{"name":"under","parent":"b"},{"name":"over","parent":"b"}],
        "skin":[{"slot":[{"name":"under","display":[{"name":"body"}]},{"name":"over","display":[{"name":"spark","transform":{"x":4}}]}]}]}]})";
    auto* plain = ArmatureComponent::Build(SkeletonData::Parse(noBox, skeleton_fixture::Tex(), nullptr), "a", 0.01f);
    EXPECT_EQ(plain->HitTest({0.05f, 0}), "over");
    EXPECT_EQ(plain->HitTest({-0.07f, 0.1f}), "under");
    EXPECT_EQ(plain->HitTest({0.5f, 0}), "");
}

TEST(ArmatureComponent, TemplatesBuildArmaturesFromTheirFields) {
    UIScene ui(160, 120);
    RegisterSkeletonComponents();
    auto data = Hero();
    data->SetName("hero_Data");
    TemplateAsset t(nlohmann::json::parse(R"({"name":"Cartoon","components":[{"type":"ArmatureComponent","fields":{
        "skeletonData":{"asset":"hero_Data"},"armatureName":"hero","armatureScale":0.02,"animationName":"walk",
        "frameCacheRate":30,"flipX":true,"sortingLayerName":"UI","sortingOrder":4}}]})"));
    t.AddLocalAsset(data);
    SceneObject* o = t.Instantiate();
    ASSERT_TRUE(o);
    auto* arm = o->GetComponent<ArmatureComponent>();
    ASSERT_TRUE(arm);
    // Built on first use, before its first frame, so a caller can play it at once.
    ASSERT_TRUE(arm->armature());
    EXPECT_EQ(arm->lastAnimationName(), "walk");
    EXPECT_TRUE(arm->flipX);
    EXPECT_EQ(arm->armatureScale(), 0.02f);
    EXPECT_EQ(arm->armature()->cacheFrameRate(), 30);
    EXPECT_EQ(arm->sortingOrder, 4);
    EXPECT_EQ(arm->sortingLayerName(), "UI");
}

TEST(ArmatureComponent, GoldenImageMidAnimation) {
    UIScene ui(160, 120);
    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    MakeCamera();
    auto* arm = ArmatureComponent::Build(Hero(), "hero", 0.01f);
    arm->transform()->SetLocalScale({1.5f, 1.5f, 1});
    arm->transform()->SetPosition({-0.45f, -0.4f, 0});
    arm->GotoAndStopByTime("idle", 0.25f);  // the arm turned 45 degrees down
    auto* tinted = ArmatureComponent::Build(Hero(), "hero", 0.01f);
    tinted->transform()->SetLocalScale({1.5f, 1.5f, 1});
    tinted->transform()->SetPosition({0.6f, -0.4f, 0});
    tinted->flipX = true;
    tinted->GotoAndStopByTime("walk", 5 / 30.0f);  // deformed mesh, the other body image
    tinted->SetVertexColor({1, 1, 0.3f, 1});
    ui.world.Step();
    const Texture* frame = ui.render.renderer().frameTexture();
    ASSERT_TRUE(frame);

    // A few edge pixels may round the other way.
    ASH_EXPECT_GOLDEN(*frame, "tests/engine/skeleton/golden/armature_mid_animation.png", 64);

    // What the picture means, independent of the file: the red body at its place, the arm
    // green at half alpha over the background, the vertex colour turning the other body yellow-red.
    auto px = [&](float wx, float wy) { return frame->GetPixel(int(80 + wx * 100), int(60 + wy * 100)); };
    EXPECT_GT(px(-0.45f, -0.1f).r, 0.9f);
    EXPECT_LT(px(-0.45f, -0.1f).g, 0.1f);
    const Color armPx = px(-0.194f, -0.206f);  // halfway along the arm, turned 45 degrees down
    EXPECT_GT(armPx.g, 0.45f);
    EXPECT_LT(armPx.g, 0.65f);
    EXPECT_GT(px(0.375f, -0.1f).r, 0.9f);  // the walked, flipped body
}

TEST(TriangleRaster, InterpolatesTextureCoordinatesAndDrawsSharedEdgesOnce) {
    // A 4 x 4 texture with a distinct colour per texel, drawn as two triangles onto 8 x 8 pixels.
    Texture tex(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) tex.SetPixel(x, y, {x / 3.0f, y / 3.0f, 0.5f, 1});
    RenderFrame f;
    auto v = [&](float x, float y, float u, float w) { f.meshVertices.push_back({{x, y}, {u, w}, Color::white()}); };
    v(0, 0, 0, 0), v(8, 0, 1, 0), v(8, 8, 1, 1), v(0, 8, 0, 1);
    f.meshIndices = {0, 1, 2, 0, 2, 3};
    DrawCommand cmd;
    cmd.texture = &tex;
    cmd.indexCount = 6;
    Texture target(8, 8, Color::black());
    RasterTriangles(target, f, cmd, 0, 0, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(target.GetPixel(x, y), tex.GetPixel(x / 2, y / 2)) << x << "," << y;

    // Additive half-white: a pixel drawn twice would be brighter than its neighbours.
    cmd.texture = nullptr;
    cmd.color = {1, 1, 1, 0.5f};
    cmd.blend = BlendMode::Additive;
    Texture black(8, 8, Color::black());
    RasterTriangles(black, f, cmd, 0, 0, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_NEAR(black.GetPixel(x, y).r, 0.5f, 0.01f) << x << "," << y;

    // Vertex colours interpolate; indices past the vertices end the draw.
    for (auto& mv : f.meshVertices) mv.color = Color(0, 0, 0, 1);
    f.meshVertices[1].color = {1, 0, 0, 1};
    cmd.color = Color::white();
    cmd.blend = BlendMode::Normal;
    Texture grad(8, 8, Color::black());
    RasterTriangles(grad, f, cmd, 0, 0, 8, 8);
    EXPECT_GT(grad.GetPixel(7, 0).r, grad.GetPixel(0, 7).r + 0.5f);
    f.meshIndices = {0, 1, 99};
    cmd.indexCount = 3;
    Texture untouched(8, 8, Color::black());
    RasterTriangles(untouched, f, cmd, 0, 0, 8, 8);
    EXPECT_EQ(untouched.GetPixel(4, 1), Color::black());
}

}  // namespace
}  // namespace ash::test
