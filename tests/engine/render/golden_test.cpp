// Golden-image check of a small software-rendered scene: sorting order, alpha, a tinted sprite,
// 9-slice and radial fill, and text (Latin and Chinese). The reference is
// golden/small_scene.png; run with ASH_UPDATE_GOLDEN=1 to write it again after a deliberate
// change, and look at it before committing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "../ui/ui_fixture.h"
#include "mask_scene.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/render/font_cache.h"
#include "engine/render/software_renderer.h"
#include "support/golden.h"

namespace ash::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::shared_ptr<Texture> Checker(int n, Color a, Color b) {
    auto t = std::make_shared<Texture>(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) t->SetPixel(x, y, ((x / 4 + y / 4) % 2) ? a : b);
    return t;
}

// A 24 x 24 frame: dark 6-pixel border, light middle, for the 9-slice.
std::shared_ptr<Sprite> Frame() {
    auto t = std::make_shared<Texture>(24, 24, Color(0.9f, 0.9f, 0.9f));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (x < 6 || y < 6 || x >= 18 || y >= 18) t->SetPixel(x, y, Color(0.2f, 0.2f, 0.6f));
    return std::make_shared<Sprite>(t, Rect(0, 0, 24, 24), Vector2(0.5f, 0.5f), 100.0f, Vector4(6, 6, 6, 6));
}

void BuildScene(UIScene& ui) {
    SceneObject* camObj = SceneObject::Create("Main Camera");
    camObj->transform()->SetPosition({0, 0, -10});
    auto* cam = camObj->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 0.6f;  // 120 pixels show 1.2 units: 100 pixels per unit
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0.1f, 0.12f, 0.25f, 1};

    auto sprite = [&](const char* name, Vector3 pos, std::shared_ptr<Texture> tex, int order, Color tint) {
        SceneObject* o = SceneObject::Create(name);
        o->transform()->SetPosition(pos);
        auto* r = o->AddComponent<SpriteRenderer>();
        r->sprite = Sprite::Create(std::move(tex));
        r->sortingOrder = order;
        r->color = tint;
        return r;
    };
    // Created in the opposite of their order: the red square must cover the green one.
    sprite("red", {-0.35f, 0.1f, 0}, std::make_shared<Texture>(40, 40, Color(0.9f, 0.1f, 0.1f)), 2, Color::white());
    sprite("green", {-0.5f, 0.25f, 0}, std::make_shared<Texture>(40, 40, Color(0.1f, 0.8f, 0.2f)), 1, Color::white());
    SpriteRenderer* tinted = sprite("tinted", {0.05f, 0.2f, 0}, Checker(32, Color::white(), Color(0.5f, 0.5f, 0.5f)), 0,
                                    Color(1, 0.85f, 0.2f));
    tinted->transform()->SetEulerAngles({0, 0, 20});

    Canvas* canvas = ui.MakeCanvas("Hud", 0);
    SceneObject* root = canvas->sceneObject();
    // A half-transparent white band over the sprites' lower part.
    Image* band = ui.MakeImage("band", root, 0, -10, 160, 24, Color::white());
    band->sceneObject()->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Image* framed = ui.MakeImage("framed", root, 50, 20, 48, 36);
    framed->sprite = Frame();
    framed->type = ImageType::Sliced;
    Image* pie = ui.MakeImage("pie", root, 55, -40, 30, 30, Color(0.2f, 0.9f, 0.9f));
    pie->type = ImageType::Filled;
    pie->fillMethod = FillMethod::Radial360;
    pie->fillOrigin = 2;  // from the top
    pie->SetFillAmount(0.75f);
    auto* textObj = CreateUIObject("label", root);
    auto* trt = dynamic_cast<RectTransform*>(textObj->transform());
    trt->SetSizeDelta({150, 30});
    trt->SetAnchoredPosition({0, -40});
    auto* text = textObj->AddComponent<Text>();
    text->text = "Ash 你好";
    text->fontSize = 18;
    text->alignment = TextAnchor::MiddleLeft;
    text->color = Color::white();
}

TEST(Golden, SmallSoftwareRenderedScene) {
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    UIScene ui(160, 120);
    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    BuildScene(ui);
    ui.world.Step();
    const Texture* frame = ui.render.renderer().frameTexture();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->width(), 160);

    ASH_EXPECT_GOLDEN(*frame, "tests/engine/render/golden/small_scene.png", 16);

    // A few pixels that say what the scene means, independent of the reference file.
    auto px = [&](int x, int y) { return frame->GetPixel(x, y); };
    EXPECT_GT(px(45, 75).r, 0.8f) << "red covers green where they overlap (higher order)";
    EXPECT_LT(px(45, 75).g, 0.2f);
    EXPECT_GT(px(22, 92).g, 0.7f) << "green shows outside the overlap";
    EXPECT_NEAR(px(2, 50).r, (0.1f + 1.0f) / 2, 0.03f) << "half-white band over the background";
    EXPECT_NEAR(px(2, 2).b, 0.25f, 0.02f) << "camera background";
    const Color t = px(85, 80);
    EXPECT_GT(t.r, t.b + 0.3f) << "tint turns the checker yellow";
}

TEST(Screenshot, WritesThePngOfTheSceneEvenWithTheNullRenderer) {
    UIScene ui(64, 48);
    SceneObject* camObj = SceneObject::Create("cam");
    auto* cam = camObj->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0, 0, 1, 1};
    ui.world.Step();
    const fs::path dir = fs::temp_directory_path() / ("ash_shot_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "shot.png";
    ASSERT_TRUE(RenderSystem::WriteScreenshot(file.string()));
    auto tex = Texture::Decode(ReadFile(file));
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 64);
    EXPECT_EQ(tex->height(), 48);
    EXPECT_EQ(tex->GetPixel(10, 10), Color(0, 0, 1, 1));
    {
        LogCapture capture;
        EXPECT_FALSE(RenderSystem::WriteScreenshot((dir / "missing" / "x.png").string()));
        EXPECT_TRUE(capture.Contains("cannot write"));
    }
    fs::remove_all(dir);
}

// Shaped masks: rows cut by a circle, a lens of two nested circles, a rectangle mask.
TEST(Golden, ShapedMasks) {
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    UIScene ui(200, 160);
    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    MaskScene(ui);
    ui.world.Step();
    const Texture* frame = ui.render.renderer().frameTexture();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->width(), 200);

    ASH_EXPECT_GOLDEN(*frame, "tests/engine/render/golden/masks.png", 16);

    // What the masks mean, independent of the reference file (screen pixels, y up). The circle:
    // centre (55, 80), radius 55; row 4 spans y 32..58, row 1 y 122..148. The lens: circles of
    // radius 40 at (155, 90) (hidden) and (180, 65).
    const Color bg = frame->GetPixel(2, 2);
    auto px = [&](int x, int y) { return frame->GetPixel(x, y); };
    EXPECT_EQ(px(3, 45), bg) << "row 4 is cut outside the circle";
    EXPECT_NE(px(55, 45), bg) << "and shows inside it";
    EXPECT_EQ(px(3, 132), bg) << "the circle's bounding corner is outside the shape";
    EXPECT_EQ(px(130, 100), bg) << "the lens: in the outer circle only";
    EXPECT_NE(px(167, 78), bg) << "the lens: in both circles";
    EXPECT_EQ(px(195, 45), bg) << "the lens: in the inner circle only";
    EXPECT_EQ(px(100 + 70 - 25, 80 - 55), bg) << "the rectangle mask clips the wide bar";
    EXPECT_GT(px(100 + 70 - 15, 80 - 55).r, 0.8f);

    // The draw list: the round and the two lens masks, the inner one inside the outer; the plain
    // rectangle mask is its clip rectangle alone.
    const RenderFrame& list = ui.render.lastFrame();
    ASSERT_EQ(list.masks.size(), 3u);
    EXPECT_EQ(list.masks[0].parent, -1);
    EXPECT_EQ(list.masks[1].parent, -1);
    EXPECT_EQ(list.masks[2].parent, 1);
    int wide = 0;
    for (const DrawCommand& c : list.commands)
        if (c.mask >= 0 && c.mask < 3 && c.kind == DrawKind::Image && !c.texture) ++wide;
    EXPECT_EQ(wide, 6) << "the six rows under the round mask";
}

}  // namespace
}  // namespace ash::test
