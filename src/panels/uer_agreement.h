#pragma once
// The user agreement of the tool panel "ApplyPermisson" (built-in template
// "ConstUI/UserAgreement"): the player ticks the agreement box, may choose optional device
// permissions, and presses agree; the choice is stored as "hasEnter" = "true".

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/selectable.h"

/// The agreement panel. Widgets are set in the template; rows and their markers are found by
/// name ("@AgreementItem" + k, ...). Main thread only.
class UerAgreement : public ash::Behaviour {
    ASH_COMPONENT(UerAgreement)
public:
    /// One permission row.
    struct PermissionInfo {
        int32_t dex = 0;               ///< row number
        bool isActiveInspector = true; ///< the row is shown
        bool select = false;           ///< the player chose to grant it
        bool isMust = false;           ///< required
        std::string permissionString;  ///< the platform permission identifier
    };

    /// Stored preference key and value of a completed agreement.
    static constexpr const char* kHasEnter = "hasEnter";

    /// One toggle button per permission row (rows 1 to 4).
    ash::Handle<ash::Button> agreeBtn1, agreeBtn2, agreeBtn3, agreeBtn4;
    /// Agree, disagree and the greyed agree button.
    ash::Handle<ash::Button> agreeBtn, agreedisBtn, agreegrayBtn;
    /// The agreement tick box, its tick mark and the hint shown when agree is pressed unticked.
    ash::Handle<ash::Button> agreeGouBtn;
    ash::Handle<ash::SceneObject> agreedisBtnImageGou;
    ash::Handle<ash::SceneObject> agreeGouTip;
    /// Whether the box is ticked (starts false).
    bool isAgreeGou = false;
    /// Row number -> permission.
    std::map<int32_t, PermissionInfo> dic;
    /// Row numbers whose permission is required.
    std::vector<int32_t> needMust;
    /// The panel's binding component (used to find named children); may stay empty.
    ash::Handle<ash::Component> luaBehaviour;
    /// Runs once the agreement is complete (set by the panel manager).
    std::function<void()> action;

    /// Stores the action to run when the agreement is complete.
    void SetAgreementBtnEvent(std::function<void()> c);
    /// Shows or hides the panel.
    void SetActiveGameObject(bool b);
    /// Runs the permission requests of the chosen rows (a timed task), then stores "hasEnter" =
    /// "true" and runs `ac`.
    void GetThePermission(std::function<void()> ac);
    /// Marks the agreement text ("@AgreeContentText") for rebuilding; `content` is not used.
    void SetAgreementContent(const std::string& content);

    /// Agree pressed: without the tick shows the hint for 2 s; else GetThePermission(action).
    void OnAgree();
    /// Toggles the tick box.
    void OnTick();
    /// Toggles the choice of row `k` and refreshes the choice display.
    void ToggleRow(int32_t k);
    /// Disagree: quits the application.
    void OnDisagree();
    /// Refreshes the row display (shown rows, required markers).
    void RefreshRows();
    /// Refreshes the choice display and the agree / grey agree buttons.
    void RefreshChoices();
    /// The named child `name` of the panel, or nullptr.
    ash::SceneObject* Named(const std::string& name) const;

    /// Seconds the hint stays.
    static constexpr float kTipTime = 2.0f;

    void Start() override;

private:
    ash::Task PermissionTask(std::vector<std::string> permissions, std::function<void()> ac);
    ash::Task TipTask();
    void Hook(const ash::Handle<ash::Button>& b, std::function<void()> fn);
    ash::TaskId tipTask_ = 0, permTask_ = 0;
};
