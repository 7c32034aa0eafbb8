/*
 * Keeps typed values in a map and persists them as one JSON document. Changes pass through
 * changed(), which marks the store dirty and, under EveryChange, calls Save; Save serialises the
 * map and either runs the writer directly or posts the text to a BackgroundWriter thread. Failures
 * on that thread return through collectBackgroundFailure, so m_values and m_dirty are touched by
 * the calling thread only. Loading goes the other way, and a file that cannot be read or parsed is
 * moved aside before the store may write in its place.
 */
#include "engine/device/preferences.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/core/file_util.h"
#include "engine/core/log.h"

namespace ash {
namespace {

using nlohmann::json;

constexpr int kFormat = 1;

// JSON has no NaN or infinities; they are stored as these strings so the file stays valid.
json floatToJson(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    // Widening is exact and the writer prints doubles so that they read back bit for bit.
    return static_cast<double>(f);
}

// Accepts whole numbers as well, so 2 reads as 2.0f. A string other than the three floatToJson
// writes gives nullopt, which makes parse reject the whole file.
std::optional<float> floatFromJson(const json& j) {
    if (j.is_number()) return static_cast<float>(j.get<double>());
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<float>::infinity();
        if (s == "-inf") return -std::numeric_limits<float>::infinity();
    }
    return std::nullopt;
}

std::string stampNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// Parses the file's bytes; nullopt (with the reason) unless every entry is well-formed.
std::optional<std::map<std::string, Preferences::Value, std::less<>>> parse(const std::string& bytes,
                                                                          std::string* reason) {
    // With exceptions off, a syntax error comes back as a discarded value, tested next.
    json doc = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        *reason = "not valid JSON";
        return std::nullopt;
    }
    if (!doc.is_object() || !doc.contains("values") || !doc["values"].is_object()) {
        *reason = "no \"values\" object";
        return std::nullopt;
    }
    // A document without a format number is accepted; one with a number above kFormat is refused
    // rather than half understood.
    if (doc.contains("format") && (!doc["format"].is_number_integer() || doc["format"].get<int64_t>() > kFormat)) {
        *reason = "unknown format";
        return std::nullopt;
    }
    std::map<std::string, Preferences::Value, std::less<>> out;
    for (const auto& [key, entry] : doc["values"].items()) {
        // An entry is an object with a single member whose name is the type, as in "volume":
        // {"float": 0.5}.
        if (!entry.is_object() || entry.size() != 1) {
            *reason = "bad entry '" + key + "'";
            return std::nullopt;
        }
        const auto only = entry.begin();
        const std::string& type = only.key();
        const json& v = only.value();
        if (type == "string" && v.is_string()) {
            out.emplace(key, v.get<std::string>());
        } else if (type == "float") {
            auto f = floatFromJson(v);
            if (!f) {
                *reason = "bad float '" + key + "'";
                return std::nullopt;
            }
            out.emplace(key, *f);
        } else if (type == "int" && v.is_number_integer() && v.get<int64_t>() >= std::numeric_limits<int>::min() &&
                   v.get<int64_t>() <= std::numeric_limits<int>::max()) {
            // The range was checked on the 64-bit value, so 3000000000 is rejected as a bad entry
            // instead of wrapping in this cast.
            out.emplace(key, static_cast<int>(v.get<int64_t>()));
        } else {
            *reason = "bad entry '" + key + "'";
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// Decodes each sequence to its code point and then checks the number. The lead byte gives the
// length and the top bits, and each following byte adds six more: E4 B8 AD starts as 0x4, becomes
// 0x138, then 0x4E2D, which is in range for three bytes. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop could read past it.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80
        // decodes to 0, below 0x80, and so is refused as overlong.
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// The writer thread of the Background policy: writes the newest snapshot it was handed, one at
// a time, with the store's writer.
struct Preferences::BackgroundWriter {
    explicit BackgroundWriter(Writer writer) : write(std::move(writer)), thread([this] { Run(); }) {}
    ~BackgroundWriter() {
        {
            // Setting the flag under the mutex means Run cannot miss the wake-up between testing
            // its condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();  // after the last snapshot: Run drains the queue before it stops
    }

    // There is one slot, not a queue. If B and C are posted while A is being written, C overwrites
    // B and the thread writes A, then C. Nothing is lost, because each snapshot holds the complete
    // store.
    void Post(std::string path, std::string data) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pendingPath = std::move(path);
            pendingData = std::move(data);
            pending = true;
        }
        wake.notify_all();
    }

    void WaitIdle() {
        std::unique_lock<std::mutex> lock(mutex);
        // Both flags are needed: Run clears `pending` before it starts writing, so testing that
        // alone would return in the middle of a write.
        idle.wait(lock, [this] { return !pending && !writing; });
    }

    // The failure reported since the last call, if any.
    bool TakeFailure(std::string* error) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed) return false;
        failed = false;
        *error = std::move(failure);
        return true;
    }

    // Holds the mutex except while writing. A pending snapshot is served before `stop` is
    // considered, which is what lets the destructor join without dropping the last one.
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return pending || stop; });
            if (!pending) return;  // stopping with nothing left to write
            std::string path = std::move(pendingPath), data = std::move(pendingData);
            pending = false;
            writing = true;
            // The path and data are now local, so the lock can be released and Post does not have
            // to wait for the disk.
            lock.unlock();
            std::string error;
            const bool ok = write(path, data, &error);
            if (!ok) Log::Error("preferences: cannot save '" + path + "': " + error);
            lock.lock();
            writing = false;
            if (!ok) {
                failed = true;
                failure = error;
            }
            idle.notify_all();
        }
    }

    Writer write;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::string pendingPath, pendingData;  // guarded by mutex
    bool pending = false, writing = false, stop = false, failed = false;
    std::string failure;
    std::thread thread;  // last: starts once the rest is constructed
};

Preferences::Preferences() : m_writer(&WriteFileAtomic) {}

// Under EveryChange each change has already attempted its own write, so no further attempt is made
// here. Resetting m_background joins the writer thread while the other members still exist.
Preferences::~Preferences() {
    if (m_policy != PreferencesSavePolicy::EveryChange) Flush();
    m_background.reset();
}

void Preferences::collectBackgroundFailure() {
    std::string error;
    if (!m_background || !m_background->TakeFailure(&error)) return;
    // The values of that snapshot are still in memory: the next Save writes them again.
    m_dirty = true;
    m_lastError = error;
}

bool Preferences::Flush() {
    Save();
    if (m_background) {
        m_background->WaitIdle();
        collectBackgroundFailure();
    }
    // m_dirty is read after the wait because Save clears it when it hands the snapshot over,
    // before the outcome is known; a failure collected above has set it again.
    return !m_dirty || m_path.empty();
}

void Preferences::SetWriter(Writer writer) {
    // A running writer thread keeps the writer it started with; the next one takes the new one.
    if (m_background) {
        m_background->WaitIdle();
        collectBackgroundFailure();
        m_background.reset();
    }
    // An empty function selects the default writer.
    m_writer = writer ? std::move(writer) : Writer(&WriteFileAtomic);
}

bool Preferences::Open(const std::string& folder, PreferencesSavePolicy policy) {
    // Rebinding must not drop changes still owed to the previous file.
    Flush();
    m_policy = policy;
    m_values.clear();
    m_dirty = false;
    m_writeBlocked = false;
    m_lastError.clear();
    // With an empty path Save returns early, so a store whose folder cannot be created stays in
    // memory and does not write to the earlier file.
    m_path.clear();
    std::string error;
    if (!CreateDirectories(folder, &error)) {
        m_lastError = error;
        Log::Error("preferences: " + error + "; keeping preferences in memory only");
        return false;
    }
    m_path = (std::filesystem::path(folder) / kFileName).string();
    load();
    return true;
}

void Preferences::load() {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone counts as an existing
    // file and is moved aside instead of passing for a first run.
    auto st = std::filesystem::symlink_status(m_path, ec);
    if (ec || st.type() == std::filesystem::file_type::not_found) return;  // first run: empty store

    std::string error;
    std::optional<std::string> bytes = ReadFile(m_path, &error);
    if (!bytes) {
        // There are no bytes to copy in this case, so only the rename in moveAside can preserve
        // the file.
        moveAside("unreadable (" + error + ")", std::nullopt);
        return;
    }
    std::string reason;
    auto values = parse(*bytes, &reason);
    if (!values) {
        moveAside("corrupt (" + reason + ")", bytes);
        return;
    }
    m_values = std::move(*values);
}

void Preferences::moveAside(const std::string& reason, const std::optional<std::string>& bytes) {
    std::string base = m_path + ".corrupt-" + stampNow();
    std::string aside = base;
    std::error_code ec;
    // The stamp is only precise to the second, so a further file within the same second gets "-2",
    // then "-3". Links with no target count as taken names too.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
        aside = base + "-" + std::to_string(n);
    }
    if (::rename(m_path.c_str(), aside.c_str()) == 0) {
        Log::Warning("preferences: '" + m_path + "' is " + reason + "; moved it to '" + aside +
                     "' and starting with empty preferences");
        return;
    }
    // errno is read at once, before another call can overwrite it.
    std::string renameError = std::strerror(errno);
    // Renaming failed; keep a copy of whatever could be read before the file is ever replaced.
    std::string copyError = "nothing could be read";
    if (bytes && m_writer(aside, *bytes, &copyError)) {
        Log::Warning("preferences: '" + m_path + "' is " + reason + "; copied it to '" + aside +
                     "' and starting with empty preferences");
        return;
    }
    // Neither the rename nor the copy worked, so the original is the only copy left. Save refuses
    // to write until another Open clears this flag.
    m_writeBlocked = true;
    m_lastError = "cannot move '" + m_path + "' aside to '" + aside + "': " + renameError + "; " + copyError;
    Log::Error("preferences: '" + m_path + "' is " + reason + " and " + m_lastError +
               "; starting with empty preferences that will not be saved over it");
}

std::string Preferences::Serialize() const {
    json values = json::object();
    for (const auto& [key, value] : m_values) {
        json entry = json::object();
        if (const auto* s = std::get_if<std::string>(&value)) {
            entry["string"] = *s;
        } else if (const auto* f = std::get_if<float>(&value)) {
            entry["float"] = floatToJson(*f);
        } else {
            entry["int"] = std::get<int>(value);
        }
        values[key] = std::move(entry);
    }
    json doc = {{"format", kFormat}, {"values", std::move(values)}};
    // dump throws on strings that are not UTF-8; set() refuses such keys and values, which keeps
    // them out of the map.
    return doc.dump(1, '\t') + "\n";
}

bool Preferences::Save() {
    // Must come before the dirty test: a failed background write turns m_dirty back on, and
    // testing first would skip that snapshot as already saved.
    collectBackgroundFailure();
    if (!m_dirty || m_path.empty()) return true;
    if (m_writeBlocked) {
        Log::Error("preferences: not saving: " + m_lastError);
        return false;
    }
    if (m_policy == PreferencesSavePolicy::Background) {
        if (!m_background) m_background = std::make_unique<BackgroundWriter>(m_writer);
        // The text is built here on the calling thread, so the writer thread does not read
        // m_values while it may be changing.
        m_background->Post(m_path, Serialize());
        // Cleared on hand-over, so true means the snapshot was accepted, not that it is on disk;
        // Flush gives that answer.
        m_dirty = false;
        return true;
    }
    std::string error;
    if (!m_writer(m_path, Serialize(), &error)) {
        m_lastError = error;
        Log::Error("preferences: cannot save '" + m_path + "': " + error);
        return false;
    }
    m_dirty = false;
    m_lastError.clear();
    return true;
}

// Only EveryChange reports the result of a write here. Under the other policies a change returns
// true, and a write failure shows up later through Save or Flush.
bool Preferences::changed() {
    m_dirty = true;
    return m_policy == PreferencesSavePolicy::EveryChange ? Save() : true;
}

bool Preferences::set(std::string_view key, Value value) {
    if (!IsValidUtf8(key)) {
        Log::Warning("preferences: refused a key that is not valid UTF-8");
        return false;
    }
    if (const auto* s = std::get_if<std::string>(&value); s && !IsValidUtf8(*s)) {
        Log::Warning("preferences: refused a value for '" + std::string(key) + "' that is not valid UTF-8");
        return false;
    }
    // Values of different types compare unequal, so storing int 1 over float 1.0 counts as a
    // change. The shortcut below is skipped while the store is dirty, so setting the same value
    // again under EveryChange retries a write that failed.
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        m_values.emplace(std::string(key), std::move(value));
    } else {
        // Unchanged values do not cost a write. NaN never equals itself, which only costs a write.
        if (it->second == value && !m_dirty) return true;
        it->second = std::move(value);
    }
    return changed();
}

bool Preferences::SetString(std::string_view key, std::string_view value) { return set(key, std::string(value)); }
bool Preferences::SetFloat(std::string_view key, float value) { return set(key, value); }
bool Preferences::SetInt(std::string_view key, int value) { return set(key, value); }

std::string Preferences::GetString(std::string_view key, std::string_view def) const {
    auto it = m_values.find(key);
    if (it != m_values.end())
        if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return std::string(def);
}

float Preferences::GetFloat(std::string_view key, float def) const {
    auto it = m_values.find(key);
    if (it != m_values.end())
        if (const auto* f = std::get_if<float>(&it->second)) return *f;
    return def;
}

int Preferences::GetInt(std::string_view key, int def) const {
    auto it = m_values.find(key);
    if (it != m_values.end())
        if (const auto* i = std::get_if<int>(&it->second)) return *i;
    return def;
}

bool Preferences::HasKey(std::string_view key) const { return m_values.find(key) != m_values.end(); }

bool Preferences::DeleteKey(std::string_view key) {
    auto it = m_values.find(key);
    // A missing key leaves the store untouched and reports success without attempting a write,
    // even if an earlier one is still owed.
    if (it == m_values.end()) return true;
    m_values.erase(it);
    return changed();
}

bool Preferences::DeleteAll() {
    if (m_values.empty()) return true;
    // Clearing the map in one step costs a single write under EveryChange, where deleting key by
    // key would cost one for each.
    m_values.clear();
    return changed();
}

}  // namespace ash
