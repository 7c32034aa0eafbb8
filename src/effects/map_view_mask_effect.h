#pragma once
// MapViewMaskEffect: the dungeon camera's old-film look, a full-screen image effect with a tint,
// two vignette masks and a light colour that fades along a curve over time.
// Threading: main thread only.

#include <memory>
#include <string>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/particles/particle_curves.h"
#include "engine/render/image_effects.h"

class MapViewMaskEffect : public ash::ImageEffect {
    ASH_COMPONENT(MapViewMaskEffect)
public:
    /// The effect's shader by name ("Effect/OldFilm"); empty: the picture passes unchanged.
    std::string oldFilmShader;
    float OldFilmEffectAmount = 1;  ///< clamped to 0..1.5 every frame
    ash::Color sepiaColor = ash::Color::white();
    std::shared_ptr<ash::Texture> vignetteTexture, vignetteTexture1;
    float viewSpeed = 0;
    ash::AnimationCurve viewCurve;
    float vignetteAmount = 1;  ///< clamped to 0..1 every frame
    ash::Color lightColorBegin_Red = ash::Color::white(), lightColorEnd_Red = ash::Color::white();
    ash::Color lightColorBegin_Green = ash::Color::white(), lightColorEnd_Green = ash::Color::white();
    float lerpValue = 0;
    ash::Color lightColorBegin = ash::Color::white(), lightColorEnd = ash::Color::white();

    /// Selects the green light pair, or the red one.
    void SetLightColor(bool isGreen);
    /// The material made from the shader on first use (null before, and after the effect is off).
    const ash::Material* curMaterial() const { return curMaterial_.get(); }

    void Start() override;
    void Update() override;
    void OnDisable() override;
    bool GetStep(ash::ImageEffectStep& out) const override;

private:
    mutable std::shared_ptr<ash::Material> curMaterial_;
};
