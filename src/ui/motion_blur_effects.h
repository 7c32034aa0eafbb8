#pragma once
// The motion-blur image effect of the UI camera.

#include <algorithm>

#include "engine/render/image_effects.h"

/// A full-screen motion blur on the camera it is attached to. The panel manager animates
/// `Intensity` (0 = no blur, 1 = full) and enables the component only while it does. The camera's
/// picture then keeps up to 90% of the last one shown each frame (frame accumulation). Main thread
/// only.
class MotionBlurEffects : public ash::ImageEffect {
    ASH_COMPONENT(MotionBlurEffects)
public:
    float Intensity = 0;

    bool GetStep(ash::ImageEffectStep& out) const override {
        out.kind = ash::ImageEffectStep::Kind::MotionBlur;
        out.amount = std::clamp(Intensity, 0.0f, 1.0f) * 0.9f;
        return out.amount > 0;
    }
};
