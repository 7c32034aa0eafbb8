// The OpenGL renderer against the software renderer: the same scenes drawn by both must match
// within a tolerance (at most 1% of the pixels may differ by more than 8/255 in a channel), and
// the GL renderer must batch its draws and upload each texture once. Runs on a private Xvfb
// with Mesa's software OpenGL; the frames of both renderers (and a diff image when they differ)
// are written to the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "../../ui/ui_fixture.h"
#include "../mask_scene.h"
#include "../particle_scene.h"
#include "engine/core/transform.h"
#include "engine/particles/particle_system.h"
#include "engine/render/font_cache.h"
#include "engine/render/gl/gl_renderer.h"
#include "engine/render/gl/gl_window.h"
#include "engine/render/image_effects.h"
#include "engine/render/render_texture.h"
#include "engine/render/software_renderer.h"
#include "engine/scene3d/mesh_renderer.h"
#include "engine/skeleton/armature_component.h"
#include "engine/skeleton/skeleton_fixture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/material_modifier.h"
#include "support/gl_test_display.h"

namespace ash::test {
namespace {

namespace fs = std::filesystem;

// Builds scenes of sprites, widgets, armatures, particles, image effects, masks and meshes, and
// compares the pictures two renderers make of them. Each kScenes row ties a builder to a screen
// size, a number of frames and a check of its own pixels, so a mistake shared by both renderers
// can still be caught. BothRenderers passes one RenderFrame to each renderer, then Compare counts
// the differing pixels. The later tests read draw and upload counts, resize the screen and read a
// screenshot back. Tests declare GlFixture before UIScene, so the renderer goes before the window
// it points to.
std::shared_ptr<Texture> Checker(int n, Color a, Color b, int cell = 4) {
    auto t = std::make_shared<Texture>(n, n);
    // The cell at the origin gets b: with cell 4, pixel (0, 0) sums to 0 and takes b, while (4, 0)
    // sums to 1 and takes a.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) t->SetPixel(x, y, ((x / cell + y / cell) % 2) ? a : b);
    return t;
}

// A 24 x 24 frame: dark 6-pixel border, light middle, for the 9-slice.
std::shared_ptr<Sprite> Frame() {
    auto t = std::make_shared<Texture>(24, 24, Color(0.9f, 0.9f, 0.9f));
    // The dark border is as wide as the Sprite's border of 6 below (18 = 24 - 6), so slicing cuts
    // exactly where the colour changes. Only the three leftmost columns are half transparent, so a
    // mirrored frame would look different.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            if (x < 6 || y < 6 || x >= 18 || y >= 18) t->SetPixel(x, y, Color(0.2f, 0.2f, 0.6f, x < 3 ? 0.5f : 1.0f));
    return std::make_shared<Sprite>(t, Rect(0, 0, 24, 24), Vector2(0.5f, 0.5f), 100.0f, Vector4(6, 6, 6, 6));
}

// Each call makes its own Sprite, but the texture is shared through the pointer; the batching test
// hands one texture to twenty sprites and expects one upload.
SpriteRenderer* MakeSprite(const char* name, Vector3 pos, std::shared_ptr<Texture> tex, int order, Color tint) {
    SceneObject* o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    auto* r = o->AddComponent<SpriteRenderer>();
    r->sprite = Sprite::Create(std::move(tex));
    r->sortingOrder = order;
    r->color = tint;
    return r;
}

// The size is half the visible height in units: 0.6 on a screen 120 pixels high gives 120 / 1.2 =
// 100 pixels per unit. The pixel positions in the checks are worked out from that.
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
    // Green is created after red but has the lower order, so red must still cover it: the sorting
    // order decides, not creation.
    MakeSprite("green", {-0.5f, 0.25f, 0}, std::make_shared<Texture>(40, 40, Color(0.1f, 0.8f, 0.2f)), 1, Color::white());
    MakeSprite("tinted", {0.05f, 0.2f, 0}, Checker(32, Color::white(), Color(0.5f, 0.5f, 0.5f)), 0, Color(1, 0.85f, 0.2f))
        ->transform()
        ->SetEulerAngles({0, 0, 20});
    SceneObject* root = ui.MakeCanvas("Hud", 0)->sceneObject();
    // The alpha comes from a CanvasGroup, not from the image's colour, so the picture depends on
    // the group's value reaching the draw.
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
    // At x = 50 this camera and its ball are far outside the main camera's view. It shows 0.64
    // units on 64 pixels, which is 100 pixels per unit again.
    Camera* rtCam = MakeCamera("RT Camera", {50, 0, -10}, 0.32f, {0.0f, 0.0f, 0.0f, 0.0f});
    // The lower depth draws this camera first. The scene runs for one frame only, so the texture
    // must be filled before the raw image samples it.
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
            // Horizontal and vertical fills have just two origins, the radial ones four, which
            // makes 2 x 2 + 3 x 4 = 16 images.
            if (m < 2 && o > 1) continue;
            // Odd methods sit 110 pixels to the right and each method drops one row of 26: method
            // 1 with origin 0 lands at (10, 54).
            Image* img = ui.MakeImage("fill", root, -100 + 26 * o + (m % 2) * 110, 80 - 26 * m, 24, 24);
            img->sprite = Sprite::Create(tex);
            img->type = ImageType::Filled;
            img->fillMethod = methods[m];
            img->fillOrigin = o;
            img->fillClockwise = (o + m) % 2 == 0;
            // The amounts 0.3, 0.45, 0.6 and 0.75 for origins 0 to 3 leave every image partly
            // filled, so origin and direction both show.
            img->SetFillAmount(0.3f + 0.15f * float(o));
        }
    Image* framed = ui.MakeImage("framed", root, 70, 60, 70, 40, Color(1, 1, 1, 0.8f));
    framed->sprite = Frame();
    framed->type = ImageType::Sliced;

    // A viewport that cuts a row of images and a text.
    Image* view = ui.MakeImage("view", root, -60, -60, 90, 40, Color(0, 0, 0, 0.4f));
    view->sceneObject()->AddComponent<RectMask2D>();
    // The view spans -45..45 across and the cells are centred at -50, -15, 20 and 55, so the first
    // is cut on its left side and the last on its right.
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

// A hero armature (skeleton_fixture.h) whose body slot draws with `blend` ("" normal).
ArmatureComponent* Hero(const char* blend, Vector3 pos) {
    std::string ske = skeleton_fixture::Ske();
    if (*blend) {
        // The text matches a slot whose name and parent are both "body", and leaves its object
        // open so that another key can follow.
        const std::string body = R"({"name":"body","parent":"body")";
        // Gives, for example, {"name":"body","parent":"body","blendMode":"multiply" with the rest
        // of the object after it. If the fixture no longer held the text, find would return npos
        // and replace would throw, rather than leave the blend normal unnoticed.
        ske.replace(ske.find(body), body.size(), body + R"(,"blendMode":")" + blend + "\"");
    }
    auto data = SkeletonData::Parse(ske, skeleton_fixture::Tex(), skeleton_fixture::Atlas(), "hero_ske.json");
    // A scale of 0.01 makes one data pixel one screen pixel at 100 pixels per unit, before the
    // local scale of 1.2 below.
    auto* arm = ArmatureComponent::Build(data, "hero", 0.01f);
    arm->transform()->SetPosition(pos);
    arm->transform()->SetLocalScale({1.2f, 1.2f, 1});
    arm->sortingOrder = 1;
    return arm;
}

// Armatures (textured triangles: images, a weighted mesh at half alpha, a child armature) over a
// checkered ground, with their body drawn normal, multiplied, screened and added, one with
// vertex colours and the outline highlighter on, mid-animation.
void ArmatureScene(UIScene&) {
    MakeCamera("Main Camera", {0, 0, -10}, 0.8f, {0.1f, 0.12f, 0.25f, 1});
    MakeSprite("ground", {0, 0, 0}, Checker(64, Color(0.9f, 0.8f, 0.5f), Color(0.3f, 0.5f, 0.8f), 8), -1,
               Color::white())
        ->transform()
        ->SetLocalScale({5.4f, 2.6f, 1});
    // Each hero is stopped at a set time, so the pose doesn't depend on how far the World has
    // stepped.
    Hero("", {-1.4f, 0.0f, 0})->GotoAndStopByTime("idle", 0.25f);
    // At 5/30 s the walk has carried the body 15 data pixels right: -0.8 + 15 x 1.2 / 100 = -0.62,
    // where the scene's check looks for it.
    Hero("multiply", {-0.8f, 0.0f, 0})->GotoAndStopByTime("walk", 5 / 30.0f);
    Hero("screen", {-0.2f, 0.0f, 0})->GotoAndStopByTime("idle", 0.5f);
    Hero("add", {0.35f, 0.0f, 0})->GotoAndStopByTime("walk", 2 / 30.0f);
    ArmatureComponent* lit = Hero("", {1.5f, -0.2f, 0});
    lit->flipX = true;
    lit->GotoAndStopByTime("walk", 5 / 30.0f);
    lit->SetVertexColor({1, 1, 0.3f, 1});
    lit->sceneObject()->AddComponent<HighlightableObject>()->ConstantOnImmediate(Color(1, 0.2f, 1, 1));
}

// The order of 10 puts the particles above the panel's canvas (0) and the tower (5). The fixed
// seed keeps the picture the same from run to run.
void Effect(const char* name, Vector3 pos, ParticleBlend blend, Color start, uint32_t seed) {
    DotEffect(name, pos, 10, blend, start, seed);
}

// Additive, alpha-blended and grey particles over a panel with a grey-material image and rich
// text (colours, bold, italic, sizes), and a sprite with the outline highlighter on.
void EffectsScene(UIScene& ui) {
    Camera* cam = MakeCamera("Main Camera", {0, 0, -10}, 0.8f, {0.08f, 0.1f, 0.2f, 1});
    Canvas* canvas = ui.MakeCanvas("Panel", 0);
    // Drawn through the camera, the canvas sorts together with the particles and lies under them;
    // an overlay canvas would be painted over them.
    canvas->renderMode = RenderMode::ScreenSpaceCamera;
    canvas->worldCamera = Handle<Camera>(cam);
    canvas->planeDistance = 5;
    SceneObject* root = canvas->sceneObject();
    ui.MakeImage("frame", root, -20, 0, 120, 110, Color(0.35f, 0.3f, 0.5f));
    Image* button = ui.MakeImage("button", root, -20, -30, 80, 28, Color(0.8f, 0.6f, 0.2f));
    button->sprite = Sprite::Create(Checker(16, Color(1, 0.3f, 0.3f), Color(0.3f, 1, 0.3f)));
    button->material = std::make_shared<Material>(kGreyShader);
    // The nested tags must combine, and the eight-digit colour brings its own alpha: c0 is 192 of
    // 255, about 0.75.
    MakeText(root, "<color=#ff5050>Red</color> <b>bold</b> <i>lean</i>\n<size=20>Big</size> <color=#60ff60c0><b><i>all</i></b></color>",
             -20, 30, 120, 50, 13, TextAnchor::UpperLeft, Color(1, 1, 1, 0.9f));

    Effect("sparks", {-0.2f, 0.1f, 0}, ParticleBlend::Additive, Color(1, 0.5f, 0.2f), 11);
    Effect("smoke", {-0.35f, -0.3f, 0}, ParticleBlend::AlphaBlend, Color(0.3f, 0.9f, 1), 5);
    Effect("ash", {0.3f, -0.4f, 0}, ParticleBlend::Grey, Color(1, 0.4f, 0.1f), 3);

    SceneObject* tower = SceneObject::Create("tower");
    tower->transform()->SetPosition({0.65f, 0.1f, 0});
    auto* sr = tower->AddComponent<SpriteRenderer>();
    sr->sprite = Sprite::Create(std::make_shared<Texture>(30, 50, Color(0.2f, 0.7f, 0.3f)));
    sr->sortingOrder = 5;
    tower->AddComponent<HighlightableObject>()->ConstantOnImmediate(Color(1, 0.9f, 0, 1));
    SpriteRenderer* grey = MakeSprite("grey", {0.65f, -0.45f, 0}, Checker(24, Color(1, 0.2f, 0.2f), Color(0.2f, 0.2f, 1)),
                                      5, Color::white());
    grey->sharedMaterial = std::make_shared<Material>(kGreyShader);
}

// An amount of 0 leaves the colours alone, 1 is fully grey and values between mix the two.
std::shared_ptr<Material> PartlyGrey(float amount) {
    auto m = std::make_shared<Material>(kPartialGreyShader);
    m->SetFloat("_Amount", amount);
    return m;
}

// Material looks on 2D draws: a row of red/blue checker images drawn through "Effect/Grey" at
// _Amount 0, 0.5 and 1 and through a shader no renderer knows (plain); below, a sprite and an
// untextured image at _Amount 0.5 and an armature (triangles) at _Amount 1.
void MaterialLookScene(UIScene& ui) {
    MakeCamera("Main Camera", {0, 0, -10}, 0.6f, {0.1f, 0.12f, 0.25f, 1});
    SceneObject* root = ui.MakeCanvas("Hud", 0)->sceneObject();
    const auto checker = Sprite::Create(Checker(16, Color(1, 0.2f, 0.2f), Color(0.2f, 0.3f, 1)));
    const float xs[] = {-75, -25, 25, 75};
    for (int i = 0; i < 4; ++i) {
        Image* img = ui.MakeImage("look", root, xs[i], 25, 40, 40);
        img->sprite = checker;
        // The first three amounts are 0, 0.5 and 1. CheckMaterialLooks compares the others with
        // the first, so all four need the same sprite and size.
        img->material = i < 3 ? PartlyGrey(i * 0.5f) : std::make_shared<Material>("Effect/NoSuchLook");
    }
    SpriteRenderer* sprite = MakeSprite("half grey", {-0.5f, -0.3f, 0}, std::make_shared<Texture>(30, 30, Color(0.9f, 0.2f, 0.6f)),
                                        0, Color::white());
    sprite->sharedMaterial = PartlyGrey(0.5f);
    ui.MakeImage("solid", root, 50, -30, 40, 30, Color(0.1f, 0.5f, 0.9f))->material = PartlyGrey(0.5f);
    // The body is centred 20 data pixels up, or 24 screen pixels at scale 1.2, and the root is at
    // 60 - 55 = 5, so the check reads the body at (100, 29).
    Hero("", {0, -0.55f, 0})->sharedMaterial = PartlyGrey(1);
    MakeText(root, "<b>WW</b>", 60, -5, 60, 18, 16, TextAnchor::MiddleCenter, Color(1, 0.1f, 0.1f))->material = PartlyGrey(1);
}

// Half way to grey, as the full-screen grey pass mixes.
Color HalfGrey(Color c) {
    // The weights add up to 1, so greys stay as they are. The checker's red (1, 0.2, 0.2) has l =
    // 0.44 and comes out as about (0.72, 0.32, 0.32).
    const float l = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    return Color(l + (c.r - l) * 0.5f, l + (c.g - l) * 0.5f, l + (c.b - l) * 0.5f, c.a);
}

void CheckMaterialLooks(const Texture& f, const GlFrameStats&) {
    // One and a half steps of an 8-bit channel: values rounded separately may land one step apart,
    // but not two.
    constexpr float kByte = 1.5f / 255;
    // Turns a canvas x into a pixel: the screen's middle is (100, 60) and the row of images is at
    // y = 25, hence 85.
    auto at = [&](float x, int dx, int dy) { return f.GetPixel(int(100 + x) + dx, 85 + dy); };
    bool coloured = false;
    // Offsets of -15 to 15 stay inside the 40-pixel images, clear of their edges.
    for (int dy = -15; dy <= 15; dy += 5)
        for (int dx = -15; dx <= 15; dx += 5) {
            const Color plain = at(-75, dx, dy), half = at(-25, dx, dy), grey = at(25, dx, dy), unknown = at(75, dx, dy);
            // Red cells have r - g = 0.8 and blue ones b - g = 0.7. Without this the comparisons
            // below could pass on a picture that was grey from the start.
            coloured = coloured || plain.r - plain.g > 0.6f || plain.b - plain.g > 0.6f;
            EXPECT_NEAR(grey.r, grey.g, kByte) << "_Amount 1 is grey at " << dx << "," << dy;
            EXPECT_NEAR(grey.g, grey.b, kByte) << "_Amount 1 is grey at " << dx << "," << dy;
            EXPECT_EQ(unknown, plain) << "an unknown shader draws plain at " << dx << "," << dy;
            // The expected value comes from the plain pixel as drawn, so scaling and filtering of
            // the checker affect both sides alike.
            const Color want = HalfGrey(plain);
            EXPECT_NEAR(half.r, want.r, kByte) << dx << "," << dy;
            EXPECT_NEAR(half.g, want.g, kByte) << dx << "," << dy;
            EXPECT_NEAR(half.b, want.b, kByte) << dx << "," << dy;
        }
    EXPECT_TRUE(coloured) << "_Amount 0 keeps the colours";
    const Color body = f.GetPixel(100, 29);
    EXPECT_GT(body.r, 0.1f) << "the armature's body";
    EXPECT_NEAR(body.r, body.g, kByte) << "triangles drawn grey";
    EXPECT_NEAR(body.g, body.b, kByte) << "triangles drawn grey";
    // The centres of the half-grey sprite, at 100 - 50 and 60 - 30, and of the untextured image,
    // at 100 + 50 and 60 - 30, with the colours they were given.
    for (auto [x, y, c] : {std::tuple{50, 30, Color(0.9f, 0.2f, 0.6f)}, std::tuple{150, 30, Color(0.1f, 0.5f, 0.9f)}}) {
        const Color got = f.GetPixel(x, y), want = HalfGrey(c);
        EXPECT_NEAR(got.r, want.r, kByte) << x;
        EXPECT_NEAR(got.g, want.g, kByte) << x;
        EXPECT_NEAR(got.b, want.b, kByte) << x;
    }
    // The red text through "Effect/Grey": its covered pixels are grey, none red.
    int greyText = 0;
    // The box of the text: centre (160, 55) and size 60 x 18 give x 130..190 and y 46..64.
    for (int y = 46; y < 64; ++y)
        for (int x = 130; x < 190; ++x) {
            const Color c = f.GetPixel(x, y);
            EXPECT_LT(c.r - c.b, 0.2f) << "text pixel " << x << "," << y << " drawn red";
            // The text's red has a grey value of about 0.37, while the background's red is 0.1, so
            // the limit of 0.25 leaves out background pixels and faint glyph edges.
            greyText += c.r > 0.25f && std::abs(c.r - c.g) <= kByte && std::abs(c.g - c.b) <= kByte;
        }
    EXPECT_GT(greyText, 20) << "the text's covered pixels are grey";
}

// Moves its object right every frame.
class Mover : public Behaviour {
    ASH_COMPONENT(Mover)
public:
    // A fixed distance per Update, whatever the time step: 6 pixels a frame at the 100 pixels per
    // unit of ImageEffectScene.
    void Update() override { transform()->SetPosition(transform()->position() + Vector3{0.06f, 0, 0}); }
};

// The old-film map view with a vignette texture (left camera); motion blur of a moving box,
// saturation and a grey material chained on the right camera.
void ImageEffectScene(UIScene&) {
    Camera* left = MakeCamera("left", {0, 0, -10}, 0.8f, {0.5f, 0.7f, 0.9f, 1});
    // Each camera gets half the screen and looks at the same scene from the same place, so its 100
    // pixels show x from -0.5 to 0.5.
    left->rect = {0, 0, 0.5f, 1};
    Camera* right = MakeCamera("right", {0, 0, -10}, 0.8f, {0.5f, 0.7f, 0.9f, 1});
    right->rect = {0.5f, 0, 0.5f, 1};
    right->depth = 1;
    auto film = std::make_shared<Material>("Effect/OldFilm");
    film->SetColor("_SepiaColor", Color(1, 0.95f, 0.85f));
    film->SetColor("_LightColorBegin", Color(1, 0.6f, 0.6f));
    film->SetColor("_LightColorEnd", Color(1, 1, 1));
    film->SetFloat("_lerpValue", 0.5f);
    film->SetFloat("_EffectAmount", 0.8f);
    film->SetFloat("_VignetteAmount", 1);
    auto vignette = std::make_shared<Texture>(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The centre of 32 pixels is 15.5. A corner is 21.92 away, and dividing by 22 keeps d
            // just below 1, so 1 - d never turns negative.
            const float d = std::hypot(x - 15.5f, y - 15.5f) / 22.0f;
            vignette->SetPixel(x, y, Color(1 - d, 1 - d, 1 - d, 1));
        }
    film->SetTexture("_VignetteTex", vignette);
    left->sceneObject()->AddComponent<MaterialImageEffect>()->material = film;
    // The effects are added in the order blur, saturation, grey, and each takes the previous one's
    // picture. With the film on the left camera they make the four effect passes the check
    // expects.
    right->sceneObject()->AddComponent<MotionBlur>()->blurAmount = 0.6f;
    right->sceneObject()->AddComponent<SaturationEffect>()->saturation = 0.5f;
    auto grey = std::make_shared<Material>("Effect/Grey");
    grey->SetFloat("_Amount", 0.5f);
    right->sceneObject()->AddComponent<MaterialImageEffect>()->material = grey;
    auto box = [](const char* name, Vector3 pos, Color c, int w, int h) {
        SceneObject* o = SceneObject::Create(name);
        o->transform()->SetPosition(pos);
        o->AddComponent<SpriteRenderer>()->sprite = Sprite::Create(std::make_shared<Texture>(w, h, c));
        return o;
    };
    box("floor", {0, -0.5f, 0}, Color(0.3f, 0.6f, 0.3f), 200, 60);
    box("red", {-0.55f, 0.1f, 0}, Color(0.9f, 0.2f, 0.2f), 40, 40);
    box("blue", {0.55f, 0.1f, 0}, Color(0.2f, 0.3f, 0.9f), 40, 40);
    // Only the sun moves. Without it each frame would equal the last, and the motion blur would
    // have nothing to show.
    SceneObject* sun = box("sun", {-0.3f, 0.45f, 0}, Color(1, 0.9f, 0.3f), 30, 30);
    sun->AddComponent<Mover>();
}


// A unit cube (or, with `faces` 1, its front face alone) with outward normals, uv 0..uvScale on
// every face, front faces clockwise as seen from outside.
std::shared_ptr<Mesh> Cube(float uvScale, int faces = 6) {
    auto m = std::make_shared<Mesh>();
    m->submeshes.resize(1);
    // The face towards -z must come first: with `faces` 1 it is the only one built, and it faces a
    // camera that looks along +z.
    const Vector3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int f = 0; f < faces; ++f) {
        const Vector3 n = normals[f];
        // Up must not be parallel to the normal, or the cross product below would be zero and the
        // face would collapse; the top and bottom faces therefore use z.
        const Vector3 up = std::fabs(n.y) > 0.5f ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
        // For the front face, up (0, 1, 0) and -n (0, 0, 1) give right (1, 0, 0).
        const Vector3 right = Vector3::Cross(up, n * -1.0f);
        // Faces share no vertices, since each needs its own normal and uv; b is the index of this
        // face's first one, so a full cube has 24.
        const uint32_t b = uint32_t(m->vertices.size());
        const float cs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (const auto& c : cs) {
            m->vertices.push_back((n + right * c[0] + up * c[1]) * 0.5f);
            m->normals.push_back(n);
            // Maps a corner's -1 to 0 and its 1 to uvScale; a scale of 2 shows the texture twice
            // each way when the material repeats it.
            m->uv.push_back({(c[0] + 1) * 0.5f * uvScale, (c[1] + 1) * 0.5f * uvScale});
        }
        // The corners run top left, top right, bottom right, bottom left, so both triangles turn
        // clockwise. Another order would turn the face away, and culling would drop it.
        for (uint32_t i : {b, b + 1, b + 2, b, b + 2, b + 3}) m->submeshes[0].push_back(i);
    }
    // Bounds are taken from the vertices, so this has to follow the loop.
    m->RecalculateBounds();
    return m;
}

MeshRenderer* MakeMesh(const char* name, std::shared_ptr<Mesh> mesh, Vector3 pos, Vector3 euler, float scale,
                       std::shared_ptr<Material> material) {
    SceneObject* o = SceneObject::Create(name);
    o->transform()->SetPosition(pos);
    o->transform()->SetEulerAngles(euler);
    o->transform()->SetLocalScale({scale, scale, scale});
    o->AddComponent<MeshFilter>()->sharedMesh = std::move(mesh);
    auto* r = o->AddComponent<MeshRenderer>();
    // Cube builds a single submesh, so one material is enough.
    r->sharedMaterials = {std::move(material)};
    return r;
}

// As MeshScene uses them, mode 0 is opaque, 1 cut-out and 2 blended; cull 0 draws both sides and
// the default 2 leaves out back faces; wrap 1 repeats the texture for uvs beyond 1.
std::shared_ptr<Material> Surface(Color color, std::shared_ptr<Texture> tex = nullptr, int mode = 0, int cull = 2,
                                  int wrap = 0, const char* shader = "Standard") {
    auto m = std::make_shared<Material>(shader);
    m->SetColor("_Color", color);
    if (tex) m->SetTexture("_MainTex", std::move(tex));
    m->SetInt("_Mode", mode);
    m->SetInt("_Cull", cull);
    m->SetInt("_Wrap", wrap);
    return m;
}

// 3D meshes through a perspective camera: a repeated checker cube cut by a red one (depth), a
// double-sided cut-out face, a blended cube, an unlit one, a directional and a point light; a
// sprite and an overlay image drawn over them; and a second camera drawing a cube into a render
// texture with a transparent background, shown by a raw image (a 3D model in a panel).
void MeshScene(UIScene& ui) {
    Camera* cam = MakeCamera("Main Camera", {0, 0.4f, -4}, 1, {0.15f, 0.15f, 0.2f, 1});
    // Once the camera is perspective the field of view decides what it shows, and the size of 1
    // passed to MakeCamera no longer matters.
    cam->orthographic = false;
    cam->fieldOfView = 50;
    cam->transform()->SetEulerAngles({5, 0, 0});
    auto* sun = SceneObject::Create("sun")->AddComponent<Light>();
    sun->type = LightType::Directional;
    sun->transform()->SetEulerAngles({40, 30, 0});
    auto* lamp = SceneObject::Create("lamp")->AddComponent<Light>();
    lamp->type = LightType::Point;
    lamp->color = Color(1, 0.6f, 0.2f);
    lamp->range = 4;
    lamp->intensity = 1.5f;
    lamp->transform()->SetPosition({1.2f, 1, -1.5f});

    MakeMesh("checker", Cube(2), {-0.9f, 0, 0}, {25, 35, 0}, 1.1f,
             Surface(Color::white(), Checker(16, Color(0.95f, 0.9f, 0.8f), Color(0.2f, 0.4f, 0.7f), 4), 0, 2, 1));
    // It cuts into the checker cube, so neither drawing order gives the right picture; only a
    // depth test per pixel does.
    MakeMesh("red", Cube(1), {-0.35f, -0.25f, 0.3f}, {0, 20, 10}, 0.8f, Surface(Color(0.9f, 0.2f, 0.2f)));
    auto holes = std::make_shared<Texture>(8, 8);
    // Texels where x + y is a multiple of 3 get alpha 0.1 and become diagonal rows of holes; the
    // white stored in them should not appear.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) holes->SetPixel(x, y, (x + y) % 3 ? Color(0.3f, 0.9f, 0.4f, 1) : Color(1, 1, 1, 0.1f));
    // Turned 160 degrees about y, the single face shows its back to the camera, so it is seen only
    // because cull is 0.
    MakeMesh("cutout", Cube(1, 1), {0.55f, 0.55f, 0.2f}, {10, 160, 0}, 1.0f, Surface(Color::white(), holes, 1, 0));
    MakeMesh("unlit", Cube(1), {0.8f, -0.6f, 0.5f}, {30, 45, 0}, 0.6f,
             Surface(Color(0.9f, 0.8f, 0.2f), nullptr, 0, 2, 0, "Unlit/Color"));
    // At z = -1 it is nearer to the camera than the other meshes, so what lies behind must already
    // be drawn when it blends.
    MakeMesh("glass", Cube(1), {0.45f, -0.1f, -1.0f}, {15, -30, 0}, 0.7f, Surface(Color(0.3f, 0.5f, 1, 0.5f), nullptr, 2));
    MakeSprite("badge", {-1.3f, 1.0f, 0}, std::make_shared<Texture>(30, 20, Color(1, 1, 1, 0.8f)), 0, Color::white());

    Camera* rtCam = MakeCamera("RT Camera", {50, 0, -3}, 1, {0, 0, 0, 0});
    rtCam->orthographic = false;
    // Drawn before the main camera, so that the raw image finds this frame's cube in the texture.
    // At x = 50 the cube is out of the main camera's view and of the lamp's range of 4.
    rtCam->depth = -1;
    rtCam->targetTexture = std::make_shared<RenderTexture>(64, 64);
    MakeMesh("model", Cube(1), {50, 0, 0}, {30, 40, 10}, 1.2f,
             Surface(Color::white(), Checker(8, Color(1, 0.5f, 0.2f), Color(0.4f, 0.2f, 0.6f), 2)));
    SceneObject* root = ui.MakeCanvas("Hud", 0)->sceneObject();
    ui.MakeImage("frame", root, 90, 60, 72, 72, Color(0.2f, 0.2f, 0.2f, 0.8f));
    auto* rawObj = CreateUIObject("raw", root);
    auto* rrt = dynamic_cast<RectTransform*>(rawObj->transform());
    rrt->SetSizeDelta({64, 64});
    rrt->SetAnchoredPosition({90, 60});
    rawObj->AddComponent<RawImage>()->texture = rtCam->targetTexture;
}

// Counts for one pair of pictures: `off` is the number of pixels beyond the tolerance, `worst` the
// largest channel difference in steps of 1/255, and `total` the number of pixels.
struct Comparison {
    int off = 0, worst = 0, total = 0;
};

// Uses the first picture's width to index both, so the two must be the same size.
Comparison Compare(const Texture& a, const Texture& b, Texture* diff) {
    Comparison c;
    c.total = a.width() * a.height();
    diff->Reinitialize(a.width(), a.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const size_t i = (size_t(y) * a.width() + x) * 4;
            int d = 0;
            // A pixel is judged by its worst channel, alpha included.
            for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a.pixels()[i + k]) - int(b.pixels()[i + k])));
            c.worst = std::max(c.worst, d);
            if (d > 8) ++c.off;
            // Pixels beyond the tolerance are red and the rest grey by their difference, at most
            // half bright: a difference of 4 gives 0.25, and equal pixels are black.
            diff->SetPixel(x, y, d > 8 ? Color(1, 0, 0, 1) : Color(d / 8.0f * 0.5f, d / 8.0f * 0.5f, d / 8.0f * 0.5f, 1));
        }
    return c;
}

void Save(const Texture& t, const std::string& name) {
    // PNG data needs binary mode. The temporary stream closes at the end of the statement, so the
    // file is complete on return.
    std::ofstream(fs::path(ASH_BINARY_DIR) / name, std::ios::binary) << t.EncodePng();
}

struct GlFixture {
    GlFixture(int w, int h) {
        std::string error;
        window = GlWindow::Open({"gl test", w, h, false, true, false}, &error);
        // A constructor can't use ASSERT, which returns from the function, so a failure is only
        // recorded here and each test asserts the window again before using it.
        EXPECT_NE(window, nullptr) << error;
    }
    std::unique_ptr<GlWindow> window;
};

// Draws every frame through both renderers, so that scenes that change from frame to frame
// (particles, motion blur) are compared frame for frame.
class BothRenderers : public Renderer {
public:
    // Keeps to the borrowed window; the test's GlFixture owns it and has to outlive this object.
    explicit BothRenderers(GlWindow* window) : gl(window) {}
    void Render(const RenderFrame& frame) override {
        soft.Render(frame);
        gl.Render(frame);
    }
    // Callers that ask for the frame get the GL picture; the tests read the software one through
    // `soft`.
    const Texture* frameTexture() const override { return gl.frameTexture(); }
    SoftwareRenderer soft;
    GlRenderer gl;
};

// A scene and what to expect of it. The size belongs to the scene, as the pixel positions in
// `check` are worked out from it. `frames` is the number of World steps before the last picture is
// compared, more than one where particles or motion blur need time.
struct SceneCase {
    const char* name;
    int width, height, frames;
    void (*build)(UIScene&);
    /// What the GL picture must show, independently of the software renderer.
    void (*check)(const Texture& gl, const GlFrameStats& stats);
    /// Whether `check` holds for the software picture too.
    bool checkSoftware = false;
};

const SceneCase kScenes[] = {
    {"SmallScene", 160, 120, 1, SmallScene,
     [](const Texture& f, const GlFrameStats&) {
         // Red covers x 25..65 and y 50..90, green x 10..50 and y 65..105, so (45, 75) lies in
         // both.
         EXPECT_GT(f.GetPixel(45, 75).r, 0.8f) << "red covers green where they overlap";
         EXPECT_NEAR(f.GetPixel(2, 2).b, 0.25f, 0.02f) << "camera background";
     }},
    {"WidgetScene", 260, 200, 1, WidgetScene,
     [](const Texture& f, const GlFrameStats&) {
         const Color rt = f.GetPixel(260 / 2 + 70, 200 / 2 - 40);
         EXPECT_GT(rt.r + rt.b, 0.5f) << "the render texture shows in the raw image";
     }},
    {"ArmatureScene", 340, 160, 1, ArmatureScene,
     [](const Texture& f, const GlFrameStats& stats) {
         // Bodies: 16 x 32 data pixels centred 20 data pixels up, at scale 1.2 and 100 pixels per unit.
         auto body = [&](float x) { return f.GetPixel(int(170 + x * 100), 80 + 24); };
         EXPECT_GT(body(-1.4f).r, 0.95f);
         EXPECT_LT(body(-1.4f).g, 0.05f) << "normal: the red body";
         // The multiplied one walked 15 data pixels right.
         EXPECT_LT(body(-0.62f).g, 0.05f) << "multiply keeps only the ground's red";
         EXPECT_GT(body(-0.62f).r, 0.25f);
         EXPECT_GT(body(-0.2f).r, 0.95f) << "screen: red at full";
         EXPECT_GT(body(-0.2f).g + body(-0.2f).b, 0.5f) << "and the ground's green and blue kept";
         EXPECT_GT(stats.triangles, 20);
         // Each blend mode needs draws of its own, so the limit leaves room for those but not for
         // a draw per triangle.
         EXPECT_LE(stats.drawCalls, 24) << "triangles of one texture and blend batch";
         EXPECT_EQ(stats.effectPasses, 1) << "one outline";
     }},
    {"EffectsScene", 200, 160, 30, EffectsScene,
     [](const Texture& f, const GlFrameStats&) {
         const Color edge = f.GetPixel(149, 90);  // left of the outlined tower (x 150..180)
         EXPECT_GT(edge.r, 0.9f);
         EXPECT_LT(edge.b, 0.2f) << "the yellow outline";
         // The sprite at (0.65, -0.45) has its centre at pixel (100 + 65, 80 - 45).
         const Color grey = f.GetPixel(165, 35);
         EXPECT_NEAR(grey.r, grey.b, 0.02f) << "the grey sprite";
     }},
    {"ImageEffectScene", 200, 160, 6, ImageEffectScene,
     [](const Texture& f, const GlFrameStats& stats) {
         EXPECT_LT(f.GetPixel(2, 2).r, f.GetPixel(50, 80).r) << "the vignette darkens the corner";
         const Color blue = f.GetPixel(155, 90);
         // The background seen here has blue 0.9 and red 0.5, a difference of 0.4 before the
         // effects, so anything below that shows desaturation.
         EXPECT_LT(blue.b - blue.r, 0.4f) << "the right half is less saturated";
         EXPECT_EQ(stats.effectPasses, 4);
     }},
    {"MaskScene", 200, 160, 1, MaskScene,
     [](const Texture& f, const GlFrameStats&) {
         const Color bg = f.GetPixel(2, 2);
         EXPECT_EQ(f.GetPixel(3, 132), bg) << "the circle's corner is outside the stencil";
         EXPECT_NE(f.GetPixel(55, 45), bg) << "a row inside the circle";
         EXPECT_NE(f.GetPixel(167, 78), bg) << "the lens shows where both circles are";
         EXPECT_EQ(f.GetPixel(130, 100), bg) << "and nothing in the outer circle only";
         EXPECT_EQ(f.GetPixel(195, 45), bg) << "nor in the inner one only";
     }},
    {"MaterialLookScene", 200, 120, 1, MaterialLookScene, CheckMaterialLooks, true},
    {"MeshScene", 260, 200, 1, MeshScene,
     [](const Texture& f, const GlFrameStats& stats) {
         // The main camera's meshes make 4 x 12 + 2 = 50 triangles, so more than 50 takes the
         // render texture's cube as well.
         EXPECT_GT(stats.meshTriangles, 50);
         const Color model = f.GetPixel(130 + 90, 100 + 60);
         EXPECT_GT(model.r, 0.3f) << "the render texture's cube shows in the panel";
     }},
};

// GoogleTest finds this by argument lookup and prints the scene's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class GlVsSoftware : public ::testing::TestWithParam<SceneCase> {};

TEST_P(GlVsSoftware, TheSameSceneGivesTheSamePicture) {
    ASH_REQUIRE_GL_DISPLAY();
    // The scenes contain texts that set no font of their own, so without a default font there
    // would be nothing to compare.
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    const SceneCase& sc = GetParam();
    const int w = sc.width, h = sc.height;
    GlFixture gl(w, h);
    ASSERT_NE(gl.window, nullptr);
    UIScene ui(w, h);
    sc.build(ui);
    auto both = std::make_unique<BothRenderers>(gl.window.get());
    // The renderer is about to be moved into ui.render, which owns it from then on; this pointer
    // stays good as long as ui keeps it.
    BothRenderers* r = both.get();
    ui.render.SetRenderer(std::move(both));
    for (int i = 0; i < sc.frames; ++i) ui.world.Step();
    const Texture& soft = *r->soft.frameTexture();
    const Texture* frame = r->gl.frameTexture();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->width(), w);
    ASSERT_EQ(frame->height(), h);

    const std::string base = std::string("gl_") + sc.name;
    // Both pictures are saved before the comparison, so a failing run leaves them to look at.
    Save(soft, base + ".software.png");
    Save(*frame, base + ".gl.png");
    Texture diff;
    const Comparison c = Compare(soft, *frame, &diff);
    // Multiplying avoids a rounded percentage: of 160 x 120 = 19200 pixels, 192 may be off and 193
    // fail.
    if (c.off * 100 > c.total) Save(diff, base + ".diff.png");
    RecordProperty("pixels_off", c.off);
    RecordProperty("worst", c.worst);
    EXPECT_LE(c.off * 100, c.total) << c.off << " of " << c.total << " pixels differ by more than 8/255 (worst "
                                    << c.worst << "); frames and diff in " << ASH_BINARY_DIR << "/" << base << ".*.png";
    sc.check(*frame, r->gl.lastStats());
    if (sc.checkSoftware) {
        SCOPED_TRACE("software picture");
        // The stats are still the GL renderer's, so `checkSoftware` suits only checks that judge
        // the picture alone.
        sc.check(soft, r->gl.lastStats());
    }
}

// The names become part of the test names, so a scene's name must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, GlVsSoftware, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GlRenderer, BatchesByTextureAndClipAndUploadsEachTextureOnce) {
    ASH_REQUIRE_GL_DISPLAY();
    GlFixture gl(200, 200);
    ASSERT_NE(gl.window, nullptr);
    UIScene ui(200, 200);
    auto renderer = std::make_unique<GlRenderer>(gl.window.get());
    // Kept for reading the stats after the move; ui.render owns the renderer from the next line
    // on.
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

    // Only a is changed, so the next frame must upload one texture and leave b alone.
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
        // Orders from 100 place these after the first forty, and within them every neighbour has
        // the other texture. The shared position makes no difference to the batching.
        s->sortingOrder = 100 + i;
    }
    ui.world.Step();
    // One run of a, one of b that takes in the first new sprite, and then 39 changes of texture: 1
    // + 1 + 39 = 41.
    EXPECT_EQ(r->lastStats().drawCalls, 41) << "the first of them (b) continues the run of b";
}

TEST(GlRenderer, AResizedScreenKeepsOutlinesAndEffectsInStep) {
    ASH_REQUIRE_GL_DISPLAY();
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    GlFixture gl(200, 160);
    ASSERT_NE(gl.window, nullptr);
    UIScene ui(200, 160);
    EffectsScene(ui);
    SceneObject::Find("Main Camera")->AddComponent<SaturationEffect>()->saturation = 0.3f;
    auto both = std::make_unique<BothRenderers>(gl.window.get());
    BothRenderers* r = both.get();
    ui.render.SetRenderer(std::move(both));
    // Frames are drawn at the old size first, so the outline masks and effect copies already exist
    // when the screen changes.
    for (int i = 0; i < 3; ++i) ui.world.Step();
    ui.device.Get().NullInfo()->SetScreen(240, 180, 320);  // the masks and copies are made anew
    for (int i = 0; i < 3; ++i) ui.world.Step();
    const Texture* frame = r->gl.frameTexture();
    // Compare needs pictures of one size, so a frame left at the old width must stop the test
    // here.
    ASSERT_EQ(frame->width(), 240);
    Texture diff;
    const Comparison c = Compare(*r->soft.frameTexture(), *frame, &diff);
    if (c.off * 100 > c.total) Save(diff, "gl_resized.diff.png");
    EXPECT_LE(c.off * 100, c.total) << c.off << " pixels differ (worst " << c.worst << ")";
    EXPECT_EQ(r->gl.lastStats().effectPasses, 2) << "the outline and the saturation";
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
    // Reads the whole file in binary; the decoder needs the bytes unchanged.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto tex = Texture::Decode(bytes);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 64);
    // Exact equality is fair here: channels of 0 and 1 are stored as 0 and 255, and PNG loses
    // nothing.
    EXPECT_EQ(tex->GetPixel(10, 10), Color(0, 0, 1, 1));
}

}  // namespace
}  // namespace ash::test
