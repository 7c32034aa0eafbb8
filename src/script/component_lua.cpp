// Script binding of components: CaskEngine.Component and CaskEngine.Behaviour.

#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(EngineComponent) {
    using ash::Behaviour;
    using ash::Component;
    using ash::bind::Scope;
    // GetComponent and CompareTag are passed on to the owning scene object, so a script can ask a
    // component about its neighbours without fetching gameObject first. sceneObject() is used
    // without a null check, so both calls need a component that is attached to an object.
    reg.Class<Component, ash::Object>("CaskEngine.Component", Scope::NamespaceOnly)
        .Property("gameObject", [](const Component& c) { return c.sceneObject(); })
        .Property("transform", [](const Component& c) { return c.transform(); })
        .Property("isActiveAndEnabled", [](const Component& c) { return c.isActiveAndEnabled(); })
        .Method("GetComponent", [](const Component& c, std::string_view type) { return c.sceneObject()->GetComponentByName(type); })
        .Method("CompareTag", [](const Component& c, std::string_view tag) { return c.sceneObject()->CompareTag(tag); });
    // Writes go through SetEnabled; isActiveAndEnabled above is given a getter only.
    reg.Class<Behaviour, Component>("CaskEngine.Behaviour", Scope::NamespaceOnly)
        .Property("enabled", &Behaviour::enabled, [](Behaviour& b, bool on) { b.SetEnabled(on); });
}
