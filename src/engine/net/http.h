#pragma once
// Web requests over libcurl: GET into memory or into a file with progress, POST with headers,
// abort. Transfers run on the client's own worker thread, several at once; connections to the
// same host are kept open and reused between requests (HTTP/1.1 keep-alive, HTTP/2 multiplexing
// where an HTTPS server offers it), and so are the curl handles themselves. HTTPS always verifies the peer's certificate and host name;
// an extra CA file may be trusted besides the system store, and nothing turns verification off.
//
//   ash::HttpClient http;
//   auto t = http.Send({.url = "http://127.0.0.1:10000/files.txt"});
//   co_await ash::Until([t] { return t->done(); });       // on the main thread
//   if (t->result().ok()) Use(t->result().body);
//
// Threading: Send and Abort may be called from any thread. Progress and completion callbacks run
// on the client's worker thread; hand them to the main thread yourself (see MainThreadQueue).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ash {

/// One request.
struct HttpRequest {
    /// "GET" or "POST" (any other verb is sent as a custom request).
    std::string method = "GET";
    std::string url;
    /// Extra header lines, "Name: value".
    std::vector<std::string> headers;
    /// Request body (POST).
    std::string body;
    /// When set, a successful response body is streamed into this file (created or truncated on
    /// the first byte, or at the end for an empty body) instead of memory. On any failure or abort
    /// the file is removed. Error responses (status 400 and up) never reach the file.
    std::string outFile;
    /// Gives up when connecting takes longer (milliseconds).
    long connectTimeoutMs = 10000;
    /// Gives up when fewer than lowSpeedBytesPerSec arrive per second for this long (seconds);
    /// 0: never.
    long stallTimeoutSec = 30;
    /// Gives up when fewer than this many bytes per second arrive for stallTimeoutSec seconds.
    long lowSpeedBytesPerSec = 1;
    /// Gives up after this long in total (milliseconds); 0: no limit.
    long totalTimeoutMs = 0;
    /// Gives up once the body grows beyond this many bytes (memory or file); 0: no limit.
    int64_t maxBodyBytes = 0;
    /// Follows up to this many redirects (http and https only).
    long maxRedirects = 5;
    /// Computes the MD5 of the body of a successful response while it arrives (into
    /// HttpResult::md5Hex), so that nobody has to read the file again to check it.
    bool hashBody = false;
    /// For a file that will be synced to disk once complete: hands what arrived to the disk
    /// every few MiB while the rest is still arriving, so that the final sync has little left.
    bool writeBehind = false;
    /// Makes a file body of 4 MiB or more durable before the transfer ends (fdatasync, overlapped
    /// with the end of its hashing), so that its owner need not sync it again; smaller files are
    /// left to the owner, who may sync many at once. HttpResult::synced tells which were.
    bool syncLargeBody = false;
};

/// How a transfer ended. Filled by the worker before the transfer reads as done.
struct HttpResult {
    /// HTTP status of the final response; 0 when none arrived.
    long status = 0;
    /// The response body (memory transfers, and the first 64 KiB of error responses).
    std::string body;
    /// Empty on success; otherwise a readable reason ("HTTP 404", "Couldn't connect to server: ...").
    std::string error;
    /// True when the transfer failed at the network level (no usable response).
    bool networkError = false;
    /// True when the transfer was aborted by its owner.
    bool aborted = false;
    /// The address of the final response (after redirects).
    std::string effectiveUrl;
    /// Body bytes received.
    int64_t bytesReceived = 0;
    /// MD5 of the body as 32 lower-case hex digits (HttpRequest::hashBody, successful responses).
    std::string md5Hex;
    /// True when the file is already on disk (HttpRequest::syncLargeBody, successful responses).
    bool synced = false;
    /// Seconds from the start of the transfer (on the worker) to its end.
    double seconds = 0;

    /// Success: a 2xx response whose body arrived completely (and was stored).
    bool ok() const { return error.empty(); }
};

/// A transfer in flight, shared by the client's worker and its owner.
class HttpTransfer {
public:
    /// True once the transfer ended (success, failure or abort); result() is then final.
    bool done() const { return done_.load(std::memory_order_acquire); }
    /// The outcome; only meaningful once done().
    const HttpResult& result() const { return result_; }
    /// Body bytes received so far (any thread).
    int64_t bytesReceived() const { return received_.load(std::memory_order_relaxed); }
    /// Expected body size from the response headers; -1 while unknown.
    int64_t contentLength() const { return length_.load(std::memory_order_relaxed); }
    /// Asks the worker to stop the transfer; it then ends with `aborted` set and its file removed.
    /// Any thread; does nothing once done.
    void Abort();
    /// Blocks until done (not on the main thread of a running World: it would stall frames).
    void Wait() const;
    const HttpRequest& request() const { return request_; }

private:
    friend class HttpClient;
    friend struct HttpWorker;
    HttpRequest request_;
    HttpResult result_;
    std::function<void(HttpTransfer&)> onProgress_;
    std::function<void(HttpTransfer&)> onDone_;
    std::atomic<bool> done_{false};
    std::atomic<bool> abort_{false};
    std::atomic<int64_t> received_{0};
    std::atomic<int64_t> length_{-1};
    mutable std::mutex doneMutex_;
    mutable std::condition_variable doneCv_;
    struct HttpWorker* worker_ = nullptr;
};

/// Options of a client.
struct HttpClientOptions {
    /// PEM file of extra CA certificates trusted besides the system store; "" for none.
    std::string caFile;
    /// Transfers run at the same time; further ones wait their turn in order.
    int maxConcurrent = 8;
};

/// The worker of PreloadHttpLibrary; destroying it waits for the worker. It must go before the
/// process exits: the libraries' exit handlers must not run under a worker still setting them up.
class HttpPreload {
public:
    HttpPreload() = default;
    HttpPreload(HttpPreload&&) = default;
    HttpPreload& operator=(HttpPreload&&) = delete;
    ~HttpPreload();

private:
    friend HttpPreload PreloadHttpLibrary();
    std::thread worker_;
};

/// Starts loading libcurl (which is loaded at run time, engine/net/curl_loader.cpp) and setting up
/// TLS and the digests on a worker thread, so that the first transfer finds them ready. Returns at
/// once; only the first call starts a worker. Any thread.
[[nodiscard]] HttpPreload PreloadHttpLibrary();

/// A libcurl client with one worker thread. Owns the worker; destroying the client aborts every
/// transfer still running (each ends with `aborted`) and joins the worker.
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// Starts `request`. `onProgress` runs on the worker whenever body bytes arrive (at most about
    /// every 50 ms, plus once when the last byte arrived); `onDone` runs on the worker once, when
    /// the transfer ends, after result() is final. Either may be empty.
    std::shared_ptr<HttpTransfer> Send(HttpRequest request,
                                       std::function<void(HttpTransfer&)> onProgress = {},
                                       std::function<void(HttpTransfer&)> onDone = {});

    /// Send, then block until the transfer ends (tools, tests and background threads).
    HttpResult Fetch(HttpRequest request);

    const HttpClientOptions& options() const { return options_; }

private:
    HttpClientOptions options_;
    std::unique_ptr<HttpWorker> worker_;
};

/// A queue of work for the main thread: any thread posts, the main thread drains. Thread-safe.
class MainThreadQueue {
public:
    void Post(std::function<void()> fn);
    /// Runs everything posted so far, oldest first (main thread). Work posted while draining
    /// waits for the next drain. Returns the number run.
    size_t Drain();
    /// Drops everything not yet run.
    void Clear();
    size_t Pending() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> items_;
};

}  // namespace ash
