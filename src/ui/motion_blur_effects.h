#pragma once
// The motion-blur image effect of the UI camera.

#include "engine/core/component.h"

/// A full-screen motion blur on the camera it is attached to. The panel manager animates
/// `Intensity` (0 = no blur, 1 = full) and enables the component only while it does. Drawing the
/// effect is up to the renderer; the component carries the values. Main thread only.
class MotionBlurEffects : public ash::Behaviour {
    ASH_COMPONENT(MotionBlurEffects)
public:
    float Intensity = 0;
};
