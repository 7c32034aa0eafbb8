// Script binding of the grey-material cache: MaterialManager.Instance.
//
//   image.material = MaterialManager.Instance:GetBWMaterial(image.material, 1)

#include "resources/material_manager.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(MaterialManager) {
    // Instance is read through a function on each access, so scripts see nullptr before Start and
    // after OnDestroy.
    reg.Class<MaterialManager, ash::Behaviour>("MaterialManager")
        .StaticProperty("Instance", [] { return MaterialManager::Instance(); })
        .Method("GetBWMaterial", [](MaterialManager& m, ash::Material* normal, int stencilID) -> ash::Material* {
            // The cache is keyed by shared_ptr, so the script's raw pointer is converted first.
            // The raw pointer returned stays valid because the cache keeps owning the material.
            auto shared = ash::SharedAsset(normal);
            return shared ? m.GetBWMaterial(shared, stencilID).get() : nullptr;
        });
}
