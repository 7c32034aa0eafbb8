/*
 * Turns a script's ease code and a normalised time into eased progress. EaseFromCode maps the
 * integer to an Ease, and EaseValue clamps the time and evaluates that curve's formula, with
 * helpers for the bounce and elastic shapes. The functions keep no state between calls, so results
 * depend on the arguments alone.
 */
#include "engine/tween/ease.h"

#include <algorithm>
#include <cmath>

namespace ash {

namespace {

constexpr float kPiF = 3.14159265358979323846f;
constexpr float kHalfPi = kPiF / 2;
constexpr float kBackOvershoot = 1.70158f;
constexpr float kBackInOut = kBackOvershoot * 1.525f;
constexpr float kElasticPeriod = 0.3f;
constexpr float kElasticInOutPeriod = 0.45f;

// Four parabolas of one steepness: n equals d * d, so each arc meets the next at 1. The middle of
// each later arc dips to the added constant. For t = 0.5 the second arc applies: t becomes about
// -0.04545, and 7.5625 * t * t + 0.75 gives 0.765625.
float OutBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

float InElastic(float t, float period) {
    // The formula only comes close to 0 at t = 0, so both ends are returned exactly.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // The quarter-period shift puts the sine at -1 for u = 0, which the leading minus turns into 1
    // at t = 1.
    const float s = period / 4;
    const float u = t - 1;
    return -std::pow(2.0f, 10 * u) * std::sin((u - s) * (2 * kPiF) / period);
}

float OutElastic(float t, float period) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const float s = period / 4;
    return std::pow(2.0f, -10 * t) * std::sin((t - s) * (2 * kPiF) / period) + 1;
}

}  // namespace

Ease EaseFromCode(int code) {
    // Check the range before the cast: -1 and 32 both give OutQuad, while 0 stays Unset and plays
    // the same curve in EaseValue.
    if (code < 0 || code >= kEaseCount) return kDefaultEase;
    return static_cast<Ease>(code);
}

const char* EaseName(Ease e) {
    // Indexed by the enum's number, so the strings must stay in the order of Ease.
    static constexpr const char* kNames[kEaseCount] = {
        "unset",       "linear",       "in-sine",      "out-sine",      "in-out-sine", "in-quad",
        "out-quad",    "in-out-quad",  "in-cubic",     "out-cubic",     "in-out-cubic", "in-quart",
        "out-quart",   "in-out-quart", "in-quint",     "out-quint",     "in-out-quint", "in-expo",
        "out-expo",    "in-out-expo",  "in-circ",      "out-circ",      "in-out-circ", "in-elastic",
        "out-elastic", "in-out-elastic", "in-back",    "out-back",      "in-out-back", "in-bounce",
        "out-bounce",  "in-out-bounce"};
    const int i = static_cast<int>(e);
    return i < kEaseCount ? kNames[i] : "?";
}

float EaseValue(Ease e, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (e) {
        case Ease::Linear: return t;
        case Ease::InSine: return 1 - std::cos(t * kHalfPi);
        case Ease::OutSine: return std::sin(t * kHalfPi);
        case Ease::InOutSine: return -0.5f * (std::cos(kPiF * t) - 1);
        case Ease::InQuad: return t * t;
        // Unset shares the OutQuad formula, in line with kDefaultEase; t = 0.5 gives 0.75.
        case Ease::Unset:
        case Ease::OutQuad: return -t * (t - 2);
        // The curve doubles t and handles each half apart: t = 0.25 gives 0.125 and t = 0.75 gives
        // 0.875, and the halves meet at 0.5.
        case Ease::InOutQuad: {
            float u = t * 2;
            if (u < 1) return 0.5f * u * u;
            u -= 1;
            return -0.5f * (u * (u - 2) - 1);
        }
        case Ease::InCubic: return t * t * t;
        case Ease::OutCubic: {
            const float u = t - 1;
            return u * u * u + 1;
        }
        case Ease::InOutCubic: {
            float u = t * 2;
            if (u < 1) return 0.5f * u * u * u;
            // Shifting by 2 puts u in -1..0, so the second half ends at u = 0; t = 0.75 gives u =
            // -0.5 and a result of 0.9375.
            u -= 2;
            return 0.5f * (u * u * u + 2);
        }
        case Ease::InQuart: return t * t * t * t;
        case Ease::OutQuart: {
            const float u = t - 1;
            return -(u * u * u * u - 1);
        }
        case Ease::InOutQuart: {
            float u = t * 2;
            if (u < 1) return 0.5f * u * u * u * u;
            u -= 2;
            return -0.5f * (u * u * u * u - 2);
        }
        case Ease::InQuint: return t * t * t * t * t;
        case Ease::OutQuint: {
            const float u = t - 1;
            return u * u * u * u * u + 1;
        }
        case Ease::InOutQuint: {
            float u = t * 2;
            if (u < 1) return 0.5f * u * u * u * u * u;
            u -= 2;
            return 0.5f * (u * u * u * u * u + 2);
        }
        // Without the test, t = 0 would give 2^-10, about 0.001, instead of 0.
        case Ease::InExpo: return t <= 0 ? 0 : std::pow(2.0f, 10 * (t - 1));
        case Ease::OutExpo: return t >= 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo: {
            if (t <= 0) return 0;
            if (t >= 1) return 1;
            const float u = t * 2;
            if (u < 1) return 0.5f * std::pow(2.0f, 10 * (u - 1));
            return 0.5f * (2 - std::pow(2.0f, -10 * (u - 1)));
        }
        case Ease::InCirc: return 1 - std::sqrt(std::max(0.0f, 1 - t * t));
        case Ease::OutCirc: {
            const float u = t - 1;
            return std::sqrt(std::max(0.0f, 1 - u * u));
        }
        case Ease::InOutCirc: {
            float u = t * 2;
            if (u < 1) return -0.5f * (std::sqrt(std::max(0.0f, 1 - u * u)) - 1);
            u -= 2;
            return 0.5f * (std::sqrt(std::max(0.0f, 1 - u * u)) + 1);
        }
        case Ease::InElastic: return InElastic(t, kElasticPeriod);
        case Ease::OutElastic: return OutElastic(t, kElasticPeriod);
        case Ease::InOutElastic:
            if (t < 0.5f) return 0.5f * InElastic(t * 2, kElasticInOutPeriod);
            return 0.5f * OutElastic(t * 2 - 1, kElasticInOutPeriod) + 0.5f;
        // Goes below 0 first: t = 0.5 gives about -0.088.
        case Ease::InBack: return t * t * ((kBackOvershoot + 1) * t - kBackOvershoot);
        case Ease::OutBack: {
            const float u = t - 1;
            return u * u * ((kBackOvershoot + 1) * u + kBackOvershoot) + 1;
        }
        case Ease::InOutBack: {
            float u = t * 2;
            if (u < 1) return 0.5f * (u * u * ((kBackInOut + 1) * u - kBackInOut));
            u -= 2;
            return 0.5f * (u * u * ((kBackInOut + 1) * u + kBackInOut) + 2);
        }
        // The out curve mirrored in both time and value.
        case Ease::InBounce: return 1 - OutBounce(1 - t);
        case Ease::OutBounce: return OutBounce(t);
        case Ease::InOutBounce:
            if (t < 0.5f) return 0.5f * (1 - OutBounce(1 - t * 2));
            return 0.5f * OutBounce(t * 2 - 1) + 0.5f;
    }
    // Reached only by values outside the enumerators, which play as linear.
    return t;
}

}  // namespace ash
