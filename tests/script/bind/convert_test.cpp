/*
 * Checks how values cross between C++ and Lua through Push and Check, and which error text a bad
 * value gives. Most tests either send a native value through the Lua stack and back with
 * RoundTrip, or evaluate a Lua expression and collect the conversion error with CheckError. Two
 * small types show the ways a value type can cross: Vec2 is registered as a bound class, while
 * Color gets a Convert specialisation that maps it to a plain table. The specialisation stands
 * before the tests because it must be declared before anything uses it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "script/bind/lua_fixture.h"

namespace {

// Stand-ins for the engine's math types: one crossing as a bound value, one as a table.
struct Vec2 {
    float x = 0, y = 0;
    Vec2() = default;
    Vec2(float x, float y) : x(x), y(y) {}
    float Dot(const Vec2& o) const { return x * o.x + y * o.y; }
};
// Alpha defaults to 1, which is what a script table without an a field ends up with.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

}  // namespace

// The engine's way to give a value type another form: a specialisation of Convert.
template <>
struct ash::bind::Convert<Color> {
    static TypeDesc type() { return {"Color", {}}; }
    // Gives a match score, with 0 for no match; any table matches, whatever its fields.
    static int is(lua_State* L, int idx) { return lua_istable(L, idx) ? 2 : 0; }
    static Color check(lua_State* L, int idx) {
        if (!lua_istable(L, idx)) throw TypeError("Color expected, got " + TypeNameAt(L, idx));
        Color c;
        // parts and names run in step: entry i of one is the field named by entry i of the other.
        float* parts[] = {&c.r, &c.g, &c.b, &c.a};
        const char* names[] = {"r", "g", "b", "a"};
        for (int i = 0; i < 4; ++i) {
            lua_getfield(L, idx, names[i]);
            // A missing or non-numeric field keeps its default instead of raising, so {r = 1}
            // reads as 1, 0, 0, 1.
            if (lua_isnumber(L, -1)) *parts[i] = static_cast<float>(lua_tonumber(L, -1));
            // Popping on every pass keeps a negative idx pointing at the table for the next
            // lua_getfield.
            lua_pop(L, 1);
        }
        return c;
    }
    static void push(lua_State* L, const Color& c) {
        lua_createtable(L, 0, 4);
        // The number sits on top of the table, so the table is at -2; lua_setfield pops the number
        // and leaves the table on top as the result.
        lua_pushnumber(L, c.r), lua_setfield(L, -2, "r");
        lua_pushnumber(L, c.g), lua_setfield(L, -2, "g");
        lua_pushnumber(L, c.b), lua_setfield(L, -2, "b");
        lua_pushnumber(L, c.a), lua_setfield(L, -2, "a");
    }
};

namespace {

using ash::bind::Check;
using ash::bind::Push;
using ::testing::HasSubstr;

class ConvertTest : public ash::bind::testing::LuaFixture {
protected:
    template <class T>
    T RoundTrip(const T& v) {
        Push(L, v);
        T out = Check<T>(L, -1);
        lua_pop(L, 1);
        return out;
    }
    template <class T>
    std::string CheckError(const std::string& expr) {
        // The expression becomes a chunk that returns it, and its value is then checked as T. An
        // empty result means Check did not throw.
        std::string code = "return " + expr;
        luaL_loadbuffer(L, code.data(), code.size(), "expr");
        lua_pcall(L, 0, 1, 0);
        std::string err;
        try {
            (void)Check<T>(L, -1);
        } catch (const ash::bind::TypeError& e) {
            err = e.what();
        }
        // Runs whether or not Check threw, so the stack is level for the next call.
        lua_pop(L, 1);
        return err;
    }
};

TEST_F(ConvertTest, ScalarsAndRanges) {
    // Lua numbers are doubles here, and 2^53 is the limit up to which a double holds every whole
    // number exactly.
    EXPECT_EQ(RoundTrip<int64_t>(-(int64_t(1) << 53)), -(int64_t(1) << 53));
    EXPECT_EQ(RoundTrip<uint32_t>(4294967295u), 4294967295u);
    EXPECT_EQ(RoundTrip<bool>(true), true);
    EXPECT_DOUBLE_EQ(RoundTrip<double>(0.25), 0.25);

    struct Case {
        std::string expr;
        std::string error;  // empty: converts
    };
    const Case intCases[] = {
        {"2147483647", ""},  {"2147483648", "out of range"}, {"-2147483649", "out of range"},
        {"0/0", "out of range"}, {"'12'", ""},              {"'x'", "number expected, got string"},
        {"nil", "number expected, got nil"},
    };
    for (const Case& c : intCases) EXPECT_THAT(CheckError<int32_t>(c.expr), HasSubstr(c.error)) << c.expr;
    EXPECT_THAT(CheckError<uint8_t>("-1"), HasSubstr("out of range"));
    // 2^64 is one past the largest uint64_t but is exact as a double, so the range check has to
    // reject it before any cast.
    EXPECT_THAT(CheckError<uint64_t>("2^64"), HasSubstr("out of range"));
    EXPECT_EQ(CheckError<bool>("nil"), "");  // nil reads as false
    // Lua itself treats 0 as true, but the conversion accepts no number as a boolean.
    EXPECT_THAT(CheckError<bool>("0"), HasSubstr("boolean expected"));
}

TEST_F(ConvertTest, StringsKeepEmbeddedZeros) {
    // The explicit length of 4 is needed because construction from a plain literal would stop at
    // the zero, after "a".
    std::string s("a\0b\xff", 4);
    EXPECT_EQ(RoundTrip(s), s);
    Push(L, s);
    EXPECT_EQ(lua_objlen(L, -1), 4u);
    lua_pop(L, 1);
    std::vector<uint8_t> bytes{0, 1, 0, 255};
    EXPECT_EQ(RoundTrip(bytes), bytes);
    // A byte vector can also be read from a table of numbers.
    EXPECT_EQ(Eval<std::vector<uint8_t>>("return {1, 2, 255}"), (std::vector<uint8_t>{1, 2, 255}));
    EXPECT_EQ(Eval<std::string>("return 12"), "12");  // numbers read as strings, as in Lua
}

TEST_F(ConvertTest, ContainersAndOptionals) {
    std::vector<std::string> v{"a", "b"};
    EXPECT_EQ(RoundTrip(v), v);
    std::map<std::string, int> m{{"x", 1}, {"y", 2}};
    EXPECT_EQ(RoundTrip(m), m);
    EXPECT_EQ(RoundTrip(std::optional<int>()), std::nullopt);
    EXPECT_EQ(RoundTrip(std::optional<int>(3)), 3);
    // The index in the message counts from 1 as Lua does, so 'x' is element 2.
    EXPECT_THAT(CheckError<std::vector<int>>("{1, 'x'}"), HasSubstr("table element [2]: number expected"));
    EXPECT_THAT((CheckError<std::map<std::string, int>>("{a = {}}")), HasSubstr("number expected, got table"));
    // Numeric keys are converted on a copy, so iteration is not disturbed.
    auto keyed = Eval<std::map<std::string, int>>("return {[1] = 1, [2] = 2, [3] = 3}");
    EXPECT_EQ(keyed.size(), 3u);
}

TEST_F(ConvertTest, Json) {
    auto j = nlohmann::json::parse(R"({"a": [1, 2.5, "x", true], "b": {"c": null, "d": {}}})");
    nlohmann::json back = RoundTrip(j);
    // nlohmann compares numbers by value, so 1 matches whether it comes back as an integer or a
    // float.
    EXPECT_EQ(back["a"], j["a"]);
    EXPECT_FALSE(back["b"].contains("c"));  // nil cannot be stored in a table
    // The table contains itself, so only a depth limit can end the walk.
    EXPECT_THAT(CheckError<nlohmann::json>("(function() local t = {} t.t = t return t end)()"),
                HasSubstr("too deep"));
    EXPECT_THAT(CheckError<nlohmann::json>("print"), HasSubstr("cannot convert a function"));
}

TEST_F(ConvertTest, ValueTypesCrossByValue) {
    ash::bind::Registry(L)
        .Class<Vec2>("CaskEngine.Vector2", ash::bind::Scope::NamespaceOnly)
        .Constructor<float, float>()
        .Field("x", &Vec2::x)
        .Field("y", &Vec2::y)
        .Method("Dot", &Vec2::Dot)
        .Operator("__add", [](const Vec2& a, const Vec2& b) { return Vec2(a.x + b.x, a.y + b.y); })
        .Operator("__mul", [](const Vec2& a, float k) { return Vec2(a.x * k, a.y * k); })
        .Operator("__eq", [](const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; })
        .Static("Tint", [](Color c) { c.g = 0.5f; return c; });
    Vec2 native(1, 2);
    Push(L, native);
    lua_setglobal(L, "v");
    Run("v.x = 10");
    EXPECT_EQ(native.x, 1);  // the script changed its own copy
    // v is now (10, 2), so the dot product with (1, 1) is 12.
    EXPECT_FLOAT_EQ(Eval<float>("return v:Dot(CaskEngine.Vector2.New(1, 1))"), 12);
    EXPECT_FLOAT_EQ(Eval<Vec2>("return v").x, 10);
    // The sum is (4, 6), and doubling it gives (8, 12).
    EXPECT_FLOAT_EQ(Eval<Vec2>("local V = CaskEngine.Vector2 return (V.New(1, 2) + V.New(3, 4)) * 2").y, 12);
    // The two operands are separate objects, which Lua would call unequal without the __eq
    // operator.
    EXPECT_EQ(Eval<bool>("local V = CaskEngine.Vector2 return V.New(1, 2) == V.New(1, 2)"), true);
    EXPECT_THAT(Exec("return CaskEngine.Vector2.New(1, 2) * 'x'"), HasSubstr("Vector2.__mul"));
    // Color crosses as a table both ways: r comes from the script, g is set to 0.5 by Tint, and a
    // keeps its default of 1.
    EXPECT_EQ(Eval<std::string>("local c = CaskEngine.Vector2.Tint({r = 1}) return c.r .. ',' .. c.g .. ',' .. c.a"),
              "1,0.5,1");
}

}  // namespace
