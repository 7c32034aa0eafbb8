/*
 * Checks, scans and instantiates scene-object trees held as JSON. CheckLimits and LocalReferences
 * share one iterative walk over nested "children" arrays. The names LocalReferences returns tell a
 * loader which assets to hand to AddLocalAsset, and Instantiate later resolves bundle-less
 * references against that list.
 */
#include "engine/assets/template_asset.h"

#include <set>
#include <stdexcept>
#include <utility>

#include "engine/assets/asset_ref.h"
#include "engine/core/template.h"

namespace ash {
namespace {

void CollectRefs(const nlohmann::json& v, std::set<std::string>& out) {
    if (v.is_object()) {
        auto a = v.find("asset");
        // {"asset": "hit"} counts, also with one further key; with two further keys, or with
        // "bundle", it is plain data. Its members are still searched below.
        if (a != v.end() && a->is_string() && !v.contains("bundle") && v.size() <= 2) out.insert(a->get<std::string>());
        for (const auto& [k, e] : v.items()) CollectRefs(e, out);
    } else if (v.is_array()) {
        for (const auto& e : v) CollectRefs(e, out);
    }
}

// Calls `visit(node, level)` for every object of the tree, the top one at level 1, without
// recursion (the depth is the data's).
template <class F>
void WalkObjects(const nlohmann::json& tree, F&& visit) {
    std::vector<std::pair<const nlohmann::json*, size_t>> stack{{&tree, 1}};
    while (!stack.empty()) {
        // Copies the entry, since pop_back destroys the original.
        auto [node, level] = stack.back();
        stack.pop_back();
        if (!node->is_object()) continue;
        visit(*node, level);
        if (auto ch = node->find("children"); ch != node->end() && ch->is_array())
            for (auto it = ch->rbegin(); it != ch->rend(); ++it) stack.emplace_back(&*it, level + 1);
    }
}

}  // namespace

void TemplateAsset::CheckLimits(const nlohmann::json& tree) {
    size_t objects = 0;
    WalkObjects(tree, [&](const nlohmann::json&, size_t level) {
        // Level 256 passes and 257 throws, before that node's own children are pushed.
        if (level > kMaxDepth)
            throw std::invalid_argument("the template nests objects deeper than " + std::to_string(kMaxDepth) + " levels");
        if (++objects > kMaxObjects)
            throw std::invalid_argument("the template holds more than " + std::to_string(kMaxObjects) + " objects");
    });
}

std::vector<std::string> TemplateAsset::LocalReferences(const nlohmann::json& tree) {
    std::set<std::string> names;
    WalkObjects(tree, [&](const nlohmann::json& node, size_t) {
        if (auto cs = node.find("components"); cs != node.end() && cs->is_array())
            for (const auto& c : *cs)
                if (c.is_object())
                    if (auto f = c.find("fields"); f != c.end()) CollectRefs(*f, names);
    });
    // The set drops duplicates and sorts: "b", "a", "b" gives {"a", "b"}.
    return {names.begin(), names.end()};
}

SceneObject* TemplateAsset::Instantiate(SceneObject* parent) const {
    // Declared as a local so that it outlives the InstantiateFromJson call below. Name and type
    // must both match, so two local assets may share a name if their types differ.
    AssetRefScope scope([this](std::string_view bundle, std::string_view name, std::string_view type) -> std::shared_ptr<Asset> {
        if (!bundle.empty()) return nullptr;
        for (const auto& a : local_)
            if (a->GetName() == name && type == a->TypeName()) return a;
        return nullptr;
    });
    return InstantiateFromJson(tree_, parent, true);
}

}  // namespace ash
