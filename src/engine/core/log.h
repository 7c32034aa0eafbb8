#pragma once
// The engine log: one process-wide stream of lines with a level.
//
// Lines go to every registered sink; by default a sink writes them to stderr, each prefixed with
// its level ("debug: ", "info: ", "warning: ", "error: "). Tests and the log file add their own
// sinks. Logging is thread-safe (sinks are called under a lock, so a sink
// must not log).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ash {

enum class LogLevel { Debug = -1, Info = 0, Warning = 1, Error = 2 };

/// "debug", "info", "warning", "error".
const char* LogLevelName(LogLevel level);

/// A receiver of log lines. Called on the logging thread, under the log's lock.
using LogSink = std::function<void(LogLevel, std::string_view line)>;

class Log {
public:
    /// Chatter a developer wants only when looking for something (shown with --log-level debug).
    static void Debug(std::string_view line) { Write(LogLevel::Debug, line); }
    static void Info(std::string_view line) { Write(LogLevel::Info, line); }
    static void Warning(std::string_view line) { Write(LogLevel::Warning, line); }
    static void Error(std::string_view line) { Write(LogLevel::Error, line); }
    static void Write(LogLevel level, std::string_view line);

    /// Adds a sink and returns its id for RemoveSink.
    static uint64_t AddSink(LogSink sink);
    static void RemoveSink(uint64_t id);

    /// Lines below this level are dropped by the stderr sink (all sinks still see them).
    static void SetStderrLevel(LogLevel level);
    static LogLevel StderrLevel();
    /// Turns the stderr sink off (tests capture lines instead) or back on.
    static void SetStderrEnabled(bool enabled);
};

/// Captures log lines for the lifetime of the object (used by tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        LogLevel level;
        std::string text;
    };
    /// Copy of the lines seen so far.
    std::vector<Line> Lines() const;
    /// True when some captured line contains `needle`.
    bool Contains(std::string_view needle) const;
    void Clear();

private:
    struct State;
    State* state_;
    uint64_t sink_;
};

}  // namespace ash
