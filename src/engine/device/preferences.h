#pragma once
// The engine's persistent key-value preference store.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ash {

/// When the store writes its file.
enum class PreferencesSavePolicy {
    /// Every successful Set/Delete writes the file at once. The default: nothing set is ever lost
    /// to a crash, at the cost of one small atomic write per change.
    EveryChange,
    /// Changes only mark the store dirty; the owner calls Save() at its flush points (frame end,
    /// pause, quit). The destructor saves a dirty store as a last resort.
    Explicit,
    /// As Explicit, but Save() only hands a snapshot of the values to a writer thread, which
    /// replaces the file atomically while the caller goes on (a snapshot still waiting is
    /// replaced by a newer one). Flush() waits until the file holds the last snapshot; the
    /// destructor and Open flush. A failed write is logged and leaves the store dirty, so the
    /// next Save retries.
    Background,
};

/// Key-value preferences (strings, 32-bit floats, 32-bit ints), kept in memory and persisted as
/// one JSON file, "prefs.json", in the folder given to Open.
///
/// Writes are atomic (temporary file in the same folder, fsync, rename, folder fsync), so a crash
/// leaves either the previous file or the new one. A file that exists but cannot be read or
/// parsed is renamed aside to "prefs.json.corrupt-<yyyyMMddHHmmss>", a warning naming both paths
/// is logged and the store starts empty; nothing is dropped silently.
///
/// Keys and string values are UTF-8 (any script text, Chinese included); a key or value that is
/// not valid UTF-8 is refused with a warning. Each key holds one typed value; reading it as
/// another type yields the caller's default. A store that was never opened lives in memory only.
///
/// Threading: main thread only.
class Preferences {
public:
    using Value = std::variant<std::string, float, int>;
    /// Replaces the file at `path` with `data` atomically; returns false with a reason on failure.
    /// The default is ash::WriteFileAtomic; tests may pass another.
    using Writer = std::function<bool(const std::string& path, std::string_view data, std::string* error)>;

    /// The file name inside the folder.
    static constexpr const char* kFileName = "prefs.json";

    Preferences();
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    /// Binds the store to `folder` (created if missing) and loads its file. Unsaved changes are
    /// first saved to the previous file; then the values are replaced by the new file's. Returns
    /// false when the folder cannot be created; the store then stays in memory only. A missing
    /// file is an empty store; a corrupt one is moved aside (see above) and Open still returns true.
    bool Open(const std::string& folder, PreferencesSavePolicy policy = PreferencesSavePolicy::EveryChange);

    /// Full path of the backing file, or empty for an in-memory store.
    const std::string& FilePath() const { return m_path; }
    PreferencesSavePolicy Policy() const { return m_policy; }

    /// Stores a value, replacing any value (of any type) under `key`. Returns false when the key
    /// or value is refused (not UTF-8) or, under EveryChange, when writing the file failed (the
    /// value is then kept in memory and the store stays dirty, so the next Save retries).
    bool SetString(std::string_view key, std::string_view value);
    bool SetFloat(std::string_view key, float value);
    bool SetInt(std::string_view key, int value);

    /// The value under `key`, or `def` when the key is missing or holds another type.
    std::string GetString(std::string_view key, std::string_view def = {}) const;
    float GetFloat(std::string_view key, float def = 0.0f) const;
    int GetInt(std::string_view key, int def = 0) const;

    bool HasKey(std::string_view key) const;
    /// Removes `key` (no effect when missing). Returns false only when writing the file failed.
    bool DeleteKey(std::string_view key);
    /// Removes every key. Returns false only when writing the file failed.
    bool DeleteAll();

    /// Writes the file if there are unsaved changes. Returns true when the file is up to date (or
    /// the store is in memory only); false, with the reason logged and kept in LastError, when the
    /// write failed, in which case the previous file is left untouched.
    bool Save();
    /// Save(), then waits until every write handed to the writer thread is done (Background;
    /// the same as Save() under the other policies). True when the file is up to date.
    bool Flush();
    bool IsDirty() const { return m_dirty; }
    const std::string& LastError() const { return m_lastError; }
    size_t Size() const { return m_values.size(); }

    /// Serialised form of the current values (what Save writes).
    std::string Serialize() const;

    /// Replaces the file writer (tests inject failures through it).
    void SetWriter(Writer writer);

private:
    struct BackgroundWriter;

    bool set(std::string_view key, Value value);
    // Takes in a failure the writer thread reported since the last call.
    void collectBackgroundFailure();
    bool changed();
    void load();
    void moveAside(const std::string& reason, const std::optional<std::string>& bytes);

    std::map<std::string, Value, std::less<>> m_values;
    std::string m_path;
    PreferencesSavePolicy m_policy = PreferencesSavePolicy::EveryChange;
    bool m_dirty = false;
    // Set when a corrupt file could not be moved aside: saving would then destroy it.
    bool m_writeBlocked = false;
    std::string m_lastError;
    Writer m_writer;
    std::unique_ptr<BackgroundWriter> m_background;  // Background: started on the first Save
};

/// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace ash
