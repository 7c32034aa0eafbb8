#pragma once
// Templates: copying scene-object subtrees and building them from JSON.
//
// The JSON shape (see docs/formats.md, "Templates"):
//   {"name": "Hero", "active": true, "layer": "Default", "tag": "Untagged",
//    "transform": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]},
//    "components": [{"type": "Spinner", "enabled": true, "fields": {"speed": 2}}],
//    "children": [ ...the same shape... ]}
//
// Copies are built completely before any engine call: the new objects' components get Awake
// and OnEnable (where active) once every field and reference is in place. Main thread only.

#include <nlohmann/json.hpp>

namespace ash {

class SceneObject;

/// The suffix the engine gives to the name of a fresh copy.
inline constexpr const char* kCloneSuffix = "(Clone)";

/// Deep-copies `original` with its components (registered types only; others are skipped with
/// a warning), field values and children, as the last child of `parent` (a root of the active
/// scene without one). Local position, rotation and scale are kept. References into the copied
/// subtree are remapped to the copy; references outside it keep pointing where they did. The
/// copy's name is the original's plus "(Clone)". Returns the copy, owned by its parent/scene.
SceneObject* Instantiate(const SceneObject& original, SceneObject* parent = nullptr);

/// Builds a subtree from a template JSON tree under `parent` (a root of the scene being built or
/// the active scene without one). Unknown component types and fields are logged as warnings
/// and skipped. With `asClone` the root's name gets the "(Clone)" suffix. Returns nullptr (and
/// logs an error) when `tree` is not a JSON object.
SceneObject* InstantiateFromJson(const nlohmann::json& tree, SceneObject* parent = nullptr,
                                 bool asClone = false);

/// Writes `root` and its subtree as a template JSON tree. References to objects outside the
/// subtree are written as null, with a warning.
nlohmann::json ToJson(const SceneObject& root);

}  // namespace ash
