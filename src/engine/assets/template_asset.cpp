#include "engine/assets/template_asset.h"

#include <set>

#include "engine/assets/asset_ref.h"
#include "engine/core/template.h"

namespace ash {
namespace {

void CollectRefs(const nlohmann::json& v, std::set<std::string>& out) {
    if (v.is_object()) {
        auto a = v.find("asset");
        if (a != v.end() && a->is_string() && !v.contains("bundle") && v.size() <= 2) out.insert(a->get<std::string>());
        for (const auto& [k, e] : v.items()) CollectRefs(e, out);
    } else if (v.is_array()) {
        for (const auto& e : v) CollectRefs(e, out);
    }
}

void CollectTree(const nlohmann::json& node, std::set<std::string>& out) {
    if (!node.is_object()) return;
    if (auto cs = node.find("components"); cs != node.end() && cs->is_array())
        for (const auto& c : *cs)
            if (c.is_object())
                if (auto f = c.find("fields"); f != c.end()) CollectRefs(*f, out);
    if (auto ch = node.find("children"); ch != node.end() && ch->is_array())
        for (const auto& c : *ch) CollectTree(c, out);
}

}  // namespace

std::vector<std::string> TemplateAsset::LocalReferences(const nlohmann::json& tree) {
    std::set<std::string> names;
    CollectTree(tree, names);
    return {names.begin(), names.end()};
}

SceneObject* TemplateAsset::Instantiate(SceneObject* parent) const {
    AssetRefScope scope([this](std::string_view bundle, std::string_view name, std::string_view type) -> std::shared_ptr<Asset> {
        if (!bundle.empty()) return nullptr;
        for (const auto& a : local_)
            if (a->GetName() == name && type == a->TypeName()) return a;
        return nullptr;
    });
    return InstantiateFromJson(tree_, parent, true);
}

}  // namespace ash
