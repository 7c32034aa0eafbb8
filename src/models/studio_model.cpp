/*
 * Edits the model's JSON tree in place: one material list is built first, then a recursive walk
 * copies it into each node that has a mesh renderer. The root's own component is appended after
 * the walk.
 */
#include "models/studio_model.h"

using nlohmann::json;

namespace {

json MaterialProps(const ash::ModelData& model) {
    json list = json::array();
    for (const auto& m : model.materials) {
        const ash::Color c = m->GetColor("_Color", ash::Color::white());
        json p{{"name", m->GetName()}, {"material", {{"asset", m->GetName()}}}, {"color", {c.r, c.g, c.b, c.a}}};
        if (auto t = m->GetTexture("_MainTex")) p["texture"] = {{"asset", t->GetName()}};
        list.push_back(std::move(p));
    }
    return list;
}

void Prepare(json& node, const json& props) {
    node["layer"] = "3dModel";
    if (node.contains("components")) {
        json worn;
        for (const auto& c : node["components"])
            if (c.value("type", "") == "MeshRenderer" || c.value("type", "") == "SkinnedMeshRenderer") {
                worn = json::array();
                for (const auto& m : c["fields"]["materials"]) worn.push_back(m.value("asset", ""));
            }
        // Null means no renderer was found, whereas a renderer with an empty material list leaves
        // an empty array and still gets both components. Appending waits for the loop to end
        // because push_back can invalidate its iterators.
        if (!worn.is_null()) {
            node["components"].push_back({{"type", "OneObject"}, {"fields", {{"materialPropList", props}, {"currentMaterialNames", worn}}}});
            node["components"].push_back({{"type", "MeshCollider"}});
        }
    }
    if (node.contains("children"))
        for (auto& c : node["children"]) Prepare(c, props);
}

}  // namespace

void PrepareStudioModel(ash::ModelData& model) {
    const json props = MaterialProps(model);
    Prepare(model.tree, props);
    // A root that only groups children may have no component list yet.
    if (!model.tree.contains("components")) model.tree["components"] = json::array();
    model.tree["components"].push_back({{"type", "ModelObject"}});
}
