#pragma once
// Downloads a list of files ahead of the order in which they are reported: several transfers in
// flight on the update path's web client, each file hashed while it arrives, checked against its
// expected size and MD5, made durable and renamed into place on a background thread, in
// batches (one syncfs per batch: the journal commit is the cost of a small file on disk; large
// files arrive synced by the web client). The owner (ResourceDownManager, on the main thread)
// reads the outcome of each file when its turn comes, so reports still follow the list's order.
//
//   auto p = DownloadPipeline::Start(jobs);          // main thread
//   if (p->Done(i)) { if (p->Error(i).empty()) ...;  // any thread, lock-free per file
//   p->Cancel();                                      // aborts what is still running

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/net/http.h"

namespace Ashframe {

class DownloadPipeline {
public:
    /// One file: its address, its final path, and what it must be (empty MD5, negative size:
    /// unchecked). The bytes arrive in file + partialSuffix and take the final name once checked.
    struct Job {
        std::string url;
        std::string file;
        std::string md5;
        int64_t size = -1;
    };

    /// Transfers the pipeline keeps started ahead of the ones that completed (the web client runs
    /// its own number of them at once and queues the rest).
    static constexpr int kWindow = 64;

    /// Starts downloading `jobs`: the first transfers are sent before this returns, the rest by
    /// the pipeline's thread. `http` must outlive the pipeline. Main thread or any.
    static std::shared_ptr<DownloadPipeline> Start(std::vector<Job> jobs, ash::HttpClient& http,
                                                   std::string partialSuffix);
    /// The pipeline's thread keeps it alive until every transfer it sent has ended.
    ~DownloadPipeline() = default;
    DownloadPipeline(const DownloadPipeline&) = delete;
    DownloadPipeline& operator=(const DownloadPipeline&) = delete;

    size_t size() const { return jobs_.size(); }
    const Job& job(size_t i) const { return jobs_[i]; }
    /// True once file `i` is final: in place under its name, or failed (partial file removed).
    bool Done(size_t i) const { return state_[i].load(std::memory_order_acquire) >= kOk; }
    /// "" once file `i` is in place; the reason once it failed. Only meaningful once Done(i).
    const std::string& Error(size_t i) const { return errors_[i]; }
    /// Body bytes of file `i` received so far.
    int64_t Received(size_t i) const;
    /// Seconds the transfer of file `i` took (once done; 0 if it never ran).
    double Seconds(size_t i) const { return seconds_[i]; }
    /// The transfer of file `i`, once it was sent (nullptr before).
    std::shared_ptr<ash::HttpTransfer> Transfer(size_t i) const;
    /// Stops: aborts every transfer still running and sends no more (an aborted transfer removes
    /// its partial file). Files already in place stay; the others become done with the error
    /// "aborted" once their transfers have ended. Returns at once.
    void Cancel();
    /// Blocks until every file is done (tests, tools; not on a running World's main thread).
    void WaitAll() const;

private:
    enum : int { kQueued = 0, kSent = 1, kOk = 2, kFailed = 3 };
    DownloadPipeline(std::vector<Job> jobs, ash::HttpClient& http, std::string partialSuffix);
    void SendUpTo(size_t limit);  // under mutex_
    void Loop();
    void Finish(size_t i, std::string error);
    void Commit(const std::vector<size_t>& files, const std::vector<size_t>& unsynced);
    void SyncFolders();
    std::string Partial(size_t i) const { return jobs_[i].file + partialSuffix_; }

    const std::vector<Job> jobs_;
    ash::HttpClient& http_;
    const std::string partialSuffix_;
    std::unique_ptr<std::atomic<int>[]> state_;
    std::vector<std::string> errors_;   // written before state_ becomes final
    std::vector<double> seconds_;       // the same
    std::vector<std::shared_ptr<ash::HttpTransfer>> transfers_;  // under mutex_

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;     // wakes the thread: a transfer ended, or Cancel
    mutable std::condition_variable doneCv_; // wakes WaitAll
    std::deque<size_t> ended_;               // transfers that ended, not yet checked
    size_t nextToSend_ = 0;
    size_t finished_ = 0;
    bool cancelled_ = false;
    size_t ended_count_ = 0;                 // transfers that ended
    std::set<std::string> dirs_;             // folders that got new names (pipeline thread)
};

}  // namespace Ashframe
