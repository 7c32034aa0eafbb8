#pragma once
// Values that particle systems read over time: curves, "min-max" curves (a constant, a random
// range, a curve or a random range between two curves) and colour gradients. Each has the JSON
// form templates write (docs/formats.md, "Particle systems"). Plain values, no allocation when
// evaluated. Main thread only, like the systems that use them.

#include <nlohmann/json.hpp>
#include <vector>

#include "engine/core/component_registry.h"
#include "engine/core/math.h"

namespace ash {

/// A piecewise-linear curve through (time, value) keys, times in 0..1 rising. Before the first key
/// and after the last the end values hold; no keys evaluate to 0.
struct AnimationCurve {
    struct Key {
        float time = 0, value = 0;
    };
    std::vector<Key> keys;

    float Evaluate(float t) const;
    static AnimationCurve Linear(float from, float to) { return {{{0, from}, {1, to}}}; }
};

/// A float that a module reads at a moment (`t` in 0..1 of the system's duration or of a
/// particle's life) with a random number `r` in 0..1 that picks a point in a range.
struct MinMaxCurve {
    enum class Mode : uint8_t { Constant, Curve, TwoCurves, TwoConstants };
    Mode mode = Mode::Constant;
    float constantMin = 0, constantMax = 0;  ///< Constant uses constantMax
    AnimationCurve curveMin, curveMax;       ///< Curve uses curveMax
    float multiplier = 1;                    ///< scales the curves

    MinMaxCurve() = default;
    MinMaxCurve(float constant) : constantMin(constant), constantMax(constant) {}  // NOLINT: a number is a curve
    static MinMaxCurve Range(float lo, float hi) {
        MinMaxCurve c;
        c.mode = Mode::TwoConstants;
        c.constantMin = lo, c.constantMax = hi;
        return c;
    }
    static MinMaxCurve FromCurve(AnimationCurve curve, float multiplier = 1) {
        MinMaxCurve c;
        c.mode = Mode::Curve;
        c.curveMax = std::move(curve);
        c.multiplier = multiplier;
        return c;
    }

    float Evaluate(float t, float r = 0) const {
        switch (mode) {
            case Mode::Constant: return constantMax;
            case Mode::TwoConstants: return constantMin + (constantMax - constantMin) * r;
            case Mode::Curve: return curveMax.Evaluate(t) * multiplier;
            case Mode::TwoCurves: {
                const float a = curveMin.Evaluate(t), b = curveMax.Evaluate(t);
                return (a + (b - a) * r) * multiplier;
            }
        }
        return 0;
    }
    /// The largest value the curve can give (for bounds and natural lifetimes).
    float MaxValue() const;
};

/// Colour keys and alpha keys over 0..1, each interpolated linearly.
struct Gradient {
    struct ColorKey {
        float time = 0;
        Color color = Color::white();
    };
    struct AlphaKey {
        float time = 0, alpha = 1;
    };
    std::vector<ColorKey> colorKeys;
    std::vector<AlphaKey> alphaKeys;

    Color Evaluate(float t) const;
};

/// A colour read like a MinMaxCurve: one colour, a random pick between two, a gradient at `t`, or
/// a random pick between two gradients.
struct MinMaxGradient {
    enum class Mode : uint8_t { Color, Gradient, TwoGradients, TwoColors };
    Mode mode = Mode::Color;
    ash::Color colorMin = ash::Color::white(), colorMax = ash::Color::white();  ///< Color uses colorMax
    ash::Gradient gradientMin, gradientMax;                                     ///< Gradient uses gradientMax

    MinMaxGradient() = default;
    MinMaxGradient(ash::Color c) : colorMin(c), colorMax(c) {}  // NOLINT: a colour is a gradient
    static MinMaxGradient FromGradient(ash::Gradient g) {
        MinMaxGradient m;
        m.mode = Mode::Gradient;
        m.gradientMax = std::move(g);
        return m;
    }

    ash::Color Evaluate(float t, float r = 0) const {
        switch (mode) {
            case Mode::Color: return colorMax;
            case Mode::TwoColors: return ash::Color::Lerp(colorMin, colorMax, r);
            case Mode::Gradient: return gradientMax.Evaluate(t);
            case Mode::TwoGradients: return ash::Color::Lerp(gradientMin.Evaluate(t), gradientMax.Evaluate(t), r);
        }
        return colorMax;
    }
};

// JSON forms (docs/formats.md): a curve is [[t, v], ...]; a min-max curve is a number, [lo, hi],
// {"curve": curve, "multiplier": m} or {"min": curve, "max": curve, "multiplier": m}; a gradient
// is {"colorKeys": [[t, r, g, b], ...], "alphaKeys": [[t, a], ...]}; a min-max gradient is a
// colour [r, g, b, a], {"min": colour, "max": colour}, {"gradient": g} or
// {"min": {"gradient": g}, "max": {"gradient": g}}. Malformed values throw std::invalid_argument.
AnimationCurve CurveFromJson(const nlohmann::json& j);
nlohmann::json CurveToJson(const AnimationCurve& c);
MinMaxCurve MinMaxCurveFromJson(const nlohmann::json& j);
nlohmann::json MinMaxCurveToJson(const MinMaxCurve& c);
Gradient GradientFromJson(const nlohmann::json& j);
nlohmann::json GradientToJson(const Gradient& g);
MinMaxGradient MinMaxGradientFromJson(const nlohmann::json& j);
nlohmann::json MinMaxGradientToJson(const MinMaxGradient& g);

template <>
struct FieldTraits<AnimationCurve> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const AnimationCurve& v, const FieldRefs&) { return CurveToJson(v); }
    static void Read(AnimationCurve& v, const nlohmann::json& j, const FieldRefs&) { v = CurveFromJson(j); }
};
template <>
struct FieldTraits<MinMaxCurve> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const MinMaxCurve& v, const FieldRefs&) { return MinMaxCurveToJson(v); }
    static void Read(MinMaxCurve& v, const nlohmann::json& j, const FieldRefs&) { v = MinMaxCurveFromJson(j); }
};
template <>
struct FieldTraits<Gradient> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const Gradient& v, const FieldRefs&) { return GradientToJson(v); }
    static void Read(Gradient& v, const nlohmann::json& j, const FieldRefs&) { v = GradientFromJson(j); }
};
template <>
struct FieldTraits<MinMaxGradient> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const MinMaxGradient& v, const FieldRefs&) { return MinMaxGradientToJson(v); }
    static void Read(MinMaxGradient& v, const nlohmann::json& j, const FieldRefs&) { v = MinMaxGradientFromJson(j); }
};

}  // namespace ash
