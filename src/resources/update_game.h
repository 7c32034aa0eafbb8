#pragma once
// The dialog of the tool panel "Tools_Update" (built-in template "ConstUI/Tools_Update"): the
// resource-update question, the download-retry questions and the package-update question of
// the boot flow, with a confirm and a cancel button.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"

/// The update dialog. Init finds its children by name. Outside package mode the dialog object
/// is destroyed once a button has been pressed; in package mode confirm starts the package
/// download (the VersionUpdater on the same object) and cancel quits the application.
/// Under AutoConfirmDialogs() a shown dialog confirms itself on the next frame; a retry question
/// (ShowComfirmDowan) answered so again and again waits longer each time in a row: 0.5 s of wall
/// time, doubling up to 16 s, until the next update question. Main thread only.
class UpdateGame : public ash::Behaviour {
    ASH_COMPONENT(UpdateGame)
public:
    /// The children of those names: confirm button, cancel button, message text, background.
    ash::Handle<ash::Button> Btn_Confirm;
    ash::Handle<ash::Button> Btn_quxiao;
    ash::Handle<ash::Text> Text;
    ash::Handle<ash::SceneObject> bg;
    /// A full-screen input blocker on the dialog's own object.
    ash::Handle<ash::Graphic> rayCastTrigger;
    std::function<void()> confirmCallBack;
    std::function<void()> cacelCallBack;
    /// The dialog is in package mode.
    bool isUpdateApk = false;
    /// Package file name.
    std::string mUpdateApkName;

    /// Clears package mode, finds the children and the blocker, hides, hooks the buttons.
    void Init();
    /// Deactivates the buttons, the text and the background; the blocker stops catching input.
    void Hide();
    /// Resource-update question: "检测有可更新的资源，是否重启应用？" for a size of 0 or less,
    /// else "是否更新{0}大小的内容？" with the size text of `size` bytes.
    void Show(int64_t size, std::function<void()> conAction, std::function<void()> cancelAction);
    /// Network question of the download retry: type 1 network unavailable, 2 unstable with
    /// `size` bytes left, 3 unstable; other types leave the text as it was.
    void ShowComfirmDowan(int32_t type, int64_t size, std::function<void()> conAction,
                          std::function<void()> cancelAction);
    /// Package question; `size` is the size text of the version file, shown unchanged when not
    /// on Wi-Fi.
    void ShowUpdateApk(const std::string& size, const std::string& apkName);
    /// Confirm: hide; in package mode start the package download; otherwise call
    /// confirmCallBack and destroy the dialog.
    void CloseGame();
    /// Cancel: in package mode quit the application; otherwise hide, call cacelCallBack and
    /// destroy the dialog.
    void CloseQuit();

    /// Size text of a byte count: below 1024 "nB"; below 1048576 n / 1024 cut to two decimals
    /// + "KB"; else n / 1048576 cut to two decimals + "MB" (32-bit float, shortest form:
    /// 1023B, 1.5KB, 9.99MB).
    static std::string SizeText(int64_t n);

    static constexpr const char* kRestartText = "检测有可更新的资源，是否重启应用？";
    static constexpr const char* kUpdateSizeText = "是否更新{0}大小的内容？";
    static constexpr const char* kNoNetworkText = "当前网络不可用,请检查网络后重试下载";
    static constexpr const char* kUnstableLeftText = "网络连接不稳定，还有{0}的内容未下载，是否重试下载";
    static constexpr const char* kUnstableText = "网络连接不稳定,请重试下载";
    static constexpr const char* kNewVersionText = "检测到新的版本，是否更新应用？";
    static constexpr const char* kNewVersionMobileText =
        "检测到新的版本，是否更新应用？（注意：当前不在wifi网络中，下载更新将消耗{0}M流量）";

private:
    void ShowAll(const std::string& text, bool setText);
    void Finish(std::function<void()> cb);
    ash::Task AutoConfirm(double delaySeconds);
    ash::TaskId autoTask_ = 0;
    // Wall-time wait before the next unattended answer.
    double autoDelay_ = 0;
    uint64_t confirmHook_ = 0, cancelHook_ = 0;
};
