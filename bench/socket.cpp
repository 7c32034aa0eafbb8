// The socket link's receive path: a stream of frames from a loopback server through the io
// thread's framing, the shared queue, the per-frame "DispatchMessage" and into Network.OnSocket,
// against a raw blocking reader that only counts the frames of the same stream. Each benchmark
// takes the frame size as its argument: 8-byte frames (1,000,000 of them) and frames of 4 KB and
// 16 KB (256 MB of them).
//
//   LinkToLuaHandler    Network.OnSocket is a Lua function that counts and reads one byte.
//   LinkToNativeHandler Network.OnSocket is a C function that only counts: the link's own cost
//                       (framing, queue, the script value holding the message, the call).
//   DispatchBulkTo...   the main thread's share alone: it lets the queue fill to its bound, then
//                       times the one dispatch of it ("dispatch_msgs/s").
//
// Read "msgs/s" of each against RawReader's at the same size: "vs_raw" in the link benchmarks is
// their ratio, measured in the same run (the raw reader runs first, per size). "allocs_per_msg"
// counts the heap allocations (operator new, any thread) while the second half of the stream
// arrives, when the pools have reached their size, less what the frame loop allocates per frame
// by itself without messages ("loop_allocs_per_frame", measured first); "allocs_per_run" is the
// whole run, connect and threads included. The script runtime's own allocator is not operator new:
// each message's buffer is one script value there, which the Lua collector takes.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/facade.h"
#include "base/manager_name.h"
#include "base/noti_const.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/net/tcp_framer.h"
#include "script/bind/lua_ref.h"
#include "script/lua_manager.h"
#include "script/network_manager.h"
#include "script/socket_command.h"

// ---- counting operator new ----------------------------------------------------------------------
// (Replacing operator new and delete together makes malloc and free the right pair; the compiler
// cannot see that once they are inlined.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<uint64_t> g_allocs{0};
}

void* operator new(std::size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    const size_t al = static_cast<size_t>(a);
    if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// Frames of `size` bytes (length size - 2, id 1000 + i % 7, payload): 1,000,000 of 8 bytes, or
// 256 MB of larger ones.
struct Stream {
    std::vector<uint8_t> bytes;
    int frames = 0;
};

const Stream& StreamOf(size_t size) {
    static std::map<size_t, Stream> streams;
    auto [it, fresh] = streams.try_emplace(size);
    if (fresh) {
        Stream& s = it->second;
        s.frames = size <= 8 ? 1'000'000 : int((size_t{256} << 20) / size);
        s.bytes.resize(size_t(s.frames) * size);
        for (int i = 0; i < s.frames; ++i) {
            uint8_t* f = s.bytes.data() + size_t(i) * size;
            const uint16_t id = uint16_t(1000 + i % 7);
            f[0] = uint8_t((size - 2) >> 8), f[1] = uint8_t(size - 2), f[2] = uint8_t(id >> 8), f[3] = uint8_t(id);
            for (size_t k = 4; k < size; ++k) f[k] = uint8_t(i + k);
        }
    }
    return it->second;
}

// A listening socket on 127.0.0.1 whose one client gets the whole stream, then a close.
class StreamServer {
public:
    explicit StreamServer(const Stream& s) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0)
            throw std::runtime_error("bind/listen failed");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, &s] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            size_t done = 0;
            while (done < s.bytes.size()) {
                ssize_t n = ::send(c, s.bytes.data() + done, s.bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += size_t(n);
            }
            ::shutdown(c, SHUT_WR);
            char sink[256];
            while (::recv(c, sink, sizeof sink, 0) > 0) {
            }
            ::close(c);
        });
    }
    ~StreamServer() {
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

std::map<size_t, double>& RawRates() {
    static std::map<size_t, double> rates;
    return rates;
}

void BM_RawReader(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    const Stream& stream = StreamOf(size);
    int64_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        StreamServer server(stream);
        auto t0 = std::chrono::steady_clock::now();
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.port());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            state.SkipWithError("connect failed");
            break;
        }
        // Count frames with the least work that still follows the lengths across reads.
        std::vector<uint8_t> buf(32768);
        size_t skip = 0;  // bytes of the current frame still to pass
        int count = 0;
        uint8_t half = 0;
        bool haveHalf = false;
        for (;;) {
            ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            size_t i = 0;
            while (i < size_t(n)) {
                if (skip) {
                    size_t step = std::min(skip, size_t(n) - i);
                    skip -= step, i += step;
                    continue;
                }
                if (!haveHalf) {
                    half = buf[i++];
                    haveHalf = true;
                    continue;
                }
                skip = (size_t(half) << 8) | buf[i++];
                haveHalf = false;
                ++count;
            }
        }
        ::close(fd);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (count != stream.frames) state.SkipWithError("lost messages");
        total += count;
    }
    RawRates()[size] = double(total) / seconds;
    state.SetItemsProcessed(total);
    state.SetBytesProcessed(total * int64_t(size));
    state.counters["msgs/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Network.OnSocket as a C function: counts.
int g_nativeCount = 0;
int NativeOnSocket(lua_State* L) {
    if (lua_tointeger(L, 1) < 10000) ++g_nativeCount;
    return 0;
}

// `bulk`: the main thread waits until the queue is full (the link has paused for room) and then
// times one DispatchQueued: the main thread's share per message, whatever the io thread costs.
void RunLink(benchmark::State& state, bool luaHandler, bool bulk = false) {
    using namespace Ashframe;
    const size_t size = size_t(state.range(0));
    const Stream& stream = StreamOf(size);
    ash::Log::SetStderrEnabled(false);
    int64_t total = 0, frames = 0;
    uint64_t steadyAllocs = 0, steadyMsgs = 0, steadyFrames = 0, runAllocs = 0, baseFrames = 0, baseAllocs = 0;
    double seconds = 0, dispatchSeconds = 0, dispatchCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppFacade::Reset();
        auto world = std::make_unique<ash::World>();
        ash::SceneObject::Create("GameManager");
        AppFacade& f = AppFacade::Instance();
        f.RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
        auto* lua = f.AddManager<LuaManager>(ManagerName::Lua);
        auto* net = f.AddManager<NetworkManager>(ManagerName::Network);
        lua_State* L = lua->state();
        std::function<int()> count;
        if (luaHandler) {
            lua->DoString(R"(
                n, sum = 0, 0
                Network = {}
                function Network.OnSocket(id, buf)
                    if id < 10000 then n = n + 1; sum = sum + buf:ReadByte() end
                end)", "=bench");
            count = [L] {
                lua_getglobal(L, "n");
                int v = int(lua_tointeger(L, -1));
                lua_pop(L, 1);
                return v;
            };
        } else {
            lua->DoString("Network = {}", "=bench");
            lua_getglobal(L, "Network");
            lua_pushcfunction(L, &NativeOnSocket);
            lua_setfield(L, -2, "OnSocket");
            lua_pop(L, 1);
            g_nativeCount = 0;
            count = [] { return g_nativeCount; };
        }
        StreamServer server(stream);
        state.ResumeTiming();

        // The frame loop's own allocations, without messages, to tell them from the link's.
        const uint64_t b0 = g_allocs.load();
        for (int i = 0; i < 1000; ++i) world->Step();
        baseAllocs += g_allocs.load() - b0, baseFrames += 1000;

        auto t0 = std::chrono::steady_clock::now();
        const uint64_t a0 = g_allocs.load();
        uint64_t aHalf = 0;
        int atHalf = -1;
        int64_t framesAtHalf = 0;
        net->SendConnect("127.0.0.1", server.port());
        for (int c; (c = count()) < stream.frames;) {
            if (atHalf < 0 && c >= stream.frames / 2) atHalf = c, aHalf = g_allocs.load(), framesAtHalf = frames;
            if (bulk) {
                while (NetworkManager::QueuedCount() < NetworkManager::kMaxQueuedMessages &&
                       c + int(NetworkManager::QueuedCount()) < stream.frames + 1)
                    std::this_thread::yield();
                auto d0 = std::chrono::steady_clock::now();
                const double c0 = ThreadCpuSeconds();
                net->DispatchQueued();
                dispatchCpu += ThreadCpuSeconds() - c0;
                dispatchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - d0).count();
            } else {
                world->Step();
            }
            ++frames;
        }
        if (atHalf >= 0) steadyFrames += uint64_t(frames - framesAtHalf);
        const uint64_t a1 = g_allocs.load();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        state.PauseTiming();
        total += count();
        runAllocs += a1 - a0;
        if (atHalf >= 0) steadyAllocs += a1 - aHalf, steadyMsgs += uint64_t(stream.frames - atHalf);
        net->Close();
        world.reset();
        AppFacade::Reset();
        state.ResumeTiming();
    }
    ash::Log::SetStderrEnabled(true);
    const double rate = double(total) / seconds;
    state.SetItemsProcessed(total);
    state.SetBytesProcessed(total * int64_t(size));
    state.counters["msgs/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    // Net of what the frame loop allocates per frame by itself.
    const double perFrame = baseFrames ? double(baseAllocs) / double(baseFrames) : 0;
    state.counters["loop_allocs_per_frame"] = perFrame;
    state.counters["allocs_per_msg"] =
        steadyMsgs ? (double(steadyAllocs) - (bulk ? 0 : perFrame * double(steadyFrames))) / double(steadyMsgs) : -1;
    if (bulk) {
        // On the wall clock, and on the main thread's own CPU clock (a shared machine takes the
        // core away now and then; the CPU figure is what the dispatch itself costs).
        state.counters["dispatch_msgs/s"] = double(total) / dispatchSeconds;
        state.counters["dispatch_cpu_msgs/s"] = double(total) / dispatchCpu;
    }
    state.counters["allocs_per_run"] = benchmark::Counter(double(runAllocs), benchmark::Counter::kAvgIterations);
    if (RawRates().count(size)) state.counters["vs_raw"] = rate / RawRates()[size];
}

void BM_LinkToLuaHandler(benchmark::State& state) { RunLink(state, true); }
void BM_LinkToNativeHandler(benchmark::State& state) { RunLink(state, false); }
void BM_DispatchBulkToLuaHandler(benchmark::State& state) { RunLink(state, true, true); }
void BM_DispatchBulkToNativeHandler(benchmark::State& state) { RunLink(state, false, true); }

// The main thread's share alone: queued events through "DispatchMessage" into Lua.
void BM_DispatchQueuedToScripts(benchmark::State& state) {
    using namespace Ashframe;
    ash::Log::SetStderrEnabled(false);
    AppFacade::Reset();
    auto world = std::make_unique<ash::World>();
    ash::SceneObject::Create("GameManager");
    AppFacade& f = AppFacade::Instance();
    f.RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
    auto* lua = f.AddManager<LuaManager>(ManagerName::Lua);
    auto* net = f.AddManager<NetworkManager>(ManagerName::Network);
    lua->DoString("n = 0; Network = {}; function Network.OnSocket(id, buf) n = n + 1 end", "=bench");
    const std::vector<uint8_t> body = {0x03, 0xE8, 1, 2, 3, 4};
    constexpr int kBatch = 10000;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i) {
            auto b = std::make_shared<ByteBuffer>(body);
            b->Seek(2);
            NetworkManager::AddEvent(1000, std::move(b));
        }
        state.ResumeTiming();
        net->DispatchQueued();
    }
    world.reset();
    AppFacade::Reset();
    ash::Log::SetStderrEnabled(true);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["msgs/s"] = benchmark::Counter(double(state.iterations() * kBatch), benchmark::Counter::kIsRate);
}

// The framer alone, cutting the 8-byte stream as it arrives in 32 KB reads.
void BM_FramerOnly(benchmark::State& state) {
    const auto& s = StreamOf(8).bytes;
    int64_t total = 0;
    for (auto _ : state) {
        ash::TcpFramer framer(2);
        int count = 0;
        for (size_t i = 0; i < s.size(); i += 32768) {
            size_t n = std::min<size_t>(32768, s.size() - i);
            framer.Feed(std::span<const uint8_t>(s.data() + i, n), [&](std::span<const uint8_t> m) {
                count += m[1] != 0;
            });
        }
        benchmark::DoNotOptimize(count);
        total += StreamOf(8).frames;
    }
    state.SetItemsProcessed(total);
    state.counters["msgs/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

}  // namespace

// Per size: the raw reader first, so the link benchmarks can give their ratio to it.
BENCHMARK(BM_RawReader)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LinkToNativeHandler)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LinkToLuaHandler)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RawReader)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LinkToNativeHandler)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LinkToLuaHandler)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RawReader)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LinkToNativeHandler)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LinkToLuaHandler)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DispatchBulkToNativeHandler)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DispatchBulkToLuaHandler)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DispatchQueuedToScripts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FramerOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
