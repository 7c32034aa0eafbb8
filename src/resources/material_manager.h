#pragma once
// Grey (black-and-white) copies of materials, made once per source material and stencil value.

#include <map>
#include <memory>

#include "engine/assets/material.h"
#include "engine/core/component.h"

/// Process-wide grey-material cache, reached through Instance. The grey materials live for the
/// whole process (the cache owns them). Main thread.
class MaterialManager : public ash::Behaviour {
    ASH_COMPONENT(MaterialManager)
public:
    static MaterialManager* msInstance;
    static MaterialManager* Instance() { return msInstance; }

    /// The shader of grey materials, and the built-in material that declares its properties.
    static constexpr const char* kGreyShader = "Effect/SimpleBW";
    static constexpr const char* kGreyTemplate = "Material/SimpleBW";

    /// Source material to (stencil value to grey material). Keyed by the source's address; the
    /// cache keeps the source alive so the key is never reused.
    std::map<std::shared_ptr<ash::Material>, std::map<int, std::shared_ptr<ash::Material>>> mNormalToBW;

    /// The grey material for `normal` and `stencilID`, made on first request: shader
    /// "Effect/SimpleBW" with its declared properties; "_StencilComp" (when declared) 3 for a
    /// non-zero stencil and 8 for 0, "_Stencil" = stencilID, "_Factor" = 1.
    std::shared_ptr<ash::Material> GetBWMaterial(const std::shared_ptr<ash::Material>& normal, int stencilID);

    void Start() override;
    void OnDestroy() override;
};
