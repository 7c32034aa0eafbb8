/*
 * Downloads files in the background and brings the reports back to the main thread. AddEvent
 * queues a request; the worker takes it, starts a transfer with two callbacks and moves on without
 * waiting for the transfer to end. Those callbacks hand their reports to toMain_, which Update
 * drains. Cancel raises generation_, and reports tagged with an older number are dropped. Start
 * must run before this manager takes requests, and OnDestroy ends the worker before it ends the
 * transfers.
 */
#include "resources/thread_manager.h"

#include <chrono>
#include <filesystem>

#include "base/facade.h"
#include "base/noti_const.h"
#include "engine/core/log.h"
#include "resources/update_download.h"
#include "resources/update_http.h"
#include "resources/update_manifest.h"

namespace Ashframe {

// BeginDownload reads these parameters by index, so their order must not change. The size travels
// as text: 2048 becomes "2048" and is parsed back there.
ThreadEvent ThreadEvent::ForItem(const DownloadItem& item) {
    ThreadEvent ev;
    ev.Key = NotiConst::UPDATE_DOWNLOAD;
    ev.evParams = {item.fileUri, item.localFile, item.md5, std::to_string(item.totalByteSize)};
    return ev;
}

std::mutex& ThreadManager::Lock() {
    static std::mutex m;
    return m;
}

std::deque<ThreadEvent>& ThreadManager::Queue() {
    static std::deque<ThreadEvent> q;
    return q;
}

ThreadManager::ThreadManager() = default;

ThreadManager::~ThreadManager() {
    // OnDestroy normally stopped everything; this covers a manager never awoken.
    stop_.store(true);
    wake_.notify_all();
    if (thread.joinable()) thread.join();
}

void ThreadManager::AddEvent(const ThreadEvent& ev, std::function<void(const NotiData&)> f) {
    {
        std::lock_guard<std::mutex> lock(Lock());
        // There is one callback slot, not one per request: a report goes to the callback set last.
        func = std::move(f);
        threadEvent = ev;
        Queue().push_back(ev);
    }
    wake_.notify_all();
}

void ThreadManager::AddFailEvent(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(Lock());
    funcFail = std::move(action);
}

// Takes no lock, because SetTimeAction is read only in closures that run on the main thread.
void ThreadManager::AddAction(std::function<void(int64_t)> setTimeAction) { SetTimeAction = std::move(setTimeAction); }

size_t ThreadManager::QueuedCount() const {
    std::lock_guard<std::mutex> lock(Lock());
    return Queue().size();
}

void ThreadManager::ReTryDown() {
    Cancel();
    std::function<void()> f;
    {
        std::lock_guard<std::mutex> lock(Lock());
        f = funcFail;
    }
    // Called after the lock is released: the callback may call AddEvent or AddFailEvent, which
    // take the same non-recursive mutex.
    if (f) f();
}

void ThreadManager::Cancel() {
    std::shared_ptr<ash::HttpTransfer> client;
    {
        std::lock_guard<std::mutex> lock(Lock());
        // Reports of everything started before this point are stale from now on.
        generation_.fetch_add(1);
        isCancelDown.store(true);
        client = std::move(webClient);
        Queue().clear();
    }
    if (client) client->Abort();
    // The time callback does not survive a cancel, and so not a retry either; AddAction must set
    // it again.
    SetTimeAction = nullptr;
    toMain_.Clear();
    std::lock_guard<std::mutex> swLock(swMutex_);
    sw.Stop();
}

void ThreadManager::Start() {
    // A second start would assign to a joinable std::thread, which ends the process.
    if (started_) return;
    started_ = true;
    thread = std::thread([this] { WorkerLoop(); });
}

void ThreadManager::Update() { toMain_.Drain(); }

void ThreadManager::OnDestroy() {
    stop_.store(true);
    wake_.notify_all();
    // The worker is joined first, so that no new transfer can be added to transfers_ after the
    // swap below.
    if (thread.joinable()) thread.join();
    std::vector<std::shared_ptr<ash::HttpTransfer>> live;
    {
        std::lock_guard<std::mutex> lock(Lock());
        generation_.fetch_add(1);
        webClient.reset();
        live.swap(transfers_);
    }
    // The web client's callbacks refer to this manager: wait until every transfer has ended.
    for (auto& t : live) t->Abort();
    // All transfers are told to abort before the first wait, so they can wind down side by side.
    // The queue is cleared last, since a callback may still post until its transfer has ended.
    for (auto& t : live) t->Wait();
    toMain_.Clear();
}

void ThreadManager::WorkerLoop() {
    // The lock is held for the whole loop, also while a request is handled; only wait_for lets go
    // of it. Code run from Handle must therefore not take Lock() itself.
    std::unique_lock<std::mutex> lock(Lock());
    while (!stop_.load()) {
        if (Queue().empty()) {
            // Woken by AddEvent; the timeout only bounds how late a stop is seen.
            wake_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        ThreadEvent ev = std::move(Queue().front());
        Queue().pop_front();
        // An exception ends only the request at hand. It must not leave the thread function, which
        // would end the process.
        try {
            Handle(ev);
        } catch (const std::exception& e) {
            ash::Log::Error(std::string("ThreadManager: ") + e.what());
        }
    }
}

void ThreadManager::Handle(const ThreadEvent& ev) {
    if (ev.Key == NotiConst::UPDATE_EXTRACT) {
        ash::Log::Warning("Thread evParams: >>" + std::to_string(ev.evParams.size()));
        // Nothing is unpacked here; the request is answered with a download report that has an
        // empty parameter.
        Report(generation_.load(), NotiData(NotiConst::UPDATE_DOWNLOAD, std::any()));
    } else if (ev.Key == NotiConst::UPDATE_DOWNLOAD) {
        BeginDownload(ev);
    }
}

// Called by the worker with the shared lock held.
void ThreadManager::BeginDownload(const ThreadEvent& ev) {
    if (ev.evParams.size() < 2) throw std::runtime_error("UpdateDownload needs an address and a file");
    const std::string url = ev.evParams[0];
    const std::string file = ev.evParams[1];
    const std::string md5 = ev.evParams.size() > 2 ? ev.evParams[2] : std::string();
    int64_t size = -1;
    // A size of -1 means unknown and switches off the size check. Text that is not a number makes
    // stoll throw, which WorkerLoop logs.
    if (ev.evParams.size() > 3 && !ev.evParams[3].empty()) size = std::stoll(ev.evParams[3]);
    isCancelDown.store(false);
    // The flag cleared above cannot tell old transfers from new ones, but the number can. If a
    // transfer starts in generation 0 and Cancel raises it to 1, its late reports still carry 0
    // and are dropped, even after the next download has cleared the flag.
    const uint64_t gen = generation_.load();
    {
        std::lock_guard<std::mutex> swLock(swMutex_);
        sw.Restart();
    }
    toMain_.Post([this, file] {
        currDownFile = file;
        totalBytesToReceive = 0;
        receiveBytes = 0;
    });
    auto speed = [this](int64_t bytes) {
        // The stopwatch is used by the worker, the transfer callbacks and the main thread, hence
        // its own mutex.
        std::lock_guard<std::mutex> swLock(swMutex_);
        return SpeedText(bytes, sw.ElapsedSeconds());
    };
    auto onProgress = [this, gen, speed](ash::HttpTransfer& t) {
        const int64_t got = t.bytesReceived();
        // A negative length is shown as 0.
        const int64_t total = std::max<int64_t>(t.contentLength(), 0);
        if (gen != generation_.load() || isCancelDown.load()) return;
        toMain_.Post([this, gen, got, total] {
            if (gen != generation_.load()) return;
            if (SetTimeAction)
                SetTimeAction(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
            totalBytesToReceive = total;
            receiveBytes = got;
        });
        // The text is the byte count, a bar and the speed, so 2048 bytes give "2048|" followed by
        // the speed text.
        Report(gen, NotiData(NotiConst::UPDATE_PROGRESS, std::to_string(got) + "|" + speed(got)));
    };
    auto onDone = [this, gen, file, md5, size, speed](ash::HttpTransfer& t) {
        std::string error = t.result().error;
        // Only a file that matches the manifest counts as downloaded; its MD5 was taken while the
        // bytes arrived, so the file is not read again here (on the web client's thread).
        if (error.empty()) error = VerifyStreamedFile(file, t.result(), md5, size);
        if (!error.empty()) {
            // An aborted transfer is not logged as an error, but its file is removed below like
            // that of a failed one.
            if (!t.result().aborted) ash::Log::Error("ThreadManager: " + t.request().url + ": " + error);
            std::error_code ec;
            std::filesystem::remove(file, ec);
            Fail(gen);
            return;
        }
        // The speed must be worked out before the stopwatch is reset.
        std::string sp = speed(t.bytesReceived());
        {
            std::lock_guard<std::mutex> swLock(swMutex_);
            sw.Reset();
        }
        Report(gen, NotiData(NotiConst::UPDATE_DOWNLOAD, file + "|" + sp));
    };
    // The MD5 is computed on arrival only when one is expected; VerifyStreamedFile rejects the
    // file if it is then missing.
    webClient = UpdateHttp().Send({.url = url, .outFile = file, .hashBody = !md5.empty()}, onProgress, onDone);
    std::erase_if(transfers_, [](const auto& t) { return t->done(); });
    transfers_.push_back(webClient);
}

void ThreadManager::Report(uint64_t gen, NotiData data) {
    if (gen != generation_.load() || isCancelDown.load()) return;
    toMain_.Post([this, gen, data = std::move(data)] {
        // Checked again because a cancel may come between the post and this run.
        if (gen != generation_.load()) return;
        std::function<void(const NotiData&)> f;
        {
            std::lock_guard<std::mutex> lock(Lock());
            // Copied under the lock and called without it, so the callback can queue the next
            // request.
            f = func;
        }
        if (f) f(data);
        facade().SendMessageCommand(data.evName, data.evParam);
    });
}

void ThreadManager::Fail(uint64_t gen) {
    if (gen != generation_.load()) return;
    // The retry runs on the main thread, and ReTryDown raises the generation. If two transfers of
    // generation 3 fail, the first retry makes it 4 and the second is ignored, so funcFail runs
    // once.
    toMain_.Post([this, gen] {
        if (gen != generation_.load()) return;
        ReTryDown();
    });
}

}  // namespace Ashframe
