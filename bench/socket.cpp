// The socket link's receive path: 1,000,000 small messages from a loopback server through the io
// thread's framing, the shared queue, the per-frame "DispatchMessage" and into a Lua
// Network.OnSocket, against a raw blocking reader that only counts the frames of the same stream.
//
// Read the two "msgs/s" counters side by side: their ratio is the cost of the link over the bare
// socket.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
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

namespace {

constexpr int kMessages = 1'000'000;

// 1,000,000 frames of 8 bytes: length 6, id 1000 + i % 7, a 4-byte payload.
const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> s = [] {
        std::vector<uint8_t> out;
        out.reserve(size_t(kMessages) * 8);
        for (int i = 0; i < kMessages; ++i) {
            const uint16_t id = uint16_t(1000 + i % 7);
            const uint8_t f[8] = {0, 6, uint8_t(id >> 8), uint8_t(id), uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 0};
            out.insert(out.end(), f, f + 8);
        }
        return out;
    }();
    return s;
}

// A listening socket on 127.0.0.1 whose one client gets the whole stream, then a close.
class StreamServer {
public:
    StreamServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0)
            throw std::runtime_error("bind/listen failed");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            const auto& s = Stream();
            size_t done = 0;
            while (done < s.size()) {
                ssize_t n = ::send(c, s.data() + done, s.size() - done, MSG_NOSIGNAL);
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

void BM_RawReader(benchmark::State& state) {
    Stream();
    int64_t total = 0;
    for (auto _ : state) {
        StreamServer server;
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
        if (count != kMessages) state.SkipWithError("lost messages");
        total += count;
    }
    state.SetItemsProcessed(total);
    state.counters["msgs/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

void BM_SocketLinkToScripts(benchmark::State& state) {
    using namespace Ashframe;
    Stream();
    ash::Log::SetStderrEnabled(false);
    int64_t total = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppFacade::Reset();
        auto world = std::make_unique<ash::World>();
        ash::SceneObject::Create("GameManager");
        AppFacade& f = AppFacade::Instance();
        f.RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
        auto* lua = f.AddManager<LuaManager>(ManagerName::Lua);
        auto* net = f.AddManager<NetworkManager>(ManagerName::Network);
        lua->DoString(R"(
            n, sum = 0, 0
            Network = {}
            function Network.OnSocket(id, buf)
                if id < 10000 then n = n + 1; sum = sum + buf:ReadByte() end
            end)", "=bench");
        lua_State* L = lua->state();
        auto count = [L] {
            lua_getglobal(L, "n");
            int v = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
            return v;
        };
        StreamServer server;
        state.ResumeTiming();

        net->SendConnect("127.0.0.1", server.port());
        while (count() < kMessages) {
            world->Step();
            ++frames;
        }

        state.PauseTiming();
        total += count();
        net->Close();
        world.reset();
        AppFacade::Reset();
        state.ResumeTiming();
    }
    ash::Log::SetStderrEnabled(true);
    state.SetItemsProcessed(total);
    state.counters["msgs/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}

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

// The io thread's share alone: cutting the stream, as it arrives in 32 KB reads.
void BM_FramerOnly(benchmark::State& state) {
    const auto& s = Stream();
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
        total += kMessages;
    }
    state.SetItemsProcessed(total);
    state.counters["msgs/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RawReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SocketLinkToScripts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DispatchQueuedToScripts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FramerOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
