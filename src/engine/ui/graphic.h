#pragma once
// Graphics: the UI components that draw and that pointer raycasts hit. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/core/component.h"
#include "engine/render/draw_list.h"
#include "engine/ui/rect_transform.h"

namespace ash {

class Canvas;

/// Base of the UI components that draw something in their rectangle.
class Graphic : public Behaviour {
public:
    static constexpr const char* kTypeName = "Graphic";
    const char* TypeName() const override { return kTypeName; }

    /// Colour the graphic is drawn with (multiplied with its texture).
    Color color = Color::white();
    /// Whether pointer raycasts can hit this graphic.
    bool raycastTarget = true;
    /// Material (may be null: the default UI material).
    std::shared_ptr<Material> material;

    /// An extra tint set by selectables for their states; multiplied with `color` when drawn,
    /// so `color` itself stays what scripts set.
    Color stateTint = Color::white();

    RectTransform* rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }
    /// The nearest enabled canvas above (or on) this object.
    Canvas* canvas() const;

    /// Fills the draw fields specific to the type (texture, uv, fill, text). False: nothing to
    /// draw (the graphic still takes raycasts).
    virtual bool PrepareDraw(DrawCommand& cmd) const = 0;
    /// Whether the graphic draws pixels at all (an invisible touch surface does not).
    virtual bool draws() const { return true; }
    /// Preferred size for layouts; negative when the graphic has none.
    virtual float preferredWidth() const { return -1; }
    virtual float preferredHeight() const { return -1; }
    /// Whether a raycast at `screen` (pixels) inside the rectangle hits this graphic. A graphic
    /// with an opening answers false there, so the touch goes on to what lies underneath.
    virtual bool IsRaycastLocationValid(Vector2 /*screen*/) const { return true; }
    /// Graphics that draw several pieces append them to `out` (each a copy of `cmd`, the command
    /// PrepareDraw filled, with its own quad) and return true; the others return false and `cmd`
    /// is drawn as it is.
    virtual bool AppendPieces(const DrawCommand& /*cmd*/, std::vector<DrawCommand>& /*out*/) const { return false; }
};

enum class ImageType : uint8_t { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };

/// Draws a sprite (or plain colour without one).
class Image : public Graphic {
    ASH_COMPONENT(Image)

public:
    std::shared_ptr<Sprite> sprite;
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    /// Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial90: corner 0 bottom-left,
    /// 1 top-left, 2 top-right, 3 bottom-right. Radial180: 0 bottom, 1 left, 2 top, 3 right.
    /// Radial360: 0 bottom, 1 right, 2 top, 3 left.
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool preserveAspect = false;

    float fillAmount() const { return fillAmount_; }
    /// Clamped to 0..1.
    void SetFillAmount(float v);
    /// Sizes the rectangle to the sprite's pixel size.
    void SetNativeSize();

    bool PrepareDraw(DrawCommand& cmd) const override;
    float preferredWidth() const override;
    float preferredHeight() const override;

private:
    float fillAmount_ = 1;
};

/// Draws a texture (a render texture, a downloaded picture) with a uv rectangle.
class RawImage : public Graphic {
    ASH_COMPONENT(RawImage)

public:
    std::shared_ptr<Texture> texture;
    Rect uvRect{0, 0, 1, 1};

    bool PrepareDraw(DrawCommand& cmd) const override;
};

enum class HorizontalWrapMode : uint8_t { Wrap = 0, Overflow = 1 };

/// Draws text in its rectangle with a font (the built-in default font when none is set).
class Text : public Graphic {
    ASH_COMPONENT(Text)

public:
    std::string text;
    std::shared_ptr<Font> font;
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    float lineSpacing = 1;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    /// Draws <color>, <b>, <i> and <size> tags as styles (engine/render/rich_text.h).
    bool supportRichText = true;

    bool PrepareDraw(DrawCommand& cmd) const override;
    float preferredWidth() const override;
    float preferredHeight() const override;
};

}  // namespace ash
