/*
 * Stores events in SQLite and uploads them from a background thread. Enqueue commits a row and
 * wakes Run, which has UploadOnce peek a batch, post it and delete those rows after a 200 answer;
 * a failure sets a retry time instead. Flush skips that delay and waits on settled_, which Run
 * signals after each attempt and when the queue is empty. The sink's mutex_ guards its flags and
 * the transfer in flight, while the queue has its own mutex. The sink's mutex may be held while
 * calling the queue, never the reverse.
 */
#include "platform/analytics_sink.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/net/http.h"

namespace Ashframe {

// --- queue -----------------------------------------------------------------------------------

AnalyticsQueue::~AnalyticsQueue() {
    if (db_) sqlite3_close(db_);
}

bool AnalyticsQueue::Open(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs with mutex_ held. Callers build the message before the handle is closed, since SQLite's
    // error text belongs to it; resetting db_ makes the other methods treat the queue as closed.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        return false;
    };
    // The error_code overload does not throw; a folder that could not be created shows up as a
    // failed open below. A bare file name such as "q.db" has no parent and skips this.
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
        return fail("cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    sqlite3_busy_timeout(db_, 2000);
    // WAL with full syncs: a committed event survives the process being killed at any moment.
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT NOT NULL);";
    char* msg = nullptr;
    if (sqlite3_exec(db_, setup, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string why = msg ? msg : "unknown error";
        sqlite3_free(msg);
        return fail("cannot prepare " + path + ": " + why);
    }
    return true;
}

bool AnalyticsQueue::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_ != nullptr;
}

int64_t AnalyticsQueue::Push(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return -1;
    sqlite3_stmt* st = nullptr;
    int64_t id = -1;
    if (sqlite3_prepare_v2(db_, "INSERT INTO events(body) VALUES(?1)", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(st, 1, event.data(), static_cast<int>(event.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_DONE)
        id = sqlite3_last_insert_rowid(db_);
    else
        ash::Log::Warning(std::string("analytics queue: cannot store an event: ") + sqlite3_errmsg(db_));
    // Runs on success and failure alike, after the error text has been read; finalizing a null
    // statement is a no-op.
    sqlite3_finalize(st);
    return id;
}

std::vector<std::pair<int64_t, std::string>> AnalyticsQueue::Peek(size_t max) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<int64_t, std::string>> out;
    if (!db_) return out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT id, body FROM events ORDER BY id LIMIT ?1", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(max)) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Fetched before sqlite3_column_bytes, so that the byte count refers to this UTF-8
            // text. Passing the count keeps text with embedded zero bytes whole.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            out.emplace_back(sqlite3_column_int64(st, 0), std::string(text ? text : "", sqlite3_column_bytes(st, 1)));
        }
    }
    sqlite3_finalize(st);
    return out;
}

// Removing by id range is sound because AUTOINCREMENT ids only grow and are not reused: with rows
// 5 to 9 sent and row 10 added meanwhile, RemoveThrough(9) leaves row 10.
bool AnalyticsQueue::RemoveThrough(int64_t lastId) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return false;
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db_, "DELETE FROM events WHERE id <= ?1", -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_bind_int64(st, 1, lastId) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
    if (!ok) ash::Log::Warning(std::string("analytics queue: cannot remove sent events: ") + sqlite3_errmsg(db_));
    sqlite3_finalize(st);
    return ok;
}

// Also 0 for a closed queue or a failed query, so the uploader then sleeps as if nothing were
// pending.
size_t AnalyticsQueue::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) return 0;
    sqlite3_stmt* st = nullptr;
    size_t n = 0;
    if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM events", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = static_cast<size_t>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return n;
}

// --- sink ------------------------------------------------------------------------------------

AnalyticsSink::AnalyticsSink(AnalyticsSinkOptions options) : options_(std::move(options)) {
    std::string error;
    if (!queue_.Open(options_.queuePath, &error)) ash::Log::Warning("analytics: " + error + "; events are dropped");
    http_ = std::make_unique<ash::HttpClient>(ash::HttpClientOptions{.caFile = options_.caFile, .maxConcurrent = 1});
    // Started last, because Run uses the queue and the HTTP client at once.
    thread_ = std::thread([this] { Run(); });
}

AnalyticsSink::~AnalyticsSink() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // UploadOnce tests stop_ and records its transfer under this same mutex, so a transfer is
        // either visible here and aborted or not sent at all. That keeps the join below from
        // waiting for the full request timeout.
        if (inFlight_) inFlight_->Abort();
    }
    wake_.notify_all();
    thread_.join();
    http_.reset();
}

void AnalyticsSink::Enqueue(const std::string& event) {
    if (queue_.Push(event) < 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }  // the uploader is either before its check or waiting
    wake_.notify_all();
}

bool AnalyticsSink::Flush(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.Size() == 0) return true;
    // lastFailed_ may still describe an attempt that ended before this call. If the count is 4
    // now, a failure ends the wait only once the count is 5; successful batches let it go on until
    // the queue is empty.
    const uint64_t before = attempts_;
    flushNow_ = true;
    wake_.notify_all();
    settled_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return stop_ || queue_.Size() == 0 || (attempts_ > before && lastFailed_); });
    return queue_.Size() == 0;
}

bool AnalyticsSink::UploadOnce() {
    auto batch = queue_.Peek(options_.batchSize);
    if (batch.empty()) return true;
    // The id goes through the JSON library for quoting and escaping, while events are spliced in
    // as stored, so each must already be valid JSON. Two events give
    // {"#app_id":"app","data":[e1,e2]}.
    std::string body = "{\"#app_id\":" + nlohmann::json(options_.appId).dump() + ",\"data\":[";
    for (size_t i = 0; i < batch.size(); ++i) {
        if (i) body += ',';
        body += batch[i].second;
    }
    body += "]}";
    ash::HttpRequest req;
    req.method = "POST";
    req.url = options_.server + "/sync";
    req.headers = {"Content-Type: application/json"};
    req.body = std::move(body);
    req.connectTimeoutMs = 5000;
    req.totalTimeoutMs = 20000;
    req.maxRedirects = 0;
    std::shared_ptr<ash::HttpTransfer> t;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return false;
        t = http_->Send(std::move(req));
        inFlight_ = t;
    }
    // Waits without the mutex, so Enqueue and the destructor can take it during a slow upload.
    t->Wait();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inFlight_.reset();
    }
    const ash::HttpResult& r = t->result();
    if (r.status == 200 && r.ok()) {
        // Deleting only after the answer makes delivery at least once. Events pushed during the
        // upload have higher ids and stay for the next batch.
        queue_.RemoveThrough(batch.back().first);
        ++delivered_;
        return true;
    }
    if (!r.aborted)
        ash::Log::Warning("analytics: upload of " + std::to_string(batch.size()) + " events failed (" +
                          (r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error) + "); they stay queued");
    return false;
}

void AnalyticsSink::Run() {
    using Clock = std::chrono::steady_clock;
    int failures = 0;
    Clock::time_point nextTry = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        bool pending = queue_.Size() > 0;
        if (!pending) {
            flushNow_ = false;
            settled_.notify_all();
            wake_.wait(lock, [&] { return stop_ || flushNow_ || queue_.Size() > 0; });
            continue;
        }
        // New events do not cut a retry delay short; only a flush or a stop does.
        if (!flushNow_ && Clock::now() < nextTry) {
            wake_.wait_until(lock, nextTry, [&] { return stop_ || flushNow_; });
            continue;
        }
        // Cleared before the upload, so a Flush that arrives while it runs sets the flag again and
        // gets its own attempt. The lock must be released because UploadOnce takes it.
        flushNow_ = false;
        lock.unlock();
        // A refusal counts as a failed attempt: it lengthens the retry delay and lets a waiting
        // Flush return.
        bool allowed = !options_.canUpload || options_.canUpload();
        bool ok = allowed && UploadOnce();
        lock.lock();
        ++attempts_;
        lastFailed_ = !ok;
        if (ok) {
            failures = 0;
            // No delay after a success, so a backlog drains batch after batch: 120 events at 50
            // per batch take three uploads in a row.
            nextTry = Clock::now();
        } else {
            ++failures;
            long long delay = options_.retryBaseMs;
            // With the defaults the waits are 1000, 2000, 4000 ms and so on; the seventh failure
            // reaches 64000 and is cut to 60000. Stopping at the limit also keeps a long run of
            // failures from overflowing the value.
            for (int i = 1; i < failures && delay < options_.retryMaxMs; ++i) delay *= 2;
            if (delay > options_.retryMaxMs) delay = options_.retryMaxMs;
            nextTry = Clock::now() + std::chrono::milliseconds(delay);
        }
        settled_.notify_all();
    }
    settled_.notify_all();
}

}  // namespace Ashframe
