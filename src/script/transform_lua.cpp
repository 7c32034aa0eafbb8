// Script binding of transforms: CaskEngine.Transform.

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "script/bind/bind.h"

// Gives scripts the transform as a component class covering both placement and hierarchy.
// Position, rotation, scale and point conversion go straight to Transform. Parent, child and
// sibling operations go through the owning SceneObject, which holds the tree, and results are
// turned back into transforms. Scripts can therefore walk the tree in terms of transforms alone.
ASH_BIND_MODULE(EngineTransform) {
    using ash::Quaternion;
    using ash::SceneObject;
    using ash::Transform;
    using ash::Vector3;
    using ash::bind::Scope;
    // Assigning a null parent passes nullptr on to SceneObject::SetParent instead of reading
    // through it. lossyScale and childCount have no setter. The assignment drops SetParent's
    // result, while the SetParent methods return it to the script.
    reg.Class<Transform, ash::Component>("CaskEngine.Transform", Scope::NamespaceOnly)
        .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.sceneObject()->SetParent(p ? p->sceneObject() : nullptr); })
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("childCount", [](const Transform& t) { return t.sceneObject()->childCount(); })
        .Method("GetChild", [](const Transform& t, int i) -> Transform* {
            // The index is handed on unchecked, so whether it is in range is settled by
            // SceneObject::GetChild.
            SceneObject* c = t.sceneObject()->GetChild(i);
            // A null child is passed back as a null transform, so scripts must test the result
            // before using it.
            return c ? c->transform() : nullptr;
        })
        .Method("Find", [](const Transform& t, std::string_view path) -> Transform* {
            // The search starts from this transform's own object, unlike GameObject.Find, which
            // takes no starting object.
            SceneObject* c = t.sceneObject()->FindChild(path);
            return c ? c->transform() : nullptr;
        })
        .Method("SetParent", [](Transform& t, Transform* p) { return t.sceneObject()->SetParent(p ? p->sceneObject() : nullptr); })
        .Method("SetParent", [](Transform& t, Transform* p, bool worldPositionStays) {
            // The overload without the flag leaves this choice to SceneObject::SetParent's
            // default; here the script's value decides.
            return t.sceneObject()->SetParent(p ? p->sceneObject() : nullptr, worldPositionStays);
        })
        .Method("GetSiblingIndex", [](const Transform& t) { return t.sceneObject()->GetSiblingIndex(); })
        .Method("SetSiblingIndex", [](Transform& t, int i) { t.sceneObject()->SetSiblingIndex(i); })
        .Method("SetAsFirstSibling", [](Transform& t) { t.sceneObject()->SetAsFirstSibling(); })
        .Method("SetAsLastSibling", [](Transform& t) { t.sceneObject()->SetAsLastSibling(); })
        .Method("IsChildOf", [](const Transform& t, const Transform& p) { return t.sceneObject()->IsChildOf(p.sceneObject()); })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("Translate", &Transform::Translate);
}
