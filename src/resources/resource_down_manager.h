#pragma once
// The main-thread downloader the boot flow uses.

#include <functional>
#include <memory>

#include "base/manager.h"
#include "base/noti_data.h"
#include "engine/net/http.h"
#include "engine/task/task.h"
#include "resources/thread_manager.h"
#include "resources/update_speed.h"

namespace Ashframe {

/// Downloads one file at a time inside a timed task on the main thread and reports progress
/// ("UpdateProgress", every 0.1 s), completion ("UpdateDownload" with "path|speed") and failure
/// (the fail callback) to its callbacks and the facade. When the request names an expected MD5
/// and size (ThreadEvent::ForItem), the file counts as downloaded only if it matches them;
/// otherwise it is removed and the failure path runs. Registered as "ResourceDownManager".
///
/// Threading: main thread only; the transfer itself runs on the web client's worker.
class ResourceDownManager : public Manager {
    ASH_COMPONENT(ResourceDownManager)
public:
    /// Sets `onDownCompleted` (replacing the previous one).
    void AddEvent(std::function<void(const NotiData&)> dataAction);
    /// Sets `threadSyncFailEvent` (replacing).
    void AddFailEvent(std::function<void()> action);
    /// Starts the download task for `ev` and remembers its handle in downLoadFileCor.
    void BeginDownload(const ThreadEvent& ev);
    /// Stops the download task, cancels, calls `threadSyncFailEvent` if set, stops the stopwatch.
    void ReTryDown();
    /// Stops the progress task; aborts and forgets the current request (its file is removed).
    void CancelDown();

    std::function<void(const NotiData&)> onDownCompleted;
    std::function<void()> threadSyncFailEvent;
    ash::TaskId downLoadFileCor = 0;
    ash::TaskId progressCor = 0;
    std::shared_ptr<ash::HttpTransfer> currentWebRequest;
    Stopwatch sw;

    void Start() override;
    void OnDestroy() override;

private:
    ash::Task DownloadTask(ThreadEvent ev);
    ash::Task ProgressTask(std::shared_ptr<ash::HttpTransfer> request);
    void OnSyncEvent(const NotiData& data);

    // The report delegate: exists from the first frame on; reports before that are dropped.
    std::function<void(const NotiData&)> m_SyncEvent;
};

}  // namespace Ashframe
