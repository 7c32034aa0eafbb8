#pragma once
// The engine's one pseudo-random generator (xorshift128), deterministic for a given seed.

#include <cstdint>

namespace ash {

/// Process-wide random generator. Main thread only (scripts and presentation code).
/// The state at process start is seeded from the system's entropy source.
class Random {
public:
    /// Reseeds the generator; the same seed always yields the same sequence.
    static void InitState(int32_t seed);
    /// An integer in [min, max); `min` when the range is empty (max <= min).
    static int32_t Range(int32_t min, int32_t max);
    /// A float in [min, max] (both ends reachable); the ends may come in either order.
    static float Range(float min, float max);
    /// A float in [0, 1].
    static float value();
    /// The next raw 32-bit output.
    static uint32_t NextU32();
};

}  // namespace ash
