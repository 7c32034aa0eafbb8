#pragma once
// glTF 2.0 models (".gltf" with its ".bin" buffers and images, or ".glb") read into the engine's
// 3D assets: meshes (one per glTF mesh, one submesh per primitive), materials, textures, skins
// and node animations, plus the node tree as a template.
//
//   ash::ModelData model;
//   std::string why;
//   if (!ash::LoadGltf("hero.glb", "Hero", model, &why)) Log::Error(why);
//   ash::SceneObject* hero = ash::InstantiateModel(model, parent);
//
// The model is mirrored from glTF's right-handed frame into the engine's left-handed one (x is
// negated, winding reversed) and texture coordinates are flipped to a bottom-left origin. What
// is read and what is ignored is listed in docs/formats.md ("glTF models"). Every accessor is
// checked against its buffer before it is read; external files must lie in the model's folder.
// Main thread only.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/scene3d/mesh.h"
#include "engine/scene3d/model_animation.h"

namespace ash {

class SceneObject;

struct ModelData {
    std::string name;
    /// The node tree as a template (docs/formats.md, "Templates"), its assets named below.
    nlohmann::json tree;
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<std::shared_ptr<Texture>> textures;
    std::vector<std::shared_ptr<ModelAnimation>> animations;
    /// Features the file uses that the engine does not read (one line each, for the packer).
    std::vector<std::string> ignored;
};

/// Reads a ".gltf" or ".glb" file (by its extension). False with the reason in `error`.
bool LoadGltf(const std::string& path, const std::string& modelName, ModelData& out, std::string* error);
/// Reads glTF bytes; external buffers and images are read from `baseDir` (and only from there).
bool LoadGltfBytes(std::string_view bytes, bool binary, const std::string& baseDir, const std::string& modelName,
                   ModelData& out, std::string* error);

/// One asset of the model as the content packer writes it into a bundle.
struct ModelAssetBytes {
    std::string name, type, extension, bytes;
};
/// The model as bundle assets: meshes (".mesh"), materials (".material.json"), textures
/// (".png"), animations (".anim.json") and the node tree (".template.json", named after the
/// model), every reference by asset name.
std::vector<ModelAssetBytes> ModelAssetFiles(const ModelData& model);

/// Builds the model's objects under `parent` (the active scene's root without one).
SceneObject* InstantiateModel(const ModelData& model, SceneObject* parent = nullptr);

}  // namespace ash
