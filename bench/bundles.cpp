// Bundle benchmarks.
//
// DecipherVsEvp/<MB>: an enciphered bundle file (16 or 100 MB, in the page cache) read through
// the bundle cipher into a reused buffer (ReadFileInto, chunks on several threads), against the
// cipher's own speed in the same run: OpenSSL EVP AES-256-CBC deciphering the same ciphertext
// from memory into a buffer already in memory, on one thread ("evp1_MB_s") and on four threads
// each doing a quarter ("evp4_MB_s"), and `openssl speed -evp aes-256-cbc -decrypt` (16 KB
// buffers in the cache, "speed_MB_s"). Goals: vs_evp1 >= 0.8, vs_evp4 >= 0.6. "fresh_MB_s" is
// ReadFile, which returns a new buffer per call (its page faults included); "one_thread_MB_s"
// is ReadFileInto on the calling thread alone (the read from the page cache included).
//
// Decipher: reading a 100 MB enciphered bundle file through the bundle cipher, against the
// openssl command line (`openssl enc -d -aes-256-cbc`) on the same file in the same run; the
// counter "vs_openssl" is our throughput over openssl's (openssl enc is bound by its I/O).
//
// The temporary folder (100-200 MB) is removed on every exit: by an exit handler on a normal exit,
// and after a signal (Ctrl-C included), a crash or a kill by a watcher process that outlives the
// benchmark.
//
// OpenAndLoadSprites: a content set of 500 sprite-atlas bundles (a 64x64 texture and 20 sprites
// each) and its manifest; one iteration starts a ResourceManager and a SpriteManager and shows
// all 10,000 sprites by name. Reports the time and the resident-memory growth of the process
// while everything is loaded ("rss_growth_MB"), and the process's peak resident size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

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

// A process that removes `dir` once this one is gone, however it ends (a signal, a crash, a kill):
// it waits for the end of a pipe that only this process holds open. Started before any other
// thread exists, and does nothing but wait and exec between fork and exec.
void RemoveWhenGone(const std::string& dir) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    const char* argv[] = {"rm", "-rf", "--", dir.c_str(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[1]);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, nullptr);  // Ctrl-C reaches the whole process group
        ::sigaction(SIGHUP, &ignore, nullptr);
        ::sigaction(SIGTERM, &ignore, nullptr);
        // Hold no pipe of whoever reads this program's output, so they see its end in time.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) ::dup2(null, 0), ::dup2(null, 1);
        char c;
        while (::read(p[0], &c, 1) != 0) {
        }
        ::execv("/bin/rm", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(p[0]);  // the write end stays open (and unshared: close-on-exec) until this process ends
}

const std::string& TempRoot() {
    // Never destroyed: the exit handler below still needs it after static destructors have run.
    static const std::string* root = [] {
        std::string t = (fs::temp_directory_path() / "ash-bench-bundles-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        auto* kept = new std::string(t);
        RemoveWhenGone(*kept);
        std::atexit([] { std::error_code ec; fs::remove_all(*root, ec); });
        return kept;
    }();
    return *root;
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

// `mb` MB of pseudo-random bytes, sealed, on disk.
const std::string& SealedFile(size_t mb) {
    static std::map<size_t, std::string> paths;
    auto [it, fresh] = paths.try_emplace(mb);
    if (fresh) {
        std::string plain(mb << 20, '\0');
        uint64_t x = 88172645463325252ull;
        for (size_t i = 0; i + 8 <= plain.size(); i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(plain.data() + i, &x, 8);
        }
        it->second = TempRoot() + "/big" + std::to_string(mb) + ".cask3d";
        WriteFile(it->second, Cipher().Seal(plain));
    }
    return it->second;
}

const std::string& BigFile() { return SealedFile(100); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// EVP AES-256-CBC deciphering ct[begin, end) into out (padding off: the anchor is the cipher).
void EvpDecipher(const std::string& ct, size_t begin, size_t end, std::string& out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const unsigned char* iv = begin == 0 ? Cipher().iv().data()
                                         : reinterpret_cast<const unsigned char*>(ct.data() + begin - 16);
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, Cipher().key().data(), iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data() + begin), &len,
                      reinterpret_cast<const unsigned char*>(ct.data() + begin), static_cast<int>(end - begin));
    EVP_CIPHER_CTX_free(ctx);
}

// `openssl speed -evp aes-256-cbc -decrypt` on 16 KB buffers: bytes per second, or 0.
double OpensslSpeed() {
    static double speed = [] {
        double v = 0;
        if (FILE* p = ::popen("openssl speed -evp aes-256-cbc -decrypt -seconds 2 -bytes 16384 -mr 2>/dev/null", "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, p))
                if (std::strncmp(line, "+F:", 3) == 0)
                    if (const char* last = std::strrchr(line, ':')) v = std::atof(last + 1);
            ::pclose(p);
        }
        return v;
    }();
    return speed;
}

// Per iteration, in this order: our read into a reused buffer (the iteration time), ReadFile
// with a fresh buffer, our read on one thread, EVP on one thread, EVP on four threads. Every figure is the median of
// the iterations, so that a neighbour's burst on the shared machine moves none of them much.
void BM_DecipherVsEvp(benchmark::State& state) {
    const size_t mb = static_cast<size_t>(state.range(0));
    const std::string& path = SealedFile(mb);
    const std::string ct = ReadAll(path).substr(ash::BundleCipher::kTag.size());
    std::string reused, evpOut(ct.size(), '\0');
    if (!Cipher().ReadFileInto(path, reused)) state.SkipWithError("decipher failed");
    using Clock = std::chrono::steady_clock;
    auto secs = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    std::vector<double> ours, fresh, ours1, evp1, evp4;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!Cipher().ReadFileInto(path, reused)) state.SkipWithError("decipher failed");
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(reused.data());
        { auto f = Cipher().ReadFile(path); benchmark::DoNotOptimize(f); }
        auto t1b = Clock::now();
        if (!Cipher().ReadFileInto(path, reused, {size_t{2} << 20, 1})) state.SkipWithError("decipher failed");
        auto t2 = Clock::now();
        EvpDecipher(ct, 0, ct.size(), evpOut);
        auto t3 = Clock::now();
        {
            std::vector<std::thread> ts;
            const size_t quarter = ct.size() / 64 * 16;
            for (size_t q = 0; q < 4; ++q)
                ts.emplace_back([&, q] { EvpDecipher(ct, q * quarter, q == 3 ? ct.size() : (q + 1) * quarter, evpOut); });
            for (auto& t : ts) t.join();
        }
        auto t4 = Clock::now();
        benchmark::DoNotOptimize(evpOut.data());
        ours.push_back(secs(t0, t1)), fresh.push_back(secs(t1, t1b)), ours1.push_back(secs(t1b, t2));
        evp1.push_back(secs(t2, t3)), evp4.push_back(secs(t3, t4));
        state.SetIterationTime(secs(t0, t1));
    }
    if (reused.size() + 16 < ct.size() || std::memcmp(reused.data(), evpOut.data(), reused.size()) != 0)
        state.SkipWithError("our bytes differ from EVP's");
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double size = static_cast<double>(ct.size()) / 1e6;
    const double o = size / median(ours), e1 = size / median(evp1), e4 = size / median(evp4);
    state.counters["MB_s"] = o;
    state.counters["fresh_MB_s"] = size / median(fresh);
    state.counters["one_thread_MB_s"] = size / median(ours1);
    state.counters["evp1_MB_s"] = e1;
    state.counters["evp4_MB_s"] = e4;
    state.counters["speed_MB_s"] = OpensslSpeed() / 1e6;
    state.counters["vs_evp1"] = o / e1;
    state.counters["vs_evp4"] = o / e4;
    state.counters["threads"] = Cipher().DefaultParallelism().threads;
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

BENCHMARK(BM_DecipherVsEvp)->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_Decipher100MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecipherVsOpenssl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenAndLoadSprites)->Unit(benchmark::kMillisecond)->Iterations(2);
