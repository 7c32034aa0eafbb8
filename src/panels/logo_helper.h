#pragma once
// The logo of the tool panel "Logo" (built-in template "ConstUI/Logo"): fades the maker's logo
// in and out once and then reports completion.

#include <functional>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

/// The logo sequence. Widgets are set in the template. Main thread only.
class LogoHelper : public ash::Behaviour {
    ASH_COMPONENT(LogoHelper)
public:
    /// The maker-logo button (its object holds the maker's logo).
    ash::Handle<ash::Button> orvelLogoBtn;
    /// Two further logo buttons, hidden by Init.
    ash::Handle<ash::Button> logoBtn, phoneBtn;
    /// The maker's logo picture and caption, faded together.
    ash::Handle<ash::Image> orvelImage;
    ash::Handle<ash::Text> orvelLogoImage;
    /// Further logo parts.
    ash::Handle<ash::Text> logoImage;
    ash::Handle<ash::Image> phoneImage;
    /// The running colour tween.
    ash::Tween currentTweener;
    /// The completion action.
    std::function<void()> mCallBack;

    /// Shows orvelLogoBtn, hides logoBtn and phoneBtn.
    void Init();
    /// Stores `callBack` and starts the sequence: fade in over 1 s, hold 2 s, fade out over 1 s
    /// (the logo is fully visible from 1 s to 2 s); `callBack` runs once, about 3 s after the
    /// start. A new call restarts the sequence with the new action.
    void StartLogoAnimation(std::function<void()> callBack);

    /// Seconds of each fade.
    static constexpr float kFadeTime = 1.0f;

private:
    ash::Task Sequence();
    void SetAlpha(float a);
    void Finish();
    ash::TaskId task_ = 0;
};
