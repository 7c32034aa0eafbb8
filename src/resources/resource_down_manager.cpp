#include "resources/resource_down_manager.h"

#include <filesystem>

#include "base/facade.h"
#include "base/noti_const.h"
#include "engine/core/log.h"
#include "resources/update_download.h"
#include "resources/update_http.h"

namespace Ashframe {

void ResourceDownManager::AddEvent(std::function<void(const NotiData&)> dataAction) {
    onDownCompleted = std::move(dataAction);
}

void ResourceDownManager::AddFailEvent(std::function<void()> action) { threadSyncFailEvent = std::move(action); }

void ResourceDownManager::BeginDownload(const ThreadEvent& ev) { downLoadFileCor = StartTask(DownloadTask(ev)); }

void ResourceDownManager::ReTryDown() {
    if (downLoadFileCor) StopTask(downLoadFileCor);
    downLoadFileCor = 0;
    CancelDown();
    if (threadSyncFailEvent) threadSyncFailEvent();
    sw.Stop();
}

void ResourceDownManager::CancelDown() {
    if (progressCor) StopTask(progressCor);
    progressCor = 0;
    if (currentWebRequest) currentWebRequest->Abort();
    currentWebRequest.reset();
}

void ResourceDownManager::Start() {
    m_SyncEvent = [this](const NotiData& d) { OnSyncEvent(d); };
}

void ResourceDownManager::OnDestroy() {
    if (currentWebRequest) currentWebRequest->Abort();
    currentWebRequest.reset();
    if (downLoadFileCor) StopTask(downLoadFileCor);
    downLoadFileCor = 0;
    sw.Stop();
}

void ResourceDownManager::OnSyncEvent(const NotiData& data) {
    if (onDownCompleted) onDownCompleted(data);
    facade().SendMessageCommand(data.evName, data.evParam);
}

ash::Task ResourceDownManager::DownloadTask(ThreadEvent ev) {
    if (ev.evParams.size() < 2) {
        ash::Log::Error("ResourceDownManager: a download needs an address and a file");
        ReTryDown();
        co_return;
    }
    const std::string file = ev.evParams[1];
    const std::string md5 = ev.evParams.size() > 2 ? ev.evParams[2] : std::string();
    int64_t size = -1;
    if (ev.evParams.size() > 3 && !ev.evParams[3].empty()) {
        try {
            size = std::stoll(ev.evParams[3]);
        } catch (const std::exception&) {
            size = -1;
        }
    }
    sw.Start();
    auto request = UpdateHttp().Send({.url = ev.evParams[0], .outFile = file});
    currentWebRequest = request;
    if (progressCor) StopTask(progressCor);
    progressCor = StartTask(ProgressTask(request));
    // The predicate holds a plain pointer (kept alive by `request`): g++ 12 mishandles the
    // lifetime of non-trivial captures in temporaries of a co_await expression.
    const ash::HttpTransfer* pending = request.get();
    co_await ash::Until([pending] { return pending->done(); });

    std::string error = request->result().error;
    if (error.empty()) error = VerifyDownloadedFile(file, md5, size);
    if (!error.empty()) {
        ash::Log::Error(error);
        std::error_code ec;
        std::filesystem::remove(file, ec);
        ReTryDown();
        co_return;
    }
    if (progressCor) StopTask(progressCor);
    progressCor = 0;
    if (m_SyncEvent)
        m_SyncEvent(NotiData(NotiConst::UPDATE_DOWNLOAD, file + "|" + SpeedText(request->bytesReceived(), sw.ElapsedSeconds())));
    if (currentWebRequest == request) currentWebRequest.reset();
    downLoadFileCor = 0;
    sw.Reset();
}

ash::Task ResourceDownManager::ProgressTask(std::shared_ptr<ash::HttpTransfer> request) {
    co_await ash::Seconds(0.1f);
    for (;;) {
        if (m_SyncEvent) {
            const int64_t got = request->bytesReceived();
            m_SyncEvent(NotiData(NotiConst::UPDATE_PROGRESS, std::to_string(got) + "|" + SpeedText(got, sw.ElapsedSeconds())));
        }
        co_await ash::Seconds(0.1f);
    }
}

}  // namespace Ashframe
