#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding). Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace ash {

/// Encodes bytes as padded Base64.
std::string EncodeBase64(std::string_view bytes);

/// Strict decoding: the length must be a multiple of 4, "=" only as the last one or two
/// characters, nothing outside the alphabet. Nothing on malformed text.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace ash
