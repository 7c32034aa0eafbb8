#pragma once
// Reading JSON that comes from outside (assets, bundle indexes, the bundle manifest) with a bound
// on its nesting, so that hostile data cannot exhaust the stack of the code that walks it.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ash {

/// The deepest nesting of arrays and objects accepted in JSON read from content
/// (docs/formats.md, "Limits").
inline constexpr size_t kMaxJsonDepth = 1024;

/// True when `text` nests arrays and objects deeper than `limit` levels (strings are skipped;
/// the text need not be valid JSON). Linear, without recursion.
bool JsonNestsDeeperThan(std::string_view text, size_t limit);

/// Parses `text`. Throws std::invalid_argument when it is not valid JSON or nests deeper than
/// kMaxJsonDepth, naming the limit.
nlohmann::json ParseContentJson(std::string_view text);

}  // namespace ash
