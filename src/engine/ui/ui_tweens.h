#pragma once
// Tweens of UI and 2D rendering values: graphic colours and alpha, canvas-group alpha, image fill
// amount, anchored positions and sprite-renderer colours. Each is linked to its component, so it
// ends (without completing) when the component or its object is destroyed.
//
//   ash::tween::Fade(canvasGroup, 0, 0.3f).SetEase(ash::Ease::OutQuad).OnComplete(...);
//   ash::tween::FillAmount(image, 1, 2.0f);

#include "engine/tween/tween.h"

namespace ash {

class CanvasGroup;
class Graphic;
class Image;
class RectTransform;
class SpriteRenderer;

namespace tween {

/// A graphic's colour (image, raw image, text).
Tween Color(Graphic* g, ash::Color end, float duration);
/// A graphic's alpha only.
Tween Fade(Graphic* g, float endAlpha, float duration);
/// A canvas group's alpha.
Tween Fade(CanvasGroup* group, float endAlpha, float duration);
/// An image's fill amount (0..1).
Tween FillAmount(Image* image, float end, float duration);
/// A rect transform's anchored position.
Tween AnchorPos(RectTransform* rect, Vector2 end, float duration);
/// A sprite renderer's colour, and its alpha only.
Tween Color(SpriteRenderer* r, ash::Color end, float duration);
Tween Fade(SpriteRenderer* r, float endAlpha, float duration);

}  // namespace tween
}  // namespace ash
