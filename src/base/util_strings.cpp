/*
 * Splits text into chunks counted in UTF-8 characters and percent-encodes strings for URLs. The
 * splitter first cuts the text into views of whole characters, then joins them into chunks, so a
 * multi-byte character isn't torn apart. The encoder works on single bytes.
 */
#include "base/util.h"

namespace Ashframe {
namespace {

// Byte length of the UTF-8 character starting at s[i]; a byte that does not start a well-formed
// sequence counts as one character on its own.
size_t charLength(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    // Lead bytes 0xC0, 0xC1 and those above 0xF4 occur in no valid UTF-8, so they keep length 1.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) len = 3;
    else if (c >= 0xF0 && c <= 0xF4) len = 4;
    if (len == 1 || i + len > s.size()) return 1;
    for (size_t j = 1; j < len; ++j) {
        if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return 1;
    }
    return len;
}

}  // namespace

std::vector<std::string> Util::GetStringSplit(std::string_view text, int32_t len) {
    std::vector<std::string_view> chars;
    chars.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = charLength(text, i);
        chars.push_back(text.substr(i, n));
        i += n;
    }
    std::vector<std::string> chunks;
    // Both sides are widened to int64 because comparing a negative len with an unsigned size would
    // turn it into a huge number. An empty text with len 0 gives one empty chunk.
    if (static_cast<int64_t>(len) >= static_cast<int64_t>(chars.size())) {
        chunks.emplace_back(text);
        return chunks;
    }
    std::string current;
    // i counts from 1 so that the modulo closes a chunk after its last character: "abcde" with len
    // 2 gives "ab", "cd" and, after the loop, "e".
    for (size_t i = 1; i <= chars.size(); ++i) {
        current += chars[i - 1];
        // len -1 closes after every character (i % -1 is 0), len 0 never closes early.
        if (len != 0 && static_cast<int64_t>(i) % len == 0) {
            chunks.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before reuse.
            current.clear();
        }
    }
    if (!current.empty()) chunks.push_back(std::move(current));
    return chunks;
}

std::string Util::UrlEncodeString(std::string_view str) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(str.size() * 3);
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index: '/' is 0x2F and becomes "%2f".
    for (unsigned char c : str) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == '!' || c == '*' || c == '(' || c == ')';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace Ashframe
