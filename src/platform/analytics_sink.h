#pragma once
// Where analytics events go: an on-disk queue in SQLite and an uploader that POSTs the queued
// events, oldest first, in JSON batches to the collector. An event leaves the queue only after
// the collector answered 200 to the batch that carried it, so events survive a crash or a failed
// upload and go out later, in order. Failed uploads are retried with a doubling delay.
//
//   AnalyticsSink sink({.server = "http://127.0.0.1:8991", .appId = "app", .queuePath = dir + "/q.db"});
//   sink.Enqueue(R"({"#type":"track","#event_name":"login"})");
//   sink.Flush(3000);      // uploads now and waits until the queue is empty (or an upload failed)
//
// The batch body and event shape are described in docs/analytics.md.
// Threading: every member may be called from any thread; uploads run on the sink's own thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct sqlite3;

namespace ash {
class HttpClient;
class HttpTransfer;
}

namespace Ashframe {

/// The on-disk event queue: one SQLite table, rows in insertion order. Thread-safe.
class AnalyticsQueue {
public:
    AnalyticsQueue() = default;
    ~AnalyticsQueue();
    AnalyticsQueue(const AnalyticsQueue&) = delete;
    AnalyticsQueue& operator=(const AnalyticsQueue&) = delete;

    /// Opens (or creates) the queue file, creating its folder. False with `error` on failure.
    bool Open(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const;
    /// Appends one event (a JSON object's text); its row id, or -1 on failure (logged).
    int64_t Push(const std::string& event);
    /// Up to `max` oldest events, (row id, text), oldest first.
    std::vector<std::pair<int64_t, std::string>> Peek(size_t max) const;
    /// Removes every event up to and including row `lastId`.
    bool RemoveThrough(int64_t lastId);
    size_t Size() const;

private:
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

struct AnalyticsSinkOptions {
    /// The collector's base URL; batches go to server + "/sync".
    std::string server;
    std::string appId;
    /// The queue file.
    std::string queuePath;
    /// Events per batch.
    size_t batchSize = 50;
    /// First retry delay after a failed upload, doubling up to retryMaxMs.
    int retryBaseMs = 1000;
    int retryMaxMs = 60000;
    /// Whether uploads may run now (the network type setting against the reachability); unset:
    /// always. Called on the upload thread.
    std::function<bool()> canUpload;
    /// Extra CA certificates for an https collector.
    std::string caFile;
};

/// The uploader over an AnalyticsQueue.
class AnalyticsSink {
public:
    explicit AnalyticsSink(AnalyticsSinkOptions options);
    /// Stops the upload thread (aborting an upload in flight; its events stay queued).
    ~AnalyticsSink();
    AnalyticsSink(const AnalyticsSink&) = delete;
    AnalyticsSink& operator=(const AnalyticsSink&) = delete;

    /// False when the queue could not be opened (events are then dropped, with a warning).
    bool IsOpen() const { return queue_.IsOpen(); }
    /// Stores one event and wakes the uploader.
    void Enqueue(const std::string& event);
    /// Uploads at once (skipping a retry delay) and waits until the queue is empty, an upload
    /// failed or `timeoutMs` passed. True when the queue is empty.
    bool Flush(int timeoutMs);
    size_t Pending() const { return queue_.Size(); }
    /// Batches the collector accepted so far.
    int64_t Delivered() const { return delivered_.load(); }

private:
    void Run();
    bool UploadOnce();

    AnalyticsSinkOptions options_;
    AnalyticsQueue queue_;
    std::unique_ptr<ash::HttpClient> http_;
    std::mutex mutex_;
    std::condition_variable wake_, settled_;
    bool stop_ = false;
    bool flushNow_ = false;
    uint64_t attempts_ = 0;  // finished upload attempts, for Flush
    bool lastFailed_ = false;
    std::shared_ptr<ash::HttpTransfer> inFlight_;
    std::atomic<int64_t> delivered_{0};
    std::thread thread_;
};

}  // namespace Ashframe
