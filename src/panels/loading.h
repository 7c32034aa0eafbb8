#pragma once
// The loading screen of the tool panel "Tools_Loading" (built-in template
// "ConstUI/Tools_Loading"): a background picture, a progress bar with a percentage, a status
// label, a tips line, an optional dungeon name and the download progress items. The panel
// manager's loading setters reach it once it exists.

#include <memory>
#include <string>

#include "engine/assets/font.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"

namespace Ashframe {
class Manager;
}

/// The loading screen. Widgets are set in the template. Main thread only.
class Loading : public ash::Behaviour {
    ASH_COMPONENT(Loading)
public:
    /// Status keys: each names a child of `uiNode`.
    static constexpr const char* kIsLoading = "IsLoading";
    static constexpr const char* kLoadingRs = "LoadingRs";
    static constexpr const char* kExtractResource = "ExtractResource";
    static constexpr const char* kDownLoadingRs = "downLoadingRs";
    /// The built-in login picture: sprite "LoginBG" of the built-in sprite set below.
    static constexpr const char* kLoginBG = "LoginBG";
    static constexpr const char* kLoginBGSet = "ConstSpriteSet/LoadingConst";

    /// Progress bar, filled horizontally (fill amount 0..1).
    ash::Handle<ash::Image> loadingProgressImage;
    /// Full-screen background; its object is the visible loading screen.
    ash::Handle<ash::Image> LoadingBG;
    /// Percentage text.
    ash::Handle<ash::Text> loadingProgressText;
    /// Tips line.
    ash::Handle<ash::Text> loadingTips;
    /// Dungeon name and its backing (shown only with a name).
    ash::Handle<ash::Text> mazeName;
    ash::Handle<ash::SceneObject> mazeNameBG;
    /// Node whose children are the status labels named after the status keys; its last child is
    /// never switched.
    ash::Handle<ash::SceneObject> uiNode;
    /// Download notice, shown except during resource downloads.
    ash::Handle<ash::SceneObject> downloadTips;
    /// The game manager, looked up on creation (may stay empty).
    ash::Handle<Ashframe::Manager> gm;
    /// Download progress items: an image, a percentage text and a speed text.
    ash::Handle<ash::Image> downTextImage;
    ash::Handle<ash::Text> downTextPrpgress;
    ash::Handle<ash::Text> downTextSpeed;

    /// Applies `font` to the percentage, tips, dungeon name, download percentage and speed texts.
    void SetFont(std::shared_ptr<ash::Font> font);
    /// Bar = value, label "IsLoading", percentage text (value x 100 rounded half to even) + "%".
    void SetLoadingProgress(float value);
    /// As above with the label `tips`; the download notice is shown unless tips is
    /// "downLoadingRs"; the percentage text is followed by `extra`.
    void SetLoadingProgress(const std::string& tips, float value, const std::string& extra);
    /// Download items shown, bar = value, every label hidden, notice shown unless tips is
    /// "downLoadingRs", download percentage text and speed text = `extra`.
    void SetDownLoadingInfo(const std::string& tips, float value, const std::string& extra);
    /// "" means "LoginBG" (the built-in login picture, tinted white); any other name is set
    /// through the sprite registry and darkened to (0.55, 0.55, 0.55, 1).
    void SetLoadingBG(const std::string& bgName);
    /// Shows or hides the loading screen (LoadingBG's object).
    void EnableLoading(bool show);
    /// Tips line and dungeon name; the name's backing is shown only for a non-empty name.
    void SetLoadingBaseInfo(const std::string& loadingTips, const std::string& mazeName);

    /// The percentage text of a fraction: value x 100 rounded to the nearest integer, halves to
    /// even, followed by "%" (0.125 gives "12%", 0.375 "38%").
    static std::string PercentText(float value);

    /// Creation: hides the loading screen and looks up the game manager.
    void Awake() override;

private:
    void ShowLabel(const std::string& key);
    void ShowDownloadItems(bool show);
};
