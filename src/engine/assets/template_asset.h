#pragma once
// Template objects as assets: a stored scene-object tree (docs/formats.md, "Templates") that is
// instantiated into the scene.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset.h"

namespace ash {

class SceneObject;

/// A template tree plus the assets of its own bundle that its fields reference (loaded with the
/// template, so the template still instantiates after its bundle's file data is unloaded).
/// Immutable after loading. Main thread.
class TemplateAsset : public Asset {
public:
    static constexpr const char* kTypeName = "Template";
    const char* TypeName() const override { return kTypeName; }

    /// The deepest object nesting of a template (the top object is level 1) and the most objects
    /// one template may hold (docs/formats.md, "Limits").
    static constexpr size_t kMaxDepth = 256;
    static constexpr size_t kMaxObjects = 65536;

    explicit TemplateAsset(nlohmann::json tree) : tree_(std::move(tree)) {}

    /// Throws std::invalid_argument, naming the limit, when `tree` nests objects deeper than
    /// kMaxDepth or holds more than kMaxObjects. Walks without recursion.
    static void CheckLimits(const nlohmann::json& tree);

    const nlohmann::json& tree() const { return tree_; }
    /// Builds a fresh copy under `parent` (a root of the active scene when null), named as the
    /// template's root plus "(Clone)". nullptr when the tree is not an object (logged).
    SceneObject* Instantiate(SceneObject* parent = nullptr) const;

    /// Asset references {"asset": name} (without "bundle") found anywhere in component fields.
    static std::vector<std::string> LocalReferences(const nlohmann::json& tree);
    /// Adds an asset that a local reference resolves to.
    void AddLocalAsset(std::shared_ptr<Asset> asset) { local_.push_back(std::move(asset)); }
    const std::vector<std::shared_ptr<Asset>>& localAssets() const { return local_; }

private:
    nlohmann::json tree_;
    std::vector<std::shared_ptr<Asset>> local_;
};

}  // namespace ash
