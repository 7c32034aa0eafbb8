/*
 * Adds up steady-clock time over start and stop stretches and turns a byte count and seconds into
 * a speed text.
 */
#include "resources/update_speed.h"

#include <cmath>

namespace Ashframe {

void Stopwatch::Start() {
    // A second Start must not move since_, or the running stretch would be lost.
    if (running_) return;
    since_ = std::chrono::steady_clock::now();
    running_ = true;
}

void Stopwatch::Stop() {
    if (!running_) return;
    elapsed_ += std::chrono::steady_clock::now() - since_;
    running_ = false;
}

void Stopwatch::Reset() {
    running_ = false;
    elapsed_ = {};
}

void Stopwatch::Restart() {
    Reset();
    Start();
}

double Stopwatch::ElapsedSeconds() const {
    auto d = elapsed_;
    if (running_) d += std::chrono::steady_clock::now() - since_;
    return std::chrono::duration<double>(d).count();
}

std::string SpeedText(int64_t bytes, double seconds) {
    // The factor is 1/1024: 1536 bytes in 0.5 s give 1.5 / 0.5, "3kb/s".
    double kb = static_cast<double>(bytes) * 0.0009765625;
    double v = seconds > 0 ? kb / seconds : 0.0;
    if (!std::isfinite(v) || v < 0) v = 0;
    return std::to_string(std::llround(v)) + "kb/s";
}

}  // namespace Ashframe
