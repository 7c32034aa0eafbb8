/*
 * Checks the easing curves against known values. A numeric code goes through EaseFromCode to an
 * Ease, which then gives a name and a value at time t. A table holds one row per named curve and
 * drives the main test, while the other two cover codes without a row and times outside 0 to 1.
 * The tests share only constant data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tween/ease.h"

namespace ash::test {
namespace {

// Reference values of the standard curves at t = 0.25, 0.5 and 0.75 (back overshoot 1.70158,
// elastic period 0.3, in-out elastic period 0.45).
struct EaseCase {
    // Code handed to EaseFromCode. Code 0 is Ease::Unset and has no row here.
    int code;
    const char* name;
    float q1, mid, q3;
};

// Sine and cosine of 45 degrees, about 0.7071. In-sine at the middle is therefore 1 - 0.7071 =
// 0.2929.
const double kS = std::sqrt(0.5);

// Each row can be worked out from its formula. Out-quad at 0.25 is 1 - 0.75 * 0.75 = 0.4375, and
// in-expo at 0.5 is 2^-5 = 0.03125. The back and elastic rows leave the 0 to 1 range on purpose,
// as those curves overshoot.
const EaseCase kCases[] = {
    {1, "linear", 0.25f, 0.5f, 0.75f},
    {2, "in-sine", float(1 - std::cos(M_PI / 8)), float(1 - kS), float(1 - std::cos(3 * M_PI / 8))},
    {3, "out-sine", float(std::sin(M_PI / 8)), float(kS), float(std::sin(3 * M_PI / 8))},
    {4, "in-out-sine", 0.1464466f, 0.5f, 0.8535534f},
    {5, "in-quad", 0.0625f, 0.25f, 0.5625f},
    {6, "out-quad", 0.4375f, 0.75f, 0.9375f},
    {7, "in-out-quad", 0.125f, 0.5f, 0.875f},
    {8, "in-cubic", 0.015625f, 0.125f, 0.421875f},
    {9, "out-cubic", 0.578125f, 0.875f, 0.984375f},
    {10, "in-out-cubic", 0.0625f, 0.5f, 0.9375f},
    {11, "in-quart", 0.00390625f, 0.0625f, 0.31640625f},
    {12, "out-quart", 0.68359375f, 0.9375f, 0.99609375f},
    {13, "in-out-quart", 0.03125f, 0.5f, 0.96875f},
    {14, "in-quint", 0.0009765625f, 0.03125f, 0.2373046875f},
    {15, "out-quint", 0.7626953125f, 0.96875f, 0.9990234375f},
    {16, "in-out-quint", 0.015625f, 0.5f, 0.984375f},
    {17, "in-expo", 0.0055242717f, 0.03125f, 0.1767767f},
    {18, "out-expo", 0.8232233f, 0.96875f, 0.9944757f},
    {19, "in-out-expo", 0.015625f, 0.5f, 0.984375f},
    {20, "in-circ", float(1 - std::sqrt(1 - 0.0625)), float(1 - std::sqrt(0.75)), float(1 - std::sqrt(1 - 0.5625))},
    {21, "out-circ", float(std::sqrt(1 - 0.5625)), float(std::sqrt(0.75)), float(std::sqrt(1 - 0.0625))},
    {22, "in-out-circ", 0.0669873f, 0.5f, 0.9330127f},
    {23, "in-elastic", -0.0055242717f, -0.015625f, 0.0883883476f},
    {24, "out-elastic", 0.9116116524f, 1.015625f, 1.0055242717f},
    {25, "in-out-elastic", 0.0119694444f, 0.5f, 0.9880305556f},
    {26, "in-back", -0.0641365625f, -0.0876975f, 0.1825903125f},
    {27, "out-back", 0.8174096875f, 1.0876975f, 1.0641365625f},
    {28, "in-out-back", -0.09968184375f, 0.5f, 1.09968184375f},
    {29, "in-bounce", 0.02734375f, 0.234375f, 0.52734375f},
    {30, "out-bounce", 0.47265625f, 0.765625f, 0.97265625f},
    {31, "in-out-bounce", 0.1171875f, 0.5f, 0.8828125f},
};

TEST(Ease, EveryCurveMatchesItsReferenceValues) {
    // A new curve raises kEaseCount and fails here until it gets a row; the 1 taken off is Unset.
    ASSERT_EQ(std::size(kCases), size_t(kEaseCount - 1));
    for (const EaseCase& c : kCases) {
        const Ease e = EaseFromCode(c.code);
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(EaseName(e), c.name);
        // The ends are held to float precision, tighter than the inner points. The plain in-expo
        // formula gives 2^-10 at t = 0, not 0, so such curves need exact ends of their own.
        EXPECT_FLOAT_EQ(EaseValue(e, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(EaseValue(e, 1.0f), 1.0f);
        EXPECT_NEAR(EaseValue(e, 0.25f), c.q1, 2e-6);
        EXPECT_NEAR(EaseValue(e, 0.5f), c.mid, 2e-6);
        EXPECT_NEAR(EaseValue(e, 0.75f), c.q3, 2e-6);
    }
}

TEST(Ease, UnsetAndUnknownCodesPlayAsOutQuad) {
    // 32 is the first code past the table, whose last row is 31.
    for (int code : {0, -1, 32, 1000}) {
        SCOPED_TRACE(code);
        for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
            EXPECT_FLOAT_EQ(EaseValue(EaseFromCode(code), t), EaseValue(Ease::OutQuad, t));
    }
    // Unset stays distinct from OutQuad as a value although both play alike, whereas an unknown
    // code turns into OutQuad itself.
    EXPECT_EQ(EaseFromCode(0), Ease::Unset);
    EXPECT_EQ(EaseFromCode(99), Ease::OutQuad);
}

TEST(Ease, TimeOutsideTheCurveIsClamped) {
    // Starts at 0 so that Unset is clamped as well.
    for (int code = 0; code < kEaseCount; ++code) {
        SCOPED_TRACE(code);
        // It is the time that is clamped, not the result: out-back must still reach 1.0876975 at
        // its middle.
        EXPECT_FLOAT_EQ(EaseValue(EaseFromCode(code), -0.5f), 0.0f);
        EXPECT_FLOAT_EQ(EaseValue(EaseFromCode(code), 1.5f), 1.0f);
    }
}

}  // namespace
}  // namespace ash::test
