#pragma once
// The UI pass: once per use per frame it lays out every root canvas (screen size, scaler,
// anchors, size fitters, layout groups) and collects each canvas's graphics in draw order with
// their screen quads, alpha, clip and raycast flags. The event system raycasts these lists and
// the render system draws them, so the scene is walked once per pass and the lists keep their
// storage from frame to frame. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/render/draw_list.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

namespace ash {

struct UIGraphicEntry {
    Graphic* graphic;
    float alpha;         ///< canvas group alpha product
    bool raycastable;    ///< raycastTarget and no blocking group above
    bool clipped;
    bool drawn;          ///< false for a mask's hidden own graphic
    Rect clip;           ///< screen pixels
    float unitsToPixels; ///< canvas units to screen pixels along the rectangle's height
    Vector2 quad[4];     ///< screen pixels: bl, tl, tr, br
    int mask = -1;       ///< innermost shaped mask above it: index into UICanvasBatch::masks
};

/// A `Mask` of a batch: its graphic's entry and the mask above it (-1: none).
struct UIMaskEntry {
    int graphicEntry = -1;
    int parent = -1;
};

/// One canvas's draw batch.
struct UICanvasBatch {
    Canvas* canvas = nullptr;
    Camera* camera = nullptr;    ///< null: overlay
    int cameraRank = 0;          ///< position of the camera in draw order; overlay after all
    int sortingLayer = 0, sortingOrder = 0;
    float distance = 0;          ///< from the camera, for sorting with sprites
    bool raycast = false;        ///< the canvas has an enabled raycaster
    bool ignoreReversed = true;  ///< its raycaster skips graphics seen from behind
    uint64_t serial = 0;
    std::vector<UIGraphicEntry> graphics;
    std::vector<UIMaskEntry> masks;
};

class UISystem {
public:
    /// Lays out and collects every active canvas; `cameras` is the draw order of cameras.
    static void Update(const std::vector<Camera*>& cameras);
    /// Update with the current cameras, unless it already ran in this frame's current phase.
    static void EnsureUpdated();
    /// The batches of the last update, in draw order (first drawn first).
    static const std::vector<UICanvasBatch*>& Batches();
    /// The topmost raycastable graphic under a screen point in the last update's batches.
    static RaycastResult RaycastTop(Vector2 screen);
    /// Every raycastable graphic under the point, topmost first.
    static void RaycastAll(Vector2 screen, std::vector<RaycastResult>& out);
    /// Appends the draw commands of one batch to `frame` for pass `pass`.
    static void EmitDraws(const UICanvasBatch& batch, int pass, RenderFrame& frame);
};

/// Creates a scene object with a RectTransform (as the last child of `parent`, or a root). The
/// object is owned like any other scene object.
class SceneObject;
SceneObject* CreateUIObject(std::string name, SceneObject* parent = nullptr);

/// Registers the UI components with the component registry (idempotent).
void RegisterUIComponents();

}  // namespace ash
