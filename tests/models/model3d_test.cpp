// The 3D model display: studios built from templates in bundles, placed along x, rebuilt on
// request; the tap ray of orthographic and perspective studio cameras; taps reported to the
// scripts with every part hit; materials worn part by part; a screenshot of a studio in a panel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/layers.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "engine/render/software_renderer.h"
#include "engine/scene3d/collider.h"
#include "engine/scene3d/mesh_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "models/model3d.h"
#include "support/golden.h"
#include "ui/panel_fixture.h"

namespace {

using nlohmann::json;
using uitest::Comp;
using uitest::Obj;

// A unit cube about the origin, encoded as bundle bytes. Each face gets its own four vertices, 24
// in all, instead of sharing the 8 corners, so that RecalculateNormals gives flat faces rather
// than normals blended across the edges.
std::string Cube() {
    ash::Mesh m;
    const ash::Vector3 c[8] = {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {-.5f, .5f, -.5f},
                               {-.5f, -.5f, .5f},  {.5f, -.5f, .5f},  {.5f, .5f, .5f},  {-.5f, .5f, .5f}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3}, {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    m.submeshes.resize(1);
    for (const auto& f : faces) {
        // Index of the face's first vertex, taken before its four are added. For the second face b
        // = 4, giving triangles 4, 5, 6 and 4, 6, 7.
        const uint32_t b = uint32_t(m.vertices.size());
        for (int k = 0; k < 4; ++k) m.vertices.push_back(c[f[k]]);
        m.submeshes[0].insert(m.submeshes[0].end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    m.RecalculateNormals();
    return m.Encode();
}

json Material(float r, float g, float b) {
    return {{"shader", "Standard"}, {"properties", {{"_Color", {{"color", {r, g, b, 1}}}}}}};
}

// One part of the model. It starts out wearing Red, stated twice: in the renderer's material list
// and in currentMaterialNames, which have to agree. The mesh and materials are given by asset name
// and must exist in the bundle that Content builds.
json Part(const std::string& name, ash::Vector3 pos, json collider) {
    json props = json::array();
    // The materials this part may wear. Another name, such as Silver in a later test, is turned
    // down.
    for (const char* n : {"Red", "Gold"}) props.push_back({{"name", n}, {"material", {{"asset", n}}}, {"color", n == std::string("Red") ? json{1, 0.2, 0.2, 1} : json{1, 0.8, 0.1, 1}}});
    json o = Obj(name, {},
                 {Comp("MeshFilter", {{"mesh", {{"asset", "cube"}}}}), Comp("MeshRenderer", {{"materials", {{{"asset", "Red"}}}}}),
                  Comp("OneObject", {{"materialPropList", props}, {"currentMaterialNames", {"Red"}}}), std::move(collider)});
    o["layer"] = "3dModel";
    o["transform"] = {{"position", {pos.x, pos.y, pos.z}}};
    return o;
}

// The model: "Obj" turns; its parts "Head" (a box at y = 1) and "Body" (a sphere at y = -1).
json Hero() {
    json root = Obj("TestHero",
                    {Obj("Obj", {Part("Head", {0, 1, 0}, Comp("BoxCollider", {{"size", {1, 1, 1}}})),
                                 Part("Body", {0, -1, 0}, Comp("SphereCollider", {{"radius", 0.5}}))})},
                    {Comp("ModelObject")});
    return root;
}

// Both kinds of camera come from one template: the orthographic size and the field of view are
// always written, and the flag decides which counts. Turning and dragging start switched off, so
// the model holds still unless a test enables them. The tap test relies on the camera's distance
// of 10 for its perspective case.
json Studio(bool ortho) {
    json cam = Obj("rendererCamera", {Obj("tempObj1"), Obj("tempObj2"), Obj("Point Light", {}, {Comp("Light", {{"type", "Point"}, {"range", 10}})})},
                   {Comp("Camera", {{"orthographic", ortho},
                                    {"orthographicSize", 2},
                                    {"fieldOfView", 60},
                                    {"farClipPlane", 100},
                                    {"nearClipPlane", 0.3},
                                    {"depth", -10},
                                    {"clearFlags", "SolidColor"},
                                    {"backgroundColor", {0.1, 0.1, 0.2, 1}},
                                    {"cullingMask", 1 << 10}})});
    cam["transform"] = {{"position", {0, 0, -10}}};
    return Obj("ModelObjectWithCamera", {cam, Obj("PrefabParent")},
               {Comp("ModelObjectWithCamera", {{"isLocalRotate", false}, {"isCanDragRotate", false}})});
}

class Model3DTest : public uitest::PanelFixture {
protected:
    // The base fixture goes first, because both systems are built on its world. Component types
    // are registered before any template that names them is loaded, and the manager then gets one
    // frame to start.
    void SetUp() override {
        PanelFixture::SetUp();
        ash::Device::Current().NullInfo()->SetScreen(720, 1280, 320);
        input = std::make_unique<ash::InputSystem>(*world);
        render = std::make_unique<ash::RenderSystem>(*world);  // lays out the canvases every frame
        RegisterModel3DComponents();
        AddManagers();
        manager = ash::SceneObject::Create("Model3DManager")->AddComponent<Model3DManager>();
        Frames(1);
    }
    // The systems refer to the world, so they are destroyed before the base fixture's teardown.
    void TearDown() override {
        render.reset();
        input.reset();
        PanelFixture::TearDown();
    }
    // Call this before GenerateOneModel, which takes the studio and the model from these bundles.
    // The asset names in the second bundle are the ones the parts refer to, and the flag changes
    // only the studio's camera.
    void Content(bool ortho) {
        Bundles({{"modelobjectwithcamera.cask3d", {{"ModelObjectWithCamera", "Template", Studio(ortho).dump()}}},
                 {"testhero.cask3d",
                  {{"TestHero", "Template", Hero().dump()},
                   {"cube", "Mesh", Cube()},
                   {"Red", "Material", Material(1, 0.2f, 0.2f).dump()},
                   {"Gold", "Material", Material(1, 0.8f, 0.1f).dump()}}}});
    }
    // An overlay canvas with a 400 x 400 raw image in the middle of the screen.
    ash::SceneObject* Picture() {
        // On the 720 x 1280 screen the picture spans x 160 to 560 and y 440 to 840, so tap offsets
        // of up to 200 from the centre land on it.
        ash::SceneObject* c = ash::CreateUIObject("PictureCanvas");
        c->AddComponent<ash::Canvas>()->sortingOrder = 50;
        ash::SceneObject* raw = ash::CreateUIObject("ModelRaw", c);
        dynamic_cast<ash::RectTransform*>(raw->transform())->SetSizeDelta({400, 400});
        raw->AddComponent<ash::RawImage>();
        return raw;
    }
    // Press and release fall in separate frames, so each is seen on its own. Pass two different
    // points to try a small drag.
    void Tap(ash::Vector2 at, ash::Vector2 release) {
        input->InjectTouch(0, ash::TouchPhase::Began, at);
        Frames(1);
        input->InjectTouch(0, ash::TouchPhase::Ended, release);
        Frames(1);
    }
    std::unique_ptr<ash::InputSystem> input;
    std::unique_ptr<ash::RenderSystem> render;
    Model3DManager* manager = nullptr;
    const ash::Vector2 centre{360, 640};
};

TEST_F(Model3DTest, StudiosAreBuiltOncePlacedAlongXAndRebuiltOnRequest) {
    Content(true);
    ASSERT_EQ(Model3DManager::Instance(), manager);
    ModelObjectWithCamera* a = manager->GenerateOneModel("a", "TestHero", false, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(manager->GenerateOneModel("a", "TestHero", false, nullptr), a) << "the same name gives the same studio";
    ModelObjectWithCamera* b = manager->GenerateOneModel("b", "TestHero", false, nullptr);
    ModelObjectWithCamera* c = manager->GenerateOneModel("c", "TestHero", false, nullptr);
    // Places are 80 apart, starting at 80, in the order the names were first asked for.
    EXPECT_FLOAT_EQ(a->transform()->localPosition().x, 80);
    EXPECT_FLOAT_EQ(b->transform()->localPosition().x, 160);
    EXPECT_FLOAT_EQ(c->transform()->localPosition().x, 240);
    EXPECT_EQ(a->sceneObject()->parent()->GetName(), "Model3DParent");
    ASSERT_NE(a->model, nullptr);
    ASSERT_NE(a->model->renderTexture, nullptr);
    EXPECT_EQ(a->model->renderTexture->width(), 1024);
    EXPECT_EQ(a->model->renderTexture->depth, 24);
    // The camera draws into the same texture that the model holds, so a picture given that texture
    // shows the studio.
    EXPECT_EQ(a->rendererCamera->targetTexture, a->model->renderTexture);
    ASSERT_NE(a->modelObject.Get(), nullptr);
    EXPECT_EQ(a->modelObject->sceneObject()->GetName(), "TestHero");
    // The template gives ModelObject no such links, so it finds the turning object and the parts
    // in its own tree.
    EXPECT_EQ(a->modelObject->ratateObj->GetName(), "Obj");
    EXPECT_EQ(a->modelObject->childObjects.size(), 2u);

    // A handle, because the raw pointer cannot tell whether the object still exists once the
    // rebuild has destroyed it.
    ash::Handle<ModelObjectWithCamera> old(a);
    ModelObjectWithCamera* fresh = manager->GenerateOneModel("a", "TestHero", true, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, a);
    Frames(1);
    EXPECT_TRUE(old.IsGone()) << "the first studio is destroyed";
    EXPECT_EQ(manager->GetOneModel("a"), fresh);
    EXPECT_FLOAT_EQ(fresh->transform()->localPosition().x, 80) << "it keeps its place in the table";

    // An unknown model still yields a studio, just with no model in it, so callers must check
    // modelObject.
    EXPECT_EQ(manager->GenerateOneModel("x", "NoSuchModel", false, nullptr)->modelObject.Get(), nullptr);
    manager->Clear3DModel(true);
    EXPECT_TRUE(manager->model3DModels.empty());
}

// The press on the picture maps into the studio camera's view, for either camera kind.
class TapRayTest : public Model3DTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TapRayTest, HitsThePartUnderThePress) {
    const bool ortho = GetParam();
    Content(ortho);
    ash::SceneObject* raw = Picture();
    ModelObjectWithCamera* s = manager->GenerateOneModel("studio", "TestHero", false, raw);
    ASSERT_NE(s, nullptr);
    Frames(1);
    EXPECT_EQ(raw->GetComponent<ash::RawImage>()->texture, s->model->renderTexture);
    // Orthographic: 400 pixels show 4 units, so 100 pixels are 1 unit; perspective: at the
    // model's distance (10) one unit is 200 / (10 tan 30) = 34.6 pixels.
    const float up = ortho ? 100.0f : 34.6f;
    auto names = [&](ash::Vector2 at) {
        std::vector<std::string> out;
        for (ash::SceneObject* o : s->HitTest(at)) out.push_back(o->GetName());
        return out;
    };
    EXPECT_THAT(names(centre + ash::Vector2{0, up}), ::testing::ElementsAre("Head"));
    EXPECT_THAT(names(centre - ash::Vector2{0, up}), ::testing::ElementsAre("Body"));
    EXPECT_TRUE(names(centre + ash::Vector2{150, 0}).empty());
    // This is 2.2 units up, clear of the head, whose top is at 1.5. In the orthographic case that
    // is 220 pixels, which is also beyond the picture's edge at 200.
    EXPECT_TRUE(names(centre + ash::Vector2{0, up * 2.2f}).empty()) << "above the head";
}

INSTANTIATE_TEST_SUITE_P(CameraKinds, TapRayTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Orthographic" : "Perspective"; });

TEST_F(Model3DTest, TapsReportEveryHitToTheScriptsWhenThePointerStaysPut) {
    Content(true);
    ash::SceneObject* raw = Picture();
    ModelObjectWithCamera* s = manager->GenerateOneModel("hero", "TestHero", false, raw);
    ASSERT_NE(s, nullptr);
    // A part behind the head: the ray meets both, nearest first.
    ash::SceneObject* back = s->modelObject->ratateObj->FindChild("Head");
    ash::SceneObject* behind = ash::SceneObject::Create("Behind", back->parent());
    behind->SetLayerByName("3dModel");
    // Same height as Head but 3 units deeper: an orthographic ray along z passes Head's centre at
    // distance 10 and this one at 13.
    behind->transform()->SetLocalPosition({0, 1, 3});
    behind->AddComponent<ash::BoxCollider>();
    // Each call of the script function adds one entry, with the hit names joined by a plus sign.
    // One tap on two parts must therefore give one entry, not two.
    Run("clicks = {} event = { onClick3DModel = function(...) local n = {} for i = 1, select('#', ...) do n[#n + 1] = (select(i, ...)).name end clicks[#clicks + 1] = table.concat(n, '+') end }");
    Frames(1);
    const ash::Vector2 head = centre + ash::Vector2{0, 100};
    // The allowed movement lies between 4 and 6 pixels: this tap counts, and the next one leaves
    // the list as it was.
    Tap(head, head + ash::Vector2{4, 0});
    EXPECT_EQ(Eval<std::string>("table.concat(clicks, ' ')"), "Head+Behind") << "a 4-pixel tap is tested";
    Tap(head, head + ash::Vector2{6, 0});
    EXPECT_EQ(Eval<std::string>("table.concat(clicks, ' ')"), "Head+Behind") << "a 6-pixel move is no tap";
    Tap(centre + ash::Vector2{150, 0}, centre + ash::Vector2{150, 0});
    EXPECT_EQ(Eval<int>("#clicks"), 1) << "a tap on nothing calls nothing";
    s->isCanRayHit = false;
    Tap(head, head);
    EXPECT_EQ(Eval<int>("#clicks"), 1);
}

TEST_F(Model3DTest, PartsWearMaterialsSlotBySlot) {
    Content(true);
    ModelObjectWithCamera* a = manager->GenerateOneModel("a", "TestHero", false, nullptr);
    ModelObjectWithCamera* b = manager->GenerateOneModel("b", "TestHero", false, nullptr);
    Frames(1);
    OneObject* head = a->modelObject->FindPart("Head");
    ASSERT_NE(head, nullptr);
    auto* renderer = head->sceneObject()->GetComponent<ash::MeshRenderer>();
    ASSERT_EQ(renderer->sharedMaterials.size(), 1u);
    EXPECT_EQ(renderer->sharedMaterials[0]->GetColor("_Color"), (ash::Color{1, 0.2f, 0.2f, 1}));

    std::vector<std::string> logs;
    auto sink = ash::Log::AddSink([&](ash::LogLevel, std::string_view m) { logs.emplace_back(m); });
    a->AddObjCurrentMaterials("Head", "Red", "");
    EXPECT_EQ(head->currentMaterialNames.size(), 1u) << "worn already: nothing changes";
    EXPECT_THAT(logs, ::testing::Contains(::testing::HasSubstr("Head   -- The material name already exists ： Red")));
    a->AddObjCurrentMaterials("Head", "Silver", "");
    EXPECT_EQ(head->currentMaterialNames.size(), 1u) << "a material the part may not wear";
    // With Red taken off no slot is left, so Gold goes into the first one and the count is 1
    // again.
    a->RemoveObjCurrentMaterials("Head", "Red");
    a->AddObjCurrentMaterials("Head", "Gold", "");
    ASSERT_EQ(renderer->sharedMaterials.size(), 1u);
    EXPECT_EQ(renderer->sharedMaterials[0]->GetColor("_Color"), (ash::Color{1, 0.8f, 0.1f, 1}));
    // The part wears a copy, so a change to the worn material does not reach the one kept in its
    // list.
    EXPECT_NE(renderer->sharedMaterials[0], head->GetMateril("Gold")->material) << "a fresh copy";
    a->AddObjCurrentMaterials("Head", "Red", "");
    EXPECT_EQ(renderer->sharedMaterials.size(), 2u) << "a second slot";

    // Copies from the first studio to the second. The second head wore only Red; ending with Gold
    // first shows that its list is replaced, not added to, which would have kept Red in front.
    manager->SynchronizingModelInformation(a, b);
    OneObject* bHead = b->modelObject->FindPart("Head");
    ASSERT_EQ(bHead->currentMaterialNames.size(), 2u);
    EXPECT_EQ(bHead->currentMaterialNames[0].materialName, "Gold");
    EXPECT_EQ(bHead->sceneObject()->GetComponent<ash::MeshRenderer>()->sharedMaterials.size(), 2u);
    ash::Log::RemoveSink(sink);
}

TEST_F(Model3DTest, SpinAndSelfTurning) {
    Content(true);
    ModelObjectWithCamera* s = manager->GenerateOneModel("a", "TestHero", false, nullptr);
    Frames(1);
    ash::Transform* obj = s->modelObject->ratateObj->transform();
    s->isLocalRotate = true;
    Frames(1);
    EXPECT_NEAR(obj->localEulerAngles().y, 2, 1e-3f) << "2 degrees a frame";
    input->InjectTouch(0, ash::TouchPhase::Began, centre);
    Frames(1);
    // Sampled after a frame that has seen the press, so the next frame shows whether the turning
    // has really stopped.
    const float held = obj->localEulerAngles().y;
    Frames(1);
    EXPECT_NEAR(obj->localEulerAngles().y, held, 1e-3f) << "a finger on the screen stops the self-turning";
    s->isLocalRotate = false;
    s->isCanDragRotate = true;
    input->InjectTouch(0, ash::TouchPhase::Moved, centre + ash::Vector2{50, 0});
    Frames(1);
    // The 50-pixel move counts as 5; one frame of 1/30 second takes off 15 / 30 = 0.5, leaving
    // 4.5.
    EXPECT_NEAR(s->speedX, 5 - 15.0f / 30, 1e-3f) << "5 units of movement, damped by cXY x speed x frame time";
    const ash::Quaternion after = obj->rotation();
    input->InjectTouch(0, ash::TouchPhase::Ended, centre + ash::Vector2{50, 0});
    Frames(1);
    // Compares whole rotations by the angle between them, because a single Euler angle can wrap
    // round.
    EXPECT_GT(ash::Quaternion::Angle(after, obj->rotation()), 1) << "the spin goes on after the finger leaves";
    Frames(200);
    EXPECT_EQ(s->speedX, 0) << "and dies down";
}

TEST_F(Model3DTest, StudioInAPanelScreenshot) {
    Content(false);
    // Swapped in before the studio is built, because the comparison needs real pixels.
    render->SetRenderer(std::make_unique<ash::SoftwareRenderer>());
    ash::SceneObject* raw = Picture();
    ModelObjectWithCamera* s = manager->GenerateOneModel("hero", "TestHero", false, raw);
    ASSERT_NE(s, nullptr);
    // A fixed pose, with self-turning off in the template, keeps the picture the same from run to
    // run.
    s->modelObject->ratateObj->transform()->SetLocalEulerAngles({20, 35, 0});
    s->modelObject->ratateObj->transform()->SetLocalScale({2.2f, 2.2f, 2.2f});
    auto* sun = ash::SceneObject::Create("sun")->AddComponent<ash::Light>();
    sun->type = ash::LightType::Directional;
    sun->transform()->SetEulerAngles({30, 20, 0});
    s->SetPointLight({2, 2, 2}, 10, 1.5f);
    Frames(1);
    // Gold is added while Red is still worn, so it takes the second slot; removing Red then leaves
    // Gold alone.
    s->modelObject->AddChildObjectMaterial("Body", "Gold", "");
    s->modelObject->RemoveChildObjectMaterial("Body", "Red");
    Frames(2);
    const ash::Texture* frame = render->renderer().frameTexture();
    ASSERT_NE(frame, nullptr);
    ASH_EXPECT_GOLDEN(*frame, "tests/models/golden/studio_panel.png", 16);
}

}  // namespace
