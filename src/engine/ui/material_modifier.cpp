#include "engine/ui/material_modifier.h"

#include "engine/core/scene_object.h"
#include "engine/render/draw_list.h"
#include "engine/ui/graphic.h"

namespace ash {
namespace {
int g_modifiers = 0;
}  // namespace

MaterialModifier::MaterialModifier() { ++g_modifiers; }
MaterialModifier::~MaterialModifier() { --g_modifiers; }

void ApplyMaterialModifiers(const Graphic& graphic, DrawCommand& cmd) {
    if (g_modifiers <= 0) {
        cmd.grey = IsGreyMaterial(graphic.material.get());
        return;
    }
    std::shared_ptr<Material> m = graphic.material;
    const SceneObject* obj = graphic.sceneObject();
    for (size_t i = 0, n = obj->componentCount(); i < n; ++i) {
        Component* c = obj->GetComponentAt(i);
        auto* mod = dynamic_cast<MaterialModifier*>(c);
        if (mod && c->isActiveAndEnabled()) m = mod->GetModifiedMaterial(m);
    }
    cmd.grey = IsGreyMaterial(m.get());
}

}  // namespace ash
