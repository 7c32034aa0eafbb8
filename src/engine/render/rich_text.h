#pragma once
// Rich-text markup of UI texts: <color=#rrggbb> or <color=#rrggbbaa>, <b>, <i> and <size=n>,
// nested, each closed by its own </color>, </b>, </i>, </size>. A tag that is unknown, malformed
// or has no partner (an opening tag never closed, a closing tag that does not close the innermost
// open one) is not markup: its characters are drawn as plain text.
//
//   auto runs = ash::ParseRichText("HP <color=#ff0000><b>12</b></color>");
//   // runs: {"HP ", plain}, {"12", red, bold}

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace ash {

/// A stretch of text drawn with one style.
struct TextRun {
    std::string text;
    bool hasColor = false;
    Color color = Color::white();  ///< replaces the text's colour (alpha multiplied) when hasColor
    bool bold = false;
    bool italic = false;
    float size = 0;                ///< pixel size; 0 keeps the text's own
};

/// Splits `text` into styled runs; adjacent characters of one style form one run.
std::vector<TextRun> ParseRichText(std::string_view text);

}  // namespace ash
