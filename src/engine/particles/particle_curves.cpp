/*
 * Evaluates keyed curves and gradients and converts them, with their min-max variants, to and from
 * JSON. Evaluation finds the two keys around `t` and blends them linearly, which relies on keys
 * sorted by time; the JSON readers sort them, while code that fills the key lists itself must keep
 * that order. The min-max readers choose a mode from the shape of the JSON value, and the writers
 * produce the matching shape, so what they write can be read back. Readers throw
 * std::invalid_argument on a shape they don't accept.
 */
#include "engine/particles/particle_curves.h"

#include <algorithm>
#include <stdexcept>

namespace ash {
namespace {

// Checks the type first, so that a string, a bool or null gives the same exception type as the
// other shape errors here instead of the JSON library's own.
float Num(const nlohmann::json& j) {
    if (!j.is_number()) throw std::invalid_argument("expected a number");
    return j.get<float>();
}

// Alpha may be left out and is then 1: [1, 0.5, 0] reads as (1, 0.5, 0, 1). ColorJson always
// writes all four.
Color ColorOf(const nlohmann::json& j) {
    if (!j.is_array() || (j.size() != 3 && j.size() != 4)) throw std::invalid_argument("expected a colour [r, g, b, a]");
    return {Num(j[0]), Num(j[1]), Num(j[2]), j.size() == 4 ? Num(j[3]) : 1.0f};
}

nlohmann::json ColorJson(Color c) { return {c.r, c.g, c.b, c.a}; }

// `keys` must not be empty: front() and back() are read unchecked, so callers test first. `get`
// picks the value to blend out of a key.
template <class Key, class Get>
auto Interpolate(const std::vector<Key>& keys, float t, Get get) -> decltype(get(keys[0])) {
    if (t <= keys.front().time) return get(keys.front());
    if (t >= keys.back().time) return get(keys.back());
    // Keys are few (rarely more than 8): a linear walk beats a binary search.
    size_t i = 1;
    while (i < keys.size() && keys[i].time < t) ++i;
    // `b` is the first key at or after `t`; since `t` is before the last key, the walk stops
    // inside the list. With keys (0, 2), (0.5, 6), (1, 0) and t = 0.25, k is 0.5 and the result 4.
    // Two inner keys at the same time make a step: at that time the first one's value holds, just
    // after it the second's.
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    const float span = b.time - a.time;
    const float k = span > 0 ? (t - a.time) / span : 1.0f;
    return get(a) + (get(b) - get(a)) * k;
}

}  // namespace

float AnimationCurve::Evaluate(float t) const {
    if (keys.empty()) return 0;
    return Interpolate(keys, t, [](const Key& k) { return k.value; });
}

float MinMaxCurve::MaxValue() const {
    // Looking at the keys is enough, as a straight segment never rises above its higher end.
    // Starting from the first key rather than 0 keeps a curve with values -3 and -1 at -1. No keys
    // count as 0, as in Evaluate.
    auto curveMax = [](const AnimationCurve& c) {
        float m = c.keys.empty() ? 0.0f : c.keys[0].value;
        for (const auto& k : c.keys) m = std::max(m, k.value);
        return m;
    };
    switch (mode) {
        case Mode::Constant: return constantMax;
        // A range may be given high to low, such as [5, 2], so both ends are compared.
        case Mode::TwoConstants: return std::max(constantMin, constantMax);
        // `this->` is needed because the lambda hides the field of the same name.
        case Mode::Curve: return curveMax(this->curveMax) * multiplier;
        case Mode::TwoCurves: return std::max(curveMax(curveMin), curveMax(this->curveMax)) * multiplier;
    }
    return 0;
}

// Colour and alpha come from separate key lists with their own times. Without colour keys the
// result is white, without alpha keys it is opaque.
Color Gradient::Evaluate(float t) const {
    Color c = Color::white();
    if (!colorKeys.empty()) {
        if (t <= colorKeys.front().time) c = colorKeys.front().color;
        else if (t >= colorKeys.back().time) c = colorKeys.back().color;
        else {
            // The same walk as in Interpolate, blended with Color::Lerp.
            size_t i = 1;
            while (i < colorKeys.size() && colorKeys[i].time < t) ++i;
            const auto& a = colorKeys[i - 1];
            const auto& b = colorKeys[i];
            const float span = b.time - a.time;
            c = Color::Lerp(a.color, b.color, span > 0 ? (t - a.time) / span : 1.0f);
        }
    }
    // Replaces whatever alpha the colour keys gave, so a colour key's own alpha has no effect.
    c.a = alphaKeys.empty() ? 1.0f : Interpolate(alphaKeys, t, [](const AlphaKey& k) { return k.alpha; });
    return c;
}

AnimationCurve CurveFromJson(const nlohmann::json& j) {
    if (!j.is_array()) throw std::invalid_argument("a curve is a list of [time, value] keys");
    AnimationCurve c;
    for (const auto& k : j) {
        if (!k.is_array() || k.size() != 2) throw std::invalid_argument("a curve key is [time, value]");
        c.keys.push_back({Num(k[0]), Num(k[1])});
    }
    // Keys may be listed in any order. The sort is stable so that keys sharing a time keep their
    // written order, which decides the direction of a step.
    std::stable_sort(c.keys.begin(), c.keys.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    return c;
}

nlohmann::json CurveToJson(const AnimationCurve& c) {
    // Made an array explicitly, so a curve without keys is written as [] and not as null, which
    // CurveFromJson rejects.
    nlohmann::json out = nlohmann::json::array();
    for (const auto& k : c.keys) out.push_back({k.time, k.value});
    return out;
}

// The JSON type picks the mode: 3 is a constant, [1, 3] a random range, an object one or two
// curves. Only the object form carries a multiplier, 1 when left out.
MinMaxCurve MinMaxCurveFromJson(const nlohmann::json& j) {
    if (j.is_number()) return MinMaxCurve(j.get<float>());
    if (j.is_array()) {
        if (j.size() != 2) throw std::invalid_argument("a random range is [min, max]");
        return MinMaxCurve::Range(Num(j[0]), Num(j[1]));
    }
    if (!j.is_object()) throw std::invalid_argument("expected a number, [min, max] or a curve object");
    MinMaxCurve c;
    c.multiplier = j.contains("multiplier") ? Num(j["multiplier"]) : 1.0f;
    // "curve" wins when "min" and "max" are present too.
    if (j.contains("curve")) {
        c.mode = MinMaxCurve::Mode::Curve;
        c.curveMax = CurveFromJson(j["curve"]);
    } else if (j.contains("min") && j.contains("max")) {
        c.mode = MinMaxCurve::Mode::TwoCurves;
        c.curveMin = CurveFromJson(j["min"]);
        c.curveMax = CurveFromJson(j["max"]);
    } else {
        throw std::invalid_argument("a curve object has \"curve\", or \"min\" and \"max\"");
    }
    return c;
}

nlohmann::json MinMaxCurveToJson(const MinMaxCurve& c) {
    switch (c.mode) {
        // Only `constantMax` is written, the one Evaluate uses in this mode; reading it back sets
        // both constants to it.
        case MinMaxCurve::Mode::Constant: return c.constantMax;
        case MinMaxCurve::Mode::TwoConstants: return {c.constantMin, c.constantMax};
        // A braced list whose items are all pairs starting with a string becomes a JSON object;
        // the plain pair of numbers above becomes an array.
        case MinMaxCurve::Mode::Curve: return {{"curve", CurveToJson(c.curveMax)}, {"multiplier", c.multiplier}};
        case MinMaxCurve::Mode::TwoCurves:
            return {{"min", CurveToJson(c.curveMin)}, {"max", CurveToJson(c.curveMax)}, {"multiplier", c.multiplier}};
    }
    return nullptr;
}

// Either list may be missing or empty, and Evaluate then falls back to white or to full alpha.
Gradient GradientFromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw std::invalid_argument("a gradient is {\"colorKeys\": ..., \"alphaKeys\": ...}");
    Gradient g;
    if (j.contains("colorKeys")) {
        if (!j["colorKeys"].is_array()) throw std::invalid_argument("colorKeys is a list");
        for (const auto& k : j["colorKeys"]) {
            if (!k.is_array() || k.size() != 4) throw std::invalid_argument("a colour key is [time, r, g, b]");
            // The key has no alpha of its own; opacity comes from `alphaKeys`.
            g.colorKeys.push_back({Num(k[0]), Color(Num(k[1]), Num(k[2]), Num(k[3]), 1)});
        }
    }
    if (j.contains("alphaKeys")) {
        if (!j["alphaKeys"].is_array()) throw std::invalid_argument("alphaKeys is a list");
        for (const auto& k : j["alphaKeys"]) {
            if (!k.is_array() || k.size() != 2) throw std::invalid_argument("an alpha key is [time, alpha]");
            g.alphaKeys.push_back({Num(k[0]), Num(k[1])});
        }
    }
    std::stable_sort(g.colorKeys.begin(), g.colorKeys.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    std::stable_sort(g.alphaKeys.begin(), g.alphaKeys.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
    return g;
}

// Writes both lists even when empty, and leaves out the colour keys' alpha, which Evaluate
// ignores.
nlohmann::json GradientToJson(const Gradient& g) {
    nlohmann::json ck = nlohmann::json::array(), ak = nlohmann::json::array();
    for (const auto& k : g.colorKeys) ck.push_back({k.time, k.color.r, k.color.g, k.color.b});
    for (const auto& k : g.alphaKeys) ak.push_back({k.time, k.alpha});
    return {{"colorKeys", ck}, {"alphaKeys", ak}};
}

// A bare array is a single colour. A gradient must be wrapped in {"gradient": ...}; an object
// holding just "colorKeys" is rejected.
MinMaxGradient MinMaxGradientFromJson(const nlohmann::json& j) {
    if (j.is_array()) return MinMaxGradient(ColorOf(j));
    if (!j.is_object()) throw std::invalid_argument("expected a colour, a gradient or a min/max pair");
    MinMaxGradient g;
    if (j.contains("gradient")) {
        g.mode = MinMaxGradient::Mode::Gradient;
        g.gradientMax = GradientFromJson(j["gradient"]);
        return g;
    }
    if (!j.contains("min") || !j.contains("max")) throw std::invalid_argument("expected \"gradient\", or \"min\" and \"max\"");
    const auto& lo = j["min"];
    const auto& hi = j["max"];
    // Both ends must be of the same kind, since one mode covers the pair: a colour with a gradient
    // throws.
    if (lo.is_array() && hi.is_array()) {
        g.mode = MinMaxGradient::Mode::TwoColors;
        g.colorMin = ColorOf(lo);
        g.colorMax = ColorOf(hi);
    } else if (lo.is_object() && hi.is_object() && lo.contains("gradient") && hi.contains("gradient")) {
        g.mode = MinMaxGradient::Mode::TwoGradients;
        g.gradientMin = GradientFromJson(lo["gradient"]);
        g.gradientMax = GradientFromJson(hi["gradient"]);
    } else {
        throw std::invalid_argument("\"min\" and \"max\" are both colours or both {\"gradient\": ...}");
    }
    return g;
}

nlohmann::json MinMaxGradientToJson(const MinMaxGradient& g) {
    switch (g.mode) {
        case MinMaxGradient::Mode::Color: return ColorJson(g.colorMax);
        case MinMaxGradient::Mode::TwoColors: return {{"min", ColorJson(g.colorMin)}, {"max", ColorJson(g.colorMax)}};
        case MinMaxGradient::Mode::Gradient: return {{"gradient", GradientToJson(g.gradientMax)}};
        case MinMaxGradient::Mode::TwoGradients:
            // The doubled braces around "gradient" make a one-entry object; with single braces it
            // would be a two-element array, which MinMaxGradientFromJson would not read as a
            // gradient.
            return {{"min", {{"gradient", GradientToJson(g.gradientMin)}}}, {"max", {{"gradient", GradientToJson(g.gradientMax)}}}};
    }
    return nullptr;
}

}  // namespace ash
