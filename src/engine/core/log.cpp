/*
 * Passes each line to stderr, if enabled and the level is high enough, and then to every sink, all
 * under one mutex that also guards the settings. LogCapture builds on this: its constructor adds a
 * sink that appends to a separately locked list, and its destructor takes the sink away again.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ash {
namespace {

struct LogState {
    std::mutex mutex;
    std::map<uint64_t, LogSink> sinks;
    uint64_t next = 1;
    LogLevel stderrLevel = LogLevel::Info;
    bool stderrEnabled = true;
};

LogState& state() {
    static LogState s;
    return s;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

void Log::Write(LogLevel level, std::string_view line) {
    LogState& s = state();
    // Held during the sink calls too. The mutex is not recursive, so a sink must not call AddSink,
    // RemoveSink or the stderr settings either.
    std::lock_guard lock(s.mutex);
    if (s.stderrEnabled && level >= s.stderrLevel) {
        // A string_view need not end in a null byte, hence the explicit length.
        std::fprintf(stderr, "%s: %.*s\n", LogLevelName(level), static_cast<int>(line.size()), line.data());
    }
    // Sinks run in the order they were added, since the map is sorted by rising id.
    for (auto& [id, sink] : s.sinks) sink(level, line);
}

uint64_t Log::AddSink(LogSink sink) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    uint64_t id = s.next++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void Log::RemoveSink(uint64_t id) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(id);
}

void Log::SetStderrLevel(LogLevel level) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.stderrLevel = level;
}

LogLevel Log::StderrLevel() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.stderrLevel;
}

void Log::SetStderrEnabled(bool enabled) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.stderrEnabled = enabled;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

LogCapture::LogCapture() : state_(new State) {
    State* st = state_;
    sink_ = Log::AddSink([st](LogLevel level, std::string_view line) {
        // This lock is needed besides the log's own, because Lines, Contains and Clear reach the
        // list without holding the log's mutex.
        std::lock_guard lock(st->mutex);
        st->lines.push_back(Line{level, std::string(line)});
    });
}

LogCapture::~LogCapture() {
    // Must come before the delete: RemoveSink waits for a Write in progress on another thread, and
    // afterwards no sink call can touch the state.
    Log::RemoveSink(sink_);
    delete state_;
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::Contains(std::string_view needle) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& l : state_->lines)
        if (l.text.find(needle) != std::string::npos) return true;
    return false;
}

void LogCapture::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace ash
