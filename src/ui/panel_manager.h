#pragma once
// The panel manager ("PanelManager"): every screen of the client's user interface.
//
// Panels are script-driven screens under "GameManager/UGUI/UIROOT", each loaded from the bundle
// named after it (lower case + ".cask3d"), given a canvas, a scaler and a LuaBehaviour, and
// stacked: the last active child of the panel root is the top panel. Tool panels are shared
// panels under "GameManager/UGUI/ToolUI" (tips, waiting indicator, loading screen, dialogs,
// guide, players, debug console), created on demand by the openers below.
//
// Threading: main thread only. Every load is synchronous.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/manager.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/task/task.h"

namespace ash {
class Camera;
class Font;
class SceneObject;
}  // namespace ash

// Components of the tool panels (global namespace, like every presentation component).
class Loading;
class Waiting;
class ToolTips;
class StoryUIHelper;
class CartoonUIHelper;
class LogoHelper;
class UpdateGame;
class DebugInfo;
class UerAgreement;

namespace Ashframe {

class LuaBehaviour;

/// The panel manager. Registered as "PanelManager" by the start-up command; exposed whole to
/// scripts. Owns its lists and caches; panels and tool panels are owned by their roots.
class PanelManager : public Manager {
    ASH_COMPONENT(PanelManager)
public:
    /// An achievement tip waiting for its tool panel.
    struct ChengjiuItem {
        int32_t chengjiuID = 0;
        std::string icon;
        std::string tex;
    };

    /// A callback that receives a panel's or tool panel's scene object (may be empty).
    using ObjectCallback = std::function<void(ash::SceneObject*)>;
    using LoadingCallback = std::function<void(Loading*)>;
    /// Receives the guide tool panel's GuideHelper component.
    using GuideCallback = std::function<void(ash::Component*)>;
    using Action = std::function<void()>;

    /// The sorting order OnInit and HideAllUI restart from.
    static constexpr int32_t kBaseSortingOrder = -20000;
    /// The step between two shows.
    static constexpr int32_t kSortingStep = 5;

    PanelManager();

    /// The registered instance ("PanelManager"), or nullptr.
    static PanelManager* Current();

    // ---- fields (names as scripts see them) -------------------------------------------------
    /// Panels opened and not hidden since, in order of opening; duplicates possible.
    std::vector<std::string> openedUI;
    /// Pop-up panels: shown over the top panel without hiding it.
    std::vector<std::string> popUIs;
    /// Panels shown through ShowUI and not hidden since; no duplicates.
    std::vector<ash::Handle<ash::SceneObject>> openUInoHide;
    /// Tool panels that survive HideAllUI.
    std::vector<std::string> constToolUIs;
    /// Sorting order of the most recently shown panel.
    int32_t currentSortingOrder = 0;
    /// The panel last brought to the top.
    ash::Handle<ash::SceneObject> currentOpenUI;
    ash::Handle<ash::Camera> uiCamera;
    /// Panel name -> script controller, for controllers not named panel + "Ctrl".
    std::map<std::string, std::string> uiName2CtrlNames;
    ash::Handle<ash::SceneObject> parent, toolUIParent, commonMask;
    bool mHasShowLogo = false;
    /// Requests waiting for the loading tool panel.
    std::vector<LoadingCallback> loadingCallBacks;
    /// Achievement tips waiting for their tool panel.
    std::vector<ChengjiuItem> chengjiuList;
    /// Requests waiting for the guide tool panel.
    std::vector<GuideCallback> guideCallBacks;

    // ---- roots (looked up by path on first use, again while missing) ------------------------
    /// "GameManager/UGUI/UIROOT", the parent of every panel; nullptr while missing.
    ash::SceneObject* Parent();
    /// "GameManager/UGUI/ToolUI", the parent of every tool panel; nullptr while missing.
    ash::SceneObject* ToolUIParent();
    /// "GameManager/UGUI/commonMask"; nullptr while missing.
    ash::SceneObject* CommonMask();
    /// The camera on "GameManager/UGUI/uicamera"; nullptr (logged) when it is missing.
    ash::Camera* UICamera();
    bool HasShowLogo() const { return mHasShowLogo; }
    ash::SceneObject* CurrentOpenUI() const { return currentOpenUI.Get(); }

    // ---- list maintenance (duplicates refused, absent entries ignored) ----------------------
    void AddPopUIs(const std::string& name);
    void RemovePopUIs(const std::string& name);
    void AddConstToolUIs(const std::string& name);
    void RemoveConstToolUIs(const std::string& name);
    /// Adds the mapping only when `key` has none.
    void AddUiName2CtrlNames(const std::string& key, const std::string& value);
    void RemoveUiName2CtrlNames(const std::string& key);
    void AddOpenUInoHide(ash::SceneObject* panel);
    void RemoveOpenUInoHide(ash::SceneObject* panel);
    /// The live list.
    std::vector<ash::Handle<ash::SceneObject>>& GetOpenUInoHide() { return openUInoHide; }
    void RemoveAllOpenUInoHide() { openUInoHide.clear(); }

    // ---- lookup -------------------------------------------------------------------------------
    /// The mapped controller name, else `name` + "Ctrl".
    std::string GetUICtrl(const std::string& name) const;
    /// The child of the tool root named `uiName`, or nullptr.
    ash::SceneObject* FindToolUI(const std::string& uiName);

    // ---- panels -------------------------------------------------------------------------------
    /// Opens or re-shows panel `name` on top; `func` (may be empty) gets the panel before it is
    /// moved to the top.
    void ShowUI(const std::string& name, const ObjectCallback& func = {});
    /// Creates panel `name` hidden, at the bottom of the stack.
    void PreloadUI(const std::string& name);
    /// Hides (or destroys) panel `name` and re-shows the panel underneath.
    void HideUI(const std::string& name, bool destroy = false);
    /// Hides every panel (destroying them with `des`) and destroys the non-constant tool panels.
    void HideAllUI(bool des = false);
    /// Restarts the sorting sequence at -20000.
    void OnInit();

    // ---- tool panels --------------------------------------------------------------------------
    /// Creates tool panel `uiName` from bundle `uiName` + ".cask3d" unless it exists.
    void CreateToolsUI(const std::string& uiName);
    /// Attaches a new tool object: layer "UI", under `parent` (the tool root when null), local
    /// scale 1, identity rotation, position 0, active, last sibling.
    void SetToolsUI(ash::SceneObject* go, ash::SceneObject* parent = nullptr);

    void ShowWaiting();
    void ShowWaiting(float delay);
    void HideWaiting();
    void ShowToolTips(const std::string& tips, float time, int32_t type);
    void ShowToolTips(const std::string& tips, const std::string& icon, float time, int32_t type);
    void ShowQuit();
    void ShowReconnect();
    void ShowAnnounces(const std::string& msg, float speed, float y);
    void ClearAnnounces();
    void ShowChengjiu(int32_t chengjiuID, const std::string& icon, const std::string& tex);
    void ShowSytemSetting();
    void ShowGuide(const GuideCallback& callBack);
    void TryCheckLoading(const LoadingCallback& callBack);
    /// Package update dialog ("Tools_Update", always a new built-in instance).
    void ShowComfirmDowan(int32_t type, int64_t size, const Action& conAction, const Action& cancelAction);
    void ShowUpdate(int64_t size, const Action& conAction, const Action& cancelAction);
    void ShowUpdateApk(const std::string& size, const std::string& apkName);
    /// Appends `str` to the debug console ("Debug", built-in).
    void ShowDebug(const std::string& str);
    /// The debug console of the "Debug" tool panel, created on first use; nullptr when it cannot
    /// be made (for DebugInfo::InstallConsoleWriter).
    DebugInfo* DebugConsole();
    /// The web-view tool panel, created if needed; nullptr when it cannot be loaded.
    ash::SceneObject* ShowUniWebView();
    /// The web-view tool panel if it exists, else nullptr.
    ash::SceneObject* GetUniWebView();
    void PlayStory(const std::string& storyId, const Action& callBack);
    void PlayCartoon(const std::string& cartoon, const std::string& name, const Action& callBack);
    void PlayStoryItem(StoryUIHelper* story, const std::string& storyId, const Action& callBack);
    void PlayCartoonItem(CartoonUIHelper* player, const std::string& cartoon, const std::string& name,
                         const Action& callBack);

    // ---- loading screen setters (queued through TryCheckLoading) -----------------------------
    void SetLoadingProgress(float value);
    void SetLoadingProgress(const std::string& tips, float value);
    void SetLoadingProgress(const std::string& tips, float value, const std::string& extra);
    void SetDownLoadingProgress(const std::string& tips, float value, const std::string& extra);
    void SetFont(std::shared_ptr<ash::Font> font);
    void EnableLoading(bool show);
    void SetLoadingBG(const std::string& bgName);
    void SetLoadingBaseInfo(const std::string& tips, const std::string& mazeName);

    // ---- start-up flow ------------------------------------------------------------------------
    /// The user agreement panel ("ApplyPermisson", built-in "ConstUI/UserAgreement").
    void ShowPermission();
    /// The logo panel ("Logo", built-in "ConstUI/Logo"); sets mHasShowLogo when it has played.
    void ShowLogo();
    /// Starts the channel SDK and analytics, initialises the game manager, shows the logo.
    void StartShowLogo();
    void StartEnterShowLogo() { StartShowLogo(); }

    /// Hooks of the platform services the start-up flow starts (unset hooks are skipped).
    static inline std::function<void()> StartChannelSdk;
    static inline std::function<void()> OpenAnalytics;
    /// Starts the boot flow of the game manager; false when there is no game manager. Installed
    /// by the composition layer (app/wiring.cpp); unset reads as "no game manager".
    static inline std::function<bool()> InitGameManager;

    // ---- effects ------------------------------------------------------------------------------
    /// Animates the UI camera's MotionBlurEffects Intensity from `begin` to `targetValue` over
    /// `time` seconds, then disables the effect.
    void SetMotionBlurEffects(float begin, float targetValue, float time);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    ash::SceneObject* Root(ash::Handle<ash::SceneObject>& cache, const char* path);
    ash::SceneObject* CreatePanel(const std::string& name, bool show, const ObjectCallback& func);
    void ShowExisting(ash::SceneObject* panel, const std::string& name, const ObjectCallback& func);
    void DoTheLastUI(const std::string& newUIName, bool newUIOpen);
    void SetCityCameraEnabled(bool enabled);
    /// Loads template `asset` from bundle `bundle` and instantiates it; nullptr (logged) on failure.
    ash::SceneObject* InstantiateFromBundle(const std::string& bundle, const std::string& asset,
                                            bool reportFailure = true);
    ash::SceneObject* InstantiateBuiltin(const std::string& path);
    /// The tool panel `uiName`, created from its bundle when missing; `created` tells which.
    ash::SceneObject* GetOrCreateTool(const std::string& uiName, bool* created = nullptr);
    ash::SceneObject* GetOrCreateBuiltinTool(const std::string& uiName, const std::string& path, bool* created);
    void AttachBuiltin(ash::SceneObject* go);
    /// A new "Tools_Update" dialog from the built-in template, attached and initialised;
    /// nullptr on failure.
    UpdateGame* NewUpdateDialog();
    void RunStartUpFlow();
    ash::Task MotionBlurTask(float begin, float targetValue, float time);
};

}  // namespace Ashframe
