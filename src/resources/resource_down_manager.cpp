/*
 * Reports downloads one at a time on top of a pipeline that may already be fetching the files
 * ahead. Prefetch announces a list; BeginDownload then takes the files from it in the same order,
 * or starts a separate pipeline for a request that does not match. DownloadTask waits for its file
 * to become final while ProgressTask sends periodic progress. Both report through m_SyncEvent,
 * which Start sets, so nothing is reported before Start has run. A failure goes through ReTryDown,
 * which cancels the remaining work and calls the fail listener.
 */
#include "resources/resource_down_manager.h"

#include <filesystem>
#include <optional>
#include <unordered_set>

#include "base/facade.h"
#include "base/noti_const.h"
#include "engine/core/file_util.h"
#include "engine/core/log.h"
#include "resources/update_download.h"
#include "resources/update_http.h"

namespace Ashframe {

void ResourceDownManager::AddEvent(std::function<void(const NotiData&)> dataAction) {
    onDownCompleted = std::move(dataAction);
}

void ResourceDownManager::AddFailEvent(std::function<void()> action) { threadSyncFailEvent = std::move(action); }

namespace {

// The download a request asks for; nullopt when it lacks an address or a file.
std::optional<DownloadPipeline::Job> JobOf(const ThreadEvent& ev) {
    // The parameters are, in order: address, final path, and optionally MD5 and size.
    if (ev.evParams.size() < 2) return std::nullopt;
    DownloadPipeline::Job job;
    job.url = ev.evParams[0];
    job.file = ev.evParams[1];
    job.md5 = ev.evParams.size() > 2 ? ev.evParams[2] : std::string();
    if (ev.evParams.size() > 3 && !ev.evParams[3].empty()) {
        try {
            // Text that is not a number, or one too large for the type, throws and leaves the size
            // unchecked. "2048" gives 2048 and "abc" gives -1.
            job.size = std::stoll(ev.evParams[3]);
        } catch (const std::exception&) {
            job.size = -1;
        }
    }
    return job;
}

// The digest and size count too: a file fetched ahead against other expectations must not be
// reported as the one requested now.
bool SameJob(const DownloadPipeline::Job& a, const DownloadPipeline::Job& b) {
    return a.url == b.url && a.file == b.file && a.md5 == b.md5 && a.size == b.size;
}

}  // namespace

void ResourceDownManager::BeginDownload(const ThreadEvent& ev) {
    std::shared_ptr<DownloadPipeline> pipeline;
    size_t index = 0;
    if (prefetch_) {
        std::optional<DownloadPipeline::Job> job = JobOf(ev);
        if (job && prefetchNext_ < prefetch_->size() && SameJob(prefetch_->job(prefetchNext_), *job)) {
            pipeline = prefetch_;
            index = prefetchNext_++;
            // Once the last file is handed out the manager drops its reference; the task holds its
            // own, so the pipeline remains available to it.
            if (prefetchNext_ == prefetch_->size()) prefetch_.reset();
        } else {
            // Out of the announced order: what runs ahead could race this file for its name.
            CancelPrefetch();
        }
    }
    // An empty pipeline tells the task to start one for this request alone.
    downLoadFileCor = StartTask(DownloadTask(ev, std::move(pipeline), index));
}

void ResourceDownManager::Prefetch(const std::vector<ThreadEvent>& events) {
    CancelPrefetch();
    std::vector<DownloadPipeline::Job> jobs;
    std::unordered_set<std::string> files;
    for (const ThreadEvent& ev : events) {
        // A request without an address or a file ends the list in the same way. For files a, b, a,
        // c only a and b are fetched ahead; the second a and c are downloaded when their turn
        // comes.
        std::optional<DownloadPipeline::Job> job = JobOf(ev);
        // Two transfers must never write one file; from a repeat on, files go one at a time.
        if (!job || !files.insert(job->file).second) break;
        jobs.push_back(std::move(*job));
    }
    if (jobs.empty()) return;
    prefetch_ = DownloadPipeline::Start(std::move(jobs), UpdateHttp(), kPartialSuffix);
    prefetchNext_ = 0;
}

// With 5 files announced and 2 handed out this is 3. Files already downloaded but not yet handed
// out are counted.
size_t ResourceDownManager::PrefetchedAhead() const { return prefetch_ ? prefetch_->size() - prefetchNext_ : 0; }

void ResourceDownManager::CancelPrefetch() {
    // Cancel returns at once, and dropping the reference afterwards is fine because the pipeline's
    // thread holds its own until the transfers have ended.
    if (prefetch_) prefetch_->Cancel();
    prefetch_.reset();
    prefetchNext_ = 0;
}

// Starts no new download itself: it stops the current one, cancels what runs ahead and leaves the
// next move to the fail listener.
void ResourceDownManager::ReTryDown() {
    if (downLoadFileCor) StopTask(downLoadFileCor);
    downLoadFileCor = 0;
    CancelDown();
    if (threadSyncFailEvent) threadSyncFailEvent();
    sw.Stop();
}

// Stops the progress reports and the transfers but not the task in downLoadFileCor; ReTryDown
// stops that one before calling here.
void ResourceDownManager::CancelDown() {
    if (progressCor) StopTask(progressCor);
    progressCor = 0;
    if (currentWebRequest) currentWebRequest->Abort();
    currentWebRequest.reset();
    CancelPrefetch();
}

void ResourceDownManager::Start() {
    m_SyncEvent = [this](const NotiData& d) { OnSyncEvent(d); };
}

// Ends the work without calling the fail listener, unlike ReTryDown.
void ResourceDownManager::OnDestroy() {
    CancelPrefetch();
    if (currentWebRequest) currentWebRequest->Abort();
    currentWebRequest.reset();
    if (downLoadFileCor) StopTask(downLoadFileCor);
    downLoadFileCor = 0;
    sw.Stop();
}

void ResourceDownManager::OnSyncEvent(const NotiData& data) {
    // The direct listener runs before the command is sent, and both get the same event name and
    // parameter.
    if (onDownCompleted) onDownCompleted(data);
    facade().SendMessageCommand(data.evName, data.evParam);
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension.
ash::Task ResourceDownManager::DownloadTask(ThreadEvent ev, std::shared_ptr<DownloadPipeline> pipeline, size_t index) {
    if (!pipeline) {
        std::optional<DownloadPipeline::Job> job = JobOf(ev);
        if (!job) {
            ash::Log::Error("ResourceDownManager: a download needs an address and a file");
            ReTryDown();
            co_return;
        }
        // The bytes arrive under a temporary name in the same folder and take the real name only
        // once they are checked and on disk, so that a process killed mid-download never leaves
        // a torn file there.
        pipeline = DownloadPipeline::Start({std::move(*job)}, UpdateHttp(), kPartialSuffix);
        index = 0;
    }
    const std::string file = pipeline->job(index).file;
    sw.Start();
    // A file far down a prefetched list may not have been sent yet, which gives nullptr here. The
    // transfer is asked for again once the file is done.
    currentWebRequest = pipeline->Transfer(index);
    if (progressCor) StopTask(progressCor);
    progressCor = 0;
    // The predicate holds plain values (the pipeline is kept alive by `pipeline`): g++ 12
    // mishandles the lifetime of non-trivial captures in temporaries of a co_await expression.
    const DownloadPipeline* pending = pipeline.get();
    // A prefetched file may already be final; then there is no wait and no progress report, just
    // the outcome.
    if (!pending->Done(index)) {
        progressCor = StartTask(ProgressTask(pipeline, index));
        co_await ash::Until([pending, index] { return pending->Done(index); });
    }
    if (!currentWebRequest) currentWebRequest = pipeline->Transfer(index);
    std::shared_ptr<ash::HttpTransfer> request = currentWebRequest;

    if (const std::string& error = pipeline->Error(index); !error.empty()) {
        ash::Log::Error(error);
        // One failed file also cancels the files still being fetched ahead.
        ReTryDown();
        co_return;
    }
    // Progress stops before the completion event goes out, so no progress report for this file
    // follows it.
    if (progressCor) StopTask(progressCor);
    progressCor = 0;
    const int64_t bytes = request ? request->bytesReceived() : 0;
    // The speed uses the transfer's own duration, not the stopwatch: a prefetched file may have
    // arrived before the stopwatch was started for it.
    if (m_SyncEvent) m_SyncEvent(NotiData(NotiConst::UPDATE_DOWNLOAD, file + "|" + SpeedText(bytes, pipeline->Seconds(index))));
    // Listeners ran just above and may have changed currentWebRequest, so it is cleared only if it
    // is still this task's transfer.
    if (currentWebRequest == request) currentWebRequest.reset();
    downLoadFileCor = 0;
    sw.Reset();
}

// Has no end of its own and runs until StopTask. The first report comes after 0.1 seconds, so a
// file finished sooner sends none.
ash::Task ResourceDownManager::ProgressTask(std::shared_ptr<DownloadPipeline> pipeline, size_t index) {
    co_await ash::Seconds(0.1f);
    for (;;) {
        if (m_SyncEvent) {
            // Stays 0 while the file is waiting to be sent.
            const int64_t got = pipeline->Received(index);
            m_SyncEvent(NotiData(NotiConst::UPDATE_PROGRESS, std::to_string(got) + "|" + SpeedText(got, sw.ElapsedSeconds())));
        }
        co_await ash::Seconds(0.1f);
    }
}

}  // namespace Ashframe
