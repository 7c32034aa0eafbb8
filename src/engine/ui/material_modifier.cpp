/*
 * Turns a graphic's material into the grey fields of its draw command. While no modifier object
 * exists the graphic's own material is read directly; otherwise the material passes through the
 * enabled modifiers on the object, each getting the previous one's result. The count behind that
 * shortcut is kept by the modifier constructor and destructor.
 */
#include "engine/ui/material_modifier.h"

#include "engine/core/scene_object.h"
#include "engine/render/draw_list.h"
#include "engine/ui/graphic.h"

namespace ash {
namespace {
int g_modifiers = 0;
}  // namespace

void ApplyMaterialLook(const Material* m, DrawCommand& cmd) {
    cmd.grey = false;
    cmd.greyAmount = 1;
    if (!m) return;
    if (m->shaderName() == kGreyShader) {
        cmd.grey = true;
    } else if (m->shaderName() == kPartialGreyShader) {
        const float amount = m->GetFloat("_Amount", 1);
        // NaN and out-of-range amounts clamp; nothing to do at 0.
        cmd.greyAmount = amount >= 1 ? 1.0f : amount > 0 ? amount : 0.0f;
        cmd.grey = cmd.greyAmount > 0;
        // With grey off, greyAmount returns to 1, so amount 0 gives the same command as a null
        // material.
        if (!cmd.grey) cmd.greyAmount = 1;
    }
}

MaterialModifier::MaterialModifier() { ++g_modifiers; }
MaterialModifier::~MaterialModifier() { --g_modifiers; }

void ApplyMaterialModifiers(const Graphic& graphic, DrawCommand& cmd) {
    if (g_modifiers <= 0) {
        ApplyMaterialLook(graphic.material.get(), cmd);
        return;
    }
    std::shared_ptr<Material> m = graphic.material;
    const SceneObject* obj = graphic.sceneObject();
    for (size_t i = 0, n = obj->componentCount(); i < n; ++i) {
        Component* c = obj->GetComponentAt(i);
        auto* mod = dynamic_cast<MaterialModifier*>(c);
        if (mod && c->isActiveAndEnabled()) m = mod->GetModifiedMaterial(m);
    }
    ApplyMaterialLook(m.get(), cmd);
}

}  // namespace ash
