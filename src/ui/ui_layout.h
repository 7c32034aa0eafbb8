#pragma once
// The UI layout under "GameManager": "UGUI" with the UI camera and the panel, tool and mask roots.

namespace ash {
class SceneObject;
}

namespace Ashframe {

/// Creates whatever is missing of "UGUI" under `gameManager`: "uicamera" (an orthographic UI
/// camera that sees only the layer "UI"), "UIROOT" (the panel root), "ToolUI" (the tool root: a
/// screen-space-camera canvas on the UI camera with a screen-size scaler, 720 x 1280, and a
/// raycaster) and "commonMask" (a canvas with a screen-size scaler). Parts that already exist are
/// left as they are. Returns "UGUI", or nullptr when `gameManager` is null. Main thread.
ash::SceneObject* BuildUiLayout(ash::SceneObject* gameManager);

}  // namespace Ashframe

namespace Ashframe {

/// Registers with the component registry everything panel templates carry: the engine's UI
/// components, the input widgets, the tool panel components, LuaBehaviour and MotionBlurEffects
/// (with its Intensity). Idempotent; main thread, before templates are read.
void RegisterPanelManagerComponents();

}  // namespace Ashframe
