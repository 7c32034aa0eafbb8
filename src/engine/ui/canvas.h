#pragma once
// Canvases and what hangs on them: scalers, groups, raycasters and masks. Main thread only.

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/camera.h"

namespace ash {

enum class RenderMode : uint8_t { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

/// The root of a drawn UI tree. A root canvas (one with no enabled canvas above it) sizes its
/// rectangle to the screen (screen-space modes) and places itself in front of its camera; a
/// nested canvas with `overrideSorting` draws as its own batch with its own sorting.
///
/// Draw and hit order: canvases on cameras draw in camera depth order; within a camera, by
/// sorting layer rank, then sorting order; overlay canvases draw after every camera. Inside a
/// canvas, graphics draw in hierarchy order (parents before children, earlier siblings first).
class Canvas : public Behaviour {
    ASH_COMPONENT(Canvas)

public:
    Canvas();
    ~Canvas() override;

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    /// The camera for screen-space-camera canvases (the camera that sees world-space ones).
    Handle<Camera> worldCamera;
    /// Distance in front of the camera (screen-space camera), world units.
    float planeDistance = 100;
    int sortingOrder = 0;
    bool overrideSorting = false;

    const std::string& sortingLayerName() const { return sortingLayerName_; }
    void SetSortingLayerName(std::string name) { sortingLayerName_ = std::move(name); }
    int sortingLayerValue() const;

    /// Canvas units to pixels, set by the scaler (1 without one).
    float scaleFactor = 1;
    /// True when no enabled canvas is above this one.
    bool isRootCanvas() const;
    /// The camera the canvas is seen through, or null (overlay, or a camera canvas without one).
    Camera* eventCamera() const;

    /// Enabled canvases on active objects.
    static const std::vector<Canvas*>& Active();

    void OnEnable() override;
    void OnDisable() override;

private:
    std::string sortingLayerName_ = "Default";
    uint64_t serial_;

public:
    /// Creation serial (the last tie-breaker of the draw order).
    uint64_t serial() const { return serial_; }
};

enum class ScaleMode : uint8_t { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
enum class ScreenMatchMode : uint8_t { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

/// Sets its canvas's scale factor from the screen size.
class CanvasScaler : public Behaviour {
    ASH_COMPONENT(CanvasScaler)

public:
    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    /// ConstantPixelSize: the factor used as is.
    float scaleFactor = 1;
    Vector2 referenceResolution{800, 600};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    /// 0 matches the width, 1 the height, in between a logarithmic blend.
    float matchWidthOrHeight = 0;
    float referencePixelsPerUnit = 100;
    float physicalDpi = 96;

    /// The factor for a screen of `w` x `h` pixels.
    float ComputeScaleFactor(float w, float h) const;
};

/// Fades and blocks a whole subtree.
class CanvasGroup : public Behaviour {
    ASH_COMPONENT(CanvasGroup)

public:
    /// Multiplies the alpha of every graphic below (0..1).
    float alpha = 1;
    /// When false, raycasts pass through the graphics below.
    bool blocksRaycasts = true;
    /// When false, the selectables below do not react.
    bool interactable = true;
    /// Stops the groups above from applying here.
    bool ignoreParentGroups = false;
};

/// Makes a canvas's graphics hit by pointer raycasts.
class GraphicRaycaster : public Behaviour {
    ASH_COMPONENT(GraphicRaycaster)

public:
    /// Graphics seen from behind are not hit.
    bool ignoreReversedGraphics = true;
};

/// Clips the graphics below to this rectangle (drawing and raycasts): scroll view viewports.
class RectMask2D : public Behaviour {
    ASH_COMPONENT(RectMask2D)
};

/// A mask shaped by its own graphic: what is below is drawn only where the graphic has alpha
/// above zero (and inside the masks above it); raycasts are clipped to its rectangle.
/// `showMaskGraphic` false hides the mask's own graphic while it still clips.
class Mask : public Behaviour {
    ASH_COMPONENT(Mask)

public:
    bool showMaskGraphic = true;
};

}  // namespace ash
