#include "engine/net/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

#include "engine/core/log.h"

namespace ash {

namespace {

constexpr size_t kErrorBodyCap = 64 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
constexpr int64_t kWriteBehindStep = 8 << 20;
// File bodies from this size on are written and hashed beside the transfer (see BodySink).
constexpr int64_t kLargeBodyFrom = 4 << 20;

struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void EnsureGlobalInit() {
    static GlobalInit init;
}

}  // namespace

// Takes a large file body off the transfer's thread: the worker only copies each piece into a
// pooled chunk, one thread hashes the chunks and another writes them (and syncs the file at the
// end when asked), so a body costs about the slowest of receiving, hashing and writing rather
// than their sum. At most kChunks chunks wait; beyond that the worker waits for the slower of
// the two. The chunks are allocated once, when first needed.
class BodySink {
public:
    static constexpr size_t kChunk = 1u << 20;
    static constexpr size_t kChunks = 16;

    // `md5` may be null (nothing to hash); `sync`: fdatasync once everything is written.
    BodySink(int fd, EVP_MD_CTX* md5, bool writeBehind, bool sync)
        : fd_(fd), md5_(md5), writeBehind_(writeBehind), sync_(sync), writer_([this] { Write(); }) {
        if (md5_) hasher_ = std::thread([this] { Hash(); });
    }
    ~BodySink() { Close(false); }

    // Worker thread. False once a write failed (the transfer should stop).
    bool Append(const char* data, size_t len) {
        while (len > 0) {
            if (failed_.load(std::memory_order_relaxed)) return false;
            Chunk& c = Filling();
            const size_t n = std::min(len, kChunk - c.len);
            std::memcpy(c.data.get() + c.len, data, n);
            c.len += n;
            data += n;
            len -= n;
            if (c.len == kChunk) Publish();
        }
        return !failed_.load(std::memory_order_relaxed);
    }

    // Hands over the last piece and waits for both threads. `complete`: the body arrived whole
    // (only then is the file synced). Returns false when writing or syncing failed. Idempotent.
    bool Close(bool complete) {
        if (closed_) return !failed_.load();
        closed_ = true;
        if (complete && filling_ && chunks_[published_ % kChunks].len > 0) Publish();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
            complete_ = complete;
        }
        work_.notify_all();
        writer_.join();
        if (hasher_.joinable()) hasher_.join();
        if (::close(fd_) != 0) failed_.store(true);
        return !failed_.load();
    }

    bool synced() const { return synced_; }

private:
    struct Chunk {
        std::unique_ptr<char[]> data;
        size_t len = 0;
    };

    // The chunk being filled: waits until both threads are done with its last use.
    Chunk& Filling() {
        Chunk& c = chunks_[published_ % kChunks];
        if (!filling_) {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [this] { return published_ - (md5_ ? std::min(written_, hashed_) : written_) < kChunks; });
            lock.unlock();
            if (!c.data) c.data.reset(new char[kChunk]);
            c.len = 0;
            filling_ = true;
        }
        return c;
    }

    void Publish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++published_;
            filling_ = false;
        }
        work_.notify_all();
    }

    // Waits for chunk `seq` (or the end); false at the end.
    bool Next(size_t seq) {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return seq < published_ || ending_; });
        return seq < published_;
    }

    void Done(size_t& counter) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++counter;
        }
        room_.notify_one();
    }

    void Hash() {
        for (size_t seq = 0; Next(seq); ++seq) {
            const Chunk& c = chunks_[seq % kChunks];
            EVP_DigestUpdate(md5_, c.data.get(), c.len);
            Done(hashed_);
        }
    }

    void Write() {
        int64_t offset = 0, handedToDisk = 0;
        for (size_t seq = 0; Next(seq); ++seq) {
            const Chunk& c = chunks_[seq % kChunks];
            for (size_t off = 0; off < c.len && !failed_.load(std::memory_order_relaxed);) {
                const ssize_t n = ::write(fd_, c.data.get() + off, c.len - off);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    failed_.store(true);
                    break;
                }
                off += static_cast<size_t>(n);
            }
            offset += static_cast<int64_t>(c.len);
            if (writeBehind_ && offset - handedToDisk >= kWriteBehindStep) {
                // Starts the disk writes of what came so far without waiting for them.
                ::sync_file_range(fd_, handedToDisk, offset - handedToDisk, SYNC_FILE_RANGE_WRITE);
                handedToDisk = offset;
            }
            Done(written_);
        }
        bool complete;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            complete = complete_;
        }
        // The sync runs here, while the hasher may still be at work.
        if (sync_ && complete && !failed_.load()) {
            if (::fdatasync(fd_) != 0)
                failed_.store(true);
            else
                synced_ = true;
        }
    }

    const int fd_;
    EVP_MD_CTX* const md5_;
    const bool writeBehind_, sync_;
    Chunk chunks_[kChunks];
    std::mutex mutex_;
    std::condition_variable work_, room_;
    size_t published_ = 0, written_ = 0, hashed_ = 0;  // chunk counts, under mutex_
    bool ending_ = false, complete_ = false;           // under mutex_
    bool filling_ = false, closed_ = false;            // worker thread only
    std::atomic<bool> failed_{false};
    bool synced_ = false;  // writer thread, read after join
    std::thread writer_, hasher_;
};

// One transfer as the worker drives it.
struct Active {
    std::shared_ptr<HttpTransfer> t;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    FILE* file = nullptr;
    bool fileFailed = false;
    std::string fileError;
    bool tooLarge = false;
    std::chrono::steady_clock::time_point lastProgress{};
    std::chrono::steady_clock::time_point started{};
    EVP_MD_CTX* md5 = nullptr;  // HttpRequest::hashBody
    int64_t written = 0, handedToDisk = 0;  // HttpRequest::writeBehind
    char errbuf[CURL_ERROR_SIZE] = {};

    std::unique_ptr<BodySink> sink;  // large file bodies: written and hashed on their own threads

    ~Active() {
        sink.reset();
        if (md5) EVP_MD_CTX_free(md5);
    }
};

namespace {

std::string HexDigest(EVP_MD_CTX* ctx) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

}  // namespace

struct HttpWorker {
    explicit HttpWorker(HttpClientOptions o) : options(std::move(o)) {
        EnsureGlobalInit();
        multi = curl_multi_init();
        // Connections stay open in the multi handle's cache and are reused for the same host;
        // HTTP/2 connections carry several transfers at once.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, std::max(16L, static_cast<long>(options.maxConcurrent) * 2));
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
        // Name lookups and TLS sessions are shared by every handle (all on the worker thread, so
        // the share needs no locks).
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        thread = std::thread([this] { Loop(); });
    }

    ~HttpWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        for (CURL* e : idle) curl_easy_cleanup(e);
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }

    void Submit(std::shared_ptr<HttpTransfer> t) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!stop) {
                pending.push_back(std::move(t));
                t = nullptr;
            }
        }
        if (t) {
            t->result_.error = "client is shutting down";
            t->result_.aborted = true;
            Finish(*t);
            return;
        }
        curl_multi_wakeup(multi);
    }

    void Wake() { curl_multi_wakeup(multi); }

    static void Finish(HttpTransfer& t) {
        if (t.onDone_) {
            try {
                t.onDone_(t);
            } catch (const std::exception& e) {
                Log::Error(std::string("http: completion callback failed: ") + e.what());
            }
        }
        {
            std::lock_guard<std::mutex> lock(t.doneMutex_);
            t.done_.store(true, std::memory_order_release);
        }
        t.doneCv_.notify_all();
    }

    static size_t OnWrite(char* data, size_t size, size_t n, void* user) {
        auto* a = static_cast<Active*>(user);
        const size_t len = size * n;
        HttpTransfer& t = *a->t;
        if (t.abort_.load(std::memory_order_relaxed)) return 0;
        long status = 0;
        curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 400 && t.request_.maxBodyBytes > 0 &&
            t.received_.load(std::memory_order_relaxed) + static_cast<int64_t>(len) > t.request_.maxBodyBytes) {
            a->tooLarge = true;
            return 0;
        }
        if (status >= 400 || t.request_.outFile.empty()) {
            // Error responses are kept (capped) in memory for diagnostics, never in the file.
            if (status >= 400) {
                if (t.result_.body.size() < kErrorBodyCap)
                    t.result_.body.append(data, std::min(len, kErrorBodyCap - t.result_.body.size()));
                return len;
            }
            t.result_.body.append(data, len);
        } else {
            if (!a->file && !a->sink && !OpenFile(*a)) return 0;
            if (a->sink) {
                if (!a->sink->Append(data, len)) {
                    a->fileFailed = true;
                    a->fileError = "cannot write " + t.request_.outFile;
                    return 0;
                }
            } else if (std::fwrite(data, 1, len, a->file) != len) {
                a->fileFailed = true;
                a->fileError = "cannot write " + t.request_.outFile;
                return 0;
            }
        }
        if (a->md5 && !a->sink) EVP_DigestUpdate(a->md5, data, len);
        if (a->file && t.request_.writeBehind) {
            a->written += static_cast<int64_t>(len);
            if (a->written - a->handedToDisk >= kWriteBehindStep) {
                // Starts the disk writes of what came so far without waiting for them.
                std::fflush(a->file);
                ::sync_file_range(::fileno(a->file), a->handedToDisk, a->written - a->handedToDisk, SYNC_FILE_RANGE_WRITE);
                a->handedToDisk = a->written;
            }
        }
        t.received_.fetch_add(static_cast<int64_t>(len), std::memory_order_relaxed);
        if (t.length_.load(std::memory_order_relaxed) < 0) {
            curl_off_t cl = -1;
            if (curl_easy_getinfo(a->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
                t.length_.store(cl, std::memory_order_relaxed);
        }
        auto now = std::chrono::steady_clock::now();
        if (t.onProgress_ && now - a->lastProgress >= kProgressInterval) {
            a->lastProgress = now;
            t.onProgress_(t);
        }
        return len;
    }

    static int OnXfer(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
        auto* a = static_cast<Active*>(user);
        if (dltotal > 0 && a->t->length_.load(std::memory_order_relaxed) < 0) {
            long status = 0;
            curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status < 300) a->t->length_.store(dltotal, std::memory_order_relaxed);
        }
        return a->t->abort_.load(std::memory_order_relaxed) ? 1 : 0;
    }

    static bool OpenFile(Active& a) {
        const std::string& path = a.t->request_.outFile;
        std::error_code ec;
        auto parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        curl_off_t cl = -1;
        curl_easy_getinfo(a.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
        if (cl >= kLargeBodyFrom) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) {
                a.fileFailed = true;
                a.fileError = "cannot create " + path;
                return false;
            }
            const HttpRequest& r = a.t->request_;
            a.sink = std::make_unique<BodySink>(fd, a.md5, r.writeBehind, r.syncLargeBody);
            return true;
        }
        a.file = std::fopen(path.c_str(), "wb");
        if (!a.file) {
            a.fileFailed = true;
            a.fileError = "cannot create " + path;
            return false;
        }
        // A large buffer for the larger small bodies, a small one for the many small files of an update.
        const size_t buffer = cl < 0 ? size_t(1) << 20 : static_cast<size_t>(std::clamp<curl_off_t>(cl, 4096, 1 << 20));
        std::setvbuf(a.file, nullptr, _IOFBF, buffer);
        return true;
    }

    // A handle from the pool, or a new one with the options every request shares.
    CURL* TakeHandle() {
        if (!idle.empty()) {
            CURL* e = idle.back();
            idle.pop_back();
            return e;
        }
        CURL* e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024L);
        curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpWorker::OnWrite);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &HttpWorker::OnXfer);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(e, CURLOPT_SHARE, share);
        return e;
    }

    // Returns a handle to the pool (at most one per concurrent transfer is kept).
    void ReturnHandle(CURL* e) {
        if (static_cast<int>(idle.size()) >= std::max(1, options.maxConcurrent)) {
            curl_easy_cleanup(e);
            return;
        }
        idle.push_back(e);
    }

    void Start(std::shared_ptr<HttpTransfer> t) {
        auto a = std::make_unique<Active>();
        a->t = std::move(t);
        a->started = std::chrono::steady_clock::now();
        const HttpRequest& r = a->t->request_;
        if (r.hashBody) {
            a->md5 = EVP_MD_CTX_new();
            if (a->md5 && EVP_DigestInit_ex(a->md5, EVP_md5(), nullptr) != 1) {
                EVP_MD_CTX_free(a->md5);
                a->md5 = nullptr;
            }
        }
        CURL* e = TakeHandle();
        a->easy = e;
        // Everything a request may set is set on every request: a pooled handle keeps the last
        // request's values otherwise.
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.maxRedirects > 0 ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, r.maxRedirects);
        // Transfers started together to an HTTPS host wait for the first connection's protocol
        // and join it as streams when it is HTTP/2, rather than each opening a connection of its
        // own. Plain HTTP is 1.1 here: waiting would only queue transfers behind a slow one.
        curl_easy_setopt(e, CURLOPT_PIPEWAIT, r.url.rfind("https://", 0) == 0 ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a->errbuf);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, r.connectTimeoutMs);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, r.totalTimeoutMs > 0 ? r.totalTimeoutMs : 0L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, r.stallTimeoutSec > 0 ? std::max(1L, r.lowSpeedBytesPerSec) : 0L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, r.stallTimeoutSec > 0 ? r.stallTimeoutSec : 0L);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, a.get());
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, a.get());
        curl_easy_setopt(e, CURLOPT_PRIVATE, a.get());
        for (const auto& h : r.headers) a->headers = curl_slist_append(a->headers, h.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, a->headers);
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
        if (r.method == "GET") {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "POST") {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            if (!r.body.empty()) {
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
            }
        }
        curl_multi_add_handle(multi, e);
        active.emplace(e, std::move(a));
    }

    void Complete(CURL* e, CURLcode code) {
        auto it = active.find(e);
        if (it == active.end()) return;
        std::unique_ptr<Active> a = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(multi, e);
        HttpTransfer& t = *a->t;
        HttpResult& r = t.result_;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
        char* eff = nullptr;
        if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff) r.effectiveUrl = eff;
        r.bytesReceived = t.received_.load();
        const HttpRequest& req = t.request_;
        bool fileOk = true;
        if (!req.outFile.empty()) {
            const bool success = code == CURLE_OK && r.status < 400 && !t.abort_.load();
            if (success && !a->file && !a->sink) fileOk = OpenFile(*a);
            if (a->sink) {
                if (!a->sink->Close(success) && !a->fileFailed) {
                    a->fileFailed = true;
                    a->fileError = "cannot write " + req.outFile;
                }
                r.synced = success && a->sink->synced();
            }
            if (a->file) {
                if (std::fclose(a->file) != 0 && !a->fileFailed) {
                    a->fileFailed = true;
                    a->fileError = "cannot write " + req.outFile;
                }
                a->file = nullptr;
            }
            fileOk = fileOk && !a->fileFailed;
        }
        if (t.abort_.load()) {
            r.aborted = true;
            r.error = "aborted";
        } else if (a->tooLarge) {
            r.error = "the response is larger than " + std::to_string(req.maxBodyBytes) + " bytes";
        } else if (a->fileFailed) {
            r.error = a->fileError;
        } else if (code != CURLE_OK) {
            r.networkError = true;
            r.error = curl_easy_strerror(code);
            if (a->errbuf[0]) r.error += std::string(": ") + a->errbuf;
        } else if (r.status >= 400 || r.status < 200) {
            r.error = "HTTP " + std::to_string(r.status);
        }
        (void)fileOk;
        if (!r.error.empty() && !req.outFile.empty()) {
            std::error_code ec;
            std::filesystem::remove(req.outFile, ec);
        }
        if (!r.error.empty()) r.synced = false;
        if (a->md5 && r.error.empty()) r.md5Hex = HexDigest(a->md5);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - a->started).count();
        if (t.onProgress_ && r.error.empty()) t.onProgress_(t);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        curl_slist_free_all(a->headers);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
        ReturnHandle(e);
        Finish(t);
    }

    void Loop() {
        std::deque<std::shared_ptr<HttpTransfer>> waiting;
        for (;;) {
            bool stopping;
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopping = stop;
                for (auto& p : pending) waiting.push_back(std::move(p));
                pending.clear();
            }
            if (stopping) {
                for (auto& w : waiting) w->abort_.store(true);
                for (auto& [e, a] : active) a->t->abort_.store(true);
                for (auto& w : waiting) {
                    w->result_.aborted = true;
                    w->result_.error = "aborted";
                    Finish(*w);
                }
                waiting.clear();
                while (!active.empty()) Complete(active.begin()->first, CURLE_ABORTED_BY_CALLBACK);
                return;
            }
            while (!waiting.empty() && static_cast<int>(active.size()) < std::max(1, options.maxConcurrent)) {
                auto t = std::move(waiting.front());
                waiting.pop_front();
                if (t->abort_.load()) {
                    t->result_.aborted = true;
                    t->result_.error = "aborted";
                    Finish(*t);
                    continue;
                }
                Start(std::move(t));
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            bool freed = false;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg == CURLMSG_DONE) {
                    Complete(m->easy_handle, m->data.result);
                    freed = true;
                }
            }
            // Finished transfers leave room for waiting ones: start them now, not after the poll
            // below has timed out on a multi handle with nothing left to wait for.
            if (freed && !waiting.empty()) continue;
            // Aborted transfers that are idle (waiting for a slow server) end at once.
            std::vector<CURL*> aborted;
            for (auto& [e, a] : active)
                if (a->t->abort_.load(std::memory_order_relaxed)) aborted.push_back(e);
            for (CURL* e : aborted) Complete(e, CURLE_ABORTED_BY_CALLBACK);
            if (!aborted.empty()) continue;
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    HttpClientOptions options;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::vector<CURL*> idle;  // pooled handles, worker thread only
    std::thread thread;
    std::mutex mutex;
    std::vector<std::shared_ptr<HttpTransfer>> pending;
    bool stop = false;
    std::map<CURL*, std::unique_ptr<Active>> active;  // worker thread only
};

void HttpTransfer::Abort() {
    if (done()) return;
    abort_.store(true, std::memory_order_relaxed);
    if (worker_) worker_->Wake();
}

void HttpTransfer::Wait() const {
    std::unique_lock<std::mutex> lock(doneMutex_);
    doneCv_.wait(lock, [this] { return done_.load(std::memory_order_acquire); });
}

HttpClient::HttpClient(HttpClientOptions options)
    : options_(options), worker_(std::make_unique<HttpWorker>(std::move(options))) {}

HttpClient::~HttpClient() = default;

std::shared_ptr<HttpTransfer> HttpClient::Send(HttpRequest request, std::function<void(HttpTransfer&)> onProgress,
                                               std::function<void(HttpTransfer&)> onDone) {
    auto t = std::make_shared<HttpTransfer>();
    t->request_ = std::move(request);
    t->onProgress_ = std::move(onProgress);
    t->onDone_ = std::move(onDone);
    t->worker_ = worker_.get();
    worker_->Submit(t);
    return t;
}

HttpResult HttpClient::Fetch(HttpRequest request) {
    auto t = Send(std::move(request));
    t->Wait();
    return t->result();
}

void MainThreadQueue::Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(fn));
}

size_t MainThreadQueue::Drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(items_);
    }
    for (auto& fn : batch) fn();
    return batch.size();
}

void MainThreadQueue::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
}

size_t MainThreadQueue::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

}  // namespace ash
