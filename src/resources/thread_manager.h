#pragma once
// The download worker thread and its request queue, and the request record of both download
// workers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/manager.h"
#include "base/noti_data.h"
#include "engine/net/http.h"
#include "resources/update_speed.h"

namespace Ashframe {

struct DownloadItem;

/// A request to a download worker. For "UpdateDownload", evParams holds the remote address
/// (element 0) and the full local path (element 1); optional elements 2 and 3 hold the expected
/// MD5 and size in bytes, and when present the downloaded file must match them.
struct ThreadEvent {
    /// "UpdateDownload" or "UpdateExtract".
    std::string Key;
    /// Not used.
    int32_t DownMember = 0;
    std::vector<std::string> evParams;

    /// Appends one parameter (scripts).
    void AddParam(const std::string& p) { evParams.push_back(p); }
    /// The "UpdateDownload" request of a manifest download item (address, path, MD5, size).
    static ThreadEvent ForItem(const DownloadItem& item);
};

/// The older download worker: one worker thread takes queued requests and starts each download
/// on the web client; progress and completion reports are handed to the main thread and reach
/// `func` and the facade there, in this manager's Update. Registered as "ThreadManager".
///
/// Threading: AddEvent and AddFailEvent may be called from any thread; everything else, and
/// every callback, runs on the main thread.
class ThreadManager : public Manager {
    ASH_COMPONENT(ThreadManager)
public:
    ThreadManager();
    ~ThreadManager() override;

    /// Under the lock: set `func`, remember `ev`, append `ev` to the queue.
    void AddEvent(const ThreadEvent& ev, std::function<void(const NotiData&)> func);
    /// Under the lock: set `funcFail`.
    void AddFailEvent(std::function<void()> action);
    /// Sets SetTimeAction (called on the main thread with whole seconds since 1970 UTC on each
    /// progress report).
    void AddAction(std::function<void(int64_t)> setTimeAction);
    /// Cancels, then calls `funcFail` if set.
    void ReTryDown();

    /// Bytes the current download will have, and has received (main thread view).
    int64_t totalBytesToReceive = 0;
    int64_t receiveBytes = 0;
    /// Retry count for scripts; not used here.
    int32_t reDownNum = 10;
    /// Local path of the current download.
    std::string currDownFile;
    std::function<void(int64_t)> SetTimeAction;

    /// Queued requests not yet taken by the worker (tests).
    size_t QueuedCount() const;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Cancel();
    void WorkerLoop();
    void Handle(const ThreadEvent& ev);
    void BeginDownload(const ThreadEvent& ev);
    void Report(uint64_t generation, NotiData data);
    void Fail(uint64_t generation);

    // Shared by every instance, as the worker protocol prescribes.
    static std::mutex& Lock();
    static std::deque<ThreadEvent>& Queue();

    std::function<void(const NotiData&)> func;
    std::function<void()> funcFail;
    ThreadEvent threadEvent;
    Stopwatch sw;
    std::mutex swMutex_;
    std::shared_ptr<ash::HttpTransfer> webClient;
    // Every transfer whose callbacks may still run (they refer to this manager).
    std::vector<std::shared_ptr<ash::HttpTransfer>> transfers_;
    std::atomic<bool> isCancelDown{false};
    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> stop_{false};
    bool started_ = false;
    std::condition_variable_any wake_;
    std::thread thread;
    ash::MainThreadQueue toMain_;
};

}  // namespace Ashframe
