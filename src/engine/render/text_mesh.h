#pragma once
// World-space text (a "3D text"): a text drawn at its object's position, facing the screen, with
// a sorting layer and order like any renderer. It reaches the back ends as an ordinary text draw
// of the draw list, so every renderer draws it as it draws UI texts.
//
// Size: a character of font size f (0: the default size, 13) at character size c is f * c / 10
// world units high, times the object's scale. The anchor says which point of the text block sits
// at the object's position; the alignment lines the lines up inside the block. A tab is `tabSize`
// spaces wide.
//
//   auto* label = obj->AddComponent<ash::TextMesh>();
//   label->text = "Lv. 3";
//   label->characterSize = 0.1f;
//   label->fontSize = 40;                       // 0.4 units high
//   label->anchor = ash::TextAnchor::LowerCenter;
//
// Main thread only.

#include <memory>
#include <string>

#include "engine/assets/font.h"
#include "engine/render/sprite_renderer.h"

namespace ash {

enum class TextAlignment : uint8_t { Left = 0, Center = 1, Right = 2 };

class TextMesh : public RenderComponent {
    ASH_COMPONENT(TextMesh)

public:
    /// Font size used when `fontSize` is 0.
    static constexpr int kDefaultFontSize = 13;

    std::string text;
    std::shared_ptr<Font> font;  ///< null: the default font
    int fontSize = 0;
    float characterSize = 1;
    float tabSize = 4;
    float lineSpacing = 1;
    TextAnchor anchor = TextAnchor::UpperLeft;
    TextAlignment alignment = TextAlignment::Left;
    Color color = Color::white();
    /// Draws <color>, <b>, <i> and <size> tags as styles.
    bool richText = true;

    /// World units of one character's font size at scale 1.
    float characterHeight() const;
    /// The text as drawn: tabs widened to spaces.
    std::string DrawnText() const;

    bool GetWorldQuad(WorldQuad& out) const override;
    bool AppendDraws(const Camera& camera, const ScreenProjector& proj, const DrawCommand& base,
                     RenderFrame& frame) const override;

private:
    // The drawn text of the last frame; draw commands point at it while the frame is drawn.
    mutable std::string drawn_;
};

}  // namespace ash
