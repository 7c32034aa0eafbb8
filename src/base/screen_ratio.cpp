/*
 * Turns a screen size into a shape class by comparing width / height with 0.5625, a value a float
 * holds exactly, so 1080 x 1920 compares equal.
 */
#include "base/screen_ratio.h"

#include <cmath>
#include <limits>

namespace Ashframe {

ScreenRatio ClassifyScreenRatio(float ratio, ScreenRatio previous) {
    constexpr float kStandard = 0.5625f;
    // NaN fails both comparisons below and would otherwise come out as standrad.
    if (std::isnan(ratio)) return previous;
    if (ratio < kStandard) return ScreenRatio::thin;
    if (ratio > kStandard) return ScreenRatio::fat;
    return ScreenRatio::standrad;
}

ScreenRatio ClassifyScreen(int width, int height, ScreenRatio previous) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    float ratio;
    // The sign follows the width: a negative one gives minus infinity, hence thin.
    if (height == 0) {
        // IEEE division, spelled out so the sanitizers have nothing to say about it.
        ratio = width == 0 ? std::numeric_limits<float>::quiet_NaN()
                           : std::copysign(std::numeric_limits<float>::infinity(), w);
    } else {
        ratio = w / h;
    }
    return ClassifyScreenRatio(ratio, previous);
}

}  // namespace Ashframe
