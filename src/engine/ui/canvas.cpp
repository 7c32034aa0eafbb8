/*
 * Keeps the list of enabled canvases, finds the camera a canvas is seen through, and works out the
 * factor from canvas units to screen pixels. Enabling appends a canvas to one shared list and
 * disabling removes it, so Active() follows the order of enabling, not of drawing. The other
 * answers are computed on request from the current fields and parents.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/render/sorting_layers.h"

namespace ash {
namespace {
std::vector<Canvas*>& Registry() {
    static std::vector<Canvas*> r;
    return r;
}
uint64_t g_canvasSerial = 0;
}  // namespace

Canvas::Canvas() : serial_(++g_canvasSerial) {}
Canvas::~Canvas() = default;

void Canvas::OnEnable() { Registry().push_back(this); }
void Canvas::OnDisable() {
    auto& r = Registry();
    auto it = std::find(r.begin(), r.end(), this);
    if (it != r.end()) r.erase(it);
}
const std::vector<Canvas*>& Canvas::Active() { return Registry(); }

int Canvas::sortingLayerValue() const { return SortingLayers::ValueOf(sortingLayerName_); }

// The walk starts at the parent, so a canvas never counts itself; a disabled canvas on the way is
// passed over and the search goes on above it.
bool Canvas::isRootCanvas() const {
    for (SceneObject* o = sceneObject()->parent(); o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->isActiveAndEnabled()) return false;
    return true;
}

Camera* Canvas::eventCamera() const {
    switch (renderMode) {
        case RenderMode::ScreenSpaceOverlay: return nullptr;
        case RenderMode::ScreenSpaceCamera: {
            Camera* c = worldCamera.Get();
            return c && c->isActiveAndEnabled() ? c : nullptr;
        }
        case RenderMode::WorldSpace: {
            Camera* c = worldCamera.Get();
            return c && c->isActiveAndEnabled() ? c : Camera::main();
        }
    }
    return nullptr;
}

float CanvasScaler::ComputeScaleFactor(float w, float h) const {
    switch (uiScaleMode) {
        case ScaleMode::ConstantPixelSize: return scaleFactor;
        case ScaleMode::ConstantPhysicalSize: return physicalDpi > 0 ? 96.0f / physicalDpi : 1.0f;
        case ScaleMode::ScaleWithScreenSize: break;
    }
    const float rw = std::max(1.0f, referenceResolution.x), rh = std::max(1.0f, referenceResolution.y);
    switch (screenMatchMode) {
        case ScreenMatchMode::MatchWidthOrHeight: {
            // Blend in log space so that matching halfway treats doubling and halving alike.
            const float lw = std::log2(w / rw), lh = std::log2(h / rh);
            const float m = Clamp01(matchWidthOrHeight);
            // A 1600 x 300 screen against 800 x 600 gives lw = 1 and lh = -1; m = 0.5 blends them
            // to 0, so the factor is 1.
            return std::pow(2.0f, lw + (lh - lw) * m);
        }
        // For 1600 x 600 against 800 x 600 this gives 1, which keeps the whole reference area
        // visible; Shrink gives 2.
        case ScreenMatchMode::Expand: return std::min(w / rw, h / rh);
        case ScreenMatchMode::Shrink: return std::max(w / rw, h / rh);
    }
    return 1;
}

}  // namespace ash
