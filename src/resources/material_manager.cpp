/*
 * Makes grey materials on request and hands back the stored one when the same source and stencil
 * value are asked for again, through the single component that Start registers.
 */
#include "resources/material_manager.h"

#include "engine/assets/builtin_resources.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

MaterialManager* MaterialManager::msInstance = nullptr;

void MaterialManager::Start() {
    // A second component removes its whole scene object, not just itself, and the registered one
    // stays in place.
    if (msInstance && msInstance != this) {
        ash::Destroy(sceneObject());
        return;
    }
    msInstance = this;
}

void MaterialManager::OnDestroy() {
    // A duplicate discarded by Start also ends up here and must not clear the pointer to the
    // registered one.
    if (msInstance == this) msInstance = nullptr;
}

std::shared_ptr<ash::Material> MaterialManager::GetBWMaterial(const std::shared_ptr<ash::Material>& normal, int stencilID) {
    // The source serves only as a key: none of its properties reach the grey material.
    auto& byStencil = mNormalToBW[normal];
    if (auto it = byStencil.find(stencilID); it != byStencil.end()) return it->second;
    std::shared_ptr<ash::Material> grey;
    if (auto decl = ash::BuiltinResources::Instance().Load<ash::Material>(kGreyTemplate))
        grey = std::make_shared<ash::Material>(*decl);  // a copy: the declared properties with their defaults
    else
        grey = std::make_shared<ash::Material>(kGreyShader);
    grey->SetShaderName(kGreyShader);
    grey->SetName(std::string(kGreyShader) + "_" + std::to_string(stencilID));
    if (grey->HasProperty("_StencilComp")) grey->SetFloat("_StencilComp", stencilID != 0 ? 3.0f : 8.0f);
    grey->SetFloat("_Stencil", static_cast<float>(stencilID));
    grey->SetFloat("_Factor", 1.0f);
    byStencil.emplace(stencilID, grey);
    return grey;
}
