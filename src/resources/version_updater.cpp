/*
 * Downloads a package file on a worker, follows it from a main-thread task and starts the
 * installation at the end. DownloadApkAsync gives each download its own State, which the transfer
 * callbacks write and ProgressTask polls. The callbacks touch no other part of the updater; hooks,
 * errorMsg and InstallApk are left to the task, so they stay on the main thread.
 */
#include "resources/version_updater.h"

#include <fstream>

#include "base/app_const.h"
#include "base/noti_const.h"
#include "base/util.h"
#include "engine/core/log.h"
#include "engine/device/paths.h"
#include "resources/android_helper.h"
#include "resources/update_http.h"
#include "resources/update_manifest.h"

VersionUpdater::~VersionUpdater() {
    if (request_) request_->Abort();
}

// state_ is set from construction on, so these can be asked before the first download too and then
// give length 1, 0 bytes and DOWNLOADING.
int64_t VersionUpdater::length() const { return state_->length.load(); }
int64_t VersionUpdater::curr() const { return state_->curr.load(); }
DownloadState VersionUpdater::downState() const { return static_cast<DownloadState>(state_->state.load()); }

void VersionUpdater::BeginPackageDownload(const std::string& name) {
    const std::string address = name.empty() ? std::string() : Ashframe::AppConst::UpdateApkAddres + name;
    const std::string folder = ash::Paths::persistentDataPath;
    if (address.empty() || folder.empty() || name.empty()) return;
    if (!Ashframe::IsPlainFileName(name)) {
        ash::Log::Error("package download: not a plain file name: \"" + name + "\"");
        return;
    }
    DownloadApkAsync(address, folder, name);
}

void VersionUpdater::DownloadApkAsync(const std::string& u, const std::string& path, const std::string& name) {
    url = u;
    installPath = path;
    apkName = name;
    errorMsg.clear();
    if (request_) request_->Abort();
    // A fresh state per download, so reports of an earlier one cannot touch this one.
    state_ = std::make_shared<State>();
    rate = 0;
    last = 0;
    std::shared_ptr<State> s = state_;
    const std::string file = path + "/" + name;
    // Checked here again because this method can be called without BeginPackageDownload.
    bool created = Ashframe::IsPlainFileName(name);
    if (created) {
        // Truncating the file up front shows whether it can be written before a request is sent;
        // the stream closes at the end of this block, ahead of the transfer.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        created = static_cast<bool>(out);
    }
    if (!created) {
        errorMsg = "Begin Create Exception!Message:cannot create " + file;
        s->error = errorMsg;
        s->state.store(static_cast<int32_t>(DownloadState::FAILED));
    } else {
        // Both callbacks hold the State by shared pointer and not this, so a late call finds valid
        // memory even after the updater is gone.
        auto onProgress = [s](ash::HttpTransfer& t) {
            if (t.contentLength() >= 0) {
                s->length.store(t.contentLength());
                s->lengthKnown.store(true);
            }
            s->curr.store(t.bytesReceived());
        };
        auto onDone = [s](ash::HttpTransfer& t) {
            const ash::HttpResult& r = t.result();
            s->curr.store(t.bytesReceived());
            if (r.ok()) {
                s->state.store(static_cast<int32_t>(DownloadState::FINISHED));
                return;
            }
            // An aborted transfer leaves the state at DOWNLOADING, so replacing a download is not
            // reported as a failure.
            if (r.aborted) return;
            s->error = t.bytesReceived() == 0 ? "ResponseCallback exception!\nMessage:" + r.error
                                              : "ReadCallBack exception!Message:" + r.error;
            s->state.store(static_cast<int32_t>(DownloadState::FAILED));
        };
        request_ = Ashframe::UpdateHttp().Send({.url = url, .outFile = file}, onProgress, onDone);
    }
    if (progressTask_) StopTask(progressTask_);
    // Started even when the file could not be created: the task then finds FAILED after its first
    // wait and reports it like a failed transfer.
    progressTask_ = StartTask(ProgressTask(s));
}

void VersionUpdater::InstallApk() {
    Ashframe::Util::Log("begin install");
    AndroidHelper::UpdateApk(installPath, apkName);
}

void VersionUpdater::Tell(DownloadState st) {
    if (progressCallback) progressCallback(state_->curr.load(), state_->length.load(), rate, st);
}

ash::Task VersionUpdater::ProgressTask(std::shared_ptr<State> s) {
    if (ShowLoading) ShowLoading();
    for (;;) {
        const int64_t length = s->length.load();
        const int64_t curr = s->curr.load();
        // Until the server has told the length there is nothing to compare against.
        if (s->lengthKnown.load() && curr > length) co_return;
        if (SetLoadingProgress)
            SetLoadingProgress(Ashframe::NotiConst::downLoadingRs,
                               s->lengthKnown.load() && length > 0 ? static_cast<float>(curr) / length : 0.0f);
        co_await ash::Seconds(UpdateTime);
        const int64_t now = s->curr.load();
        // The wait is half a second, so doubling gives bytes per second: 300000 new bytes make a
        // rate of 600000.
        rate = static_cast<float>(now - last) * 2;
        last = now;
        const auto st = static_cast<DownloadState>(s->state.load());
        if (st == DownloadState::FAILED) {
            errorMsg = s->error;
            ash::Log::Error(errorMsg);
            Tell(DownloadState::FAILED);
            // Never leave the player at a frozen progress bar: the dialog asks again, and the
            // boot flow reports the failure.
            const std::string error = errorMsg;
            // The copy keeps the text for the second hook even if the first starts a new download,
            // which clears errorMsg.
            if (onFailed) onFailed(error);
            if (PackageDownloadFailed) PackageDownloadFailed(error);
            co_return;
        }
        // Sent in the finishing round as well, so a listener gets DOWNLOADING once more before
        // FINISHED.
        Tell(DownloadState::DOWNLOADING);
        if (st == DownloadState::FINISHED) {
            Ashframe::Util::Log("download end");
            Tell(DownloadState::FINISHED);
            InstallApk();
            co_return;
        }
    }
}

void VersionUpdater::OnDestroy() {
    if (request_) request_->Abort();
}
