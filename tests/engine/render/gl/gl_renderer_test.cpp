// The OpenGL renderer against the software renderer: the same scenes drawn by both must match
// within a tolerance (at most 1% of the pixels may differ by more than 8/255 in a channel), and
// the GL renderer must batch its draws and upload each texture once. Runs on a private Xvfb
// with Mesa's software OpenGL; the frames of both renderers (and a diff image when they differ)
// are written to the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../ui/ui_fixture.h"
#include "engine/core/transform.h"
#include "engine/render/font_cache.h"
#include "engine/render/gl/gl_renderer.h"
#include "engine/render/gl/gl_window.h"
#include "engine/render/render_texture.h"
#include "engine/render/software_renderer.h"
#include "engine/ui/canvas.h"
#include "support/gl_test_display.h"

namespace ash::test {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<Texture> Checker(int n, Color a, Color b, int cell = 4) {
    auto t = std::make_shared<Texture>(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) t->SetPixel(x, y, ((x / cell + y / cell) % 2) ? a : b);
    return t;
}

// A 24 x 24 frame: dark 6-pixel border, light middle, for the 9-slice.
std::shared_ptr<Sprite> Frame() {
    auto t = std::make_shared<Texture>(24, 24, Color(0.9f, 0.9f, 0.9f));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (x < 6 || y < 6 || x >= 18 || y >= 18) t->SetPixel(x, y, Color(0.2f, 0.2f, 0.6f, x < 3 ? 0.5f : 1.0f));
    return std::make_shared<Sprite>(t, Rect(0, 0, 24, 24), Vector2(0.5f, 0.5f), 100.0f, Vector4(6, 6, 6, 6));
}

SpriteRenderer* MakeSprite(const char* name, Vector3 pos, std::shared_ptr<Texture> tex, int order, Color tint) {
    SceneObject* o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    auto* r = o->AddComponent<SpriteRenderer>();
    r->sprite = Sprite::Create(std::move(tex));
    r->sortingOrder = order;
    r->color = tint;
    return r;
}

Camera* MakeCamera(const char* name, Vector3 pos, float size, Color background) {
    SceneObject* camObj = SceneObject::Create(name);
    camObj->transform()->SetPosition(pos);
    auto* cam = camObj->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = size;
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = background;
    return cam;
}

Text* MakeText(SceneObject* parent, const char* s, float x, float y, float w, float h, int size, TextAnchor a, Color c) {
    auto* o = CreateUIObject("text", parent);
    auto* rt = dynamic_cast<RectTransform*>(o->transform());
    rt->SetSizeDelta({w, h});
    rt->SetAnchoredPosition({x, y});
    auto* text = o->AddComponent<Text>();
    text->text = s;
    text->fontSize = size;
    text->alignment = a;
    text->color = c;
    return text;
}

// Sprites (sorting, rotation, tint, alpha), a canvas with a half-transparent band, a 9-slice, a
// radial fill and texts: the software renderer's golden scene.
void SmallScene(UIScene& ui) {
    MakeCamera("Main Camera", {0, 0, -10}, 0.6f, {0.1f, 0.12f, 0.25f, 1});
    MakeSprite("red", {-0.35f, 0.1f, 0}, std::make_shared<Texture>(40, 40, Color(0.9f, 0.1f, 0.1f)), 2, Color::white());
    MakeSprite("green", {-0.5f, 0.25f, 0}, std::make_shared<Texture>(40, 40, Color(0.1f, 0.8f, 0.2f)), 1, Color::white());
    MakeSprite("tinted", {0.05f, 0.2f, 0}, Checker(32, Color::white(), Color(0.5f, 0.5f, 0.5f)), 0, Color(1, 0.85f, 0.2f))
        ->transform()
        ->SetEulerAngles({0, 0, 20});
    SceneObject* root = ui.MakeCanvas("Hud", 0)->sceneObject();
    ui.MakeImage("band", root, 0, -10, 160, 24, Color::white())->sceneObject()->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Image* framed = ui.MakeImage("framed", root, 50, 20, 48, 36);
    framed->sprite = Frame();
    framed->type = ImageType::Sliced;
    Image* pie = ui.MakeImage("pie", root, 55, -40, 30, 30, Color(0.2f, 0.9f, 0.9f));
    pie->type = ImageType::Filled;
    pie->fillMethod = FillMethod::Radial360;
    pie->fillOrigin = 2;
    pie->SetFillAmount(0.75f);
    MakeText(root, "Ash 你好", 0, -40, 150, 30, 18, TextAnchor::MiddleLeft, Color::white());
}

// Every fill method and origin, a sliced and filled frame, a clipped (RectMask2D) strip, a raw
// image showing a render texture with a transparent background drawn by a second camera,
// wrapped multi-line text, a tinted half-transparent sprite over everything.
void WidgetScene(UIScene& ui) {
    MakeCamera("Main Camera", {0, 0, -10}, 1.0f, {0.3f, 0.3f, 0.32f, 1});
    Camera* rtCam = MakeCamera("RT Camera", {50, 0, -10}, 0.32f, {0.0f, 0.0f, 0.0f, 0.0f});
    rtCam->depth = -1;
    rtCam->targetTexture = std::make_shared<RenderTexture>(64, 64);
    MakeSprite("rt ball", {50, 0, 0}, Checker(40, Color(1, 0.2f, 0.6f), Color(0.1f, 0.3f, 1, 0.5f), 5), 0, Color::white())
        ->transform()
        ->SetEulerAngles({0, 0, 30});

    SceneObject* root = ui.MakeCanvas("Hud", 0)->sceneObject();
    const FillMethod methods[] = {FillMethod::Horizontal, FillMethod::Vertical, FillMethod::Radial90,
                                  FillMethod::Radial180, FillMethod::Radial360};
    auto tex = Checker(32, Color(0.95f, 0.8f, 0.3f), Color(0.6f, 0.2f, 0.1f));
    for (int m = 0; m < 5; ++m)
        for (int o = 0; o < 4; ++o) {
            if (m < 2 && o > 1) continue;
            Image* img = ui.MakeImage("fill", root, -100 + 26 * o + (m % 2) * 110, 80 - 26 * m, 24, 24);
            img->sprite = Sprite::Create(tex);
            img->type = ImageType::Filled;
            img->fillMethod = methods[m];
            img->fillOrigin = o;
            img->fillClockwise = (o + m) % 2 == 0;
            img->SetFillAmount(0.3f + 0.15f * float(o));
        }
    Image* framed = ui.MakeImage("framed", root, 70, 60, 70, 40, Color(1, 1, 1, 0.8f));
    framed->sprite = Frame();
    framed->type = ImageType::Sliced;

    // A viewport that cuts a row of images and a text.
    Image* view = ui.MakeImage("view", root, -60, -60, 90, 40, Color(0, 0, 0, 0.4f));
    view->sceneObject()->AddComponent<RectMask2D>();
    for (int i = 0; i < 4; ++i)
        ui.MakeImage("cell", view->sceneObject(), -50 + 35 * i, 6, 30, 30, Color(0.2f + 0.2f * i, 0.9f, 0.3f));
    MakeText(view->sceneObject(), "clipped text clipped", -10, -12, 140, 20, 13, TextAnchor::MiddleCenter,
             Color(1, 1, 0.6f));

    auto* rawObj = CreateUIObject("raw", root);
    auto* rrt = dynamic_cast<RectTransform*>(rawObj->transform());
    rrt->SetSizeDelta({64, 64});
    rrt->SetAnchoredPosition({70, -40});
    auto* raw = rawObj->AddComponent<RawImage>();
    raw->texture = rtCam->targetTexture;

    MakeText(root, "Wrapped text over two lines, left\nand a third", -20, 5, 150, 50, 12, TextAnchor::UpperLeft,
             Color(0.9f, 0.95f, 1, 0.9f));
    Transform* veil = MakeSprite("veil", {0.2f, -0.1f, 0}, Checker(16, Color(0.4f, 1, 1, 0.35f), Color(1, 1, 1, 0.1f)),
                                 5, Color(1, 1, 1, 0.8f))
                          ->transform();
    veil->SetEulerAngles({0, 0, -12});
    veil->SetLocalScale({5, 3, 1});
}

struct Comparison {
    int off = 0, worst = 0, total = 0;
};

Comparison Compare(const Texture& a, const Texture& b, Texture* diff) {
    Comparison c;
    c.total = a.width() * a.height();
    diff->Reinitialize(a.width(), a.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const size_t i = (size_t(y) * a.width() + x) * 4;
            int d = 0;
            for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a.pixels()[i + k]) - int(b.pixels()[i + k])));
            c.worst = std::max(c.worst, d);
            if (d > 8) ++c.off;
            diff->SetPixel(x, y, d > 8 ? Color(1, 0, 0, 1) : Color(d / 8.0f * 0.5f, d / 8.0f * 0.5f, d / 8.0f * 0.5f, 1));
        }
    return c;
}

void Save(const Texture& t, const std::string& name) {
    std::ofstream(fs::path(ASH_BINARY_DIR) / name, std::ios::binary) << t.EncodePng();
}

struct GlFixture {
    GlFixture(int w, int h) {
        std::string error;
        window = GlWindow::Open({"gl test", w, h, false, true, false}, &error);
        EXPECT_NE(window, nullptr) << error;
    }
    std::unique_ptr<GlWindow> window;
};

class GlVsSoftware : public ::testing::TestWithParam<int> {};

TEST_P(GlVsSoftware, TheSameSceneGivesTheSamePicture) {
    ASH_REQUIRE_GL_DISPLAY();
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    const int scene = GetParam();
    const int w = scene == 0 ? 160 : 260, h = scene == 0 ? 120 : 200;
    GlFixture gl(w, h);
    ASSERT_NE(gl.window, nullptr);
    UIScene ui(w, h);
    if (scene == 0) SmallScene(ui);
    else WidgetScene(ui);

    ui.render.SetRenderer(std::make_unique<SoftwareRenderer>());
    ui.world.Step();
    Texture soft(w, h);
    soft.pixels() = ui.render.renderer().frameTexture()->pixels();

    ui.render.SetRenderer(std::make_unique<GlRenderer>(gl.window.get()));
    ui.render.RenderNow();
    const Texture* frame = ui.render.renderer().frameTexture();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->width(), w);
    ASSERT_EQ(frame->height(), h);

    const std::string base = scene == 0 ? "gl_small_scene" : "gl_widget_scene";
    Save(soft, base + ".software.png");
    Save(*frame, base + ".gl.png");
    Texture diff;
    const Comparison c = Compare(soft, *frame, &diff);
    if (c.off * 100 > c.total) Save(diff, base + ".diff.png");
    RecordProperty("pixels_off", c.off);
    RecordProperty("worst", c.worst);
    EXPECT_LE(c.off * 100, c.total) << c.off << " of " << c.total << " pixels differ by more than 8/255 (worst "
                                    << c.worst << "); frames and diff in " << ASH_BINARY_DIR << "/" << base << ".*.png";
    // The scene means something, independently of the software renderer.
    if (scene == 0) {
        EXPECT_GT(frame->GetPixel(45, 75).r, 0.8f) << "red covers green where they overlap";
        EXPECT_NEAR(frame->GetPixel(2, 2).b, 0.25f, 0.02f) << "camera background";
    } else {
        const Color rt = frame->GetPixel(w / 2 + 70, h / 2 - 40);
        EXPECT_GT(rt.r + rt.b, 0.5f) << "the render texture shows in the raw image";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlVsSoftware, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SmallScene" : "WidgetScene"; });

TEST(GlRenderer, BatchesByTextureAndClipAndUploadsEachTextureOnce) {
    ASH_REQUIRE_GL_DISPLAY();
    GlFixture gl(200, 200);
    ASSERT_NE(gl.window, nullptr);
    UIScene ui(200, 200);
    auto renderer = std::make_unique<GlRenderer>(gl.window.get());
    GlRenderer* r = renderer.get();
    ui.render.SetRenderer(std::move(renderer));
    MakeCamera("cam", {0, 0, -10}, 1, Color::black());
    auto a = Checker(8, Color::white(), Color(1, 0, 0)), b = Checker(8, Color::white(), Color(0, 0, 1));
    // 20 sprites of texture a (orders 0..19), then 20 of b: two runs, two draw calls.
    for (int i = 0; i < 40; ++i)
        MakeSprite("s", {-0.8f + 0.04f * float(i), 0, 0}, i < 20 ? a : b, i, Color::white());
    ui.world.Step();
    EXPECT_EQ(r->lastStats().quads, 40);
    EXPECT_EQ(r->lastStats().drawCalls, 2) << "one draw per run of the same texture";
    EXPECT_EQ(r->lastStats().textureUploads, 2);
    ui.world.Step();
    EXPECT_EQ(r->lastStats().textureUploads, 0) << "nothing uploaded again while nothing changed";
    EXPECT_EQ(r->lastStats().drawCalls, 2);

    a->SetPixel(0, 0, Color(0, 1, 0));
    ui.world.Step();
    EXPECT_EQ(r->lastStats().textureUploads, 1) << "a changed texture goes up again";
    EXPECT_EQ(r->frameTexture()->GetPixel(100, 100).a, 1.0f);

    // Interleaved textures: every change of texture is a new draw, no more.
    for (int i = 0; i < 40; ++i) {
        SceneObject* o = SceneObject::Create("t");
        o->transform()->SetPosition({0, 0.5f, 0});
        auto* s = o->AddComponent<SpriteRenderer>();
        s->sprite = Sprite::Create(i % 2 ? a : b);
        s->sortingOrder = 100 + i;
    }
    ui.world.Step();
    EXPECT_EQ(r->lastStats().drawCalls, 41) << "the first of them (b) continues the run of b";
}

TEST(GlRenderer, ScreenshotReadsTheFrameBack) {
    ASH_REQUIRE_GL_DISPLAY();
    GlFixture gl(64, 48);
    ASSERT_NE(gl.window, nullptr);
    UIScene ui(64, 48);
    ui.render.SetRenderer(std::make_unique<GlRenderer>(gl.window.get()));
    MakeCamera("cam", {0, 0, -10}, 1, Color(0, 0, 1, 1));
    ui.world.Step();
    const fs::path file = fs::path(ASH_BINARY_DIR) / "gl_shot.png";
    ASSERT_TRUE(RenderSystem::WriteScreenshot(file.string()));
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tex = Texture::Decode(bytes);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 64);
    EXPECT_EQ(tex->GetPixel(10, 10), Color(0, 0, 1, 1));
}

}  // namespace
}  // namespace ash::test
