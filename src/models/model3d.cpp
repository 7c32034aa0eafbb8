/*
 * Shows 3D models inside UI pictures. A studio, ModelObjectWithCamera, instantiates a model and
 * points its camera at a render texture that raw images then display, while the manager keeps
 * studios by name in two tables and spaces them along the x axis. Materials flow from a part's
 * property list through its list of worn names into the renderer's slots. Input runs the other
 * way: a tap on the picture becomes a ray in the studio, and the objects it hits are passed to a
 * script event. The model record must be attached to a studio before its texture is made, and the
 * texture must exist before raw images are added.
 */
#include "models/model3d.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/app_const.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/assets/asset_ref.h"
#include "engine/assets/template_asset.h"
#include "engine/core/component_registry.h"
#include "engine/core/layers.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/scene3d/collider.h"
#include "engine/scene3d/mesh_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "resources/resource_manager.h"
#include "script/bind/convert.h"
#include "script/util_call.h"

using ash::SceneObject;
using ash::Vector2;
using ash::Vector3;

namespace {

Model3DManager* g_instance = nullptr;

// Logged by the texture, material and template loaders below; it does not say which asset was
// wanted.
constexpr const char* kLoadFailed = "加载资源出错了";

// The cast to unsigned char matters: std::tolower is undefined for negative values, which plain
// char can hold for bytes above 127.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Ashframe::ResourceManager* Resources() {
    return Ashframe::AppFacade::Instance().GetManager<Ashframe::ResourceManager>(Ashframe::ManagerName::Resource);
}

// The bundle name is the lower-cased asset name plus ExtName, while the asset inside keeps its
// case: "Hero" is looked up as "Hero" in "hero" + ExtName. Gives null for an empty name, without a
// resource manager, or when nothing is found, and leaves the logging to the caller.
std::shared_ptr<ash::TemplateAsset> LoadTemplate(const std::string& name) {
    Ashframe::ResourceManager* rm = Resources();
    if (!rm || name.empty()) return nullptr;
    auto found = rm->LoadPrefab(Lower(name) + Ashframe::AppConst::ExtName, name);
    return found && !found->empty() ? (*found)[0] : nullptr;
}

// The engine's "Mouse X" / "Mouse Y" axes: the pointer's movement this frame times 0.1.
Vector2 MouseAxes() {
    // Only the first finger feeds this; with no touch the result is zero. A move of 30 along x
    // gives 3.
    if (ash::Input::touchCount() > 0) return ash::Input::GetTouch(0).deltaPosition * 0.1f;
    return {};
}

// Slows a drag speed toward zero without ever crossing it. The loss per second is |cXY * speed|
// but at least 1, so fast motion fades in proportion and slow motion still stops. With cXY 5 and a
// frame of 0.02 s, speed 3 loses 15 * 0.02 = 0.3 and becomes 2.7, while 0.01 loses 0.02 and is
// clamped to 0.
float Damp(float speed, float cXY) {
    const float step = std::max(1.0f, std::fabs(cXY * speed)) * ash::Time::deltaTime();
    if (speed > 0) return std::max(0.0f, speed - step);
    if (speed < 0) return std::min(0.0f, speed + step);
    return 0;
}

SceneObject* Child(SceneObject* root, const char* path) { return root ? root->FindChild(path) : nullptr; }

}  // namespace

// ---- OneObject ----------------------------------------------------------------------------------

MaterialProp* OneObject::GetMateril(const std::string& materialName) {
    // Iterates by reference because the address of the element is returned. That pointer is good
    // only until materialPropList is changed.
    for (auto& p : materialPropList)
        if (p.name == materialName) return &p;
    return nullptr;
}

// Rebuilds all the renderer's slots from the worn names, where slot i belongs to name i. A name
// that is empty or has no usable material leaves a null slot, so the later ones keep their index.
void OneObject::SetChildObjectMaterial() {
    std::vector<std::shared_ptr<ash::Material>> slots(currentMaterialNames.size());
    for (size_t i = 0; i < currentMaterialNames.size(); ++i) {
        MaterialActive& worn = currentMaterialNames[i];
        if (worn.materialName.empty()) continue;
        const MaterialProp* prop = GetMateril(worn.materialName);
        if (!prop || !prop->material) continue;
        // The listed material is copied, so the colour and texture set here don't leak into other
        // users of the same asset.
        auto copy = std::make_shared<ash::Material>(*prop->material);
        copy->SetColor("_Color", prop->color);
        if (prop->texture) copy->SetTexture("_MainTex", prop->texture);
        // The record and the slot share one instance, so GetActiveMateril hands out the very
        // material given to the renderer.
        worn.material = copy;
        slots[i] = std::move(copy);
    }
    if (auto* r = sceneObject()->GetComponent<ash::MeshRenderer>()) r->SetSharedMaterials(std::move(slots));
}

// Appends a worn name, which takes the last slot. A name already worn is logged and refused, and
// one without an entry in materialPropList is dropped silently. materialResName is stored only
// when materilName is empty.
void OneObject::AddChildObjectMaterial(const std::string& materilName, const std::string& materialResName) {
    if (isInListMaterials(materilName)) {
        ash::Log::Info(objName + "   -- The material name already exists ： " + materilName);
        return;
    }
    if (!GetMateril(materilName)) return;
    currentMaterialNames.push_back({materilName.empty() ? materialResName : materilName, nullptr});
    SetChildObjectMaterial();
}

// Erasing moves the later names down one slot: taking "a" from {"a", "b", "c"} puts "b" in slot 0.
// The slots are rebuilt even if the name wasn't worn.
void OneObject::RemoveChildObjectMaterial(const std::string& materilName) {
    auto it = std::find_if(currentMaterialNames.begin(), currentMaterialNames.end(),
                           [&](const MaterialActive& m) { return m.materialName == materilName; });
    if (it != currentMaterialNames.end()) currentMaterialNames.erase(it);
    SetChildObjectMaterial();
}

// Follows the order of currentMaterialNames, with null for an entry that has not been resolved
// yet.
std::vector<std::shared_ptr<ash::Material>> OneObject::GetActiveMateril() const {
    std::vector<std::shared_ptr<ash::Material>> out;
    for (const auto& m : currentMaterialNames) out.push_back(m.material);
    return out;
}

bool OneObject::isInListMaterials(const std::string& materialName) const {
    return std::any_of(currentMaterialNames.begin(), currentMaterialNames.end(),
                       [&](const MaterialActive& m) { return m.materialName == materialName; });
}

// Uses the same lower-cased bundle name as LoadTemplate and takes the first result. Failure is
// logged and returns null.
std::shared_ptr<ash::Texture> OneObject::LoadTexture(const std::string&, const std::string& materName) {
    std::shared_ptr<ash::Texture> t;
    if (Ashframe::ResourceManager* rm = Resources(); rm && !materName.empty())
        if (auto found = rm->LoadTexture(Lower(materName) + Ashframe::AppConst::ExtName, materName); found && !found->empty())
            t = (*found)[0];
    if (!t) ash::Log::Error(kLoadFailed);
    return t;
}

std::shared_ptr<ash::Material> OneObject::LoadMaterial(const std::string& materName) {
    std::shared_ptr<ash::Material> m;
    if (Ashframe::ResourceManager* rm = Resources(); rm && !materName.empty())
        if (auto found = rm->LoadMaterial(Lower(materName) + Ashframe::AppConst::ExtName, materName); found && !found->empty())
            m = (*found)[0];
    if (!m) ash::Log::Error(kLoadFailed);
    return m;
}

// An unnamed part takes the name of its scene object; FindPart applies the same fallback, so parts
// can be found before this has run.
void OneObject::Start() {
    if (objName.empty()) objName = sceneObject()->GetName();
    SetChildObjectMaterial();
}

// ---- ModelObject --------------------------------------------------------------------------------

void ModelObject::Awake() {
    // A target set beforehand is kept. Otherwise the child "Obj" is turned, or the model's own
    // object when there is no such child.
    if (!ratateObj) {
        SceneObject* obj = sceneObject()->FindChild("Obj");
        ratateObj = obj ? obj : sceneObject();
    }
    // The order of this list matters: SynchronizingModelInformation pairs the parts of two models
    // by index.
    if (childObjects.empty())
        for (OneObject* p : sceneObject()->GetComponentsInChildren<OneObject>(true)) childObjects.push_back(p);
}

// Null once the turned object has been destroyed, so each caller tests the result.
ash::Transform* ModelObject::rotateTransform() const {
    SceneObject* o = ratateObj.Get();
    return o ? o->transform() : nullptr;
}

// Puts the turned object back to its configured pose; the studio uses this as its reset.
void ModelObject::InitTransform() {
    if (ash::Transform* t = rotateTransform()) {
        t->SetLocalPosition(inspectorParameters.Transform);
        t->SetLocalScale(inspectorParameters.Scale);
        t->SetLocalEulerAngles(inspectorParameters.Rotate);
    }
}

// This and the two setters below act on the turned object in its parent's space, which leaves the
// model's root alone when an "Obj" child is used.
void ModelObject::SetRotateObjectPosition(Vector3 p) {
    if (ash::Transform* t = rotateTransform()) t->SetLocalPosition(p);
}
void ModelObject::SetRotateObjectRatate(Vector3 e) {
    if (ash::Transform* t = rotateTransform()) t->SetLocalEulerAngles(e);
}
void ModelObject::SetRotateObjectScale(Vector3 s) {
    if (ash::Transform* t = rotateTransform()) t->SetLocalScale(s);
}

void ModelObject::RefreshAllChildObjMaterials() {
    for (auto& c : childObjects)
        if (OneObject* p = c.Get()) p->SetChildObjectMaterial();
}

// Gives the first live part with the name, comparing the scene object's name while objName is
// still empty. Destroyed parts are skipped.
OneObject* ModelObject::FindPart(const std::string& name) const {
    for (const auto& c : childObjects)
        if (OneObject* p = c.Get(); p && (p->objName.empty() ? p->sceneObject()->GetName() : p->objName) == name) return p;
    return nullptr;
}

void ModelObject::RefreshSmipleObjMaterials(const std::string& name) {
    if (OneObject* p = FindPart(name)) p->SetChildObjectMaterial();
}

// Update reads its spin switches from this studio, so a model without the link never turns by
// itself.
void ModelObject::SetModelObjectWithCameraScr(ModelObjectWithCamera* studio) { modelObjectWithCamera = studio; }

void ModelObject::AddChildObjectMaterial(const std::string& name, const std::string& materilName, const std::string& materialResName) {
    if (OneObject* p = FindPart(name)) p->AddChildObjectMaterial(materilName, materialResName);
}

void ModelObject::RemoveChildObjectMaterial(const std::string& name, const std::string& materilName) {
    if (OneObject* p = FindPart(name)) p->RemoveChildObjectMaterial(materilName);
}

void ModelObject::Update() {
    ModelObjectWithCamera* studio = modelObjectWithCamera.Get();
    if (!studio || !studio->isLocalRotate) return;
    // With isLocalRotateWithMouse set, the spin pauses while a finger or the left button is held,
    // so that it doesn't work against the user's drag.
    if (studio->isLocalRotateWithMouse && (ash::Input::touchCount() > 0 || ash::Input::GetMouseButton(0))) return;
    // The step is multiplied on the right, so the object turns about its own up axis even when it
    // is tilted. rotateStep is applied once per call.
    if (ash::Transform* t = rotateTransform())
        t->SetLocalRotation(t->localRotation() * ash::Quaternion::AngleAxis(rotateStep, Vector3::up()));
}

// ---- ModelObjectWithCamera ----------------------------------------------------------------------

std::function<SceneObject*()> ModelObjectWithCamera::TopPanel;

// Looks up by path only those references that are still unset. A child that isn't there leaves its
// handle empty, and the users of these handles check for that.
void ModelObjectWithCamera::Awake() {
    SceneObject* self = sceneObject();
    if (!rendererCamera)
        if (SceneObject* c = Child(self, "rendererCamera")) rendererCamera = c->GetComponent<ash::Camera>();
    if (!tempObj1) tempObj1 = Child(self, "rendererCamera/tempObj1");
    if (!tempObj2) tempObj2 = Child(self, "rendererCamera/tempObj2");
    if (!pointLight)
        if (SceneObject* l = Child(self, "rendererCamera/Point Light")) pointLight = l->GetComponent<ash::Light>();
    if (!modelParentTrans) modelParentTrans = Child(self, "PrefabParent");
}

void ModelObjectWithCamera::Start() {
    // The mask depends on the layer that RegisterModel3DComponents defines. If it comes out as 0,
    // HitTest asks again.
    rayLayerMask = ash::Layers::GetMask({"3dModel"});
    // The record's first image becomes the picture that taps are measured against. When none is
    // listed yet, TapRay and TapPicture look in the record themselves.
    if (model && !model->rawImages.empty())
        if (ash::RawImage* r = model->rawImages.front().Get()) rawImage = r->sceneObject();
    // The damping factor in use is taken from cXYMobile, replacing whatever cXY held before.
    cXY = cXYMobile;
}

// Gives the image the record's current texture and lists it once, however often it is added.
// Without a model record nothing happens, which is why Generate attaches the record first.
void ModelObjectWithCamera::AddModelRawImage(SceneObject* raw) {
    if (!raw) return;
    auto* img = raw->GetComponent<ash::RawImage>();
    if (!img) return;
    if (model) {
        img->texture = model->renderTexture;
        if (std::find(model->rawImages.begin(), model->rawImages.end(), ash::Handle<ash::RawImage>(img)) == model->rawImages.end())
            model->rawImages.push_back(img);
    }
}

// Only takes the image off the list; the image keeps the texture it was given.
void ModelObjectWithCamera::RemoveModelRawImage(SceneObject* raw) {
    if (!raw || !model) return;
    auto* img = raw->GetComponent<ash::RawImage>();
    auto& v = model->rawImages;
    v.erase(std::remove(v.begin(), v.end(), ash::Handle<ash::RawImage>(img)), v.end());
}

void ModelObjectWithCamera::SetModelObjectScr(ModelObject* m) { modelObject = m; }

// This and the forwarding methods below do nothing while no live model is attached.
void ModelObjectWithCamera::ResetRotateObjectTransform() {
    if (ModelObject* m = modelObject.Get()) m->InitTransform();
}
void ModelObjectWithCamera::SetRotateObjectPosition(Vector3 p) {
    if (ModelObject* m = modelObject.Get()) m->SetRotateObjectPosition(p);
}
void ModelObjectWithCamera::SetRotateObjectRatate(Vector3 e) {
    if (ModelObject* m = modelObject.Get()) m->SetRotateObjectRatate(e);
}
void ModelObjectWithCamera::SetRotateObjectScale(Vector3 s) {
    if (ModelObject* m = modelObject.Get()) m->SetRotateObjectScale(s);
}

void ModelObjectWithCamera::AddObjCurrentMaterials(const std::string& name, const std::string& matName, const std::string& matResName) {
    if (ModelObject* m = modelObject.Get()) m->AddChildObjectMaterial(name, matName, matResName);
}

void ModelObjectWithCamera::RemoveObjCurrentMaterials(const std::string& name, const std::string& matName) {
    if (ModelObject* m = modelObject.Get()) m->RemoveChildObjectMaterial(name, matName);
}

void ModelObjectWithCamera::SetPointLight(Vector3 pos, float range, float intensity) {
    ash::Light* l = pointLight.Get();
    if (!l) return;
    l->transform()->SetLocalPosition(pos);
    l->range = range;
    l->intensity = intensity;
}

// Each call makes a new texture, so studios don't draw into one another's picture. It is square,
// 1024 on each side.
void ModelObjectWithCamera::GenerateRenderTexture() {
    auto tex = std::make_shared<ash::RenderTexture>(1024, 1024, 24);
    tex->SetName("RenderTexture");
    SetCameraTexture(std::move(tex));
}

// The camera and the record must hold the same texture, since AddModelRawImage copies it from the
// record. Images already listed are not updated here; add them again to show a new texture.
void ModelObjectWithCamera::SetCameraTexture(std::shared_ptr<ash::RenderTexture> texture) {
    if (ash::Camera* c = rendererCamera.Get()) c->targetTexture = texture;
    if (model) model->renderTexture = texture;
}

// Loads through the manager when there is one, otherwise directly. Returns false if the template
// is missing or can't be instantiated, and modelObject is then left as it was.
bool ModelObjectWithCamera::Generate3dModel(const std::string& modelName) {
    Model3DManager* mgr = Model3DManager::Instance();
    std::shared_ptr<ash::TemplateAsset> t = mgr ? mgr->Load3DPrefab(modelName) : LoadTemplate(modelName);
    if (!t) {
        ash::Log::Info(modelName + "  prefab is not exist");
        return false;
    }
    SceneObject* parent = modelParentTrans.Get() ? modelParentTrans.Get() : sceneObject();
    SceneObject* m = t->Instantiate(parent);
    if (!m) return false;
    m->SetName(modelName);
    m->transform()->SetLocalPosition({0, 0, 0});
    ModelObject* mo = m->GetComponent<ModelObject>();
    // A template without a ModelObject gets one, so the rest of the studio can rely on it; its
    // Awake then finds the parts.
    if (!mo) mo = m->AddComponent<ModelObject>();
    mo->SetModelObjectWithCameraScr(this);
    modelObject = mo;
    return true;
}

// The texture comes first and stays even if the model fails to load, so raw images can still be
// attached to the studio.
void ModelObjectWithCamera::GenerateOneModel(const std::string& modelName) {
    GenerateRenderTexture();
    Generate3dModel(modelName);
}

// Turns a screen point into a world-space segment through the studio: screen to canvas, canvas to
// picture, picture to camera view. Returns false, leaving from and to unset, if the camera,
// picture, canvas, rectangles or either helper object is missing, or if the picture has no size
// along the axis used for scaling.
bool ModelObjectWithCamera::TapRay(Vector2 screen, Vector3& from, Vector3& to) {
    ash::Camera* cam = rendererCamera.Get();
    SceneObject* raw = rawImage.Get();
    if (!raw && model && !model->rawImages.empty())
        if (ash::RawImage* r = model->rawImages.front().Get()) raw = r->sceneObject();
    if (!cam || !raw) return false;
    // The canvas of the panel on top; the raw image's own canvas when there is no panel manager.
    ash::Canvas* canvas = nullptr;
    if (TopPanel)
        if (SceneObject* top = TopPanel()) canvas = top->GetComponentInChildren<ash::Canvas>(true);
    if (!canvas) canvas = raw->GetComponentInParent<ash::Canvas>(true);
    if (!canvas) return false;
    uiCanvas = canvas;
    auto* canvasRect = dynamic_cast<ash::RectTransform*>(canvas->transform());
    auto* rawRect = dynamic_cast<ash::RectTransform*>(raw->transform());
    if (!canvasRect || !rawRect) return false;
    Vector2 local;
    if (!ash::RectTransformUtility::ScreenPointToLocalPointInRectangle(*canvasRect, screen, local)) return false;
    // The optional marker is moved to the tapped point, in canvas coordinates.
    if (SceneObject* marker = RawPoint1.Get()) marker->transform()->SetLocalPosition(Vector3(local));
    const Vector3 rawPos = raw->transform()->localPosition();
    // Makes the tap relative to the picture: canvas point (150, 40) with the picture at (100, 0)
    // gives (50, 40).
    const Vector2 q{local.x - rawPos.x, local.y - rawPos.y};
    const ash::Rect pic = rawRect->rect();
    // The two helpers serve as converters: a local position is set on them and the world position
    // is read back. Awake takes them from under the camera, so their local space is the camera's.
    SceneObject* t1 = tempObj1.Get();
    SceneObject* t2 = tempObj2.Get();
    if (!t1 || !t2) return false;
    const float far = cam->farClipPlane;
    if (cam->orthographic) {
        if (pic.height == 0) return false;
        // An orthographic view is twice orthographicSize high and fills the picture's height. With
        // size 5 and height 500, a tap 100 above the centre maps to 100 * 10 / 500 = 2 units. The
        // x axis uses the same scale.
        const Vector2 p = q * (2 * cam->orthographicSize / pic.height);
        // Both ends get the same x and y, so the ray runs parallel to the view axis. It starts 10
        // units behind the camera to include objects close to it.
        t1->transform()->SetLocalPosition(Vector3(p) + Vector3{0, 0, -10} + rayPosOff);
        t2->transform()->SetLocalPosition(Vector3(p) + Vector3{0, 0, far} + rayPosOff);
        from = t1->transform()->position();
        to = t2->transform()->position();
    } else {
        if (pic.width == 0) return false;
        const float t = std::tan(cam->fieldOfView * 0.5f * ash::kDeg2Rad);
        const float half = pic.width / 2;
        // At the far plane the view reaches far * tan(fov / 2) from its centre, and the tap takes
        // a share of that. With far 100, fov 60, width 400 and q.x 100, this is 100 * 0.577 * 100
        // / 200, about 28.9. Both axes are divided by half the width.
        const Vector3 p{far * t * q.x / half, far * t * q.y / half, 0};
        t1->transform()->SetLocalPosition({0, 0, 0});
        // Here rayPosOff shifts only the far end, so it tilts the ray; in the orthographic case it
        // moves the whole ray sideways.
        t2->transform()->SetLocalPosition(p + Vector3{0, 0, far} + rayPosOff);
        from = cam->transform()->position();
        to = t2->transform()->position();
    }
    return true;
}

// Returns the objects under a screen point and reports them to the script function
// event.onClick3DModel. The list is returned even when the script can't be called, and the script
// isn't called when nothing was hit.
std::vector<SceneObject*> ModelObjectWithCamera::HitTest(Vector2 screen) {
    std::vector<SceneObject*> objs;
    Vector3 from, to;
    if (!TapRay(screen, from, to)) return objs;
    // Covers a tap that comes before Start has set the mask.
    if (rayLayerMask == 0) rayLayerMask = ash::Layers::GetMask({"3dModel"});
    for (const ash::RaycastHit& h : ash::Physics::RaycastAll({from, (to - from).normalized()}, 10000, rayLayerMask))
        objs.push_back(h.collider->sceneObject());
    if (objs.empty()) return objs;
    lua_State* L = Ashframe::script_call::HostState();
    if (!L) return objs;
    // Taken before anything is pushed, so that both exits below know where this call's values
    // begin on the Lua stack.
    const int base = lua_gettop(L);
    if (!Ashframe::script_call::PushFunction(L, "event", "onClick3DModel", int(objs.size()))) return objs;
    try {
        // All hits go into one call as separate arguments: three hits give onClick3DModel(a, b,
        // c). The count must match the one passed to PushFunction and Finish.
        for (SceneObject* o : objs) ash::bind::Push(L, o);
    } catch (const std::exception& e) {
        // A push that throws midway leaves the function and some arguments on the stack, so the
        // cleanup is given the base.
        Ashframe::script_call::ArgumentFailed(L, base, "event", "onClick3DModel", e.what());
        return objs;
    }
    Ashframe::script_call::Finish(L, base, int(objs.size()), "event", "onClick3DModel");
    return objs;
}

// Simulates a tap at a fraction of the picture, with (0, 0) at the bottom left, (1, 1) at the top
// right and (0.5, 0.5) in the middle. The result goes through HitTest, so the script event fires
// as for a real tap.
std::vector<SceneObject*> ModelObjectWithCamera::TapPicture(float u, float v) {
    SceneObject* raw = rawImage.Get();
    if (!raw && model && !model->rawImages.empty())
        if (ash::RawImage* r = model->rawImages.front().Get()) raw = r->sceneObject();
    auto* rect = raw ? dynamic_cast<ash::RectTransform*>(raw->transform()) : nullptr;
    if (!rect) return {};
    Vector3 c[4];
    rect->GetWorldCorners(c);  // bottom-left, top-left, top-right, bottom-right
    // The bottom edge times u plus the left edge times v, which also holds for a rotated or scaled
    // picture.
    const Vector3 world = c[0] + (c[3] - c[0]) * u + (c[1] - c[0]) * v;
    ash::Canvas* canvas = raw->GetComponentInParent<ash::Canvas>(true);
    // An overlay canvas has no camera, so null is passed for it.
    ash::Camera* cam = canvas && canvas->renderMode != ash::RenderMode::ScreenSpaceOverlay ? canvas->eventCamera() : nullptr;
    return HitTest(ash::RectTransformUtility::WorldToScreenPoint(cam, world));
}

// Handles two independent switches: dragging to turn the model, with the speed fading after
// release, and tapping to pick objects. The first needs a live model.
void ModelObjectWithCamera::Update() {
    ModelObject* mo = modelObject.Get();
    if (mo && isCanDragRotate) {
        // Exactly one finger must be moving. Its movement replaces the speed; on other frames the
        // old speed carries on and is damped.
        if (ash::Input::touchCount() == 1 && ash::Input::GetTouch(0).phase == ash::TouchPhase::Moved) {
            const Vector2 axes = MouseAxes();
            speedX = axes.x;
            speedY = axes.y;
        }
        speedX = Damp(speedX, cXY);
        speedY = Damp(speedY, cXY);
        if (ash::Transform* t = mo->rotateTransform(); t && (speedX != 0 || speedY != 0)) {
            // The turn is multiplied on the left of the world rotation, so a drag works about the
            // world's x and y axes whatever the model's pose. Normalizing keeps rounding errors
            // from building up over many frames.
            const ash::Quaternion turn = ash::Quaternion::AngleAxis(speedY * rotateRate, {1, 0, 0}) *
                                         ash::Quaternion::AngleAxis(speedX * rotateRate, {0, -1, 0});
            t->SetRotation((turn * t->rotation()).normalized());
        }
    }
    if (!isCanRayHit) return;
    // The primary pointer: the first finger, or the left mouse button.
    bool down = false, up = false;
    Vector2 at;
    if (ash::Input::touchCount() > 0) {
        const ash::Touch t = ash::Input::GetTouch(0);
        at = t.position;
        down = t.phase == ash::TouchPhase::Began;
        up = t.phase == ash::TouchPhase::Ended;
    } else {
        at = ash::Input::mousePosition().xy();
        down = ash::Input::GetMouseButtonDown(0);
        up = ash::Input::GetMouseButtonUp(0);
    }
    if (down) {
        pressed_ = true;
        pressAt_ = at;
    }
    // A release counts only after a press seen here. This is not an else branch, so a mouse click
    // that begins and ends within one frame still registers.
    if (up && pressed_) {
        pressed_ = false;
        const Vector2 d = at - pressAt_;
        // Compares squared distances, so the pointer must have moved less than 5 pixels: (3, 3)
        // gives 18 and is a tap, (3, 4) gives 25 and is not.
        if (d.x * d.x + d.y * d.y < 25) HitTest(at);
    }
}

// ---- Model3DManager -----------------------------------------------------------------------------

Model3DManager* Model3DManager::Instance() { return g_instance; }

// The manager that woke last is the current one.
void Model3DManager::Awake() { g_instance = this; }

void Model3DManager::OnDestroy() {
    // The check keeps an older manager's destruction from clearing a newer instance.
    if (g_instance == this) g_instance = nullptr;
}

namespace {
// Returns the slot even if its studio has been destroyed, so callers test the handle as well. The
// pointer goes stale when the table grows or an entry is erased.
ash::Handle<ModelObjectWithCamera>* FindIn(Model3DManager::Table& t, const std::string& name) {
    for (auto& [n, s] : t)
        if (n == name) return &s;
    return nullptr;
}
}  // namespace

// The position follows the index in the table: first 100 and step 50 give 100, 150, 200. An entry
// whose studio is gone still uses up its place, so the others don't move.
void Model3DManager::Place(Table& table, float first, float step) {
    int k = 0;
    for (auto& [n, s] : table) {
        if (ModelObjectWithCamera* studio = s.Get()) studio->transform()->SetLocalPosition({first + step * float(k), 0, 0});
        ++k;
    }
}

// Shared by both tables: finds or builds the studio called name under the given parent. Returns
// null if the camera template can't be loaded or instantiated.
ModelObjectWithCamera* Model3DManager::Generate(Table& table, const char* parentName, const std::string& name,
                                                 const std::string& modelName, bool useNew, SceneObject* rawImage) {
    if (auto* slot = FindIn(table, name)) {
        // A live studio is reused as it stands; modelName and rawImage are applied only when a new
        // one is built.
        if (!useNew && slot->Get()) return slot->Get();
        if (ModelObjectWithCamera* old = slot->Get()) ash::Destroy(old->sceneObject());
    }
    std::shared_ptr<ash::TemplateAsset> t = Load3DCamera();
    if (!t) {
        ash::Log::Info("3DCamera prefab not exist");
        return nullptr;
    }
    SceneObject* parent = sceneObject()->FindChild(parentName);
    // The parent object is created the first time it is needed.
    if (!parent) parent = SceneObject::Create(parentName, sceneObject());
    SceneObject* obj = t->Instantiate(parent);
    if (!obj) return nullptr;
    obj->SetName(name);
    ModelObjectWithCamera* studio = obj->GetComponent<ModelObjectWithCamera>();
    if (!studio) studio = obj->AddComponent<ModelObjectWithCamera>();
    auto record = std::make_shared<ObjModel>();
    record->name = name;
    record->obj = obj;
    record->modelName = modelName;
    // The record must be in place before GenerateOneModel, which stores the new texture in it, and
    // the raw image comes after that because it copies the texture from the record.
    studio->model = record;
    studio->GenerateOneModel(modelName);
    if (rawImage) SetRawImageTexture(rawImage, studio);
    // A known name keeps its slot, and with it its position; a new name goes to the end.
    if (auto* slot = FindIn(table, name)) *slot = studio;
    else table.emplace_back(name, studio);
    Place(table, cameraInitPos, cameraInitInterval);
    return studio;
}

ModelObjectWithCamera* Model3DManager::GenerateOneModel(const std::string& name, const std::string& modelName, bool useNew,
                                                        SceneObject* rawImage) {
    return Generate(model3DModels, "Model3DParent", name, modelName, useNew, rawImage);
}

// Works on the temporary table, so one name can have both a main and a temporary studio.
ModelObjectWithCamera* Model3DManager::GenerateTempRotateOneModel(const std::string& name, const std::string& modelName, bool useNew,
                                                                  SceneObject* rawImage) {
    return Generate(tempRotate3DModels, "TempModel3DParent", name, modelName, useNew, rawImage);
}

// Takes the model name from the main studio, so the temporary one shows the same model. Logs and
// returns null if there is no such studio.
ModelObjectWithCamera* Model3DManager::GenerateTempRotateOneModel(const std::string& name, bool useNew, SceneObject* rawImage) {
    ModelObjectWithCamera* main = GetOneModel(name);
    if (!main || !main->model) {
        ash::Log::Info("model3DModels no  " + name);
        return nullptr;
    }
    return GenerateTempRotateOneModel(name, main->model->modelName, useNew, rawImage);
}

// Returns the live temporary studio if there is one, otherwise builds it from the main studio's
// model name. The main studio must exist in either case.
ModelObjectWithCamera* Model3DManager::GetTempRatateObjModel(const std::string& name, SceneObject* rawImage) {
    ModelObjectWithCamera* main = GetOneModel(name);
    if (!main || !main->model) {
        ash::Log::Info(" not exist Corresponding 3d model");
        return nullptr;
    }
    if (auto* slot = FindIn(tempRotate3DModels, name); slot && slot->Get()) return slot->Get();
    return GenerateTempRotateOneModel(name, main->model->modelName, false, rawImage);
}

// Null means either an unknown name or a studio that has been destroyed.
ModelObjectWithCamera* Model3DManager::GetOneModel(const std::string& name) const {
    for (const auto& [n, s] : model3DModels)
        if (n == name) return s.Get();
    return nullptr;
}

void Model3DManager::SetRawImageTexture(SceneObject* rawImage, ModelObjectWithCamera* studio) {
    if (studio) studio->AddModelRawImage(rawImage);
}

// An existing name is overwritten only when isReplaace is set, and the studio it held is not
// destroyed. Nothing is moved here; the next studio Generate builds in this table places them all.
void Model3DManager::AddModel3DModels(const std::string& name, ModelObjectWithCamera* studio, bool isReplaace) {
    if (auto* slot = FindIn(model3DModels, name)) {
        if (isReplaace) *slot = studio;
        return;
    }
    model3DModels.emplace_back(name, studio);
}

void Model3DManager::AddTempRotate3DModels(const std::string& name, ModelObjectWithCamera* studio, bool isReplaace) {
    if (auto* slot = FindIn(tempRotate3DModels, name)) {
        if (isReplaace) *slot = studio;
        return;
    }
    tempRotate3DModels.emplace_back(name, studio);
}

namespace {
// Leaves the loop right after erasing, because the iterator is no longer valid. One match is
// enough, as the adding methods keep names unique.
void RemoveFrom(Model3DManager::Table& t, const std::string& name, bool destory) {
    for (auto it = t.begin(); it != t.end(); ++it)
        if (it->first == name) {
            if (destory)
                if (ModelObjectWithCamera* s = it->second.Get()) ash::Destroy(s->sceneObject());
            t.erase(it);
            return;
        }
}
}  // namespace

void Model3DManager::RemoveModel3DModels(const std::string& name, bool destory) { RemoveFrom(model3DModels, name, destory); }
void Model3DManager::RemoveTempRotate3DModels(const std::string& name, bool destory) { RemoveFrom(tempRotate3DModels, name, destory); }

// Without destory the studios stay in the scene and are merely forgotten by the manager.
void Model3DManager::Clear3DModel(bool destory) {
    for (Table* t : {&model3DModels, &tempRotate3DModels}) {
        if (destory)
            for (auto& [n, s] : *t)
                if (ModelObjectWithCamera* studio = s.Get()) ash::Destroy(studio->sceneObject());
        t->clear();
    }
}

// Dresses model b like model a, pairing parts by index up to the shorter list.
void Model3DManager::SynchronizingModelInformation(ModelObjectWithCamera* a, ModelObjectWithCamera* b) {
    ModelObject* ma = a ? a->modelObject.Get() : nullptr;
    ModelObject* mb = b ? b->modelObject.Get() : nullptr;
    if (!ma || !mb) return;
    for (size_t i = 0; i < ma->childObjects.size() && i < mb->childObjects.size(); ++i) {
        OneObject* pa = ma->childObjects[i].Get();
        OneObject* pb = mb->childObjects[i].Get();
        if (pa && pb) pb->currentMaterialNames = pa->currentMaterialNames;
    }
    // The copied entries still point to a's materials. The refresh replaces them with b's own
    // copies, using the colours and textures in b's property lists, for each name b can resolve.
    mb->RefreshAllChildObjMaterials();
}

std::shared_ptr<ash::TemplateAsset> Model3DManager::Load3DCamera() {
    auto t = LoadTemplate(modelObjectWithCameraAssetName);
    if (!t) ash::Log::Error(kLoadFailed);
    return t;
}

// Generate3dModel loads through this, so a missing model is logged here as an error before that
// method reports its name.
std::shared_ptr<ash::TemplateAsset> Model3DManager::Load3DPrefab(const std::string& modelName) {
    auto t = LoadTemplate(modelName);
    if (!t) ash::Log::Error(kLoadFailed);
    return t;
}

void Model3DManager::ShaderRecover(SceneObject* obj) {
    if (!obj) return;
    // Shaders are found by name when drawn: setting each material's shader to its own name is
    // all there is to re-assign.
    for (ash::Graphic* g : obj->GetComponentsInChildren<ash::Graphic>(true))
        if (g->material) g->material->SetShaderName(g->material->shaderName());
    // A mesh renderer holds a list of materials besides the single shared one, so both are
    // visited. Slots can be null, as SetChildObjectMaterial leaves them for unresolved names.
    for (ash::RenderComponent* r : obj->GetComponentsInChildren<ash::RenderComponent>(true)) {
        if (r->sharedMaterial) r->sharedMaterial->SetShaderName(r->sharedMaterial->shaderName());
        if (auto* m = dynamic_cast<ash::MeshRenderer*>(r))
            for (auto& mat : m->sharedMaterials)
                if (mat) mat->SetShaderName(mat->shaderName());
    }
}

// ---- templates ----------------------------------------------------------------------------------

namespace ash {

// These specialisations must stay above RegisterModel3DComponents: C++ requires them to be
// declared before the first use that would instantiate the general template.
template <>
struct FieldTraits<MaterialProp> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const MaterialProp& v, const FieldRefs& r) {
        return {{"name", v.name},
                {"material", FieldTraits<std::shared_ptr<Material>>::Write(v.material, r)},
                {"color", {v.color.r, v.color.g, v.color.b, v.color.a}},
                {"texture", FieldTraits<std::shared_ptr<Texture>>::Write(v.texture, r)}};
    }
    // An absent material, color or texture key leaves the current value alone, but an absent name
    // becomes empty. Anything other than an object throws.
    static void Read(MaterialProp& v, const nlohmann::json& j, const FieldRefs& r) {
        if (!j.is_object()) throw std::invalid_argument("expected {\"name\", \"material\", \"color\", \"texture\"}");
        v.name = j.value("name", "");
        if (j.contains("material")) FieldTraits<std::shared_ptr<Material>>::Read(v.material, j["material"], r);
        if (j.contains("color")) FieldTraits<Color>::Read(v.color, j["color"], r);
        if (j.contains("texture")) FieldTraits<std::shared_ptr<Texture>>::Read(v.texture, j["texture"], r);
    }
};

template <>
struct FieldTraits<InspectorParameters> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const InspectorParameters& v, const FieldRefs& r) {
        return {{"Transform", FieldTraits<Vector3>::Write(v.Transform, r)},
                {"Scale", FieldTraits<Vector3>::Write(v.Scale, r)},
                {"Rotate", FieldTraits<Vector3>::Write(v.Rotate, r)}};
    }
    // Each key is optional, and a missing one keeps the value already in v.
    static void Read(InspectorParameters& v, const nlohmann::json& j, const FieldRefs& r) {
        if (!j.is_object()) throw std::invalid_argument("expected {\"Transform\", \"Scale\", \"Rotate\"}");
        if (j.contains("Transform")) FieldTraits<Vector3>::Read(v.Transform, j["Transform"], r);
        if (j.contains("Scale")) FieldTraits<Vector3>::Read(v.Scale, j["Scale"], r);
        if (j.contains("Rotate")) FieldTraits<Vector3>::Read(v.Rotate, j["Rotate"], r);
    }
};

// Only the name is stored. The material is a run-time copy that SetChildObjectMaterial rebuilds
// from it.
template <>
struct FieldTraits<MaterialActive> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const MaterialActive& v, const FieldRefs&) { return v.materialName; }
    // Accepts both the plain string that Write produces and an object with a materialName key.
    static void Read(MaterialActive& v, const nlohmann::json& j, const FieldRefs&) {
        if (j.is_string()) v.materialName = j.get<std::string>();
        else if (j.is_object()) v.materialName = j.value("materialName", "");
        else throw std::invalid_argument("expected a material name");
    }
};

}  // namespace ash

// Registers the four component types and their fields. The layer gets number 10 only if no layer
// has that name yet, so an earlier definition keeps its own number.
void RegisterModel3DComponents() {
    // Taps are tested against the layer "3dModel"; studio templates put their models there.
    if (ash::Layers::NameToLayer("3dModel") < 0) ash::Layers::Define(10, "3dModel");
    auto& reg = ash::ComponentRegistry::Instance();
    reg.Register<OneObject>()
        .Field("objName", &OneObject::objName)
        .Field("materialPropList", &OneObject::materialPropList)
        .Field("currentMaterialNames", &OneObject::currentMaterialNames);
    reg.Register<ModelObject>()
        .Field("ratateObj", &ModelObject::ratateObj)
        .Field("childObjects", &ModelObject::childObjects)
        .Field("inspectorParameters", &ModelObject::inspectorParameters)
        .Field("rotateStep", &ModelObject::rotateStep);
    // The camera, light and parent references are not listed because Awake finds them by path.
    // RawPoint1 has no such lookup, so it is listed.
    reg.Register<ModelObjectWithCamera>()
        .Field("isLocalRotate", &ModelObjectWithCamera::isLocalRotate)
        .Field("isLocalRotateWithMouse", &ModelObjectWithCamera::isLocalRotateWithMouse)
        .Field("isCanDragRotate", &ModelObjectWithCamera::isCanDragRotate)
        .Field("isCanRayHit", &ModelObjectWithCamera::isCanRayHit)
        .Field("rayPosOff", &ModelObjectWithCamera::rayPosOff)
        .Field("rotateRate", &ModelObjectWithCamera::rotateRate)
        .Field("cXY", &ModelObjectWithCamera::cXY)
        .Field("cXYMobile", &ModelObjectWithCamera::cXYMobile)
        .Field("RawPoint1", &ModelObjectWithCamera::RawPoint1);
    // The two studio tables are not fields; they are filled at run time.
    reg.Register<Model3DManager>()
        .Field("cameraInitPos", &Model3DManager::cameraInitPos)
        .Field("cameraInitInterval", &Model3DManager::cameraInitInterval)
        .Field("directionLight", &Model3DManager::directionLight)
        .Field("modelObjectWithCameraAssetName", &Model3DManager::modelObjectWithCameraAssetName);
}
