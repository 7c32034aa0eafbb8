#pragma once
// Checks for the names of bundles, bundle entries, assets and built-in resources.

#include <string>
#include <string_view>

namespace ash {

/// True when `path` is a safe relative path: not empty, no NUL, backslash or ":" (drive letters,
/// streams), not absolute (no leading "/"), and no empty, "." or ".." segment. Names that
/// fail are refused by the bundle reader, the built-in resources and the content packer, so a
/// bundle can never name a file outside its own folder. On failure `why` (when given) says which
/// rule was broken. Pure; any thread.
bool IsSafeRelativePath(std::string_view path, std::string* why = nullptr);

}  // namespace ash
