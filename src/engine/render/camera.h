#pragma once
// Cameras: what part of the world is drawn where on the screen (or into a render texture).
//
// Coordinates: a camera looks along its transform's forward (+z), y up. Screen points are pixels
// from the bottom-left corner of the screen (or of the target texture); their z is the distance
// in world units in front of the camera. Viewport points are 0..1 across the camera's own
// rectangle. Main thread only.

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/render_texture.h"

namespace ash {

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

/// A ray with a unit direction.
struct Ray {
    Vector3 origin;
    Vector3 direction;
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera;

/// Maps world points to target pixels for one camera (or the overlay, where world x, y are
/// pixels). Built once per frame by the UI and render passes so they need not ask the camera's
/// transform for every point.
struct ScreenProjector {
    Matrix4x4 worldToView;  ///< view space: x right, y up, z forward
    bool orthographic = true;
    float halfH = 1, halfW = 1;  ///< orthographic half extents, or tan(fov/2) (and times aspect)
    Rect pixelRect;
    bool overlay = false;

    static ScreenProjector Overlay();
    static ScreenProjector For(const Camera& camera);
    /// Target pixels; z is the distance in front of the camera.
    Vector3 Project(Vector3 world) const;
};

class Camera : public Behaviour {
    ASH_COMPONENT(Camera)

public:
    Camera();
    ~Camera() override;

    bool orthographic = false;
    /// Half the visible height in world units (orthographic).
    float orthographicSize = 5;
    /// Vertical field of view in degrees (perspective).
    float fieldOfView = 60;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    /// Normalised viewport rectangle on the target (0..1).
    Rect rect{0, 0, 1, 1};
    /// Cameras draw in increasing depth.
    float depth = 0;
    /// Layers drawn (bit i = layer i).
    uint32_t cullingMask = 0xffffffffu;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
    /// Where the camera draws; null for the screen. Shared with whoever shows the texture.
    std::shared_ptr<RenderTexture> targetTexture;

    /// Size of the target in pixels (the screen or the target texture).
    Vector2 targetSize() const;
    /// The viewport in target pixels.
    Rect pixelRect() const;
    int pixelWidth() const { return static_cast<int>(pixelRect().width); }
    int pixelHeight() const { return static_cast<int>(pixelRect().height); }
    /// Width over height of the viewport.
    float aspect() const;

    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    /// The ray from the camera through a screen point (orthographic: parallel to forward,
    /// starting on the near plane).
    Ray ScreenPointToRay(Vector3 screen) const;

    /// The first enabled camera whose object has the tag "MainCamera", or null.
    static Camera* main();
    /// Enabled cameras in the order they were enabled.
    static const std::vector<Camera*>& allCameras();
    /// Enabled cameras sorted by depth (ties in enable order): the order they draw in.
    static std::vector<Camera*> SortedByDepth();

    void OnEnable() override;
    void OnDisable() override;

private:
    int registryIndex_ = -1;
};

}  // namespace ash
