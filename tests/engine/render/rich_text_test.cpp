// Rich-text markup: a table of inputs and the runs they give, malformed tags included, and the
// layout drawing styled glyphs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/font_cache.h"
#include "engine/render/rich_text.h"

namespace ash {
namespace {

// A run written compactly: text, then "c=rrggbbaa" (as bytes), "b", "i", "s=n" flags.
struct R {
    std::string text;
    std::string style;  // e.g. "b i c=ff0000ff s=40"
};

// Flags come out in a fixed order, colour, b, i, size, and are compared as one string, so the
// table has to list them in that order. Colour bytes are rounded: an alpha of 128/255 prints as
// 80. A size of 0 counts as not set.
std::string Describe(const TextRun& r) {
    std::string s;
    if (r.hasColor) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "c=%02x%02x%02x%02x ", int(r.color.r * 255 + 0.5f), int(r.color.g * 255 + 0.5f),
                      int(r.color.b * 255 + 0.5f), int(r.color.a * 255 + 0.5f));
        s += buf;
    }
    if (r.bold) s += "b ";
    if (r.italic) s += "i ";
    if (r.size > 0) s += "s=" + std::to_string(int(r.size)) + " ";
    // Drops the trailing space. A plain run has none, and pop_back on an empty string is
    // undefined.
    if (!s.empty()) s.pop_back();
    return s;
}

// A tag takes effect when its closing tag is found in proper nesting; otherwise it stays as text.
// In the crossed case the italic pair matches, so the bold opening before it and the bold closing
// inside it are drawn as characters. An inner colour replaces the outer one until it closes, and a
// pair with nothing inside gives no run.
TEST(RichText, InputsGiveTheseRuns) {
    const struct {
        const char* input;
        std::vector<R> runs;
    } cases[] = {
        {"plain", {{"plain", ""}}},
        {"", {}},
        {"HP <color=#ff0000>12</color>!", {{"HP ", ""}, {"12", "c=ff0000ff"}, {"!", ""}}},
        {"<color=#00ff0080>half</color>", {{"half", "c=00ff0080"}}},
        {"<b>bold <i>both</i></b>", {{"bold ", "b"}, {"both", "b i"}}},
        {"<size=40><color=#31848C>link</color></size>", {{"link", "c=31848cff s=40"}}},
        {"<color=#ff0000>a<color=#0000ff>b</color>c</color>", {{"a", "c=ff0000ff"}, {"b", "c=0000ffff"}, {"c", "c=ff0000ff"}}},
        // Malformed or unknown: drawn as they are.
        {"<b>never closed", {{"<b>never closed", ""}}},
        {"closed</b> only", {{"closed</b> only", ""}}},
        {"<u>under</u>", {{"<u>under</u>", ""}}},
        {"<color=red>x</color>", {{"<color=red>x</color>", ""}}},
        {"<color=#12345>x</color>", {{"<color=#12345>x</color>", ""}}},
        {"<size=abc>x</size>", {{"<size=abc>x</size>", ""}}},
        {"<b><i>crossed</b></i>", {{"<b>", ""}, {"crossed</b>", "i"}}},
        {"a < b > c", {{"a < b > c", ""}}},
        {"1 <", {{"1 <", ""}}},
        {"<b></b>", {}},
    };
    for (const auto& c : cases) {
        const std::vector<TextRun> runs = ParseRichText(c.input);
        // Stops before the loop below could index past the shorter list.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.input;
        for (size_t k = 0; k < runs.size(); ++k) {
            EXPECT_EQ(runs[k].text, c.runs[k].text) << c.input << " run " << k;
            EXPECT_EQ(Describe(runs[k]), c.runs[k].style) << c.input << " run " << k;
        }
    }
}

TEST(RichText, LayoutPlacesOnlyTheVisibleCharactersWithTheirStyles) {
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    const std::string s = "a<color=#ff0000><b>bc</b></color><size=40>d</size>";
    TextDraw t;
    // The draw keeps a pointer, so s must outlive both layouts.
    t.text = &s;
    t.pixelSize = 20;
    t.richText = true;
    std::vector<PlacedGlyph> glyphs;
    FontCache::Instance().Layout(t, 400, 100, &glyphs);
    // Four visible characters, a to d, so index 1 is the red bold b and index 3 the size-40 d.
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_FALSE(glyphs[0].hasColor);
    EXPECT_TRUE(glyphs[1].hasColor && glyphs[1].bold);
    EXPECT_FLOAT_EQ(glyphs[1].color.r, 1);
    EXPECT_GT(glyphs[3].glyph->height, glyphs[0].glyph->height) << "the larger size";
    // Without rich text the tags are characters.
    t.richText = false;
    // Reuses the filled vector: the count can equal s.size() because Layout replaces the old
    // glyphs, and because s is ASCII with no spaces or line breaks.
    FontCache::Instance().Layout(t, 400, 100, &glyphs);
    EXPECT_EQ(glyphs.size(), s.size());
}

TEST(RichText, ALineWithALargerSizeIsTallerAndPushesTheLinesBelowDown) {
    if (!FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
    FontCache& fc = FontCache::Instance();
    const float small = fc.LineHeight(nullptr, 20), big = fc.LineHeight(nullptr, 40);
    const std::string plain = "x\nx\nx", sized = "x\n<size=40>x</size>x\nx";
    TextDraw t;
    t.pixelSize = 20;
    t.richText = true;
    std::vector<PlacedGlyph> a, b;
    t.text = &plain;
    const Vector2 pa = fc.Layout(t, 400, 400, &a);
    t.text = &sized;
    const Vector2 pb = fc.Layout(t, 400, 400, &b);
    // Line breaks place no glyph, so plain gives 3 and sized 4. The big x is b[1], its small
    // neighbour b[2], and the last line is a[2] in one list and b[3] in the other.
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_NEAR(pa.y, 3 * small, 1);
    EXPECT_NEAR(pb.y, 2 * small + big, 1) << "the middle line is as tall as its <size=40> character";
    EXPECT_FLOAT_EQ(b[0].y, a[0].y) << "the first line does not move";
    // The small character beside the big one sits on the big one's baseline.
    const float baseBig = b[1].y - float(b[1].glyph->yoff), baseSmall = b[2].y - float(b[2].glyph->yoff);
    EXPECT_FLOAT_EQ(baseBig, baseSmall);
    EXPECT_NEAR(b[3].y - a[2].y, big - small, 1.5f) << "the last line moves down by the growth";
    // Measure (preferred heights) agrees with the layout.
    EXPECT_NEAR(fc.Measure(nullptr, 20, sized, 1, -1, true).y, pb.y, 0.01f);
}

}  // namespace
}  // namespace ash
