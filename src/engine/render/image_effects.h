#pragma once
// Image effects: components on a camera's scene object that post-process the camera's picture
// once it has drawn, in the order they sit on the object. The render system puts each enabled
// effect's step in the camera's pass (RenderPass::effects); the backend runs them. The software
// renderer knows motion blur, saturation and these material shaders:
//
//   "Effect/OldFilm"  the old-film map view: sepia tint by "_EffectAmount" and "_SepiaColor", a
//                     light tint from "_LightColorBegin" to "_LightColorEnd" by "_lerpValue", and
//                     a vignette ("_VignetteTex", "_VignetteTex1" mixed by "_lerpValue", or a
//                     round one without textures) by "_VignetteAmount"
//   "Effect/Grey"     grey by "_Amount" (0 none, 1 full)
//
// A material with another shader passes the picture unchanged.
//
// The outline highlighter lives here too: a HighlightableObject switched on outlines every
// renderer in its subtree in a constant colour, immediately (no fade).
//
// Threading: main thread only.

#include <memory>
#include <vector>

#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/render/draw_list.h"

namespace ash {

class Camera;
class RenderComponent;

class ImageEffect : public Behaviour {
public:
    static constexpr const char* kTypeName = "ImageEffect";
    const char* TypeName() const override { return kTypeName; }
    /// This frame's step; false for none (the picture passes unchanged).
    virtual bool GetStep(ImageEffectStep& out) const = 0;
};

/// Accumulates frames: each new picture is mixed with the last shown one, `blurAmount` of the old.
class MotionBlur : public ImageEffect {
    ASH_COMPONENT(MotionBlur)
public:
    float blurAmount = 0.8f;  ///< 0..0.95
    bool GetStep(ImageEffectStep& out) const override;
};

/// Desaturates the picture: `saturation` 1 keeps the colours, 0 is grey.
class SaturationEffect : public ImageEffect {
    ASH_COMPONENT(SaturationEffect)
public:
    float saturation = 0;
    bool GetStep(ImageEffectStep& out) const override;
};

/// Draws the picture through `material` (see the shaders above).
class MaterialImageEffect : public ImageEffect {
    ASH_COMPONENT(MaterialImageEffect)
public:
    std::shared_ptr<Material> material;
    bool GetStep(ImageEffectStep& out) const override;
};

/// Appends the steps of the enabled image effects on `camera`'s object to `out`.
void CollectImageEffects(const Camera& camera, std::vector<ImageEffectStep>& out);

/// The outline highlighter's mark: while on, every renderer in the object's subtree is drawn with
/// a constant outline of `color`.
class HighlightableObject : public Behaviour {
    ASH_COMPONENT(HighlightableObject)
public:
    ~HighlightableObject() override;
    /// Switches the constant outline on at once.
    void ConstantOnImmediate(Color color);
    /// Switches it off at once.
    void ConstantOffImmediate();
    bool isOn() const { return on_; }
    Color outlineColor() const { return color_; }

    void OnDisable() override;
    void OnEnable() override;

    /// The outline of `renderer`: true with its colour when a highlightable object above it (or on
    /// its own object) is on. Cheap when no highlight is on.
    static bool OutlineOf(const RenderComponent& renderer, Color& color);

private:
    void SetCounted(bool counted);
    bool on_ = false;
    bool counted_ = false;
    Color color_ = Color(1, 0, 0, 1);
};

/// Registers the image effect components and the highlighter with the component registry.
void RegisterImageEffectComponents();

}  // namespace ash
