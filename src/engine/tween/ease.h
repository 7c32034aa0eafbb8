#pragma once
// Easing curves, numbered by the ease codes scripts pass.
//
// Each curve maps the normalised time t in 0..1 to the eased progress; every curve gives 0 at
// t = 0 and 1 at t = 1. Back and elastic curves leave 0..1 in between (overshoot). Thread-safe.

#include <cstdint>

namespace ash {

/// The ease codes, in the order scripts number them. Unset plays as OutQuad.
enum class Ease : uint8_t {
    Unset = 0,
    Linear = 1,
    InSine = 2,
    OutSine = 3,
    InOutSine = 4,
    InQuad = 5,
    OutQuad = 6,
    InOutQuad = 7,
    InCubic = 8,
    OutCubic = 9,
    InOutCubic = 10,
    InQuart = 11,
    OutQuart = 12,
    InOutQuart = 13,
    InQuint = 14,
    OutQuint = 15,
    InOutQuint = 16,
    InExpo = 17,
    OutExpo = 18,
    InOutExpo = 19,
    InCirc = 20,
    OutCirc = 21,
    InOutCirc = 22,
    InElastic = 23,
    OutElastic = 24,
    InOutElastic = 25,
    InBack = 26,
    OutBack = 27,
    InOutBack = 28,
    InBounce = 29,
    OutBounce = 30,
    InOutBounce = 31,
};

/// Number of ease codes (0..31).
inline constexpr int kEaseCount = 32;

/// The curve `Unset` plays as.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

/// The ease for a script's code; codes outside 0..31 play as the default curve.
Ease EaseFromCode(int code);

/// Lower-case name of a curve ("out-quad"), for logs and tests.
const char* EaseName(Ease e);

/// Eased progress of `e` at `t`. `t` is clamped into 0..1.
float EaseValue(Ease e, float t);

}  // namespace ash
