#pragma once
// Readying a glTF model for a studio (the content packer does this for bundle folders whose
// bundle.json says "models": "studio"): the model's root gets a ModelObject, every object that
// draws a mesh gets a OneObject that may wear any of the model's materials (wearing its own at
// first) and a MeshCollider, and every object goes on the layer "3dModel".

#include "engine/scene3d/gltf_model.h"

void PrepareStudioModel(ash::ModelData& model);
