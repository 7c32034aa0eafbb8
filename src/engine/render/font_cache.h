#pragma once
// Glyph rasterising and text layout with stb_truetype, shared by the software renderer and by
// texts that report their preferred size. Fonts come from Font assets; without one the default
// font is used (DejaVu Sans, with WenQuanYi Micro Hei for the characters it lacks, such as
// Chinese). Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/font.h"
#include "engine/core/math.h"
#include "engine/render/draw_list.h"

namespace ash {

/// One rasterised glyph: an alpha bitmap, top row first.
struct Glyph {
    int width = 0, height = 0;
    int xoff = 0, yoff = 0;  ///< bitmap offset from the pen position (y down from the baseline)
    float advance = 0;       ///< pixels
    std::vector<uint8_t> alpha;
};

/// A placed glyph of a laid-out text; x, y are the bitmap's top-left in pixels from the text
/// rectangle's top-left (y down).
struct PlacedGlyph {
    const Glyph* glyph;
    float x, y;
    /// Rich-text style: a colour that replaces the text's own (its alpha multiplied), bold
    /// (drawn twice, one pixel apart) and italic (sheared).
    bool hasColor = false;
    Color color = Color::white();
    bool bold = false;
    bool italic = false;
};

class FontCache {
public:
    /// The process-wide cache.
    static FontCache& Instance();

    /// The default font (null if no default font file is installed).
    std::shared_ptr<Font> DefaultFont();
    /// The glyph for a code point at a pixel size; falls back to the CJK font when `font` has
    /// no such glyph. Never null (an empty glyph when nothing has it).
    const Glyph& GetGlyph(const Font* font, float pixelSize, uint32_t codepoint);
    /// Line height (ascent - descent + gap) and ascent in pixels.
    float LineHeight(const Font* font, float pixelSize);
    float Ascent(const Font* font, float pixelSize);

    /// Lays out UTF-8 text in a box `width` x `height` pixels: lines broken at '\n' and, with
    /// `wrap`, at spaces (or between any two characters of a word too long for the line).
    /// Returns the size of the laid-out block.
    Vector2 Layout(const TextDraw& t, float width, float height, std::vector<PlacedGlyph>* out);
    /// The size text needs without wrapping limits other than `wrapWidth` (< 0: none).
    Vector2 Measure(const Font* font, float pixelSize, std::string_view text, float lineSpacing, float wrapWidth,
                    bool richText = false);

    /// Drops every cached glyph (memory pressure, tests).
    void Clear();
    /// Grows on every Clear: glyph pointers from an older generation are gone.
    uint64_t generation() const { return generation_; }

private:
    struct FontEntry;
    FontEntry* Entry(const Font* font);
    FontEntry* Fallback();

    // Keyed by the font's object id: a later font at the same address never meets a stale entry.
    std::unordered_map<uint64_t, std::unique_ptr<FontEntry>> fonts_;
    std::shared_ptr<Font> default_, fallback_;
    bool triedDefaults_ = false;
    Glyph empty_;
    uint64_t generation_ = 0;
};

/// Decodes one UTF-8 code point at `i` and advances it; invalid bytes read as U+FFFD.
uint32_t DecodeUtf8(std::string_view s, size_t& i);

}  // namespace ash
