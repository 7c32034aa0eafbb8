// Script binding of scene objects: CaskEngine.GameObject.
//
//   local go = CaskEngine.GameObject.Find("GameManager")
//   go:SetActive(false) ; print(go.name, go.transform.childCount)
//   local copy = CaskEngine.GameObject.Instantiate(go, parent)     -- deep copy, "(Clone)" name
//   local panel = CaskEngine.GameObject.Instantiate(prefabs[1])    -- from a loaded CaskEngine.Template

#include <vector>

#include "engine/assets/template_asset.h"
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/core/template.h"
#include "engine/core/transform.h"
#include "script/bind/bind.h"

// Exposes scene objects to the scripts as one class derived from ash::Object. Creation, lookup and
// copying are static entries; state and components are reached through an instance. Each entry
// forwards to the engine, so no state is kept here. Instantiate takes two routes under one name: a
// live SceneObject goes to ash::Instantiate, while a loaded TemplateAsset builds the copy itself.
ASH_BIND_MODULE(EngineSceneObject) {
    using ash::SceneObject;
    using ash::bind::Scope;
    // A property given one accessor has no setter here: activeSelf is changed through SetActive,
    // whereas layer and tag can be assigned directly. DontDestroyOnLoad passes a fixed true, so
    // this binding offers no way to clear the mark again.
    reg.Class<SceneObject, ash::Object>("CaskEngine.GameObject", Scope::NamespaceOnly)
        .Static("New", [] { return SceneObject::Create(); })
        .Static("New", [](std::string name) { return SceneObject::Create(std::move(name)); })
        .Static("Find", [](std::string_view path) { return SceneObject::Find(path); })
        .Static("FindWithTag", [](std::string_view tag) { return SceneObject::FindWithTag(tag); })
        .Static("FindGameObjectsWithTag", [](std::string_view tag) { return SceneObject::FindObjectsWithTag(tag); })
        .Static("Instantiate", [](const SceneObject& original) { return ash::Instantiate(original); })
        .Static("Instantiate", [](const SceneObject& original, SceneObject* parent) { return ash::Instantiate(original, parent); })
        .Static("Instantiate", [](const ash::TemplateAsset& t) { return t.Instantiate(nullptr); })
        .Static("Instantiate", [](const ash::TemplateAsset& t, SceneObject* parent) { return t.Instantiate(parent); })
        .Static("DontDestroyOnLoad", [](SceneObject& o) { o.SetSurvivesSceneLoad(true); })
        .Property("transform", [](const SceneObject& o) { return o.transform(); })
        .Property("activeSelf", &SceneObject::activeSelf)
        .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
        .Property("layer", &SceneObject::layer, [](SceneObject& o, int layer) { o.SetLayer(layer); })
        .Property("tag", [](const SceneObject& o) { return o.tag(); }, [](SceneObject& o, std::string t) { o.SetTag(std::move(t)); })
        .Method("SetActive", &SceneObject::SetActive)
        .Method("CompareTag", &SceneObject::CompareTag)
        .Method("GetComponent", [](const SceneObject& o, std::string_view type) { return o.GetComponentByName(type); })
        .Method("GetComponents", [](const SceneObject& o) {
            // Holds plain pointers, so returning or dropping the list neither deletes a component
            // nor keeps one alive.
            std::vector<ash::Component*> out;
            // Keeps index order: three components give indices 0, 1, 2, and an object with none
            // gives an empty list.
            for (size_t i = 0; i < o.componentCount(); ++i) out.push_back(o.GetComponentAt(i));
            return out;
        });
}
