// The update path against reference tools on the same data: the manifest check (parallel MD5 of
// the local files) against md5sum; one large download through the update worker and through the
// web client against a minimal libcurl client and the curl command line; many small files in
// manifest order through the boot flow's downloader against one curl fetching the same list over
// one connection. The downloads run in a World on the real clock, paced to 30 fps (fps:30) and
// unpaced (fps:0), write fresh files every iteration, and record the longest frame
// (longest_frame_ms). Ratios come from bench/update_compare.sh.
//
// Sizes (environment): ASH_BENCH_UPDATE_FILES (2000) files totalling ASH_BENCH_UPDATE_MB (1024)
// MB for the check; ASH_BENCH_DOWNLOAD_MB (200) for the large download; ASH_BENCH_SMALL_FILES
// (2000) of ASH_BENCH_SMALL_KB (10) KB for the small files. Data lives in ASH_BENCH_DIR
// (default: a folder under the system temporary folder), made once per run and removed at exit.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/engine/net/loopback_server.h"
#include "base/facade.h"
#include "base/hash.h"
#include "base/noti_const.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/task/task.h"
#include "engine/net/http.h"
#include "resources/download_pipeline.h"
#include "resources/resource_down_manager.h"
#include "resources/thread_manager.h"
#include "resources/update_manifest.h"

namespace {

namespace fs = std::filesystem;
using namespace Ashframe;

long Env(const char* name, long def) {
    const char* v = std::getenv(name);
    return v && *v ? std::atol(v) : def;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// MD5 of data given in pieces.
struct StreamMd5 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    StreamMd5() { EVP_DigestInit_ex(ctx, EVP_md5(), nullptr); }
    ~StreamMd5() { EVP_MD_CTX_free(ctx); }
    void Update(const void* p, size_t n) { EVP_DigestUpdate(ctx, p, n); }
    std::string Hex() {
        unsigned char d[16];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, d, &len);
        char out[33];
        for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
        return std::string(out, 32);
    }
};

// Everything the benchmarks share, created on first use.
struct Data {
    std::string root;
    std::string manifest;         // of the check set, every entry matching
    std::string checkList;        // file of the check set's paths, one a line (for md5sum)
    std::string smallManifest;    // of the small files
    std::string bigManifest;      // of the large file
    std::vector<std::string> smallPaths;
    int64_t checkBytes = 0;
    int64_t bigBytes = 0;
    int64_t smallBytes = 0;
    std::unique_ptr<nettest::LoopbackServer> server;

    Data() {
        const char* dir = std::getenv("ASH_BENCH_DIR");
        root = dir && *dir ? dir : (fs::temp_directory_path() / ("ash-bench-update-" + std::to_string(::getpid()))).string();
        fs::create_directories(root + "/data");
        fs::create_directories(root + "/server/small");
        std::mt19937_64 rng(42);
        auto fill = [&](std::string& buf) {
            for (size_t i = 0; i + 8 <= buf.size(); i += 8) {
                uint64_t v = rng();
                std::memcpy(&buf[i], &v, 8);
            }
        };
        // Check set: equal files, in folders of 100.
        const long files = Env("ASH_BENCH_UPDATE_FILES", 2000);
        const int64_t each = Env("ASH_BENCH_UPDATE_MB", 1024) * 1048576 / std::max(1L, files);
        std::string buf(static_cast<size_t>(each), '\0');
        std::ofstream list(root + "/check.list");
        for (long i = 0; i < files; ++i) {
            fill(buf);
            const std::string rel = "set" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".cask3d";
            fs::create_directories(fs::path(root + "/data/" + rel).parent_path());
            std::ofstream(root + "/data/" + rel, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
            manifest += rel + "|" + Hash::Md5Hex(buf) + "|" + std::to_string(buf.size()) + "\n";
            list << root << "/data/" << rel << "\n";
            checkBytes += each;
        }
        checkList = root + "/check.list";
        // One large file.
        bigBytes = Env("ASH_BENCH_DOWNLOAD_MB", 200) * 1048576;
        {
            std::ofstream big(root + "/server/big.bin", std::ios::binary);
            StreamMd5 bigMd5;
            std::string block(1 << 20, '\0');
            for (int64_t left = bigBytes; left > 0; left -= static_cast<int64_t>(block.size())) {
                fill(block);
                const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
                big.write(block.data(), static_cast<std::streamsize>(n));
                bigMd5.Update(block.data(), n);
            }
            bigManifest = "big.bin|" + bigMd5.Hex() + "|" + std::to_string(bigBytes) + "\n";
        }
        // Small files.
        const long smallFiles = Env("ASH_BENCH_SMALL_FILES", 2000);
        std::string small(static_cast<size_t>(Env("ASH_BENCH_SMALL_KB", 10) * 1024), '\0');
        for (long i = 0; i < smallFiles; ++i) {
            fill(small);
            const std::string rel = "small/s" + std::to_string(i) + ".cask3d";
            std::ofstream(root + "/server/" + rel, std::ios::binary).write(small.data(), static_cast<std::streamsize>(small.size()));
            smallManifest += rel + "|" + Hash::Md5Hex(small) + "|" + std::to_string(small.size()) + "\n";
            smallPaths.push_back(rel);
            smallBytes += static_cast<int64_t>(small.size());
        }
        // Everything made above (over a GB) on disk before anything is timed: its write-back
        // would otherwise run during the first downloads, and a path that syncs what it
        // downloads would wait for it.
        ::sync();
        server = std::make_unique<nettest::LoopbackServer>(root + "/server");
    }
    ~Data() {
        server.reset();
        std::error_code ec;
        if (!std::getenv("ASH_BENCH_DIR")) fs::remove_all(root, ec);
    }
};

Data& D() {
    static Data d;
    return d;
}

void Run(benchmark::State& state, const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError(("failed: " + cmd).c_str());
}

// ---- manifest check against md5sum -----------------------------------------------------------

void BM_ManifestCheck(benchmark::State& state) {
    Data& d = D();
    for (auto _ : state) {
        ManifestCheckResult r = PlanDownloads(d.manifest, d.root + "/data", "http://unused/", "0",
                                              static_cast<unsigned>(state.range(0)));
        if (!r.ok || !r.items.empty()) state.SkipWithError("the check set does not match its manifest");
    }
    state.SetBytesProcessed(state.iterations() * d.checkBytes);
}
BENCHMARK(BM_ManifestCheck)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Md5sum(benchmark::State& state) {
    Data& d = D();
    for (auto _ : state) Run(state, "xargs -a " + Quote(d.checkList) + " md5sum > /dev/null");
    state.SetBytesProcessed(state.iterations() * d.checkBytes);
}
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- the frame loop while files download ------------------------------------------------------

// A World on the real clock, paced to `fps` (0: unpaced), that records how long each frame's own
// work took (from its first phase to its last, the pacing sleep left out).
struct TimedWorld {
    explicit TimedWorld(int fps) : previousRate(ash::Application::targetFrameRate()) {
        ash::Application::SetTargetFrameRate(fps);
        world = std::make_unique<ash::World>(std::make_unique<ash::RealClock>());
        world->AddPhaseHook(ash::Phase::Input, [this] { frameStart = std::chrono::steady_clock::now(); });
        world->AddPhaseHook(ash::Phase::DeferredDestroy, [this] {
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count();
            longestMs = std::max(longestMs, ms);
            ++frames;
        });
    }
    ~TimedWorld() {
        world.reset();
        ash::Application::SetTargetFrameRate(previousRate);
    }
    int previousRate;
    std::unique_ptr<ash::World> world;
    std::chrono::steady_clock::time_point frameStart;
    double longestMs = 0;
    int64_t frames = 0;
};

// The boot flow's download phase (GameManager::DownloadTask): every file announced to the worker,
// then taken one at a time in manifest order, a frame's wait only while the current file is not
// there yet, and at most 2 ms of a frame spent taking files that are.
ash::Task DownloadPhase(ResourceDownManager* m, const std::vector<DownloadItem>* items, const bool* finished,
                        const bool* failed, bool* over) {
    std::vector<ThreadEvent> events;
    for (const DownloadItem& item : *items) events.push_back(ThreadEvent::ForItem(item));
    m->Prefetch(events);
    uint64_t frame = 0;
    auto sliceStart = std::chrono::steady_clock::now();
    for (size_t i = 0; i < items->size(); ++i) {
        for (;;) {
            if (ash::Time::frameCount() != frame) {
                frame = ash::Time::frameCount();
                sliceStart = std::chrono::steady_clock::now();
            }
            if (std::chrono::steady_clock::now() - sliceStart <= std::chrono::milliseconds(2)) break;
            co_await ash::EndOfFrame();
        }
        m->BeginDownload(events[i]);
        while (!finished[i]) {
            if (*failed) co_return;
            co_await ash::EndOfFrame();
        }
    }
    *over = true;
}

// Downloads `manifest` into a fresh data folder per iteration through ResourceDownManager in a
// World on the real clock (paced to 30 fps, or unpaced), sizes and MD5s checked.
void DownloadThroughWorker(benchmark::State& state, const std::string& manifest, int64_t files, int64_t bytes,
                           const std::string& name) {
    Data& d = D();
    const int fps = static_cast<int>(state.range(0));
    double longest = 0;
    int64_t frames = 0;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dataDir = d.root + "/" + name + std::to_string(iteration++) + "/";
        AppFacade::Reset();
        {
            TimedWorld tw(fps);
            auto* m = ash::SceneObject::Create("GameManager")->AddComponent<ResourceDownManager>();
            tw.world->Step();
            ManifestCheckResult plan = PlanDownloads(manifest, dataDir, d.server->Url("/files/"), "1");
            std::vector<DownloadItem> items = plan.items;
            std::unique_ptr<bool[]> finished(new bool[items.size()]());
            bool failed = false, over = false;
            size_t next = 0;
            m->AddEvent([&](const NotiData& n) {
                if (n.evName == NotiConst::UPDATE_DOWNLOAD && next < items.size()) finished[next++] = true;
            });
            m->AddFailEvent([&] { failed = true; });
            tw.longestMs = 0;
            tw.frames = 0;
            state.ResumeTiming();
            tw.world->StartTask(DownloadPhase(m, &items, finished.get(), &failed, &over));
            while (!over && !failed) tw.world->Step();
            state.PauseTiming();
            if (failed || static_cast<int64_t>(items.size()) != files) state.SkipWithError("a download failed");
            longest = std::max(longest, tw.longestMs);
            frames += tw.frames;
        }
        AppFacade::Reset();
        fs::remove_all(dataDir);
        state.ResumeTiming();
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * files);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// ---- one large download against a minimal libcurl client and curl -o --------------------------

// The update path: the file through ResourceDownManager (hashed while it arrives, size and MD5
// checked, made durable, renamed), while the World runs.
void BM_DownloadUpdate(benchmark::State& state) {
    Data& d = D();
    DownloadThroughWorker(state, d.bigManifest, 1, d.bigBytes, "big.update");
}
BENCHMARK(BM_DownloadUpdate)->ArgName("fps")->Arg(30)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The web client alone, into a fresh file each time, nothing checked.
void BM_Download(benchmark::State& state) {
    Data& d = D();
    ash::HttpClient http;
    int iteration = 0;
    for (auto _ : state) {
        const std::string out = d.root + "/big.client" + std::to_string(iteration++);
        ash::HttpResult r = http.Fetch({.url = d.server->Url("/files/big.bin"), .outFile = out});
        if (!r.ok() || r.bytesReceived != d.bigBytes) state.SkipWithError(r.error.c_str());
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * d.bigBytes);
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

size_t WriteToFile(char* data, size_t size, size_t n, void* file) {
    return std::fwrite(data, size, n, static_cast<FILE*>(file)) * size;
}

// The reference: the least a libcurl program does to fetch a URL into a file (one easy handle,
// fwrite in the write callback), into a fresh file each time.
void BM_MinimalLibcurl(benchmark::State& state) {
    Data& d = D();
    const std::string url = d.server->Url("/files/big.bin");
    int iteration = 0;
    for (auto _ : state) {
        const std::string out = d.root + "/big.minimal" + std::to_string(iteration++);
        FILE* f = std::fopen(out.c_str(), "wb");
        CURL* e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteToFile);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, f);
        const CURLcode rc = curl_easy_perform(e);
        curl_easy_cleanup(e);
        std::fclose(f);
        if (rc != CURLE_OK || static_cast<int64_t>(fs::file_size(out)) != d.bigBytes) state.SkipWithError("minimal libcurl failed");
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * d.bigBytes);
}
BENCHMARK(BM_MinimalLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlDownload(benchmark::State& state) {
    Data& d = D();
    int iteration = 0;
    for (auto _ : state) {
        const std::string out = d.root + "/big.curl" + std::to_string(iteration++);
        Run(state, "curl -s -f -o " + Quote(out) + " " + Quote(d.server->Url("/files/big.bin")));
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * d.bigBytes);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The MD5 of the large file alone, in memory: the floor of any path that checks what it got.
void BM_Md5Big(benchmark::State& state) {
    Data& d = D();
    std::string bytes = ReadAll(d.root + "/server/big.bin");
    for (auto _ : state) benchmark::DoNotOptimize(Hash::Md5Hex(bytes));
    state.SetBytesProcessed(state.iterations() * d.bigBytes);
}
BENCHMARK(BM_Md5Big)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- many small files in manifest order --------------------------------------------------------

// The boot flow's way, on the real clock: every file through ResourceDownManager (MD5 and size
// checked, made durable, renamed), reported one at a time in manifest order.
void BM_SmallFilesBootFlow(benchmark::State& state) {
    Data& d = D();
    DownloadThroughWorker(state, d.smallManifest, static_cast<int64_t>(d.smallPaths.size()), d.smallBytes, "small.client");
}
BENCHMARK(BM_SmallFilesBootFlow)->ArgName("fps")->Arg(30)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The download pipeline alone (no World, no reports): the same files fetched, checked, made
// durable and renamed, into fresh files.
void BM_SmallFilesPipeline(benchmark::State& state) {
    Data& d = D();
    ash::HttpClient http;
    int iteration = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dataDir = d.root + "/small.pipeline" + std::to_string(iteration++) + "/";
        std::vector<DownloadPipeline::Job> jobs;
        ManifestCheckResult plan = PlanDownloads(d.smallManifest, dataDir, d.server->Url("/files/"), "1");
        for (const DownloadItem& item : plan.items) jobs.push_back({item.fileUri, item.localFile, item.md5, item.totalByteSize});
        state.ResumeTiming();
        auto p = DownloadPipeline::Start(std::move(jobs), http, ".part");
        p->WaitAll();
        state.PauseTiming();
        for (size_t i = 0; i < p->size(); ++i)
            if (!p->Error(i).empty()) state.SkipWithError(p->Error(i).c_str());
        fs::remove_all(dataDir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.smallPaths.size()));
    state.SetBytesProcessed(state.iterations() * d.smallBytes);
}
BENCHMARK(BM_SmallFilesPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The web client alone: every file sent at once into fresh files, hashed, nothing checked.
void BM_SmallFilesClient(benchmark::State& state) {
    Data& d = D();
    ash::HttpClient http;
    int iteration = 0;
    for (auto _ : state) {
        const std::string outDir = d.root + "/small.plain" + std::to_string(iteration++) + "/";
        std::vector<std::shared_ptr<ash::HttpTransfer>> ts;
        for (const auto& rel : d.smallPaths)
            ts.push_back(http.Send({.url = d.server->Url("/files/" + rel + "?v=1"), .outFile = outDir + rel, .hashBody = true}));
        for (auto& t : ts) {
            t->Wait();
            if (!t->result().ok()) state.SkipWithError(t->result().error.c_str());
        }
        state.PauseTiming();
        fs::remove_all(outDir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.smallPaths.size()));
    state.SetBytesProcessed(state.iterations() * d.smallBytes);
}
BENCHMARK(BM_SmallFilesClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One curl process fetching the whole list in order, over one reused connection, into fresh files.
void BM_CurlSmallFiles(benchmark::State& state) {
    Data& d = D();
    const std::string outDir = d.root + "/small.curl/";
    const std::string config = d.root + "/small.curlrc";
    {
        std::ofstream c(config);
        for (const auto& rel : d.smallPaths)
            c << "url = \"" << d.server->Url("/files/" + rel + "?v=1") << "\"\noutput = \"" << outDir << rel << "\"\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(outDir);
        fs::create_directories(outDir + "small");
        state.ResumeTiming();
        Run(state, "curl -s -f -K " + Quote(config));
    }
    fs::remove_all(outDir);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.smallPaths.size()));
    state.SetBytesProcessed(state.iterations() * d.smallBytes);
}
BENCHMARK(BM_CurlSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
