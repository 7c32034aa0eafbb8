// The socket framing: the bytes are fed in pieces whose sizes the input's first bytes choose;
// every message handed over must lie inside the stream and the whole must cut the same way as
// one piece does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/net/tcp_framer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 64;
    std::span<const uint8_t> stream(data + 1, size - 1);

    std::vector<std::vector<uint8_t>> whole, split;
    ash::TcpFramer a(2), b(2);
    auto keep = [](std::vector<std::vector<uint8_t>>& out) {
        return [&out](std::span<const uint8_t> body) {
            if (body.size() < 2 || body.size() > ash::TcpFramer::kMaxBody) std::abort();
            out.emplace_back(body.begin(), body.end());
        };
    };
    const auto sa = a.Feed(stream, keep(whole));
    auto sb = ash::TcpFramer::Status::Ok;
    for (size_t at = 0; at < stream.size(); at += piece) {
        sb = b.Feed(stream.subspan(at, std::min(piece, stream.size() - at)), keep(split));
        if (b.Buffered() > 2 + ash::TcpFramer::kMaxBody) std::abort();
    }
    if (sa != sb || whole != split) std::abort();
    return 0;
}
