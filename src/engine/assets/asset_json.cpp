#include "engine/assets/asset_json.h"

#include <stdexcept>
#include <string>

namespace ash {

bool JsonNestsDeeperThan(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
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
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) throw std::invalid_argument("not valid JSON");
    return j;
}

}  // namespace ash
