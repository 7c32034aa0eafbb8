/*
 * Keeps the list of enabled cameras and converts points between world, viewport and screen pixels.
 * A world point goes into view space, is divided by the half extents visible at its depth, and is
 * then scaled into the camera's pixel rectangle; the reverse conversions undo these steps in the
 * opposite order. ScreenProjector makes the forward trip from values copied out of a camera once,
 * while the Camera methods read the transform and target again on each call.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/render/screen.h"

namespace ash {
namespace {
// Holds plain pointers it does not own, so a camera must leave through OnDisable before it is
// destroyed.
std::vector<Camera*>& Registry() {
    static std::vector<Camera*> r;
    return r;
}

// World to view space: the inverse of the camera's position and rotation (scale is ignored).
Vector3 ToView(const Transform& t, Vector3 world) {
    return t.rotation().Inverse() * (world - t.position());
}
Vector3 FromView(const Transform& t, Vector3 view) { return t.position() + t.rotation() * view; }
}  // namespace

ScreenProjector ScreenProjector::Overlay() {
    ScreenProjector p;
    p.overlay = true;
    return p;
}

ScreenProjector ScreenProjector::For(const Camera& c) {
    ScreenProjector p;
    const Transform* t = c.transform();
    p.worldToView = Matrix4x4::TRS(t->position(), t->rotation(), {1, 1, 1}).inverse();
    p.orthographic = c.orthographic;
    // For perspective this is the half height at distance 1, which Project multiplies by z: a 60
    // degree view gives tan(30°) = 0.577, so 5.77 units at z = 10.
    p.halfH = c.orthographic ? c.orthographicSize : std::tan(c.fieldOfView * 0.5f * kDeg2Rad);
    p.halfW = p.halfH * c.aspect();
    p.pixelRect = c.pixelRect();
    return p;
}

Vector3 ScreenProjector::Project(Vector3 world) const {
    if (overlay) return world;
    const Vector3 v = worldToView.MultiplyPoint3x4(world);
    float hh = halfH, hw = halfW;
    if (!orthographic) {
        hh *= v.z;
        hw *= v.z;
    }
    // A perspective point level with the camera (z = 0) or a viewport of zero width would divide
    // by zero, so the viewport's centre is returned instead.
    if (std::fabs(hh) < 1e-12f || std::fabs(hw) < 1e-12f) return {pixelRect.center().x, pixelRect.center().y, v.z};
    return {pixelRect.x + (0.5f + v.x / (2 * hw)) * pixelRect.width,
            pixelRect.y + (0.5f + v.y / (2 * hh)) * pixelRect.height, v.z};
}

Camera::Camera() = default;
Camera::~Camera() = default;

void Camera::OnEnable() {
    auto& r = Registry();
    registryIndex_ = static_cast<int>(r.size());
    r.push_back(this);
}

void Camera::OnDisable() {
    auto& r = Registry();
    auto it = std::find(r.begin(), r.end(), this);
    if (it != r.end()) r.erase(it);  // keep the enable order
    registryIndex_ = -1;
}

// This is the live list: enabling or disabling a camera while walking it invalidates iterators.
// SortedByDepth returns a copy.
const std::vector<Camera*>& Camera::allCameras() { return Registry(); }

std::vector<Camera*> Camera::SortedByDepth() {
    std::vector<Camera*> out = Registry();
    std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    return out;
}

Camera* Camera::main() {
    for (Camera* c : Registry())
        if (c->sceneObject()->CompareTag("MainCamera")) return c;
    return nullptr;
}

Vector2 Camera::targetSize() const {
    if (targetTexture) return {static_cast<float>(targetTexture->width()), static_cast<float>(targetTexture->height())};
    return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

Rect Camera::pixelRect() const {
    const Vector2 size = targetSize();
    // The edges are clamped rather than the size, so a rectangle hanging off the target is cut: x
    // = -0.25 with width 1 covers 0 to 0.75.
    const float x0 = Clamp01(rect.x), y0 = Clamp01(rect.y);
    const float x1 = Clamp01(rect.x + rect.width), y1 = Clamp01(rect.y + rect.height);
    return {x0 * size.x, y0 * size.y, std::max(0.0f, x1 - x0) * size.x, std::max(0.0f, y1 - y0) * size.y};
}

float Camera::aspect() const {
    const Rect r = pixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    const Vector3 v = ToView(*transform(), world);
    const float halfH = orthographic ? orthographicSize : v.z * std::tan(fieldOfView * 0.5f * kDeg2Rad);
    const float halfW = halfH * aspect();
    if (std::fabs(halfH) < 1e-12f) return {0.5f, 0.5f, v.z};
    return {0.5f + v.x / (2 * halfW), 0.5f + v.y / (2 * halfH), v.z};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 vp) const {
    const float z = vp.z;
    // In perspective the extents shrink with z, so at z = 0 every viewport point maps to the
    // camera's own position.
    const float halfH = orthographic ? orthographicSize : z * std::tan(fieldOfView * 0.5f * kDeg2Rad);
    const float halfW = halfH * aspect();
    return FromView(*transform(), {(vp.x - 0.5f) * 2 * halfW, (vp.y - 0.5f) * 2 * halfH, z});
}

Vector3 Camera::ViewportToScreenPoint(Vector3 vp) const {
    const Rect r = pixelRect();
    return {r.x + vp.x * r.width, r.y + vp.y * r.height, vp.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 s) const {
    const Rect r = pixelRect();
    return {r.width > 0 ? (s.x - r.x) / r.width : 0, r.height > 0 ? (s.y - r.y) / r.height : 0, s.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const { return ViewportToScreenPoint(WorldToViewportPoint(world)); }
Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const { return ViewportToWorldPoint(ScreenToViewportPoint(screen)); }

Ray Camera::ScreenPointToRay(Vector3 screen) const {
    const Vector3 forward = transform()->rotation() * Vector3::forward();
    if (orthographic) {
        Vector3 s = screen;
        s.z = nearClipPlane;
        return {ScreenToWorldPoint(s), forward};
    }
    Vector3 s = screen;
    // The caller's z is ignored. Any positive distance gives the same direction, but 0 would put p
    // on the camera and leave no direction.
    s.z = 1;
    const Vector3 p = ScreenToWorldPoint(s);
    const Vector3 origin = transform()->position();
    // The near distance is measured along the ray, not along forward.
    return {origin + (p - origin).normalized() * nearClipPlane, (p - origin).normalized()};
}

}  // namespace ash
