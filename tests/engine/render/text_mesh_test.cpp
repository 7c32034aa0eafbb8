// World-space text (TextMesh): its size from character size, font size and scale, the anchor
// and alignment, tabs, sorting with sprites, all as ordinary text draws of the draw list; and a
// picture of a few 3D texts over sprites (golden/text_mesh.png; ASH_UPDATE_GOLDEN=1 writes it),
// drawn alike by the software and the OpenGL renderer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../ui/ui_fixture.h"
#include "engine/core/transform.h"
#include "engine/render/font_cache.h"
#include "engine/render/gl/gl_renderer.h"
#include "engine/render/gl/gl_window.h"
#include "engine/render/software_renderer.h"
#include "engine/render/sorting_layers.h"
#include "engine/render/text_mesh.h"
#include "support/gl_test_display.h"
#include "support/golden.h"

namespace ash::test {
namespace {

namespace fs = std::filesystem;

// An orthographic camera at 100 pixels per unit over a 240 x 160 screen, the origin in the middle.
Camera* MakeCamera() {
    SceneObject* camObj = SceneObject::Create("Main Camera");
    camObj->transform()->SetPosition({0, 0, -10});
    auto* cam = camObj->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 0.8f;
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0.12f, 0.14f, 0.2f, 1};
    return cam;
}

TextMesh* MakeText(const char* name, Vector3 pos, const std::string& s, int fontSize, TextAnchor anchor) {
    SceneObject* o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    auto* t = o->AddComponent<TextMesh>();
    t->text = s;
    t->fontSize = fontSize;
    t->characterSize = 0.1f;
    t->anchor = anchor;
    return t;
}

SpriteRenderer* MakeSquare(const char* name, Vector3 pos, int px, Color c, int order) {
    SceneObject* o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    auto* r = o->AddComponent<SpriteRenderer>();
    r->sprite = Sprite::Create(std::make_shared<Texture>(px, px, c));
    r->sortingOrder = order;
    return r;
}

const DrawCommand* CommandOf(const RenderFrame& f, const Component* c) {
    for (const DrawCommand& cmd : f.commands)
        if (cmd.source == c->Id()) return &cmd;
    return nullptr;
}

// Texts over sprites: sizes, anchors, alignments, a tab, rich text and a sprite sorted above.
void WorldTextScene() {
    MakeCamera();
    MakeSquare("plate", {-0.6f, 0.35f, 0}, 90, Color(0.25f, 0.45f, 0.3f), 0);
    TextMesh* lv = MakeText("level", {-0.6f, 0.35f, 0}, "Lv. 3", 30, TextAnchor::MiddleCenter);
    lv->color = Color(1, 0.9f, 0.3f);
    lv->sortingOrder = 1;
    TextMesh* name = MakeText("name", {1.1f, 0.7f, 0}, "守墓人\n<color=#ff8080>HP</color>\t120", 20, TextAnchor::UpperRight);
    name->alignment = TextAlignment::Right;
    name->tabSize = 2;
    TextMesh* big = MakeText("big", {-1.1f, -0.75f, 0}, "<size=36>9</size>99", 22, TextAnchor::LowerLeft);
    big->color = Color(0.6f, 0.9f, 1);
    // A sprite drawn above a text hides it where they meet.
    MakeSquare("cover", {0.6f, -0.45f, 0}, 40, Color(0.8f, 0.3f, 0.3f), 3);
    TextMesh* under = MakeText("under", {0.6f, -0.45f, 0}, "behind", 22, TextAnchor::MiddleCenter);
    under->sortingOrder = 2;
}

TEST(TextMesh, SizeAnchorAlignmentAndTabsBecomeAnOrdinaryTextDraw) {
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    UIScene ui(240, 160);
    MakeCamera();
    TextMesh* t = MakeText("label", {0.5f, 0.2f, 0}, "Lv. 3", 40, TextAnchor::UpperLeft);
    const RenderFrame& f = ui.render.BuildFrame();
    const DrawCommand* cmd = CommandOf(f, t);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->kind, DrawKind::Text);
    EXPECT_NEAR(cmd->text.pixelSize, 40, 0.01f) << "40 x 0.1 / 10 = 0.4 units, 40 pixels";
    EXPECT_FALSE(cmd->text.wrap);
    // Upper left: the block's top-left corner sits at the object (170, 100 on the screen).
    EXPECT_NEAR(cmd->quad[1].x, 170, 0.01f);
    EXPECT_NEAR(cmd->quad[1].y, 100, 0.01f);
    const Vector2 size = FontCache::Instance().Measure(nullptr, 40, "Lv. 3", 1, -1);
    EXPECT_NEAR(cmd->quad[1].y - cmd->quad[0].y, size.y, 0.01f);

    // Scale, the default font size and the anchor's other corners.
    t->transform()->SetLocalScale({2, 2, 2});
    t->fontSize = 0;
    t->anchor = TextAnchor::LowerRight;
    t->alignment = TextAlignment::Right;
    cmd = CommandOf(ui.render.BuildFrame(), t);
    ASSERT_NE(cmd, nullptr);
    EXPECT_NEAR(cmd->text.pixelSize, 2 * 13 * 0.1f / 10 * 100, 0.01f);
    EXPECT_NEAR(cmd->quad[3].y, 100, 0.01f) << "lower edge at the object";
    EXPECT_NEAR(cmd->quad[3].x - 1, 170, 0.01f) << "right edge at the object (one pixel of room)";
    EXPECT_EQ(cmd->text.alignment, TextAnchor::UpperRight) << "lines aligned right in the block";

    // Tabs are tabSize spaces; the draw points at the widened text.
    t->text = "a\tb";
    t->tabSize = 3;
    EXPECT_EQ(t->DrawnText(), "a   b");
    cmd = CommandOf(ui.render.BuildFrame(), t);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(*cmd->text.text, "a   b");

    // Nothing is drawn for an empty or invisible text, or one off the screen.
    t->text = "";
    EXPECT_EQ(CommandOf(ui.render.BuildFrame(), t), nullptr);
    t->text = "x";
    t->color.a = 0;
    EXPECT_EQ(CommandOf(ui.render.BuildFrame(), t), nullptr);
    t->color.a = 1;
    t->transform()->SetPosition({30, 0, 0});
    EXPECT_EQ(CommandOf(ui.render.BuildFrame(), t), nullptr);
}

TEST(TextMesh, SortsWithSpritesByLayerAndOrder) {
    UIScene ui(240, 160);
    MakeCamera();
    SpriteRenderer* under = MakeSquare("under", {0, 0, 0}, 60, Color(0.2f, 0.5f, 0.9f), 0);
    SpriteRenderer* over = MakeSquare("over", {0.2f, 0, 0}, 30, Color(0.9f, 0.3f, 0.2f), 2);
    TextMesh* t = MakeText("label", {0, 0, 0}, "12", 30, TextAnchor::MiddleCenter);
    t->sortingOrder = 1;
    auto index = [](const RenderFrame& f, const Component* c) {
        for (size_t i = 0; i < f.commands.size(); ++i)
            if (f.commands[i].source == c->Id()) return int(i);
        return -1;
    };
    const RenderFrame& f = ui.render.BuildFrame();
    EXPECT_LT(index(f, under), index(f, t));
    EXPECT_LT(index(f, t), index(f, over));
    SortingLayers::Add("Top");
    t->SetSortingLayerName("Top");
    const RenderFrame& g = ui.render.BuildFrame();
    EXPECT_GT(index(g, t), index(g, over)) << "a higher sorting layer draws on top whatever the order";
    SortingLayers::Reset();
}

TEST(TextMesh, PictureOfWorldTexts) {
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    UIScene ui(240, 160);
    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    WorldTextScene();
    ui.world.Step();
    const Texture* frame = ui.render.renderer().frameTexture();
    ASSERT_NE(frame, nullptr);
    ASH_EXPECT_GOLDEN(*frame, "tests/engine/render/golden/text_mesh.png", 40);
}

// The OpenGL renderer draws the same texts from the same draw list (a private Xvfb with Mesa).
TEST(TextMesh, TheGlRendererDrawsTheSameTexts) {
    ASH_REQUIRE_GL_DISPLAY();
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    std::string error;
    auto window = GlWindow::Open({"text mesh", 240, 160, false, true, false}, &error);
    ASSERT_NE(window, nullptr) << error;
    UIScene ui(240, 160);
    WorldTextScene();
    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    ui.world.Step();
    Texture soft(240, 160);
    soft.pixels() = ui.render.renderer().frameTexture()->pixels();
    ui.render.SetRenderer(std::make_unique<GlRenderer>(window.get()));
    ui.render.RenderNow();
    const Texture* gl = ui.render.renderer().frameTexture();
    ASSERT_NE(gl, nullptr);
    std::ofstream(fs::path(ASH_BINARY_DIR) / "text_mesh.gl.png", std::ios::binary) << gl->EncodePng();
    int off = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x) {
            const size_t i = (size_t(y) * 240 + x) * 4;
            int d = 0;
            for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(soft.pixels()[i + k]) - int(gl->pixels()[i + k])));
            if (d > 8) ++off;
        }
    EXPECT_LE(off * 100, 240 * 160) << off << " pixels differ by more than 8/255";
}

}  // namespace
}  // namespace ash::test
