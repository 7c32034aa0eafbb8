/*
 * Fills draw commands for images, raw textures and text, and reports the natural sizes that
 * layouts ask for. PrepareDraw multiplies scales into values the command already holds, so a
 * command must be prepared only once. A negative preferred size means the graphic has none.
 */
#include "engine/ui/graphic.h"

#include "engine/core/scene_object.h"
#include "engine/render/font_cache.h"
#include "engine/ui/canvas.h"

namespace ash {

// The search starts at the object itself; a disabled canvas is passed over in favour of one
// further up.
Canvas* Graphic::canvas() const {
    for (SceneObject* o = sceneObject(); o; o = o->parent())
        if (auto* c = o->GetComponent<Canvas>(); c && c->isActiveAndEnabled()) return c;
    return nullptr;
}

void Image::SetFillAmount(float v) { fillAmount_ = Clamp01(v); }

void Image::SetNativeSize() {
    if (!sprite) return;
    if (RectTransform* rt = rectTransform()) {
        // Brings both anchors to one point, so that the size delta below is the whole size and not
        // an addition to a stretched span.
        rt->SetAnchorMax(rt->anchorMin());
        rt->SetSizeDelta({sprite->rect().width, sprite->rect().height});
    }
}

float Image::preferredWidth() const { return sprite ? sprite->rect().width : -1; }
float Image::preferredHeight() const { return sprite ? sprite->rect().height : -1; }

bool Image::PrepareDraw(DrawCommand& cmd) const {
    cmd.kind = DrawKind::Image;
    if (sprite && sprite->texture()) {
        const Texture& t = *sprite->texture();
        const float tw = static_cast<float>(std::max(1, t.width())), th = static_cast<float>(std::max(1, t.height()));
        const Rect& r = sprite->rect();
        cmd.texture = &t;
        // Pixels become fractions of the texture: x 64 and width 32 in a 256 wide texture give
        // 0.25 and 0.125.
        cmd.uv = {r.x / tw, r.y / th, r.width / tw, r.height / th};
        const Vector4 b = sprite->border();
        if (type == ImageType::Sliced && (b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0)) {
            cmd.sliced = true;
            cmd.border = b;
            // Border pixels keep their size in canvas units (100 pixels per unit is 1:1).
            cmd.borderScale *= 100.0f / std::max(1e-3f, sprite->pixelsPerUnit());
        }
    }
    if (type == ImageType::Filled) {
        // An empty fill draws nothing, while a full one leaves the command unfilled and so draws
        // whole.
        if (fillAmount_ <= 0) return false;
        cmd.filled = fillAmount_ < 1;
        cmd.fillMethod = fillMethod;
        cmd.fillOrigin = fillOrigin;
        cmd.fillAmount = fillAmount_;
        cmd.fillClockwise = fillClockwise;
    }
    return true;
}

bool RawImage::PrepareDraw(DrawCommand& cmd) const {
    cmd.kind = DrawKind::RawImage;
    cmd.texture = texture.get();
    cmd.uv = uvRect;
    return true;
}

bool Text::PrepareDraw(DrawCommand& cmd) const {
    if (text.empty()) return false;
    cmd.kind = DrawKind::Text;
    cmd.text.text = &text;
    cmd.text.font = font.get();
    cmd.text.pixelSize *= static_cast<float>(fontSize);  // units-to-pixels was put there
    cmd.text.alignment = alignment;
    cmd.text.lineSpacing = lineSpacing;
    cmd.text.wrap = horizontalOverflow == HorizontalWrapMode::Wrap;
    cmd.text.richText = supportRichText;
    return true;
}

float Text::preferredWidth() const {
    return FontCache::Instance().Measure(font.get(), static_cast<float>(fontSize), text, lineSpacing, -1, supportRichText).x;
}

float Text::preferredHeight() const {
    // A negative width measures without wrapping. Wrapped height depends on the current width, so
    // the width must be settled first.
    float wrap = -1;
    if (horizontalOverflow == HorizontalWrapMode::Wrap)
        if (RectTransform* rt = rectTransform()) wrap = rt->rect().width;
    return FontCache::Instance().Measure(font.get(), static_cast<float>(fontSize), text, lineSpacing, wrap, supportRichText).y;
}

}  // namespace ash
