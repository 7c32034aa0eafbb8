#pragma once
// The stopwatch and the speed text of the download workers.

#include <chrono>
#include <cstdint>
#include <string>

namespace Ashframe {

/// A stopwatch on the steady clock. Not thread-safe.
class Stopwatch {
public:
    void Start();
    void Stop();
    /// Stops and sets the elapsed time to zero.
    void Reset();
    /// Reset, then Start.
    void Restart();
    bool IsRunning() const { return running_; }
    /// Elapsed seconds, including the running stretch.
    double ElapsedSeconds() const;

private:
    std::chrono::steady_clock::duration elapsed_{};
    std::chrono::steady_clock::time_point since_{};
    bool running_ = false;
};

/// "{0}kb/s": bytes × 0.0009765625 ÷ seconds, rounded to a whole number. No elapsed time (or a
/// result that is not a finite number) gives "0kb/s".
std::string SpeedText(int64_t bytes, double seconds);

}  // namespace Ashframe
