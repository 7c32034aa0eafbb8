/*
 * Trims and lowercases ASCII text without consulting the locale.
 */
#include "engine/core/text_util.h"

namespace ash {

std::string_view TrimView(std::string_view s) {
    const size_t b = s.find_first_not_of(kAsciiSpace);
    // Blank or empty input stops here; substr would throw with npos as its start.
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(kAsciiSpace) - b + 1);
}

std::string ToLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace ash
