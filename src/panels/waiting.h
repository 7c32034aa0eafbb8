#pragma once
// The waiting indicator of the tool panel "Tools_Waiting": a full-screen input blocker shown at
// once and a spinning image shown after a delay, counted so that nested shows and hides balance.

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

/// The waiting indicator. Children: "Root" (the visible indicator) with "Image" (the spinner)
/// under it, and "Background" (the input blocker). The panel manager calls Init before every
/// show. Main thread only.
class Waiting : public ash::Behaviour {
    ASH_COMPONENT(Waiting)
public:
    /// Shows minus hides; starts at 0. Script-visible.
    int32_t refCount = 0;
    /// The child "Root" (the visible indicator).
    ash::Handle<ash::SceneObject> root;
    /// The child "Background" (an input blocker).
    ash::Handle<ash::SceneObject> background;
    /// "Root/Image": the spinning image.
    ash::Handle<ash::Transform> animaitonTransfrom;

    /// Finds the three parts and hides the indicator and the blocker.
    void Init();
    /// Counts a show; on the first outstanding show the blocker appears at once and the indicator
    /// after `delayTime` seconds of game time, spinning once a second.
    void Show(float delayTime);
    /// Show(2).
    void Show();
    /// Counts a hide; when no show is outstanding any more the blocker goes at once and the
    /// indicator 0.5 seconds later.
    void Hide();

    /// Delay of Show() without an argument, seconds.
    static constexpr float kDefaultDelay = 2.0f;
    /// Seconds between the last balancing hide and the indicator going away.
    static constexpr float kHideDelay = 0.5f;

private:
    ash::Task DelayedShow(float delay);
    ash::Task DelayedHide();
    ash::Task Spin();
    void StopPending();

    ash::TaskId showTask_ = 0, hideTask_ = 0, spinTask_ = 0;
};

/// Registers the tool panel components (Waiting, Loading, LogoHelper, UerAgreement,
/// HyperlinkText, UpdateGame, VersionUpdater) with the component registry, so templates can
/// hold them. Idempotent.
void RegisterPanelComponents();
/// RegisterPanelComponents and the debug console's components (DebugInfo, ShowFrame): every
/// component of the built-in "ConstUI/..." templates. Call once at start-up, after the UI's.
void RegisterToolPanelComponents();
