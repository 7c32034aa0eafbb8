#pragma once
// The main-thread downloader the boot flow uses.

#include <functional>
#include <memory>

#include "base/manager.h"
#include "base/noti_data.h"
#include "engine/net/http.h"
#include "engine/task/task.h"
#include "resources/download_pipeline.h"
#include "resources/thread_manager.h"
#include "resources/update_speed.h"

namespace Ashframe {

/// Downloads one file at a time inside a timed task on the main thread and reports progress
/// ("UpdateProgress", every 0.1 s), completion ("UpdateDownload" with "path|speed") and failure
/// (the fail callback) to its callbacks and the facade. When the request names an expected MD5
/// and size (ThreadEvent::ForItem), the file counts as downloaded only if it matches them
/// (checked against the MD5 computed while the bytes arrived); otherwise it is removed and the
/// failure path runs. Registered as "ResourceDownManager".
///
/// A caller that knows the files to come (the boot flow) announces them with Prefetch: their
/// transfers then run ahead, several at once, and are checked and put in place in the
/// background; each BeginDownload of the announced files in their order then only waits for its
/// own file (often already there) and reports as before. Reports stay in the order of the
/// BeginDownload calls and on the main thread.
///
/// Threading: main thread only; the transfers run on the web client's worker, the checks and
/// renames on a DownloadPipeline thread.
class ResourceDownManager : public Manager {
    ASH_COMPONENT(ResourceDownManager)
public:
    /// A download is written to its file name plus this suffix, in the same folder, and renamed
    /// to the file name once its size and MD5 are checked (and it is on disk).
    static constexpr const char* kPartialSuffix = ".part";

    /// Sets `onDownCompleted` (replacing the previous one).
    void AddEvent(std::function<void(const NotiData&)> dataAction);
    /// Sets `threadSyncFailEvent` (replacing).
    void AddFailEvent(std::function<void()> action);
    /// Starts the download task for `ev` and remembers its handle in downLoadFileCor.
    void BeginDownload(const ThreadEvent& ev);
    /// Starts downloading `events` (download requests as BeginDownload takes them) ahead of their
    /// BeginDownload calls, which must then come in the same order; a BeginDownload for anything
    /// else cancels what is left of them. Replaces an earlier announcement. Files listed twice
    /// are fetched ahead only up to the first repeat.
    void Prefetch(const std::vector<ThreadEvent>& events);
    /// Requests announced by Prefetch whose BeginDownload has not come yet.
    size_t PrefetchedAhead() const;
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
    ash::Task DownloadTask(ThreadEvent ev, std::shared_ptr<DownloadPipeline> pipeline, size_t index);
    ash::Task ProgressTask(std::shared_ptr<DownloadPipeline> pipeline, size_t index);
    void CancelPrefetch();
    void OnSyncEvent(const NotiData& data);

    // The report delegate: exists from the first frame on; reports before that are dropped.
    std::function<void(const NotiData&)> m_SyncEvent;
    std::shared_ptr<DownloadPipeline> prefetch_;
    size_t prefetchNext_ = 0;
};

}  // namespace Ashframe
