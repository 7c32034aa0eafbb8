/*
 * Converts the engine's math types to and from fixed-order JSON arrays, and holds the process-wide
 * table of component types. Each Write lists the members in order and the matching Read takes them
 * back by index, with detail::ArrayAt throwing std::invalid_argument when the length is wrong. The
 * constructor enters Transform by hand, while other types arrive through Register. Find then leads
 * from a type name to its create function and field accessors.
 */
#include "engine/core/component_registry.h"

#include "engine/core/transform.h"

namespace ash {

using nlohmann::json;

json FieldTraits<Vector2>::Write(const Vector2& v, const FieldRefs&) { return json::array({v.x, v.y}); }
void FieldTraits<Vector2>::Read(Vector2& v, const json& j, const FieldRefs&) {
    // The braces are evaluated in full before the assignment, so a throw from ArrayAt leaves v as
    // it was.
    v = {detail::ArrayAt(j, 0, 2), detail::ArrayAt(j, 1, 2)};
}
json FieldTraits<Vector3>::Write(const Vector3& v, const FieldRefs&) { return json::array({v.x, v.y, v.z}); }
void FieldTraits<Vector3>::Read(Vector3& v, const json& j, const FieldRefs&) {
    v = {detail::ArrayAt(j, 0, 3), detail::ArrayAt(j, 1, 3), detail::ArrayAt(j, 2, 3)};
}
json FieldTraits<Vector4>::Write(const Vector4& v, const FieldRefs&) {
    return json::array({v.x, v.y, v.z, v.w});
}
void FieldTraits<Vector4>::Read(Vector4& v, const json& j, const FieldRefs&) {
    v = {detail::ArrayAt(j, 0, 4), detail::ArrayAt(j, 1, 4), detail::ArrayAt(j, 2, 4),
         detail::ArrayAt(j, 3, 4)};
}
json FieldTraits<Quaternion>::Write(const Quaternion& v, const FieldRefs&) {
    return json::array({v.x, v.y, v.z, v.w});
}
void FieldTraits<Quaternion>::Read(Quaternion& v, const json& j, const FieldRefs&) {
    v = {detail::ArrayAt(j, 0, 4), detail::ArrayAt(j, 1, 4), detail::ArrayAt(j, 2, 4),
         detail::ArrayAt(j, 3, 4)};
}
json FieldTraits<Color>::Write(const Color& v, const FieldRefs&) { return json::array({v.r, v.g, v.b, v.a}); }
void FieldTraits<Color>::Read(Color& v, const json& j, const FieldRefs&) {
    // Three channels mean an opaque colour.
    if (j.is_array() && j.size() == 3) {
        v = {detail::ArrayAt(j, 0, 3), detail::ArrayAt(j, 1, 3), detail::ArrayAt(j, 2, 3), 1.0f};
        return;
    }
    // A two-element array or a non-array also lands here and throws, with a message that asks for
    // 4 numbers.
    v = {detail::ArrayAt(j, 0, 4), detail::ArrayAt(j, 1, 4), detail::ArrayAt(j, 2, 4),
         detail::ArrayAt(j, 3, 4)};
}
json FieldTraits<Rect>::Write(const Rect& v, const FieldRefs&) {
    return json::array({v.x, v.y, v.width, v.height});
}
void FieldTraits<Rect>::Read(Rect& v, const json& j, const FieldRefs&) {
    v = {detail::ArrayAt(j, 0, 4), detail::ArrayAt(j, 1, 4), detail::ArrayAt(j, 2, 4),
         detail::ArrayAt(j, 3, 4)};
}

ComponentRegistry::ComponentRegistry() {
    // Registered directly: Instance() is not usable while it is being constructed.
    ComponentType& t = types_[Transform::kTypeName];
    t.name = Transform::kTypeName;
    // Unlike the create function made by Register, this adds no component: it hands back the
    // object's own transform.
    t.create = [](SceneObject& obj) -> Component* { return obj.transform(); };
    ComponentTypeBuilder<Transform>(t)
        .Property<Vector3>("position", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property<Quaternion>("rotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property<Vector3>("scale", &Transform::localScale, &Transform::SetLocalScale);
}

ComponentRegistry& ComponentRegistry::Instance() {
    static ComponentRegistry r;
    return r;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
    // The map's std::less<> comparator allows lookup by string_view without building a
    // std::string.
    auto it = types_.find(name);
    // The pointer refers to a map node, so registering other types leaves it valid; registering
    // the same name again overwrites the entry in place.
    return it == types_.end() ? nullptr : &it->second;
}

std::vector<std::string> ComponentRegistry::Names() const {
    std::vector<std::string> out;
    // Names come out sorted, because the map is ordered by key.
    for (const auto& [n, t] : types_) out.push_back(n);
    return out;
}

}  // namespace ash
