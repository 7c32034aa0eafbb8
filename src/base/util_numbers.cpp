#include <charconv>
#include <chrono>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "base/random.h"
#include "base/util.h"

namespace Ashframe {
namespace {

using Number = std::variant<int64_t, double>;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Text to a number: an integer when the text is one that fits int64, otherwise a double.
Number parseNumber(const char* op, const std::string& s) {
    std::string_view t(s);
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    // from_chars takes no leading '+'; drop one, but only in front of a digit or point ("+-1" stays invalid).
    if (t.size() > 1 && t[0] == '+' && (std::isdigit(static_cast<unsigned char>(t[1])) || t[1] == '.'))
        t.remove_prefix(1);
    if (!t.empty()) {
        const char* b = t.data();
        const char* e = t.data() + t.size();
        int64_t i = 0;
        auto ri = std::from_chars(b, e, i);
        if (ri.ec == std::errc() && ri.ptr == e) return i;
        double d = 0;
        auto rd = std::from_chars(b, e, d, std::chars_format::general);
        if (rd.ec == std::errc() && rd.ptr == e) return d;
        if (rd.ec == std::errc::result_out_of_range && rd.ptr == e)
            return std::strtod(std::string(t).c_str(), nullptr);  // ±HUGE_VAL or a denormal/zero
    }
    throw std::invalid_argument(std::string(op) + ": cannot convert \"" + s + "\" to a number");
}

Number toNumber(const char* op, const BoxedValue& o) {
    if (std::holds_alternative<std::monostate>(o)) return int64_t{0};
    if (const bool* b = std::get_if<bool>(&o)) return int64_t{*b ? 1 : 0};
    if (const int64_t* i = std::get_if<int64_t>(&o)) return *i;
    if (const double* d = std::get_if<double>(&o)) return *d;
    return parseNumber(op, std::get<std::string>(o));
}

// Round half to even, then range-check against [lo, hi].
template <typename T>
T roundToInteger(const char* op, const BoxedValue& o) {
    Number n = toNumber(op, o);
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    if (const int64_t* i = std::get_if<int64_t>(&n)) {
        if (*i < lo || *i > hi) throw std::out_of_range(std::string(op) + ": value out of range");
        return static_cast<T>(*i);
    }
    const double d = std::get<double>(n);
    if (!std::isfinite(d)) throw std::out_of_range(std::string(op) + ": value is not a finite number");
    const double r = std::nearbyint(d);  // the default rounding mode: nearest, ties to even
    // -2^(bits-1) is exact in a double; hi + 1 = 2^(bits-1) as well.
    const double dlo = static_cast<double>(lo);
    const double dhiExclusive = -dlo;
    if (!(r >= dlo && r < dhiExclusive)) throw std::out_of_range(std::string(op) + ": value out of range");
    return static_cast<T>(r);
}

float toFloat32(double d) {
    // A double beyond the float range is undefined to cast; round it as the hardware would:
    // up to half an ulp (2^103) above FLT_MAX gives FLT_MAX, from there on infinity.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        const bool below = std::fabs(d) < static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
        const float mag = below ? FLT_MAX : std::numeric_limits<float>::infinity();
        return d < 0 ? -mag : mag;
    }
    return static_cast<float>(d);
}

}  // namespace

int32_t Util::Int(const BoxedValue& o) { return roundToInteger<int32_t>("Int", o); }

int64_t Util::Long(const BoxedValue& o) { return roundToInteger<int64_t>("Long", o); }

float Util::Float(const BoxedValue& o) {
    Number n = toNumber("Float", o);
    const float f = std::holds_alternative<int64_t>(n) ? static_cast<float>(std::get<int64_t>(n))
                                                       : toFloat32(std::get<double>(n));
    if (!std::isfinite(f) || std::fabs(f) >= 8388608.0f) return f;  // 2^23 and above: no fraction digits
    // f has a 24-bit significand, so f * 100 is exact in a double and the tie test is exact.
    const double scaled = std::nearbyint(static_cast<double>(f) * 100.0);
    return static_cast<float>(scaled / 100.0);
}

int32_t Util::Random(int32_t min, int32_t max) { return ash::Random::Range(min, max); }

float Util::Random(float min, float max) { return ash::Random::Range(min, max); }

void Util::InitState(int32_t seed) { ash::Random::InitState(seed); }

std::string Util::Uid(std::string_view uid) {
    const size_t at = uid.rfind('_');
    if (at == std::string_view::npos) return std::string(uid);
    return std::string(uid.substr(at + 1));
}

int64_t Util::GetTime() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int32_t Util::maxGongYueShu(int32_t a, int32_t b) {
    // Work on magnitudes in uint32: |INT32_MIN| does not fit an int32.
    uint32_t x = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    uint32_t y = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
    while (y != 0) {
        const uint32_t t = x % y;
        x = y;
        y = t;
    }
    if (x > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        throw std::overflow_error("maxGongYueShu: the result 2147483648 does not fit an int32");
    return static_cast<int32_t>(x);
}

}  // namespace Ashframe
