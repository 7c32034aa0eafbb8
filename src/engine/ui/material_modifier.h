#pragma once
// Material modifiers: components beside a UI graphic that change the material it is drawn with
// (a grey look, a clip). When the UI system draws a graphic it hands the graphic's material to
// every enabled modifier on the graphic's object, in component order; the last answer is drawn.
// A material whose shader is kGreyShader draws in grey levels in every renderer; one whose shader
// is kPartialGreyShader draws partly grey by its "_Amount". Other shaders draw plain.
// Threading: main thread only.

#include <memory>

#include "engine/assets/material.h"

namespace ash {

class Graphic;
struct DrawCommand;

/// The shader name of grey (black-and-white) materials.
inline constexpr const char* kGreyShader = "Effect/SimpleBW";

inline bool IsGreyMaterial(const Material* m) { return m && m->shaderName() == kGreyShader; }

/// The shader name of partly grey materials: "_Amount" 0 plain .. 1 grey (default 1).
inline constexpr const char* kPartialGreyShader = "Effect/Grey";

/// Sets the look `m` gives a 2D draw (`grey`, `greyAmount`); null or other shaders: plain.
void ApplyMaterialLook(const Material* m, DrawCommand& cmd);

class MaterialModifier {
public:
    MaterialModifier();
    virtual ~MaterialModifier();
    MaterialModifier(const MaterialModifier&) = delete;
    MaterialModifier& operator=(const MaterialModifier&) = delete;
    /// The material to draw with, given the one so far (may be null: the default UI material).
    virtual std::shared_ptr<Material> GetModifiedMaterial(const std::shared_ptr<Material>& baseMaterial) = 0;
};

/// Runs the modifiers on `graphic`'s object and marks `cmd` grey when the answer is a grey
/// material. Costs nothing while no modifier exists.
void ApplyMaterialModifiers(const Graphic& graphic, DrawCommand& cmd);

}  // namespace ash
