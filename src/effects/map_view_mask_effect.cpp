/*
 * Feeds the old-film shader. Update limits the amounts and samples the curve, then GetStep copies
 * the current state into one material and hands it out as the effect's step. OnDisable drops that
 * material, and the next GetStep makes a new one.
 */
#include "effects/map_view_mask_effect.h"

#include <algorithm>

#include "engine/core/time.h"

void MapViewMaskEffect::Start() { SetLightColor(false); }

void MapViewMaskEffect::SetLightColor(bool isGreen) {
    lightColorBegin = isGreen ? lightColorBegin_Green : lightColorBegin_Red;
    lightColorEnd = isGreen ? lightColorEnd_Green : lightColorEnd_Red;
}

void MapViewMaskEffect::Update() {
    vignetteAmount = std::clamp(vignetteAmount, 0.0f, 1.0f);
    OldFilmEffectAmount = std::clamp(OldFilmEffectAmount, 0.0f, 1.5f);
    // With viewSpeed 0.5, at time 4 the curve is sampled at 2.
    lerpValue = viewCurve.Evaluate(ash::Time::time() * viewSpeed);
}

void MapViewMaskEffect::OnDisable() { curMaterial_.reset(); }

bool MapViewMaskEffect::GetStep(ash::ImageEffectStep& out) const {
    if (oldFilmShader.empty()) return false;
    // Made here because the shader name may be set late; a name changed afterwards takes effect
    // only once OnDisable has dropped the material.
    if (!curMaterial_) curMaterial_ = std::make_shared<ash::Material>(oldFilmShader);
    ash::Material& m = *curMaterial_;
    m.SetColor("_SepiaColor", sepiaColor);
    m.SetColor("_LightColorBegin", lightColorBegin);
    m.SetColor("_LightColorEnd", lightColorEnd);
    m.SetFloat("_VignetteAmount", vignetteAmount);
    m.SetFloat("_EffectAmount", OldFilmEffectAmount);
    if (vignetteTexture) m.SetTexture("_VignetteTex", vignetteTexture);
    if (vignetteTexture1) m.SetTexture("_VignetteTex1", vignetteTexture1);
    m.SetFloat("_lerpValue", lerpValue);
    out.kind = ash::ImageEffectStep::Kind::Material;
    // A raw pointer: this component stays the owner, so the step must not be used after OnDisable.
    out.material = curMaterial_.get();
    return true;
}
