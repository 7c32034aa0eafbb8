#pragma once
// Small file helpers shared by every part of the client that reads or writes whole files.

#include <optional>
#include <string>
#include <string_view>

namespace ash {

/// Reads the whole file at `path` into a byte string. On failure returns nullopt and, when
/// `error` is given, stores a readable reason (the system error text).
std::optional<std::string> ReadFile(const std::string& path, std::string* error = nullptr);

/// Replaces the file at `path` with `data` atomically: the bytes go to a temporary file in the
/// same folder, which is flushed to disk and renamed over the target, and the folder is synced.
/// A crash or failure at any point leaves either the old file or the new one, never a torn file.
/// Returns false (and the reason in `error`) on failure; the temporary file is removed then.
bool WriteFileAtomic(const std::string& path, std::string_view data, std::string* error = nullptr);

/// Moves the finished file `from` to `to` (same folder) durably: `from` is flushed to disk, renamed
/// over `to`, and the folder is synced, as WriteFileAtomic does. Returns false (and the reason)
/// on failure, leaving `from` in place.
bool CommitFile(const std::string& from, const std::string& to, std::string* error = nullptr);

/// Creates `path` and its missing parents. Returns false (and the reason) on failure.
bool CreateDirectories(const std::string& path, std::string* error = nullptr);

}  // namespace ash
