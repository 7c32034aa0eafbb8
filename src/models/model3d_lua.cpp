// Script binding of the 3D model display: Model3DManager (Model3DManager.Instance, also
// LuaHelper.GetModel3DManager()), ModelObjectWithCamera, ModelObject, OneObject, ObjModel and the
// MaterialProp / MaterialActive records.
//
//   local studio = LuaHelper.GetModel3DManager():GenerateOneModel("hero", "SampleHero", false, rawImage)
//   studio:AddObjCurrentMaterials("Arm", "Gold", "")
//   function event.onClick3DModel(...) for _, obj in ipairs({...}) do print(obj.name) end end

#include <map>

#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/scene3d/mesh_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/assets/template_asset.h"
#include "engine/assets/texture.h"
#include "engine/render/render_texture.h"
#include "engine/scene3d/mesh_renderer.h"
#include "models/model3d.h"
#include "script/bind/bind.h"

namespace {
// Copies the manager's name table into an ordered map of plain pointers by calling Get() on each
// stored handle. The result is a snapshot: adding or erasing keys in it leaves the manager's own
// table as it was. Entries are not filtered, so a name whose handle yields null stays in the map
// with a null value.
std::map<std::string, ModelObjectWithCamera*> AsMap(const Model3DManager::Table& t) {
    std::map<std::string, ModelObjectWithCamera*> out;
    for (const auto& [n, s] : t) out[n] = s.Get();
    return out;
}
}  // namespace

// Data members are bound directly where the script can take them as they are. A lambda stands in
// where a smart pointer must be unwrapped to a raw one, where a result must be converted, or where
// a method is overloaded and its address alone would be ambiguous. The quoted strings are the
// names scripts use, so odd spellings such as "GetMateril" and "ratateObj" are part of the script
// interface, and changing one breaks the scripts that use it.
ASH_BIND_MODULE(Model3D) {
    using ash::SceneObject;
    using ash::Vector3;
    // Name and color are bound as fields, while material and texture are held by smart pointers
    // and are exposed through getters that hand out the raw pointer. No setter is supplied for
    // those two, so a record built by a script through the empty constructor cannot be given a
    // material here.
    reg.Class<MaterialProp>("MaterialProp")
        .Constructor<>()
        .Field("name", &MaterialProp::name)
        .Field("color", &MaterialProp::color)
        .Property("material", [](const MaterialProp& p) { return p.material.get(); })
        .Property("texture", [](const MaterialProp& p) { return p.texture.get(); });
    // Follows the same split as MaterialProp: the name is a plain field, the material a getter
    // over the smart pointer.
    reg.Class<MaterialActive>("MaterialActive")
        .Constructor<>()
        .Field("materialName", &MaterialActive::materialName)
        .Property("material", [](const MaterialActive& p) { return p.material.get(); });
    // The render texture is upcast to ash::Texture*, so a script sees it as an ordinary texture.
    // The way back is SetCameraTexture of ModelObjectWithCamera, which accepts an ash::Texture*
    // and recovers the derived type with a run-time cast.
    reg.Class<ObjModel>("ObjModel")
        .Constructor<>()
        .Field("name", &ObjModel::name)
        .Field("obj", &ObjModel::obj)
        .Field("modelName", &ObjModel::modelName)
        .Property("renderTexture", [](const ObjModel& m) { return static_cast<ash::Texture*>(m.renderTexture.get()); })
        .Field("rawImages", &ObjModel::rawImages);

    // Has no constructor binding, unlike the plain records above. Lookups by name and texture or
    // material loads are wrapped in lambdas, since the C++ methods return a pointer to a record or
    // smart pointers.
    reg.Class<OneObject, ash::Behaviour>("OneObject")
        .Field("objName", &OneObject::objName)
        .Field("materialPropList", &OneObject::materialPropList)
        .Field("currentMaterialNames", &OneObject::currentMaterialNames)
        .Method("GetMateril", [](OneObject& o, const std::string& n) -> std::optional<MaterialProp> {
            // The C++ method returns a pointer to a record; dereferencing it into the optional
            // makes a copy. A script that changes the color of the result therefore changes its
            // own copy, and has to go through the material methods to affect the object.
            if (MaterialProp* p = o.GetMateril(n)) return *p;
            // An unknown name gives an empty optional instead of a record with blank fields, so a
            // script can tell "not found" from "found but unset".
            return std::nullopt;
        })
        .Method("SetChildObjectMaterial", &OneObject::SetChildObjectMaterial)
        .Method("AddChildObjectMaterial", &OneObject::AddChildObjectMaterial)
        .Method("RemoveChildObjectMaterial", &OneObject::RemoveChildObjectMaterial)
        .Method("GetActiveMateril", [](const OneObject& o) {
            // Builds a new list of raw pointers in the order the object reports its materials. The
            // list itself owns nothing, and editing it does not change what the object wears.
            std::vector<ash::Material*> out;
            for (const auto& m : o.GetActiveMateril()) out.push_back(m.get());
            return out;
        })
        .Method("isInListMaterials", &OneObject::isInListMaterials)
        .Method("LoadTexture", [](OneObject& o, const std::string& a, const std::string& n) { return o.LoadTexture(a, n).get(); })
        .Method("LoadMaterial", [](OneObject& o, const std::string& n) { return o.LoadMaterial(n).get(); });

    // Position, rotation and scale setters exist under the same names here and on
    // ModelObjectWithCamera, and each binding refers to its own class's method. Check which of the
    // two objects a script holds before changing one of them.
    reg.Class<ModelObject, ash::Behaviour>("ModelObject")
        .Field("ratateObj", &ModelObject::ratateObj)
        .Field("childObjects", &ModelObject::childObjects)
        .Field("rotateStep", &ModelObject::rotateStep)
        .Method("InitTransform", &ModelObject::InitTransform)
        .Method("SetRotateObjectPosition", &ModelObject::SetRotateObjectPosition)
        .Method("SetRotateObjectRatate", &ModelObject::SetRotateObjectRatate)
        .Method("SetRotateObjectScale", &ModelObject::SetRotateObjectScale)
        .Method("RefreshAllChildObjMaterials", &ModelObject::RefreshAllChildObjMaterials)
        .Method("RefreshSmipleObjMaterials", &ModelObject::RefreshSmipleObjMaterials)
        .Method("SetModelObjectWithCameraScr", &ModelObject::SetModelObjectWithCameraScr)
        .Method("AddChildObjectMaterial", &ModelObject::AddChildObjectMaterial)
        .Method("RemoveChildObjectMaterial", &ModelObject::RemoveChildObjectMaterial);

    // The four switches isLocalRotate, isLocalRotateWithMouse, isCanDragRotate and isCanRayHit can
    // be reached both as fields and through their Set methods. Writing the field bypasses the
    // setter, so any work added to a setter will not run for scripts that assign the field.
    reg.Class<ModelObjectWithCamera, ash::Behaviour>("ModelObjectWithCamera")
        .Field("isLocalRotate", &ModelObjectWithCamera::isLocalRotate)
        .Field("isLocalRotateWithMouse", &ModelObjectWithCamera::isLocalRotateWithMouse)
        .Field("isCanDragRotate", &ModelObjectWithCamera::isCanDragRotate)
        .Field("isCanRayHit", &ModelObjectWithCamera::isCanRayHit)
        .Field("modelParentTrans", &ModelObjectWithCamera::modelParentTrans)
        .Field("rayPosOff", &ModelObjectWithCamera::rayPosOff)
        .Field("rendererCamera", &ModelObjectWithCamera::rendererCamera)
        .Field("modelObject", &ModelObjectWithCamera::modelObject)
        .Field("pointLight", &ModelObjectWithCamera::pointLight)
        .Field("rawImage", &ModelObjectWithCamera::rawImage)
        .Field("rotateRate", &ModelObjectWithCamera::rotateRate)
        .Field("cXY", &ModelObjectWithCamera::cXY)
        .Field("cXYMobile", &ModelObjectWithCamera::cXYMobile)
        .Field("model", &ModelObjectWithCamera::model)
        .Field("tempObj1", &ModelObjectWithCamera::tempObj1)
        .Field("tempObj2", &ModelObjectWithCamera::tempObj2)
        .Field("uiCanvas", &ModelObjectWithCamera::uiCanvas)
        .Field("RawPoint1", &ModelObjectWithCamera::RawPoint1)
        .Method("SetModelScr", &ModelObjectWithCamera::SetModelScr)
        .Method("GetModelScr", &ModelObjectWithCamera::GetModelScr)
        .Method("AddModelRawImage", &ModelObjectWithCamera::AddModelRawImage)
        .Method("RemoveModelRawImage", &ModelObjectWithCamera::RemoveModelRawImage)
        .Method("SetModelObjectScr", &ModelObjectWithCamera::SetModelObjectScr)
        .Method("ResetRotateObjectTransform", &ModelObjectWithCamera::ResetRotateObjectTransform)
        .Method("SetRotateObjectPosition", &ModelObjectWithCamera::SetRotateObjectPosition)
        .Method("SetRotateObjectRatate", &ModelObjectWithCamera::SetRotateObjectRatate)
        .Method("SetRotateObjectScale", &ModelObjectWithCamera::SetRotateObjectScale)
        .Method("SetIsLocalRotate", &ModelObjectWithCamera::SetIsLocalRotate)
        .Method("SetIsLocalRotateWithMouse", &ModelObjectWithCamera::SetIsLocalRotateWithMouse)
        .Method("SetIsCanDragRotate", &ModelObjectWithCamera::SetIsCanDragRotate)
        .Method("SetIsCanRayHit", &ModelObjectWithCamera::SetIsCanRayHit)
        .Method("AddObjCurrentMaterials", &ModelObjectWithCamera::AddObjCurrentMaterials)
        .Method("RemoveObjCurrentMaterials", &ModelObjectWithCamera::RemoveObjCurrentMaterials)
        .Method("SetPointLight", &ModelObjectWithCamera::SetPointLight)
        .Method("GenerateOneModel", &ModelObjectWithCamera::GenerateOneModel)
        .Method("GenerateRenderTexture", &ModelObjectWithCamera::GenerateRenderTexture)
        .Method("SetCameraTexture", [](ModelObjectWithCamera& s, ash::Texture* t) {
            // Scripts pass the general texture type, but the camera needs a shared pointer to a
            // RenderTexture. SharedAsset supplies the shared pointer, and the dynamic cast gives
            // null when the texture is of another kind.
            auto rt = std::dynamic_pointer_cast<ash::RenderTexture>(ash::SharedAsset(t));
            // A texture that is not a RenderTexture is ignored without an error, and
            // SetCameraTexture is not called.
            if (rt) s.SetCameraTexture(std::move(rt));
        })
        .Method("Generate3dModel", &ModelObjectWithCamera::Generate3dModel)
        .Method("TapPicture", &ModelObjectWithCamera::TapPicture);

    // The two model tables are read through AsMap, so scripts get copies. To change the real
    // tables they must call the Add and Remove methods bound below; assigning into the returned
    // table has no effect on the manager.
    reg.Class<Model3DManager, Ashframe::Manager>("Model3DManager")
        .StaticProperty("Instance", [] { return Model3DManager::Instance(); })
        .Field("cameraInitPos", &Model3DManager::cameraInitPos)
        .Field("cameraInitInterval", &Model3DManager::cameraInitInterval)
        .Field("directionLight", &Model3DManager::directionLight)
        .Field("modelObjectWithCameraAssetName", &Model3DManager::modelObjectWithCameraAssetName)
        .Property("model3DModels", [](const Model3DManager& m) { return AsMap(m.model3DModels); })
        .Property("tempRotate3DModels", [](const Model3DManager& m) { return AsMap(m.tempRotate3DModels); })
        .Method("GenerateOneModel", &Model3DManager::GenerateOneModel)
        .Method("GenerateTempRotateOneModel",
                [](Model3DManager& m, const std::string& n, const std::string& model, bool useNew, SceneObject* raw) {
                    // Two C++ overloads share the script name GenerateTempRotateOneModel, and the
                    // lambda's parameter list selects this one. It is the form with a separate
                    // model name, as in ("hero", "SampleHero", false, rawImage).
                    return m.GenerateTempRotateOneModel(n, model, useNew, raw);
                })
        .Method("GenerateTempRotateOneModel", [](Model3DManager& m, const std::string& n, bool useNew, SceneObject* raw) {
            // The shorter form leaves out the model name, as in ("hero", false, rawImage), and
            // forwards to the three-argument overload.
            return m.GenerateTempRotateOneModel(n, useNew, raw);
        })
        .Method("GetTempRatateObjModel", &Model3DManager::GetTempRatateObjModel)
        .Method("GetOneModel", &Model3DManager::GetOneModel)
        .Method("SetRawImageTexture", &Model3DManager::SetRawImageTexture)
        .Method("AddModel3DModels", &Model3DManager::AddModel3DModels)
        .Method("AddTempRotate3DModels", &Model3DManager::AddTempRotate3DModels)
        .Method("RemoveModel3DModels", &Model3DManager::RemoveModel3DModels)
        .Method("RemoveTempRotate3DModels", &Model3DManager::RemoveTempRotate3DModels)
        .Method("Clear3DModel", &Model3DManager::Clear3DModel)
        .Method("SynchronizingModelInformation", &Model3DManager::SynchronizingModelInformation)
        .Method("Load3DCamera", [](Model3DManager& m) { return m.Load3DCamera().get(); })
        .Method("Load3DPrefab", [](Model3DManager& m, const std::string& n) { return m.Load3DPrefab(n).get(); })
        .Method("ShaderRecover", &Model3DManager::ShaderRecover);
}
