#pragma once
// 3D model display in panels: studios that render one model each into a render texture shown by
// raw images, turn the model by themselves or by finger, switch its materials part by part and
// report taps on it to the scripts.
//
//   Model3DManager        the manager of every studio (Model3DManager::Instance)
//   ModelObjectWithCamera one studio: camera, light, model, touch handling
//   ModelObject           the model inside a studio (what turns, its parts)
//   OneObject             one part of a model whose materials can be switched
//   ObjModel              the record of one studio
//
// Studios are built from the template "ModelObjectWithCamera" (children "rendererCamera" with
// "tempObj1", "tempObj2" and "Point Light", and "PrefabParent"); models from their own templates.
// Main thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <functional>

#include "base/manager.h"
#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/render_texture.h"

namespace ash {
class Camera;
class Canvas;
class Light;
class RawImage;
class SceneObject;
class TemplateAsset;
class Transform;
}  // namespace ash

class ModelObject;
class ModelObjectWithCamera;

/// A material a part may wear: the material with its colour and main texture.
struct MaterialProp {
    std::string name;
    std::shared_ptr<ash::Material> material;
    ash::Color color = ash::Color::white();
    std::shared_ptr<ash::Texture> texture;
};

/// A material a part wears now (one per material slot).
struct MaterialActive {
    std::string materialName;
    std::shared_ptr<ash::Material> material;
};

/// The initial local pose of a model's turning object.
struct InspectorParameters {
    ash::Vector3 Transform;
    ash::Vector3 Scale{1, 1, 1};
    ash::Vector3 Rotate;
};

/// The record of one studio. Scripts may create one.
class ObjModel {
public:
    std::string name;
    ash::Handle<ash::SceneObject> obj;
    std::string modelName;
    std::shared_ptr<ash::RenderTexture> renderTexture;
    std::vector<ash::Handle<ash::RawImage>> rawImages;
};

class OneObject : public ash::Behaviour {
    ASH_COMPONENT(OneObject)
public:
    std::string objName;
    std::vector<MaterialProp> materialPropList;
    std::vector<MaterialActive> currentMaterialNames;

    /// The wearable material of that name, or null.
    MaterialProp* GetMateril(const std::string& materialName);
    /// Applies the worn materials to the part's mesh renderer, one fresh copy per slot.
    void SetChildObjectMaterial();
    /// Wears one more material (see the logs); re-applies.
    void AddChildObjectMaterial(const std::string& materilName, const std::string& materialResName);
    /// Takes off the first worn material of that name; re-applies.
    void RemoveChildObjectMaterial(const std::string& materilName);
    /// The worn materials, in slot order.
    std::vector<std::shared_ptr<ash::Material>> GetActiveMateril() const;
    /// Whether a material of that name is worn.
    bool isInListMaterials(const std::string& materialName) const;
    /// The texture / material `materName` of the bundle lower-case(materName) + ".cask3d".
    std::shared_ptr<ash::Texture> LoadTexture(const std::string& unused, const std::string& materName);
    std::shared_ptr<ash::Material> LoadMaterial(const std::string& materName);

    void Start() override;
};

class ModelObject : public ash::Behaviour {
    ASH_COMPONENT(ModelObject)
public:
    /// What turns: the child "Obj" when not set (the model itself when it has none).
    ash::Handle<ash::SceneObject> ratateObj;
    InspectorParameters inspectorParameters;
    std::vector<ash::Handle<OneObject>> childObjects;
    ash::Handle<ModelObjectWithCamera> modelObjectWithCamera;
    /// Degrees per frame of the self-turning.
    float rotateStep = 2;

    void InitTransform();
    void SetRotateObjectPosition(ash::Vector3 p);
    void SetRotateObjectRatate(ash::Vector3 euler);
    void SetRotateObjectScale(ash::Vector3 s);
    void RefreshAllChildObjMaterials();
    void RefreshSmipleObjMaterials(const std::string& name);
    void SetModelObjectWithCameraScr(ModelObjectWithCamera* studio);
    void AddChildObjectMaterial(const std::string& name, const std::string& materilName, const std::string& materialResName);
    void RemoveChildObjectMaterial(const std::string& name, const std::string& materilName);
    /// The first part whose objName is `name`, or null.
    OneObject* FindPart(const std::string& name) const;
    ash::Transform* rotateTransform() const;

    void Awake() override;
    void Update() override;
};

class ModelObjectWithCamera : public ash::Behaviour {
    ASH_COMPONENT(ModelObjectWithCamera)
public:
    bool isLocalRotate = true;
    bool isLocalRotateWithMouse = true;
    bool isCanDragRotate = true;
    bool isCanRayHit = true;
    ash::Handle<ash::SceneObject> modelParentTrans;
    ash::Vector3 rayPosOff;
    ash::Handle<ash::Camera> rendererCamera;
    ash::Handle<ModelObject> modelObject;
    ash::Handle<ash::Light> pointLight;
    ash::Handle<ash::SceneObject> rawImage;
    float rotateRate = 6;
    float cXY = 1;
    float cXYMobile = 3;
    std::shared_ptr<ObjModel> model;
    ash::Handle<ash::SceneObject> tempObj1, tempObj2;
    ash::Handle<ash::Canvas> uiCanvas;
    ash::Handle<ash::SceneObject> RawPoint1;
    /// The layer mask the taps are tested against ("3dModel").
    uint32_t rayLayerMask = 0;
    /// The spin speeds (degrees per frame / rotateRate), damped every frame.
    float speedX = 0, speedY = 0;

    void SetModelScr(std::shared_ptr<ObjModel> m) { model = std::move(m); }
    std::shared_ptr<ObjModel> GetModelScr() const { return model; }
    void AddModelRawImage(ash::SceneObject* raw);
    void RemoveModelRawImage(ash::SceneObject* raw);
    void SetModelObjectScr(ModelObject* m);
    void ResetRotateObjectTransform();
    void SetRotateObjectPosition(ash::Vector3 p);
    void SetRotateObjectRatate(ash::Vector3 e);
    void SetRotateObjectScale(ash::Vector3 s);
    void SetIsLocalRotate(bool on) { isLocalRotate = on; }
    void SetIsLocalRotateWithMouse(bool on) { isLocalRotateWithMouse = on; }
    void SetIsCanDragRotate(bool on) { isCanDragRotate = on; }
    void SetIsCanRayHit(bool on) { isCanRayHit = on; }
    void AddObjCurrentMaterials(const std::string& name, const std::string& matName, const std::string& matResName);
    void RemoveObjCurrentMaterials(const std::string& name, const std::string& matName);
    void SetPointLight(ash::Vector3 pos, float range, float intensity);
    /// Makes the texture and loads the model (steps 4 of building a studio).
    void GenerateOneModel(const std::string& modelName);
    /// A 1024 x 1024 render texture with 24-bit depth, the target of the studio camera.
    void GenerateRenderTexture();
    void SetCameraTexture(std::shared_ptr<ash::RenderTexture> texture);
    /// Loads the model template and puts a copy under "PrefabParent"; false when it is missing.
    bool Generate3dModel(const std::string& modelName);

    /// The tap ray for a press at `screen` (the first hit test of a tap); false when the picture
    /// or the camera is missing. Exposed for tests.
    bool TapRay(ash::Vector2 screen, ash::Vector3& from, ash::Vector3& to);
    /// Tests a tap at `screen` and reports the hits to the scripts; the objects hit.
    std::vector<ash::SceneObject*> HitTest(ash::Vector2 screen);
    /// Tests a tap at (u, v) of the picture (0..1 from its bottom-left corner) as if pressed
    /// there: unattended runs and the debug console use it. The objects hit.
    std::vector<ash::SceneObject*> TapPicture(float u, float v);

    /// The panel on top (the panel manager's current panel), whose canvas taps are mapped into;
    /// installed by the client's wiring. Unset or null: the raw image's own canvas.
    static std::function<ash::SceneObject*()> TopPanel;

    void Awake() override;
    void Start() override;
    void Update() override;

private:
    bool pressed_ = false;
    ash::Vector2 pressAt_;
};

class Model3DManager : public Ashframe::Manager {
    ASH_COMPONENT(Model3DManager)
public:
    using Table = std::vector<std::pair<std::string, ash::Handle<ModelObjectWithCamera>>>;

    static Model3DManager* Instance();

    float cameraInitPos = 80;
    float cameraInitInterval = 80;
    ash::Handle<ash::Light> directionLight;
    /// Studios by name, in the order they were added (the order they are placed in).
    Table model3DModels;
    Table tempRotate3DModels;
    std::string modelObjectWithCameraAssetName = "ModelObjectWithCamera";

    ModelObjectWithCamera* GenerateOneModel(const std::string& name, const std::string& modelName, bool useNew, ash::SceneObject* rawImage);
    ModelObjectWithCamera* GenerateTempRotateOneModel(const std::string& name, const std::string& modelName, bool useNew,
                                                      ash::SceneObject* rawImage);
    ModelObjectWithCamera* GenerateTempRotateOneModel(const std::string& name, bool useNew, ash::SceneObject* rawImage);
    ModelObjectWithCamera* GetTempRatateObjModel(const std::string& name, ash::SceneObject* rawImage);
    ModelObjectWithCamera* GetOneModel(const std::string& name) const;
    void SetRawImageTexture(ash::SceneObject* rawImage, ModelObjectWithCamera* studio);
    void AddModel3DModels(const std::string& name, ModelObjectWithCamera* studio, bool isReplaace);
    void AddTempRotate3DModels(const std::string& name, ModelObjectWithCamera* studio, bool isReplaace);
    void RemoveModel3DModels(const std::string& name, bool destory);
    void RemoveTempRotate3DModels(const std::string& name, bool destory);
    void Clear3DModel(bool destory);
    void SynchronizingModelInformation(ModelObjectWithCamera* a, ModelObjectWithCamera* b);
    std::shared_ptr<ash::TemplateAsset> Load3DCamera();
    std::shared_ptr<ash::TemplateAsset> Load3DPrefab(const std::string& modelName);
    void ShaderRecover(ash::SceneObject* obj);

    void Awake() override;
    void OnDestroy() override;

private:
    ModelObjectWithCamera* Generate(Table& table, const char* parentName, const std::string& name, const std::string& modelName,
                                    bool useNew, ash::SceneObject* rawImage);
    static void Place(Table& table, float first, float step);
};

/// Registers the model display components with the component registry (idempotent).
void RegisterModel3DComponents();
