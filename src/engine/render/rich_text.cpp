/*
 * Splits marked-up text into styled runs in three passes over one token list. ReadTag and its
 * helpers decide whether a '<' begins a known tag, a stack then marks the tags that pair up, and a
 * last walk tracks the styles in force while it emits text. Tokens keep byte offsets into the
 * caller's view, so a tag that fails to pair can still be output exactly as written.
 */
#include "engine/render/rich_text.h"

#include <charconv>

namespace ash {
namespace {

// For a tag, begin and end include the angle brackets. The tokens lie end to end over the whole
// source, so printing unmatched ones loses no characters.
struct Token {
    size_t begin = 0, end = 0;  // bytes of the tag (or the text) in the source
    bool tag = false, closing = false, matched = false;
    std::string name;
    bool hasColor = false;
    Color color;
    float size = 0;
};

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseColor(std::string_view v, Color& out) {
    if (v.size() != 7 && v.size() != 9) return false;
    if (v[0] != '#') return false;
    float c[4] = {1, 1, 1, 1};
    // k counts channels: "#ff000080" gives red 1 and alpha 128/255, while six digits leave alpha
    // at 1.
    for (size_t k = 0; k * 2 + 1 < v.size(); ++k) {
        const int hi = Hex(v[1 + 2 * k]), lo = Hex(v[2 + 2 * k]);
        if (hi < 0 || lo < 0) return false;
        c[k] = float(hi * 16 + lo) / 255.0f;
    }
    out = Color(c[0], c[1], c[2], c[3]);
    return true;
}

// Reads the tag at text[i] == '<'; false when it is no tag this markup knows.
bool ReadTag(std::string_view text, size_t i, Token& t) {
    // A stray '<' takes in the text up to the next '>' and fails by name. The caller then moves on
    // one character, so in "<<b>" the real tag at offset 1 is still found.
    const size_t close = text.find('>', i);
    if (close == std::string_view::npos) return false;
    std::string_view body = text.substr(i + 1, close - i - 1);
    t.begin = i;
    t.end = close + 1;
    t.tag = true;
    if (!body.empty() && body[0] == '/') {
        t.closing = true;
        t.name = std::string(body.substr(1));
        return t.name == "color" || t.name == "b" || t.name == "i" || t.name == "size";
    }
    const size_t eq = body.find('=');
    t.name = std::string(body.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : body.substr(eq + 1);
    if (t.name == "b" || t.name == "i") return eq == std::string_view::npos;
    // Without a value the view is empty, which ParseColor rejects by its length.
    if (t.name == "color") return (t.hasColor = ParseColor(value, t.color));
    if (t.name == "size") {
        int n = 0;
        auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The number must use up the whole value, so "12px" is rejected. Zero is refused because a
        // run's size 0 means the text's own size.
        if (ec != std::errc() || p != value.data() + value.size() || n <= 0 || n > 1000) return false;
        t.size = float(n);
        return true;
    }
    return false;
}

}  // namespace

std::vector<TextRun> ParseRichText(std::string_view text) {
    // 1. Tokens: known tags and the text between them.
    std::vector<Token> tokens;
    size_t i = 0, textStart = 0;
    auto flushText = [&](size_t upTo) {
        if (upTo > textStart) tokens.push_back(Token{textStart, upTo});
    };
    while (i < text.size()) {
        if (text[i] == '<') {
            Token t;
            if (ReadTag(text, i, t)) {
                flushText(i);
                tokens.push_back(t);
                i = t.end;
                textStart = i;
                continue;
            }
        }
        ++i;
    }
    flushText(text.size());

    // 2. Pair the tags: a closing tag closes the innermost open tag of its name only.
    std::vector<size_t> open;
    for (size_t k = 0; k < tokens.size(); ++k) {
        Token& t = tokens[k];
        if (!t.tag) continue;
        if (!t.closing) {
            open.push_back(k);
        } else if (!open.empty() && tokens[open.back()].name == t.name) {
            tokens[open.back()].matched = true;
            t.matched = true;
            open.pop_back();
        }
    }

    // 3. Runs: paired tags change the style, everything else is text.
    std::vector<TextRun> runs;
    // These point into tokens, which must not grow from here on.
    std::vector<const Token*> styles;
    auto append = [&](std::string_view s) {
        TextRun style;
        // The list runs from outermost to innermost, so an inner colour or size overrides the
        // outer one.
        for (const Token* t : styles) {
            if (t->name == "color") style.hasColor = true, style.color = t->color;
            if (t->name == "b") style.bold = true;
            if (t->name == "i") style.italic = true;
            if (t->name == "size") style.size = t->size;
        }
        if (!runs.empty()) {
            TextRun& last = runs.back();
            // Joins equal neighbours, so "<b>a</b><b>c</b>" gives one run "ac". Colours are
            // compared only when set.
            if (last.hasColor == style.hasColor && (!style.hasColor || last.color == style.color) &&
                last.bold == style.bold && last.italic == style.italic && last.size == style.size) {
                last.text.append(s);
                return;
            }
        }
        style.text = std::string(s);
        runs.push_back(std::move(style));
    };
    for (const Token& t : tokens) {
        const std::string_view src = text.substr(t.begin, t.end - t.begin);
        if (!t.tag || !t.matched) {
            append(src);
        } else if (!t.closing) {
            styles.push_back(&t);
        } else {
            for (size_t k = styles.size(); k-- > 0;)
                if (styles[k]->name == t.name) {
                    styles.erase(styles.begin() + long(k));
                    break;
                }
        }
    }
    return runs;
}

}  // namespace ash
