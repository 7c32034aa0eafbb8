// Bundle benchmarks.
//
// Decipher: reading a 100 MB enciphered bundle file through the bundle cipher, against the
// openssl command line (`openssl enc -d -aes-256-cbc`) on the same file in the same run; the
// counter "vs_openssl" is our throughput over openssl's (goal: at least 0.8).
//
// OpenAndLoadSprites: a content set of 500 sprite-atlas bundles (a 64x64 texture and 20 sprites
// each) and its manifest; one iteration starts a ResourceManager and a SpriteManager and shows
// all 10,000 sprites by name. Reports the time and the resident-memory growth of the process
// while everything is loaded ("rss_growth_MB"), and the process's peak resident size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/settings.h"
#include "engine/assets/bundle_cipher.h"
#include "engine/assets/texture.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/paths.h"
#include "resources/resource_manager.h"
#include "resources/sprite_manager.h"

namespace {

namespace fs = std::filesystem;

const std::string kSalt = "0123456789abcdef", kIv = "fedcba9876543210";

std::string TempRoot() {
    static std::string root = [] {
        std::string t = (fs::temp_directory_path() / "ash-bench-bundles-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        std::atexit([] { std::error_code ec; fs::remove_all(TempRoot(), ec); });
        return t;
    }();
    return root;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[p[i] >> 4];
        s += k[p[i] & 15];
    }
    return s;
}

const ash::BundleCipher& Cipher() {
    static ash::BundleCipher c("vErX7IZvm", kSalt, kIv);
    return c;
}

// 100 MB of pseudo-random bytes, sealed, on disk.
const std::string& BigFile() {
    static std::string path = [] {
        std::string plain(100u << 20, '\0');
        uint64_t x = 88172645463325252ull;
        for (size_t i = 0; i + 8 <= plain.size(); i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(plain.data() + i, &x, 8);
        }
        std::string p = TempRoot() + "/big.cask3d";
        WriteFile(p, Cipher().Seal(plain));
        return p;
    }();
    return path;
}

void BM_Decipher100MB(benchmark::State& state) {
    const std::string& path = BigFile();
    size_t bytes = 0;
    for (auto _ : state) {
        auto out = Cipher().ReadFile(path);
        if (!out) state.SkipWithError("decipher failed");
        bytes += out ? out->size() : 0;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Each iteration deciphers the file once through the bundle cipher and once through the openssl
// command line (its ciphertext without the tag, written to /dev/null); the iteration time is
// ours, and the counters give both throughputs and their ratio.
void BM_DecipherVsOpenssl(benchmark::State& state) {
    const std::string& path = BigFile();
    static std::string ct = [&] {
        std::ifstream in(path, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), {});
        std::string p = TempRoot() + "/big.ct";
        WriteFile(p, all.substr(ash::BundleCipher::kTag.size()));
        return p;
    }();
    const std::string cmd = "openssl enc -d -aes-256-cbc -K " + Hex(Cipher().key().data(), 32) + " -iv " +
                            Hex(Cipher().iv().data(), 16) + " -in " + ct + " -out /dev/null";
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0, mb = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto out = Cipher().ReadFile(path);
        auto t1 = Clock::now();
        if (!out) state.SkipWithError("decipher failed");
        mb += static_cast<double>(out ? out->size() : 0) / (1 << 20);
        out.reset();
        auto t2 = Clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("openssl failed");
        auto t3 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["ours_MB_s"] = mb / ours;
    state.counters["openssl_MB_s"] = mb / theirs;
    state.counters["vs_openssl"] = theirs / ours;
}

std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    for (const auto& [name, bytes] : entries)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, bytes.data(), bytes.size(), 0), 0);
    zip_close(z);
    zip_stat_t st;
    zip_source_stat(out, &st);
    std::string bytes(static_cast<size_t>(st.size), '\0');
    zip_source_open(out);
    zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
    zip_source_free(out);
    return bytes;
}

constexpr int kBundles = 500, kSpritesPerBundle = 20;

// The content set in TempRoot()/data/ashframe/ (built once).
void BuildContent() {
    static bool built = false;
    if (built) return;
    built = true;
    const std::string base = TempRoot() + "/data/ashframe/";
    const std::string png = ash::Texture(64, 64, ash::Color{0.2f, 0.4f, 0.6f, 1}).EncodePng();
    nlohmann::json manifest = nlohmann::json::array(), mapping = nlohmann::json::array();
    for (int b = 0; b < kBundles; ++b) {
        std::string atlas = "atlas" + std::to_string(b);
        nlohmann::json index = nlohmann::json::array({{{"name", "tex"}, {"type", "Texture"}, {"entry", "tex.png"}}});
        std::vector<std::pair<std::string, std::string>> entries{{"tex.png", png}};
        nlohmann::json names = nlohmann::json::array();
        for (int s = 0; s < kSpritesPerBundle; ++s) {
            std::string n = atlas + "_s" + std::to_string(s);
            int x = (s % 4) * 16, y = (s / 4) * 12;
            entries.emplace_back(n + ".json", nlohmann::json{{"texture", "tex"}, {"rect", {x, y, 16, 12}}}.dump());
            index.push_back({{"name", n}, {"type", "Sprite"}, {"entry", n + ".json"}});
            names.push_back(n);
        }
        entries.insert(entries.begin(), {"index.json", nlohmann::json{{"assets", index}}.dump()});
        WriteFile(base + "spriteset/" + atlas + ".cask3d", Zip(entries));
        manifest.push_back({{"name", "spriteset/" + atlas + ".cask3d"}, {"dependencies", nlohmann::json::array()}});
        mapping.push_back({{"key", atlas}, {"v", names}});
    }
    std::string map = nlohmann::json{{"items", mapping}}.dump();
    WriteFile(base + "spritemapping.cask3d",
              Zip({{"index.json", R"({"assets":[{"name":"spriteMapping","type":"TextAsset","entry":"m"}]})"}, {"m", map}}));
    manifest.push_back({{"name", "spritemapping.cask3d"}});
    std::string m = nlohmann::json{{"bundles", manifest}}.dump();
    WriteFile(base + "StreamingAssets",
              Zip({{"index.json", R"({"assets":[{"name":"AssetBundleManifest","type":"AssetBundleManifest","entry":"m"}]})"},
                   {"m", m}}));
}

double RssMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void BM_OpenAndLoadSprites(benchmark::State& state) {
    BuildContent();
    ash::Log::SetStderrEnabled(false);
    ash::Paths::persistentDataPath = TempRoot() + "/data";
    double growth = 0;
    size_t shown = 0;
    for (auto _ : state) {
        ash::World world;
        double before = RssMB();
        auto* rm = ash::SceneObject::Create("GameManager")->AddComponent<Ashframe::ResourceManager>();
        rm->Initialize("StreamingAssets", nullptr);
        auto* sm = ash::SceneObject::Create("Sprites")->AddComponent<SpriteManager>();
        sm->LoadSpirteFromAb();
        shown = 0;
        for (int b = 0; b < kBundles; ++b)
            for (int s = 0; s < kSpritesPerBundle; ++s)
                sm->SetSprite("atlas" + std::to_string(b) + "_s" + std::to_string(s), nullptr, nullptr,
                              [&](std::shared_ptr<ash::Sprite> sp, std::shared_ptr<ash::Material>) { shown += sp != nullptr; });
        growth = std::max(growth, RssMB() - before);
        if (rm->bundles.size() != kBundles + 2 || shown != kBundles * kSpritesPerBundle) state.SkipWithError("not everything loaded");
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["bundles"] = kBundles;
    state.counters["sprites"] = static_cast<double>(shown);
    state.counters["rss_growth_MB"] = growth;
    state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(BM_Decipher100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecipherVsOpenssl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenAndLoadSprites)->Unit(benchmark::kMillisecond)->Iterations(2);
