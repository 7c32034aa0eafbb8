// The update path against reference tools on the same data: the manifest check (parallel MD5 of
// the local files) against md5sum, one large download against the curl command line, and many
// small files in manifest order through the boot flow's downloader against one curl fetching
// the same list over one connection. Ratios come from bench/update_compare.sh.
//
// Sizes (environment): ASH_BENCH_UPDATE_FILES (2000) files totalling ASH_BENCH_UPDATE_MB (1024)
// MB for the check; ASH_BENCH_DOWNLOAD_MB (200) for the large download; ASH_BENCH_SMALL_FILES
// (2000) of ASH_BENCH_SMALL_KB (10) KB for the small files. Data lives in ASH_BENCH_DIR
// (default: a folder under the system temporary folder), made once per run and removed at exit.

#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "engine/core/world.h"
#include "engine/net/http.h"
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

// Everything the benchmarks share, created on first use.
struct Data {
    std::string root;
    std::string manifest;         // of the check set, every entry matching
    std::string checkList;        // file of the check set's paths, one a line (for md5sum)
    std::string smallManifest;    // of the small files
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
            std::string block(1 << 20, '\0');
            for (int64_t left = bigBytes; left > 0; left -= static_cast<int64_t>(block.size())) {
                fill(block);
                big.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(block.size()))));
            }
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

// ---- one large download against curl -o --------------------------------------------------------

void BM_Download(benchmark::State& state) {
    Data& d = D();
    ash::HttpClient http;
    const std::string out = d.root + "/big.client";
    for (auto _ : state) {
        ash::HttpResult r = http.Fetch({.url = d.server->Url("/files/big.bin"), .outFile = out});
        if (!r.ok() || r.bytesReceived != d.bigBytes) state.SkipWithError(r.error.c_str());
    }
    fs::remove(out);
    state.SetBytesProcessed(state.iterations() * d.bigBytes);
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlDownload(benchmark::State& state) {
    Data& d = D();
    const std::string out = d.root + "/big.curl";
    for (auto _ : state) Run(state, "curl -s -f -o " + Quote(out) + " " + Quote(d.server->Url("/files/big.bin")));
    fs::remove(out);
    state.SetBytesProcessed(state.iterations() * d.bigBytes);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// ---- many small files in manifest order --------------------------------------------------------

// The boot flow's way: each file through ResourceDownManager in a running World (MD5 and size
// checked), the next one started once the previous one reported completion.
void BM_SmallFilesBootFlow(benchmark::State& state) {
    Data& d = D();
    const std::string dataDir = d.root + "/small.client/";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dataDir);
        AppFacade::Reset();
        {
            ash::World world;
            auto* m = ash::SceneObject::Create("GameManager")->AddComponent<ResourceDownManager>();
            world.Step();
            ManifestCheckResult plan = PlanDownloads(d.smallManifest, dataDir, d.server->Url("/files/"), "1");
            bool finished = false, failed = false;
            m->AddEvent([&](const NotiData& n) { finished |= n.evName == NotiConst::UPDATE_DOWNLOAD; });
            m->AddFailEvent([&] { failed = true; });
            state.ResumeTiming();
            for (const DownloadItem& item : plan.items) {
                finished = false;
                m->BeginDownload(ThreadEvent::ForItem(item));
                while (!finished && !failed) world.Step();
                if (failed) break;
            }
            state.PauseTiming();
            if (failed || plan.items.size() != d.smallPaths.size()) state.SkipWithError("a small file failed");
        }
        AppFacade::Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.smallPaths.size()));
    state.SetBytesProcessed(state.iterations() * d.smallBytes);
}
BENCHMARK(BM_SmallFilesBootFlow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The web client alone: the same files one after the other into files, no World.
void BM_SmallFilesClient(benchmark::State& state) {
    Data& d = D();
    const std::string outDir = d.root + "/small.plain/";
    ash::HttpClient http;
    for (auto _ : state) {
        for (const auto& rel : d.smallPaths) {
            ash::HttpResult r = http.Fetch({.url = d.server->Url("/files/" + rel + "?v=1"), .outFile = outDir + rel});
            if (!r.ok()) state.SkipWithError(r.error.c_str());
        }
    }
    fs::remove_all(outDir);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.smallPaths.size()));
    state.SetBytesProcessed(state.iterations() * d.smallBytes);
}
BENCHMARK(BM_SmallFilesClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One curl process fetching the whole list in order, over one reused connection.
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
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.smallPaths.size()));
    state.SetBytesProcessed(state.iterations() * d.smallBytes);
}
BENCHMARK(BM_CurlSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
