#include "base/random.h"

#include <random>

namespace ash {
namespace {

struct State {
    uint32_t x, y, z, w;
};

State seeded(uint32_t seed) {
    // Spread one 32-bit seed over the four words (the Mersenne Twister's initialisation step),
    // which also keeps the all-zero state out of reach.
    State s;
    s.x = seed;
    s.y = s.x * 1812433253u + 1u;
    s.z = s.y * 1812433253u + 1u;
    s.w = s.z * 1812433253u + 1u;
    return s;
}

State& state() {
    static State s = seeded(std::random_device{}());
    return s;
}

}  // namespace

void Random::InitState(int32_t seed) { state() = seeded(static_cast<uint32_t>(seed)); }

uint32_t Random::NextU32() {
    State& s = state();
    uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}

int32_t Random::Range(int32_t min, int32_t max) {
    if (max <= min) return min;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);  // 1 .. 2^32-1
    // Lemire's multiply-and-reject: uniform without modulo bias.
    uint64_t m = static_cast<uint64_t>(NextU32()) * span;
    uint32_t low = static_cast<uint32_t>(m);
    if (low < span) {
        const uint32_t threshold = static_cast<uint32_t>((uint64_t{1} << 32) % span);
        while (low < threshold) {
            m = static_cast<uint64_t>(NextU32()) * span;
            low = static_cast<uint32_t>(m);
        }
    }
    return static_cast<int32_t>(static_cast<int64_t>(min) + static_cast<int64_t>(m >> 32));
}

float Random::value() { return static_cast<float>(NextU32() & 0x7FFFFFu) / 8388607.0f; }

float Random::Range(float min, float max) {
    const float t = value();
    return min + (max - min) * t;
}

}  // namespace ash
