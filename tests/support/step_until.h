#pragma once
// Steps a World until a condition holds, bounded in wall time so that a fault fails the test
// instead of hanging it (a bound on a hang, not a measure of speed).

#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/world.h"

namespace ashtest {

/// Steps `world` until `done` holds: true then; false when `limit` of wall time passed first or
/// the world quit. Sleeps `pause` between frames so that worker threads and sockets progress.
inline bool StepUntil(ash::World& world, const std::function<bool()>& done,
                      std::chrono::steady_clock::duration limit = std::chrono::seconds(20),
                      std::chrono::microseconds pause = std::chrono::microseconds(200)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline || world.hasQuit()) return false;
        world.Step();
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace ashtest
