#pragma once
// The game manager: the client's boot flow, from the logo to the start of the scripts, and the
// per-frame back key, click effect, pause and quit handling afterwards.
//
// Boot flow (each step a timed task or an event handler on the main thread):
//   1. package check    the version file against the packaged "Data/updateApk"; a newer
//                       package opens the package dialog and ends the boot flow
//   2. decision         extract the package content (first start) or go on to the update
//   3. extraction       "files.txt" and every file it lists, package content -> data folder
//   4. update check     the manifest against the data folder; changed files are offered
//   5. downloads        through "ResourceDownManager": every transfer runs ahead in the
//                       background, the files are taken one at a time in manifest order
//   8/9. failures       retry dialogs, a fresh manifest check, then the downloads again
//   6. resources        the resource manager reads "StreamingAssets"
//   7. preload          registries, update audio, shared tool panels, the UI font, the scripts

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/manager.h"
#include "base/noti_data.h"
#include "engine/core/math.h"
#include "engine/task/task.h"
#include "resources/update_manifest.h"

namespace ash {
class TemplateAsset;
}

namespace Ashframe {

class ManifestCheck;

/// What the boot flow reports to an observer (the ashclient console shows it): one Step per boot
/// step, progress while files are extracted or downloaded, and how the flow ended.
struct BootEvent {
    enum class Kind {
        Step,              ///< a boot step begins; `text` says which
        ExtractProgress,   ///< `done` of `total` files extracted; `text` is the current file
        DownloadProgress,  ///< `done` of `total` bytes; `text` is the loading panel's text
        Finished,          ///< the scripts were started
        Stopped,           ///< the boot flow cannot go on; `text` says why
    };
    Kind kind = Kind::Step;
    std::string text;
    int64_t done = 0;
    int64_t total = 0;
    /// Stopped: the boot failed (no manifest, no script host, the scripts failed to start), as
    /// opposed to ending where it should (a package offer, a declined dialog).
    bool failure = false;
};

/// The download text of the loading panel for `items` (sizes in bytes) while the file with speed
/// text `currentSpeed` is downloading: fraction D / S and " (dMB/sMB   speed)". D counts finished
/// items whole and the others by their received bytes. Above 1 MiB in total both numbers are in
/// MiB, else in KiB (the label still says "MB"); each is the shortest decimal text of the 32-bit
/// float, cut (not rounded) to two digits after the point. An empty speed shows as "133kb/s".
/// The fraction is 0 for an empty total and never above 1.
struct DownloadProgressText {
    float fraction = 0;
    std::string text;
    int64_t doneBytes = 0;
    int64_t totalBytes = 0;
};
DownloadProgressText MakeDownloadProgressText(const std::vector<DownloadItem>& items, const std::string& currentSpeed);

/// The shortest decimal text of `value` (fixed notation), cut to at most two digits after the
/// point; zeros the cut leaves at the end are dropped ("0.00" becomes "0").
std::string CutDecimalText(float value);

/// The boot flow. Registered as "GameManager" by the start-up command; it keeps its scene object
/// across scene loads. Main thread only. Needs the managers registered before it (script host,
/// panel manager, resource manager, download worker); a missing one ends the step that needs it
/// with an error logged.
class GameManager : public Manager {
    ASH_COMPONENT(GameManager)
public:
    using BootObserver = std::function<void(const BootEvent&)>;
    /// Receives the boot flow's reports (one observer per process; empty for none). Main thread.
    static void SetBootObserver(BootObserver observer);

    /// The click effect's template ("click_effect" in the bundle "UI.cask3d").
    static constexpr const char* kClickEffectBundle = "UI.cask3d";
    static constexpr const char* kClickEffectAsset = "click_effect";
    /// Seconds a click effect copy lives.
    static constexpr float kClickEffectLife = 0.5f;

    // ---- state (names as scripts see them) --------------------------------------------------
    /// Files of the current update, in manifest order.
    std::vector<DownloadItem> downLoadItems;
    /// World position of the last click effect.
    ash::Vector3 point;
    /// The click effect, once loaded after resource initialisation.
    std::shared_ptr<ash::TemplateAsset> effectGo;
    /// A download failed; the download phase stops at its next frame.
    bool isDownFail = false;
    /// A failure dialog is being prepared or shown.
    bool showFail = false;

    /// The item being downloaded now, or nullptr.
    DownloadItem* downLoadingItem();

    // ---- operations ---------------------------------------------------------------------------
    /// Marks "GameManager" to survive scene loads and starts the package check. The panel
    /// manager calls it once the agreement is accepted and the logo starts. Later calls do nothing.
    void Init();
    /// The extraction decision: extraction on a first start (or a lost data folder), else the
    /// update check.
    void CheckExtractResource();
    /// Runs a manifest check (refilling downLoadItems); calls `callBack` with true when it
    /// succeeds and something must be downloaded, otherwise calls nothing.
    void CheckUpdate(std::function<void(bool)> callBack);
    /// Resource initialisation: reads the bundle manifest, then the preload task and the scripts.
    void OnResourceInited();
    /// The template object `abAssetsName` from the bundle lower-cased `abAssetsName` + ".cask3d"
    /// (the template itself, not a copy); nullptr with "加载资源出错了" logged when missing.
    std::shared_ptr<ash::TemplateAsset> Generate3DManger(const std::string& abAssetsName);
    std::shared_ptr<ash::TemplateAsset> GenerateSimulateMapHelper(const std::string& abAssetsName);

    /// True once Init has run.
    bool bootStarted() const { return bootStarted_; }
    /// True once the script host was started by the boot flow.
    bool bootFinished() const { return bootFinished_; }
    /// The offered application package could not be downloaded: a failure naming the version
    /// offered and the one built in.
    void OnPackageDownloadFailed(const std::string& error);

    // ---- engine calls -------------------------------------------------------------------------
    void Awake() override;
    /// The back key (asks the SDK bridge for its exit dialog every frame it is held) and the
    /// click effect.
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    ash::Task PackageCheckTask();
    ash::Task ExtractTask();
    ash::Task UpdateCheckTask();
    ash::Task DownloadTask();
    ash::Task PreloadTask();
    ash::Task RetryCheckTask(bool reload);
    ash::Task CheckUpdateTask(std::function<void(bool)> callBack);

    /// Starts (or restarts) the download phase.
    void StartDownloads();
    void OnDownloadEvent(const NotiData& data);
    void OnDownloadFailed();
    /// Network dialog of `type` (1 no network, 2 unstable with `size` left, 3 unstable).
    void ShowRetryDialog(int32_t type, int64_t size);
    void ShowLoadingPanel();
    void ShowDownloadProgress();
    void ShowClickEffect(ash::Vector3 screen);
    /// Starts a manifest check into `pendingCheck_` (a check already running is reused).
    std::shared_ptr<ManifestCheck> StartManifestCheck();
    void Report(BootEvent::Kind kind, std::string text, int64_t done = 0, int64_t total = 0);
    /// Reports a Stopped event that is a failure.
    void ReportFailure(std::string text);
    void Quit(const std::string& why);

    int64_t TotalSize() const;

    std::optional<size_t> downLoadingIndex_;
    size_t firstUnfinished_ = 0;  // every item before it is finished
    ash::TaskId downloadTask_ = 0;
    std::shared_ptr<ManifestCheck> pendingCheck_;
    bool bootStarted_ = false;
    bool bootFinished_ = false;
    std::string apkOffer_;  // the package offered and the versions, for the failure line
};

}  // namespace Ashframe
