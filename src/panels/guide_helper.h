#pragma once
// The tutorial guide overlay of the tool panel "Tools_GuideUI": a dark mask with one open
// rectangle (the highlighted widget), a hint box, a hint picture, a "next" button, a touch area
// that finishes a step, and speech bubbles through the bubble tips. Touches pass through the
// mask only inside the open rectangle. The step logic is the script module GuideManager's; this
// overlay reports the player's clicks to it. Scripts reach the one instance as
// GuideHelper.Instance or through LuaHelper.GetGuideHelper. Main thread only.

#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/task/task.h"
#include "engine/ui/graphic.h"

namespace ash {
class Image;
class Text;
}  // namespace ash

/// The dark overlay: it covers its rectangle except the guide area's, drawn as four quads around
/// that hole, and lets touches through only where the guide area is open and active.
class GuideHighlightMask : public ash::Graphic {
    ASH_COMPONENT(GuideHighlightMask)
public:
    /// The rectangle to leave open.
    ash::Handle<ash::RectTransform> guideArea;
    /// The open rectangle's size and anchored position, as last drawn.
    ash::Vector2 size{0, 0};
    ash::Vector2 center{0, 0};

    /// The hole in the mask's own rectangle, as fractions of it (x, y, width, height), clamped to
    /// the mask; empty when there is no guide area or it has no size.
    ash::Rect HoleFraction() const;

    bool PrepareDraw(ash::DrawCommand& cmd) const override;
    bool AppendPieces(const ash::DrawCommand& cmd, std::vector<ash::DrawCommand>& out) const override;
    bool IsRaycastLocationValid(ash::Vector2 screen) const override;
    void LateUpdate() override;
    /// Counted redraws of the hole (tests): bumped whenever the area's position or size changes.
    int redraws = 0;
};

class GuideHelper : public ash::Behaviour {
    ASH_COMPONENT(GuideHelper)
public:
    /// The live instance (the last one created), or nullptr.
    static GuideHelper* Instance();

    ash::Handle<GuideHighlightMask> guideMask;
    ash::Handle<ash::Image> guideArea;
    ash::Handle<ash::Image> guideAreaAnimation;
    ash::Handle<ash::SceneObject> guideTextBG;
    ash::Handle<ash::Text> guideText;
    ash::Handle<ash::SceneObject> guideButton;
    ash::Handle<ash::Image> picture;
    ash::Handle<ash::SceneObject> guideTriggerArea;

    /// Seconds of the shrinking highlight.
    static constexpr float kScaleAnimationTime = 0.3f;

    /// Shows the mask in `guideMakColor`.
    void ShowGuide(ash::Color guideMakColor);
    /// Hides the mask, the area and its animation, the hint box, the button, the picture and the
    /// trigger area.
    void HideGuide();
    /// Opens the rectangle at `anchoredPosition` with `size`; its image catches touches when
    /// `guideAreaRayCast` is true.
    void SetPromptBoxType_box(ash::Vector2 anchoredPosition, ash::Vector2 size, bool guideAreaRayCast);
    /// Shows the rectangle with size 0: nothing is open.
    void ClearGuideArea();
    /// Plays the shrinking highlight from three times the area's size (restarted if it runs).
    void SetGuideAreaScaleAnimation();
    void SetGuideText(const std::string& text, ash::Vector2 anchoredPosition, ash::Vector2 size);
    void ShowGuideButton(ash::Vector2 anchoredPosition);
    /// Shows the picture with sprite `res` (sprite registry) at `anchoredPosition`.
    void SetGuidePicture(const std::string& res, ash::Vector2 anchoredPosition);
    void ShowGuideTriggerArea();
    void HideGuideTriggerArea();
    /// Calls GuideManager.TryAutoFinishGuide after `time` seconds (a later call replaces a
    /// pending one).
    void SetAutoFinishStepGuide(float time);
    /// A speech bubble at a character, through the bubble tips; the mask turns transparent.
    void SetPromptBoxType_talk(const std::string& text, ash::SceneObject* attachedGameObject,
                               std::function<void()> callBack);
    /// Sets the sprite of `go`'s image, if it has one.
    void SetSpriteName(ash::SceneObject* go, const std::string& spriteName);

    /// The arrow type and height the talk bubble uses for a character named `name`.
    static void TalkPlacement(const std::string& name, int& arrow, ash::Vector2& offset);
    /// Whether the highlight animation runs.
    bool animating() const { return animTask_ != 0; }

    void Awake() override;
    void OnDestroy() override;

private:
    void OnClicked(const char* control, int kind);
    void StopAnimation();
    ash::Task ScaleAnimation(ash::Vector2 target);
    ash::Task AutoFinish(float time);
    ash::TaskId animTask_ = 0, autoTask_ = 0;
};
