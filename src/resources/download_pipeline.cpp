#include "resources/download_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/core/log.h"
#include "resources/update_download.h"

namespace Ashframe {
namespace {

namespace fs = std::filesystem;

// The first transfers are sent by Start itself, so that a single download is under way (and its
// transfer visible) before Start returns.
constexpr size_t kSentByStart = 16;

// Files of a batch made durable side by side.
constexpr size_t kCommitThreads = 8;

std::string ParentOf(const std::string& path) {
    std::string dir = fs::path(path).parent_path().string();
    return dir.empty() ? std::string(".") : dir;
}

std::string SysError(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

DownloadPipeline::DownloadPipeline(std::vector<Job> jobs, ash::HttpClient& http, std::string partialSuffix)
    : jobs_(std::move(jobs)),
      http_(http),
      partialSuffix_(std::move(partialSuffix)),
      state_(new std::atomic<int>[jobs_.size()]),
      errors_(jobs_.size()),
      seconds_(jobs_.size(), 0.0),
      transfers_(jobs_.size()) {
    for (size_t i = 0; i < jobs_.size(); ++i) state_[i].store(kQueued, std::memory_order_relaxed);
}

std::shared_ptr<DownloadPipeline> DownloadPipeline::Start(std::vector<Job> jobs, ash::HttpClient& http,
                                                          std::string partialSuffix) {
    std::shared_ptr<DownloadPipeline> p(new DownloadPipeline(std::move(jobs), http, std::move(partialSuffix)));
    {
        std::lock_guard<std::mutex> lock(p->mutex_);
        p->SendUpTo(std::min(kSentByStart, p->jobs_.size()));
    }
    if (p->jobs_.empty()) return p;
    // The thread owns a reference: the pipeline lives until every transfer it sent has ended,
    // whoever drops it first.
    std::thread([p] { p->Loop(); }).detach();
    return p;
}

void DownloadPipeline::SendUpTo(size_t limit) {
    limit = std::min(limit, jobs_.size());
    while (nextToSend_ < limit && !cancelled_) {
        const size_t i = nextToSend_++;
        const Job& j = jobs_[i];
        ash::HttpRequest r;
        r.url = j.url;
        r.outFile = Partial(i);
        r.hashBody = !j.md5.empty();
        r.writeBehind = true;
        r.syncLargeBody = true;
        // The transfer ends on the web client's thread; the check and the rename are ours.
        transfers_[i] = http_.Send(std::move(r), {}, [this, i](ash::HttpTransfer&) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ended_.push_back(i);
                ++ended_count_;
            }
            cv_.notify_one();
        });
        state_[i].store(kSent, std::memory_order_release);
    }
}

int64_t DownloadPipeline::Received(size_t i) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_[i] ? transfers_[i]->bytesReceived() : 0;
}

std::shared_ptr<ash::HttpTransfer> DownloadPipeline::Transfer(size_t i) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_[i];
}

void DownloadPipeline::Cancel() {
    std::vector<std::shared_ptr<ash::HttpTransfer>> running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        for (size_t i = 0; i < nextToSend_; ++i)
            if (transfers_[i] && !Done(i)) running.push_back(transfers_[i]);
    }
    for (auto& t : running) t->Abort();
    cv_.notify_one();
}

void DownloadPipeline::WaitAll() const {
    std::unique_lock<std::mutex> lock(mutex_);
    doneCv_.wait(lock, [this] { return finished_ == jobs_.size(); });
}

void DownloadPipeline::Finish(size_t i, std::string error) {
    errors_[i] = std::move(error);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A transfer reaches Finish only after it ended (its result is final).
        if (transfers_[i]) seconds_[i] = transfers_[i]->result().seconds;
        ++finished_;
    }
    state_[i].store(errors_[i].empty() ? kOk : kFailed, std::memory_order_release);
    doneCv_.notify_all();
}

void DownloadPipeline::Loop() {
    std::vector<size_t> batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return !ended_.empty() || cancelled_; });
        if (!cancelled_) SendUpTo(ended_count_ + kWindow);
        batch.assign(ended_.begin(), ended_.end());
        ended_.clear();
        const bool cancelled = cancelled_;
        lock.unlock();

        // Check every file that arrived against what it must be, from the digest computed while
        // it arrived; collect the good ones for one commit.
        std::vector<size_t> good, unsynced;
        for (size_t i : batch) {
            std::shared_ptr<ash::HttpTransfer> t;
            {
                std::lock_guard<std::mutex> g(mutex_);
                t = transfers_[i];
            }
            const ash::HttpResult& r = t->result();
            const Job& j = jobs_[i];
            std::string error = r.error.empty() ? VerifyStreamedFile(Partial(i), r, j.md5, j.size) : j.url + ": " + r.error;
            if (error.empty() && cancelled) error = "aborted";
            if (!error.empty()) {
                std::error_code ec;
                fs::remove(Partial(i), ec);
                Finish(i, std::move(error));
            } else {
                good.push_back(i);
                if (!r.synced) unsynced.push_back(i);
            }
        }
        if (!good.empty()) Commit(good, unsynced);

        lock.lock();
        if (cancelled_ && ended_.empty() && ended_count_ == nextToSend_) break;
        if (finished_ == jobs_.size()) break;
    }
    // Cancelled: what was never sent (or never ended) is done now, with nothing on disk.
    std::vector<size_t> rest;
    for (size_t i = 0; i < jobs_.size(); ++i)
        if (!Done(i)) rest.push_back(i);
    lock.unlock();
    for (size_t i : rest) Finish(i, "aborted");
    SyncFolders();
}

void DownloadPipeline::Commit(const std::vector<size_t>& files, const std::vector<size_t>& unsynced) {
    // The bytes must be on disk before a file takes its real name, so that a crash never leaves a
    // torn file under it. Large files arrive synced already (the web client syncs them while it
    // finishes their digest). For the rest, one syncfs writes a whole batch with one journal
    // commit (it also makes the previous batch's new names durable); a fsync per file would pay
    // one commit each.
    std::set<std::string> dirs, unsyncedDirs;
    for (size_t i : files) dirs.insert(ParentOf(jobs_[i].file));
    for (size_t i : unsynced) unsyncedDirs.insert(ParentOf(jobs_[i].file));
    const std::set<size_t> needSync(unsynced.begin(), unsynced.end());
    std::set<dev_t> devices;
    bool synced = true;
    for (const std::string& dir : unsyncedDirs) {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            synced = false;
        } else if (devices.insert(st.st_dev).second && ::syncfs(fd) != 0) {
            synced = false;
        }
        if (fd >= 0) ::close(fd);
    }
    // Without syncfs, each file on its own; side by side the fsyncs still share commits.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < files.size();) {
            const size_t i = files[k];
            const std::string partial = Partial(i);
            const std::string& file = jobs_[i].file;
            std::string error;
            if (!synced && needSync.count(i)) {
                int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::fsync(fd) != 0) error = SysError("cannot sync", partial);
                if (fd >= 0) ::close(fd);
            }
            if (error.empty() && ::rename(partial.c_str(), file.c_str()) != 0) error = SysError("cannot replace", file);
            if (!error.empty()) {
                std::error_code ec;
                fs::remove(partial, ec);
            }
            errors_[i] = std::move(error);
        }
    };
    std::vector<std::thread> threads;
    if (!synced) {
        const size_t helpers = std::min(files.size(), kCommitThreads) - 1;
        for (size_t h = 0; h < helpers; ++h) threads.emplace_back(work);
    }
    work();
    for (auto& t : threads) t.join();
    dirs_.insert(dirs.begin(), dirs.end());
    for (size_t i : files) Finish(i, errors_[i]);
}

void DownloadPipeline::SyncFolders() {
    // The new names of the last batch (earlier ones went to disk with the next batch's syncfs).
    // A name lost to a crash before this only means that file is fetched again.
    for (const std::string& dir : dirs_) {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

}  // namespace Ashframe
