/*
 * Parses JSON from content after a flat scan has bounded its nesting, and reports both kinds of
 * refusal as std::invalid_argument.
 */
#include "engine/assets/asset_json.h"

#include <stdexcept>
#include <string>

namespace ash {

bool JsonNestsDeeperThan(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // An escaped character is passed over, so the quote in \" doesn't end the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, "[[" passes and a third "[" returns at once.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

nlohmann::json ParseContentJson(std::string_view text) {
    if (JsonNestsDeeperThan(text, kMaxJsonDepth))
        throw std::invalid_argument("nests arrays and objects deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 3: ..." without its tag.
        std::string what = e.what();
        if (const size_t at = what.find("parse error"); at != std::string::npos) what = what.substr(at);
        throw std::invalid_argument("not valid JSON: " + what);
    }
}

}  // namespace ash
