#pragma once
// The application package downloader of the package update dialog.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/net/http.h"

/// Download states of the package downloader.
enum class DownloadState : int32_t { DOWNLOADING = 0, FINISHED = 1, FAILED = 2 };

/// Downloads a new application package into the persistent-data folder and hands it to the
/// installer. A component of the package update dialog. The download runs on the web client's
/// worker; the progress task (main thread, every UpdateTime seconds) shows the progress, and on
/// success calls InstallApk. Only a complete 2xx response counts as finished: an HTTP error or a
/// connection lost mid-body fails the download and removes the file.
///
/// Threading: main thread, except the counters and the state, which the worker writes (atomics).
class VersionUpdater : public ash::Behaviour {
    ASH_COMPONENT(VersionUpdater)
public:
    static constexpr float UpdateTime = 0.5f;
    static constexpr int BUFFER_SIZE = 1024;

    /// The loading panel, reached through these hooks (set by whoever owns the panels; unset
    /// hooks are skipped): show it, and set the progress of a key to a fraction.
    static inline std::function<void()> ShowLoading;
    static inline std::function<void(const std::string& key, float value)> SetLoadingProgress;
    /// Told once when a package download fails, with the error text (after this updater's own
    /// onFailed); the wiring points it at the boot flow, which names the versions involved.
    static inline std::function<void(const std::string& error)> PackageDownloadFailed;

    /// Called on the main thread when this download failed (the dialog offers a retry).
    std::function<void(const std::string& error)> onFailed;

    ~VersionUpdater() override;

    /// Package download as the confirm button starts it: address AppConst::UpdateApkAddres +
    /// `apkName`, folder the persistent-data path. Does nothing when any of them is empty; refuses
    /// (logs an error, downloads nothing) a name that is not a plain file name.
    void BeginPackageDownload(const std::string& apkName);
    /// Stores the values, sets DOWNLOADING, clears errorMsg and starts the download of `url` into
    /// path + "/" + name and the progress task.
    void DownloadApkAsync(const std::string& url, const std::string& path, const std::string& name);
    /// Logs "begin install" (Util::Log), then AndroidHelper::UpdateApk(installPath, apkName).
    void InstallApk();

    /// Optional listener: received bytes, total bytes, rate in bytes per second, state.
    std::function<void(int64_t, int64_t, float, DownloadState)> progressCallback;
    std::string url, installPath, apkName, errorMsg;
    int64_t length() const;
    int64_t curr() const;
    int64_t last = 0;
    float rate = 0;
    DownloadState downState() const;

    void OnDestroy() override;

private:
    struct State {
        std::atomic<int64_t> length{1};
        std::atomic<bool> lengthKnown{false};
        std::atomic<int64_t> curr{0};
        std::atomic<int32_t> state{0};
        std::string error;  // written before state becomes FAILED
    };
    ash::Task ProgressTask(std::shared_ptr<State> s);
    void Tell(DownloadState st);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<ash::HttpTransfer> request_;
    ash::TaskId progressTask_ = 0;
};
