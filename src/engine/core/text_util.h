#pragma once
// Small text helpers shared by every layer. ASCII only: bytes >= 0x80 are left untouched, so
// UTF-8 text passes through. Pure; any thread. (For suffixes use std::string_view::ends_with.)

#include <string>
#include <string_view>

namespace ash {

/// The ASCII white space that Trim removes: space, tab, CR, LF, VT, FF.
inline constexpr std::string_view kAsciiSpace = " \t\r\n\v\f";

/// `s` without leading and trailing ASCII white space.
std::string_view TrimView(std::string_view s);
inline std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

/// `s` with A-Z lowered.
std::string ToLowerAscii(std::string_view s);

}  // namespace ash
