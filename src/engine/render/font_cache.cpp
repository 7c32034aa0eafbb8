/*
 * Turns font files into cached glyph bitmaps and places them as lines of text. Layout decodes
 * UTF-8, asks GetGlyph for each character, breaks lines, then aligns the block; Measure runs the
 * same path without output, so measured and drawn sizes agree. GetGlyph finds the parsed font
 * through Entry and rasterises a glyph on its first use at a given size. Placed glyphs point into
 * this cache, so they must not be used after Clear.
 */
#include "engine/render/font_cache.h"
#include "engine/render/rich_text.h"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/core/log.h"

namespace ash {
namespace {
constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::shared_ptr<Font> LoadFontFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream ss;
    ss << in.rdbuf();
    auto f = std::make_shared<Font>(ss.str());
    // A file that opens but does not look like a font counts as missing, so the caller sees null
    // in both cases.
    if (!f->LooksValid()) return nullptr;
    f->SetName(path);
    return f;
}
}  // namespace

// Needs i < s.size(), as the first byte is read unchecked. Each path moves i forward by at least
// one byte, so a loop over broken text still ends; a bad lead byte or a cut-off sequence costs one
// byte and yields U+FFFD.
uint32_t DecodeUtf8(std::string_view s, size_t& i) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
    if (c < 0x80) { ++i; return c; }
    if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
        uint32_t cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
        i += 2;
        // Rejects overlong forms, which spell a small code point with too many bytes. C3 A9 gives
        // 0xE9 and passes; C0 80 gives 0 and becomes U+FFFD.
        return cp >= 0x80 ? cp : 0xFFFD;
    }
    if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
        uint32_t cp = ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
        i += 3;
        return cp >= 0x800 ? cp : 0xFFFD;
    }
    if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
        uint32_t cp = ((c & 0x07u) << 18) | ((b(i + 1) & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) | (b(i + 3) & 0x3Fu);
        i += 4;
        return cp >= 0x10000 && cp <= 0x10FFFF ? cp : 0xFFFD;
    }
    ++i;
    return 0xFFFD;
}

// The parsed state of one font. The stb_truetype info points into the font's own bytes instead of
// copying them, so those bytes must stay in place while the entry is used.
struct FontCache::FontEntry {
    stbtt_fontinfo info{};
    bool ok = false;
    int ascent = 0, descent = 0, gap = 0;
    std::unordered_map<uint64_t, Glyph> glyphs;  // (pixel size * 4) << 32 | code point
};

FontCache& FontCache::Instance() {
    // Never destroyed: its fonts are objects, and at exit the object registry may already be
    // gone (it is made by the first object, which can be the default font itself).
    static FontCache& c = *new FontCache;
    return c;
}

std::shared_ptr<Font> FontCache::DefaultFont() {
    if (!triedDefaults_) {
        // Set before loading, so missing files are looked for and warned about only once.
        triedDefaults_ = true;
        default_ = LoadFontFile(kDefaultFontPath);
        fallback_ = LoadFontFile(kFallbackFontPath);
        if (!default_) default_ = fallback_;
        if (!default_) Log::Warning("no default font found; texts are not drawn");
    }
    return default_;
}

FontCache::FontEntry* FontCache::Entry(const Font* font) {
    if (!font) {
        std::shared_ptr<Font> d = DefaultFont();
        if (!d) return nullptr;
        font = d.get();
    }
    const uint64_t key = font->Id().Packed();
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second->ok ? it->second.get() : nullptr;
    // An unreadable font gets an entry too, with ok false, so later lookups return null without
    // parsing or warning again.
    auto e = std::make_unique<FontEntry>();
    const auto* data = reinterpret_cast<const unsigned char*>(font->data().data());
    // stb_truetype is given no length and cannot check it, so very short data is refused here.
    if (font->data().size() >= 12) {
        const int offset = stbtt_GetFontOffsetForIndex(data, 0);
        if (offset >= 0 && stbtt_InitFont(&e->info, data, offset)) {
            e->ok = true;
            stbtt_GetFontVMetrics(&e->info, &e->ascent, &e->descent, &e->gap);
        }
    }
    if (!e->ok) Log::Warning("font '" + font->GetName() + "' cannot be read; its texts are not drawn");
    // Taken before the move, which leaves e null.
    FontEntry* raw = e.get();
    fonts_[key] = std::move(e);
    return raw->ok ? raw : nullptr;
}

FontCache::FontEntry* FontCache::Fallback() {
    // Called for its side effect: it loads fallback_ on first use.
    DefaultFont();
    return fallback_ ? Entry(fallback_.get()) : nullptr;
}

float FontCache::LineHeight(const Font* font, float px) {
    FontEntry* e = Entry(font);
    if (!e) return px;
    const float s = stbtt_ScaleForMappingEmToPixels(&e->info, px);
    // The descent is negative below the baseline, so subtracting it adds height: ascent 1900,
    // descent -500, gap 0 on a 2048 unit em at 16 px give 2400 / 128 = 18.75.
    return (e->ascent - e->descent + e->gap) * s;
}

float FontCache::Ascent(const Font* font, float px) {
    FontEntry* e = Entry(font);
    if (!e) return px;
    return e->ascent * stbtt_ScaleForMappingEmToPixels(&e->info, px);
}

const Glyph& FontCache::GetGlyph(const Font* font, float px, uint32_t cp) {
    FontEntry* e = Entry(font);
    if (!e) return empty_;
    // Only characters beyond ASCII try the fallback font. When it has the glyph, e is switched, so
    // the glyph is cached under the fallback's entry.
    if (stbtt_FindGlyphIndex(&e->info, static_cast<int>(cp)) == 0 && cp > 0x7f) {
        if (FontEntry* fb = Fallback(); fb && stbtt_FindGlyphIndex(&fb->info, static_cast<int>(cp)) != 0) e = fb;
    }
    // Sizes are told apart in quarter pixels: 14 and 14.1 both give 56 and share one glyph,
    // rasterised at whichever size was asked for first.
    const uint64_t key = (static_cast<uint64_t>(std::lround(px * 4)) << 32) | cp;
    auto it = e->glyphs.find(key);
    if (it != e->glyphs.end()) return it->second;
    Glyph g;
    const float s = stbtt_ScaleForMappingEmToPixels(&e->info, px);
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&e->info, static_cast<int>(cp), &adv, &lsb);
    g.advance = adv * s;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&e->info, static_cast<int>(cp), s, s, &x0, &y0, &x1, &y1);
    g.width = std::max(0, x1 - x0);
    g.height = std::max(0, y1 - y0);
    g.xoff = x0;
    g.yoff = y0;
    // Blank glyphs such as the space keep their advance but get no bitmap.
    if (g.width > 0 && g.height > 0) {
        g.alpha.resize(static_cast<size_t>(g.width) * g.height);
        stbtt_MakeCodepointBitmap(&e->info, g.alpha.data(), g.width, g.height, g.width, s, s, static_cast<int>(cp));
    }
    // References to unordered_map elements survive later insertions, which is why Layout can hold
    // glyph pointers while it adds more.
    return e->glyphs.emplace(key, std::move(g)).first->second;
}

Vector2 FontCache::Layout(const TextDraw& t, float width, float height, std::vector<PlacedGlyph>* out) {
    if (out) out->clear();
    if (!t.text || t.text->empty()) return {};
    const std::string_view s = *t.text;
    const float px = t.pixelSize;
    const float ascent = Ascent(t.font, px);

    struct Line {
        size_t first, count;  // glyphs in `placed`
        float width;
    };
    std::vector<PlacedGlyph> placed;
    std::vector<float> placedPx;  // the pixel size of each placed glyph (<size=n> runs differ)
    std::vector<Line> lines;
    lines.push_back({0, 0, 0});
    float pen = 0;
    size_t lastBreak = SIZE_MAX;  // index in `placed` after the last space of this line
    float penAtBreak = 0;
    std::vector<TextRun> runs;
    if (t.richText) {
        runs = ParseRichText(s);
    } else {
        runs.push_back(TextRun{});
    }
    for (const TextRun& run : runs) {
    // Plain text uses one default run only for its style; the characters come from s. The pen and
    // last break carry over between runs, so a word split by tags still wraps as one.
    const std::string_view rs = t.richText ? std::string_view(run.text) : s;
    const float runPx = run.size > 0 ? run.size : px;
    size_t i = 0;
    while (i < rs.size()) {
        const uint32_t cp = DecodeUtf8(rs, i);
        if (cp == '\r') continue;
        if (cp == '\n') {
            lines.back().width = pen;
            lines.push_back({placed.size(), 0, 0});
            pen = 0;
            lastBreak = SIZE_MAX;
            continue;
        }
        const Glyph& g = GetGlyph(t.font, runPx, cp);
        // The half pixel absorbs rounding. Requiring pen > 0 keeps a glyph wider than the whole
        // line from breaking before itself, and spaces may hang over the edge.
        if (t.wrap && width > 0 && pen + g.advance > width + 0.5f && pen > 0 && cp != ' ') {
            // Break at the last space, or here when the word alone is wider than the line.
            Line& cur = lines.back();
            size_t cut = (lastBreak != SIZE_MAX && lastBreak > cur.first) ? lastBreak : placed.size();
            const float shift = cut == placed.size() ? pen : penAtBreak;
            cur.width = cut == placed.size() ? pen : penAtBreak;
            // Trailing spaces of the broken line do not count.
            lines.push_back({cut, 0, 0});
            for (size_t k = cut; k < placed.size(); ++k) placed[k].x -= shift;
            pen -= shift;
            lastBreak = SIZE_MAX;
        }
        if (cp == ' ') {
            // The space itself is pushed further down, so + 1 names the glyph that follows it.
            lastBreak = placed.size() + 1;
            penAtBreak = pen;
        }
        PlacedGlyph pg{&g, pen + g.xoff, static_cast<float>(g.yoff)};
        pg.hasColor = run.hasColor;
        pg.color = run.color;
        pg.bold = run.bold;
        pg.italic = run.italic;
        placed.push_back(pg);
        placedPx.push_back(runPx);
        pen += g.advance + (run.bold ? 1.0f : 0.0f);
    }
    }
    lines.back().width = pen;
    // Counts are worked out only now because wrapping can hand glyphs already placed to the next
    // line; each line ends where the next begins.
    for (size_t k = 0; k < lines.size(); ++k) {
        const size_t end = k + 1 < lines.size() ? lines[k + 1].first : placed.size();
        lines[k].count = end - lines[k].first;
    }
    float maxW = 0;
    for (const Line& l : lines) maxW = std::max(maxW, l.width);
    // A line is as tall as its largest characters: lines with a bigger <size=n> run grow, the
    // others keep the text's own height.
    std::vector<float> linePx(lines.size(), px), baselines(lines.size());
    float y = 0, blockH = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        for (size_t n = lines[k].first; n < lines[k].first + lines[k].count; ++n) linePx[k] = std::max(linePx[k], placedPx[n]);
        const float h = linePx[k] == px ? LineHeight(t.font, px) : LineHeight(t.font, linePx[k]);
        baselines[k] = y + (linePx[k] == px ? ascent : Ascent(t.font, linePx[k]));
        // Spacing after the last line is left out: two lines of height 20 with spacing 1.5 start
        // at 0 and 30, and the block is 50 high.
        blockH = y + h;
        y += h * t.lineSpacing;
    }
    if (out) {
        const int a = static_cast<int>(t.alignment);
        // Relies on TextAnchor listing its values row by row, three to a row: MiddleRight is 5,
        // giving column 2 and row 1.
        const int col = a % 3, row = a / 3;
        float top = 0;
        if (row == 1) top = (height - blockH) / 2;
        else if (row == 2) top = height - blockH;
        out->reserve(placed.size());
        for (size_t k = 0; k < lines.size(); ++k) {
            float left = 0;
            if (col == 1) left = (width - lines[k].width) / 2;
            else if (col == 2) left = width - lines[k].width;
            const float baseline = top + baselines[k];
            for (size_t n = lines[k].first; n < lines[k].first + lines[k].count; ++n) {
                PlacedGlyph p = placed[n];
                // Rounds to whole pixels, since the glyph bitmaps were rasterised for whole pixel
                // positions.
                p.x = std::floor(p.x + left + 0.5f);
                p.y = std::floor(p.y + baseline + 0.5f);
                out->push_back(p);
            }
        }
    }
    return {maxW, blockH};
}

Vector2 FontCache::Measure(const Font* font, float px, std::string_view text, float lineSpacing, float wrapWidth,
                           bool richText) {
    // TextDraw points to a std::string, so the view is copied into one that lives until Layout
    // returns.
    std::string copy(text);
    TextDraw t;
    t.text = &copy;
    t.font = font;
    t.pixelSize = px;
    t.lineSpacing = lineSpacing;
    t.wrap = wrapWidth > 0;
    t.richText = richText;
    // The height only matters for aligning output glyphs, so 0 does here.
    return Layout(t, wrapWidth, 0, nullptr);
}

void FontCache::Clear() {
    // The default and fallback fonts stay loaded; only parsed entries and glyphs go, and they are
    // rebuilt on demand. The changed generation_ marks glyph pointers from before as stale.
    fonts_.clear();
    ++generation_;
}

}  // namespace ash
