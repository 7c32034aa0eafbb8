/*
 * Checks the Util functions that need no scene: conversion of boxed values, arithmetic, random
 * numbers, string helpers, file locations and simple flags. Most tests walk a table of inputs and
 * expected results, with separate tables for input that must throw. The random generator, the
 * CanOperate flag and the engine's folders are shared static state, so tests that touch them seed
 * them or put them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "base/app_const.h"
#include "base/lua_const.h"
#include "base/util.h"
#include "support/temp_dir.h"

namespace Ashframe {
namespace {

using B = BoxedValue;

// Both functions run over one table, so every expected value fits into 32 bits; limits that differ
// between them are tested separately.
TEST(UtilConvert, IntAndLongRoundHalvesToEven) {
    struct Case {
        B in;
        int64_t out;
    };
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Text is parsed first and then
    // rounded the same way, so "-3.5" gives -4. An empty value counts as 0. The last entry,
    // -2147483648.5, rounds to the lowest 32-bit value and is accepted, so the range check applies
    // to the rounded number.
    const Case cases[] = {
        {B{2.5}, 2},   {B{3.5}, 4},          {B{-2.5}, -2},       {B{-0.5}, 0},       {B{1.4999}, 1},
        {B{-1.6}, -2}, {B{int64_t{-7}}, -7}, {B{true}, 1},        {B{false}, 0},      {B{}, 0},
        {B{"  7 "}, 7}, {B{"2.5"}, 2},       {B{"+3"}, 3},        {B{"-3.5"}, -4},    {B{"1e3"}, 1000},
        {B{2147483647.0}, 2147483647},       {B{-2147483648.5}, -2147483648LL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Util::Int(c.in), c.out) << c.in.index();
        EXPECT_EQ(Util::Long(c.in), c.out) << c.in.index();
    }
    EXPECT_EQ(Util::Long(B{"9223372036854775807"}), std::numeric_limits<int64_t>::max());
    // This is 2^53 + 1, which a double cannot hold; a detour through double would give
    // 9007199254740992.
    EXPECT_EQ(Util::Long(B{int64_t{9007199254740993}}), 9007199254740993) << "integers do not pass through double";
    EXPECT_EQ(Util::Long(B{-9223372036854775808.0}), std::numeric_limits<int64_t>::min());
}

TEST(UtilConvert, IntAndLongErrors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2147483647.5 lies between the largest int and the next number and rounds up to 2147483648,
    // so it is out of range. Text that parses but is too large fails in the same way, not as
    // malformed text.
    for (const B& v : {B{2147483648.0}, B{2147483647.5}, B{int64_t{2147483648LL}}, B{-2147483649.0}, B{nan}, B{inf},
                       B{"3000000000"}}) {
        EXPECT_THROW(Util::Int(v), std::out_of_range) << v.index();
    }
    // 2^63 needs care: the largest int64 becomes exactly 2^63 when turned into a double, so a
    // plain "not greater than the maximum" test on doubles would let it through.
    for (const B& v : {B{9223372036854775808.0}, B{nan}, B{-inf}, B{"9223372036854775808"}}) {
        EXPECT_THROW(Util::Long(v), std::out_of_range) << v.index();
    }
    // Blank text is an error, although an empty boxed value converts to 0. The whole text must be
    // a decimal number: spaces around it are accepted, but trailing letters, hex and a decimal
    // comma are not.
    for (const char* s : {"", "  ", "abc", "12abc", "+-1", "0x10", "1,5"}) {
        EXPECT_THROW(Util::Int(B{s}), std::invalid_argument) << s;
        EXPECT_THROW(Util::Long(B{s}), std::invalid_argument) << s;
        EXPECT_THROW(Util::Float(B{s}), std::invalid_argument) << s;
    }
}

TEST(UtilConvert, FloatRoundsToTwoDecimalsHalvesToEven) {
    struct Case {
        B in;
        float out;
    };
    // The value becomes a float before it is rounded, which decides cases such as 2.675. Exact
    // halves go to the even digit: 0.125 is 12.5 hundredths and gives 0.12, while 0.375 is 37.5
    // and gives 0.38. 16777217 is 2^24 + 1, which a float cannot hold, so it comes out one lower.
    const Case cases[] = {
        {B{0.125}, 0.12f},    {B{0.375}, 0.38f},  {B{-0.125}, -0.12f}, {B{0.625}, 0.62f},
        {B{2.675}, 2.67f},  // 2.675 as a float is 2.67499995...
        {B{1.005}, 1.0f},     {B{0.126}, 0.13f},  {B{"0.125"}, 0.12f}, {B{int64_t{3}}, 3.0f},
        {B{true}, 1.0f},      {B{}, 0.0f},        {B{16777217.0}, 16777216.0f},
        {B{123456.789}, 123456.79f},
    };
    for (const Case& c : cases) EXPECT_EQ(Util::Float(c.in), c.out) << c.in.index();
    // NaN is not equal to itself, hence isnan. Unlike Int and Long, Float passes NaN on and turns
    // values that are too large into infinity instead of throwing.
    EXPECT_TRUE(std::isnan(Util::Float(B{std::numeric_limits<double>::quiet_NaN()})));
    EXPECT_EQ(Util::Float(B{1e39}), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Util::Float(B{-1e39}), -std::numeric_limits<float>::infinity());
}

TEST(UtilNumbers, Uid) {
    // The result is what follows the last underscore: the whole text if there is none, and nothing
    // if the underscore comes last.
    const std::pair<const char*, const char*> cases[] = {
        {"srv_12_345", "345"}, {"abc", "abc"}, {"abc_", ""}, {"_x", "x"}, {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(Util::Uid(in), out) << in;
}

TEST(UtilNumbers, GreatestCommonDivisor) {
    struct Case {
        int32_t a, b, gcd;
    };
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        {-12, 18, 6}, {0, 0, 0}, {0, -7, 7}, {7, 0, 7}, {17, 5, 1}, {-4, -6, 2}, {kMin, 2, 2}, {kMin, 3, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Util::maxGongYueShu(c.a, c.b), c.gcd) << c.a << "," << c.b;
    // The divisor would be 2147483648, the magnitude of kMin, which does not fit into an int32.
    // With 2 or 3 as the other number the result is small, so kMin itself is allowed.
    EXPECT_THROW(Util::maxGongYueShu(kMin, 0), std::overflow_error);
    EXPECT_THROW(Util::maxGongYueShu(kMin, kMin), std::overflow_error);
}

TEST(UtilNumbers, RandomIsSeededAndInRange) {
    Util::InitState(42);
    std::vector<int32_t> first;
    for (int i = 0; i < 50; ++i) first.push_back(Util::Random(0, 1000));
    Util::InitState(42);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Util::Random(0, 1000), first[i]);

    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // The upper bound is excluded for integers, so -3 to 7 gives the ten values -3 to 6. The
        // float form may return its upper bound.
        const int32_t v = Util::Random(-3, 7);
        ASSERT_GE(v, -3);
        ASSERT_LT(v, 7);
        seen.insert(v);
        const float f = Util::Random(1.5f, 2.5f);
        ASSERT_GE(f, 1.5f);
        ASSERT_LE(f, 2.5f);
    }
    EXPECT_EQ(seen.size(), 10u) << "every value of the range comes up";
    // An empty or reversed range returns the first argument.
    EXPECT_EQ(Util::Random(5, 5), 5);
    EXPECT_EQ(Util::Random(5, 1), 5);
    // The width of this range is 2^32 - 1, too large for an int32, so it must be worked out
    // without overflowing.
    const int32_t wide = Util::Random(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    EXPECT_LT(wide, std::numeric_limits<int32_t>::max());
}

TEST(UtilNumbers, GetTimeIsUnixMilliseconds) {
    using namespace std::chrono;
    // Reading the clock on both sides of the call gives exact bounds without guessing a tolerance.
    const int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t t = Util::GetTime();
    const int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
}

TEST(UtilStrings, GetStringSplit) {
    struct Case {
        const char* text;
        int32_t len;
        std::vector<std::string> chunks;
    };
    // Length 0 means one chunk with the whole text, and a negative length works by its size, so -2
    // cuts like 2. Empty text gives one empty chunk for 0 or 5 but none for -1. Lengths count
    // characters, not bytes: four Chinese characters cut by 3 give three and one. An invalid byte
    // counts as one character and is kept.
    const Case cases[] = {
        {"abcde", 2, {"ab", "cd", "e"}},
        {"abcd", 2, {"ab", "cd"}},
        {"abc", -1, {"a", "b", "c"}},
        {"abc", 0, {"abc"}},
        {"abc", 3, {"abc"}},
        {"abc", 99, {"abc"}},
        {"abcde", -2, {"ab", "cd", "e"}},
        {"", 0, {""}},
        {"", 5, {""}},
        {"", -1, {}},
        {"中文字符", 3, {"中文字", "符"}},
        {"a\xff" "b", 1, {"a", "\xff", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Util::GetStringSplit(c.text, c.len), c.chunks) << c.text << "/" << c.len;
}

TEST(UtilStrings, UrlEncodeString) {
    // Hex digits are lower case and a space becomes a plus sign. Text outside ASCII is escaped
    // byte by byte in UTF-8, so one Chinese character becomes three escapes.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"AZaz09-_.!*()", "AZaz09-_.!*()"},
        {"a b", "a+b"},
        {"a&b=c/d?e", "a%26b%3dc%2fd%3fe"},
        {"~'+%", "%7e%27%2b%25"},
        {"中", "%e4%b8%ad"},
        {"\n", "%0a"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(Util::UrlEncodeString(in), out) << in;
}

TEST(UtilFiles, LocationsFollowEnginePaths) {
    apptest::TempDir dir;
    apptest::ScopedPaths paths(dir);
    // Some locations end in a slash and others do not: a file name can be appended directly to
    // DataPath, but UserInfoFolder needs a separator first.
    EXPECT_EQ(Util::DataPath(), dir / "persistent/ashframe/");
    EXPECT_EQ(Util::GetRelativePath(), Util::DataPath());
    EXPECT_EQ(Util::AppContentPath(), dir / "data/StreamingAssets/");
    EXPECT_EQ(Util::UserInfoFolder(), dir / "persistent/Save");
    EXPECT_EQ(AppConst::FrameworkRoot(), dir / "data/Ashframe");
}

TEST(UtilFiles, LuaConstFolders) {
    EXPECT_EQ(LuaConst::osDir(), "Android");
    const std::string& res = LuaConst::luaResDir();
    // Only the last 12 characters are compared, the length of "/Android/Lua", because the front
    // depends on the engine's folder when the path was first computed.
    EXPECT_EQ(res.substr(res.size() - 12), "/Android/Lua");
    EXPECT_EQ(LuaConst::zbsDir(), res + "/mobdebug/");
    // Computed once: a later change of the engine's folders does not move the script folders.
    const std::string luaDir = LuaConst::luaDir();
    EXPECT_EQ(luaDir.substr(luaDir.size() - 13), "/Ashframe/Lua");
    const std::string savedData = ash::Paths::dataPath;
    ash::Paths::dataPath = "/elsewhere";
    EXPECT_EQ(LuaConst::luaDir(), luaDir);
    EXPECT_EQ(LuaConst::luaResDir(), res);
    // Restored by hand, which works because the checks above are EXPECT: they record a failure and
    // carry on, where ASSERT would return early and leave the changed path in place.
    ash::Paths::dataPath = savedData;
    EXPECT_TRUE(LuaConst::openLuaSocket);
    EXPECT_FALSE(LuaConst::openLuaDebugger);
}

TEST(UtilFiles, GetFileText) {
    apptest::TempDir dir;
    // The three leading bytes are the UTF-8 byte order mark, which is dropped; the final line
    // break is kept.
    EXPECT_EQ(Util::GetFileText(dir.Write("a.txt", "\xEF\xBB\xBFhello\n")), "hello\n");
    EXPECT_EQ(Util::GetFileText(dir.Write("b.txt", "")), "");
    EXPECT_THROW(Util::GetFileText(dir / "missing.txt"), std::runtime_error);
}

TEST(UtilFlags, ConstantsAndCanOperate) {
    EXPECT_EQ(Util::GetPlatform(), 2);
    EXPECT_TRUE(Util::CheckEnvironment());
    EXPECT_TRUE(Util::UseViewShadow());
    EXPECT_EQ(Util::CheckRuntimeFile(), 0);
    EXPECT_TRUE(Util::CanOperate);
    Util::SeTCanOperate(false);
    EXPECT_FALSE(Util::CanOperate);
    // The flag is static, so it is set back to true for whatever runs next.
    Util::SeTCanOperate(true);
    EXPECT_TRUE(Util::CanOperate);
}

}  // namespace
}  // namespace Ashframe
