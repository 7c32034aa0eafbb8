/*
 * Registers a handful of C++ types with the Lua binding layer and drives them from script text,
 * checking results, error messages and the generated catalogue. SetUp resets the static state the
 * tests share, then registers Counter as a value type and the chain Boss, Part, Thing as engine
 * objects. Tests then run scripts through Eval and Run, or through Exec where the error text is
 * what matters, and PushGlobal hands them C++ objects by global name. Several tests reopen a
 * registered class later on, to show that members added late reach scripts that are already using
 * it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "script/bind/lua_fixture.h"

namespace {
struct Faulty {};
}  // namespace

// The specialisation stands between two blocks of the anonymous namespace because a template of
// ash::bind can only be specialised in a namespace that encloses it. Faulty has to be declared
// before it.
template <>
struct ash::bind::Convert<Faulty> {
    static TypeDesc type() { return {"faulty", {}}; }
    static int is(lua_State*, int) { return 0; }
    static void push(lua_State* L, const Faulty&) {
        lua_pushnil(L);
        lua_pushnil(L);
    }
};

namespace {

using ash::bind::Access;
using ash::bind::Registry;
using ash::bind::Scope;
using ::testing::HasSubstr;

// The jump from 2 to 7 lets the tests tell an enumerator's value from its position: C is third in
// the list but must reach Lua as 7.
enum class Kind { A = 1, B = 2, C = 7 };
enum class Protocal { Connect = 10001, Exception = 10002, Disconnect = 10003 };

// Counts destructor runs of CountsDestruction. It is shared by the whole process, so SetUp sets it
// back to zero.
int g_destructions = 0;
struct CountsDestruction {
    ~CountsDestruction() { ++g_destructions; }
};

// A value type: copies live in Lua.
struct Counter {
    int value = 0;
    std::string label = "c";
    // Static, so a script's write outlives the test that made it unless SetUp restores the 10.
    static inline int limit = 10;
    // Being const, it is registered without an access flag and still has to refuse writes from
    // scripts.
    static inline const std::string version = "1.2";
    // Writable in C++, unlike version, so its registration has to ask for Access::ReadOnly
    // explicitly.
    static inline int hits = 0;

    // The three Add functions share one script name and return the running total, so a chain of
    // calls shows which overloads ran.
    int Add(int v) { return value += v; }
    int Add2(int a, int b) { return value += a + b; }
    // Takes its number as text, so that a script's Add('10') adds ten through the string overload.
    // std::stoi throws on text that doesn't start with a number.
    int AddText(const std::string& v) { return value += std::stoi(v); }
    int Value() const { return value; }
    void SetValue(int v) { value = v; }
    int Twice() const { return value * 2; }
    // The guard is a local, so its destructor runs only if the exception unwinds this frame. A
    // jump straight out of the function would leave g_destructions at 0.
    void Explode() {
        CountsDestruction guard;
        throw std::runtime_error("boom");
    }
};

// Engine objects: a three-level chain, as managers are components are objects.
struct Thing : ash::Object {
    const char* TypeName() const override { return "Thing"; }
    // Virtual, and overridden by Boss but not by Part, so a Part answers "thing" until a test
    // registers another Who for it.
    virtual std::string Who() const { return "thing"; }
    std::string Base() const { return "base:" + GetName(); }
};
struct Part : Thing {
    const char* TypeName() const override { return "Part"; }
};
struct Boss : Part {
    const char* TypeName() const override { return "Boss"; }
    std::string Who() const override { return "boss"; }
};

// Takes the base by reference: a Boss passed from Lua must arrive as a Thing and still answer
// "boss" through virtual dispatch.
std::string WhoOf(const Thing& t) { return t.Who(); }

// A plain Lua C function that reads its own arguments from the stack, so any count is accepted and
// none gives 0. luaL_checknumber raises a Lua error at the first argument that isn't a number. The
// returned 1 is the number of results, not the sum.
int SumAll(lua_State* L) {
    double sum = 0;
    for (int i = 1; i <= lua_gettop(L); ++i) sum += luaL_checknumber(L, i);
    lua_pushnumber(L, sum);
    return 1;
}
// The counterpart of WhoOf: it needs the derived type, so a Part must be refused.
std::string BossOnly(const Boss& b) { return b.Who(); }

class RegistryTest : public ash::bind::testing::LuaFixture {
protected:
    // Builds the same starting point for each test: the base fixture first, then the shared
    // statics, then the registrations.
    void SetUp() override {
        LuaFixture::SetUp();
        // StaticFieldsWriteThrough ends with limit at 25; without this reset, a test running after
        // it in the same process would start from that value.
        Counter::limit = 10;
        Counter::hits = 0;
        g_destructions = 0;
        Registry reg(L);
        // Repeated Method calls with one name add overloads, and the catalogue test relies on
        // their order: Add with two integers is index 1, and Pick with a Counter is index 5.
        // Small, Wide and Real each have a twin whose name ends in Static and whose parameter type
        // is the same, which lets the conversion test compare the two call paths. Scripts reach
        // the class both as Counter and as Ashframe.Counter.
        reg.Class<Counter>("Ashframe.Counter")
            .Constructor<>()
            .Method("Add", &Counter::Add)
            .Method("Add", &Counter::Add2)
            .Method("Add", &Counter::AddText)
            .Method("Pick", [](Counter&, int) { return std::string("int"); })
            .Method("Pick", [](Counter&, double) { return std::string("double"); })
            .Method("Pick", [](Counter&, const std::string&) { return std::string("string"); })
            .Method("Pick", [](Counter&, bool) { return std::string("bool"); })
            .Method("Pick", [](Counter&, int, int) { return std::string("int,int"); })
            .Method("Pick", [](Counter&, const Counter&) { return std::string("counter"); })
            .Method("Small", [](Counter&, int8_t v) { return static_cast<int>(v); })
            .Static("SmallStatic", [](int8_t v) { return static_cast<int>(v); })
            .Method("Wide", [](Counter&, uint32_t v) { return static_cast<double>(v); })
            .Static("WideStatic", [](uint32_t v) { return static_cast<double>(v); })
            .Method("Real", [](Counter&, float v) { return static_cast<double>(v); })
            .Static("RealStatic", [](float v) { return static_cast<double>(v); })
            .Method("Clamp", [](Counter&, int lo, int8_t hi) { return std::max(lo, static_cast<int>(hi)); })
            .Method("Explode", &Counter::Explode)
            .Method("TakeKind", [](Counter&, Kind k) { return static_cast<int>(k); })
            .Property("Value", &Counter::Value, &Counter::SetValue)
            .Property("Twice", &Counter::Twice)
            .Field("label", &Counter::label)
            .StaticField("limit", &Counter::limit)
            .StaticField("version", &Counter::version)
            .StaticField("hits", &Counter::hits, Access::ReadOnly)
            .StaticProperty("Doubled", [] { return Counter::limit * 2; }, [](int v) { Counter::limit = v / 2; })
            .Static("Make", [](int v) { Counter c; c.value = v; return c; })
            .Raw("Sum", &SumAll)
            .Constant("Max", 99)
            .Enum<Kind>("Kind", {{"A", Kind::A}, {"B", Kind::B}, {"C", Kind::C}});
        reg.Enum<Protocal>("Protocal")
            .Value("Connect", Protocal::Connect)
            .Value("Exception", Protocal::Exception)
            .Value("Disconnect", Protocal::Disconnect);
        // Derived registered before its bases: registration order does not matter.
        reg.Class<Boss, Part>("Boss").Method("Who", &Boss::Who).Static("BossOnly", &BossOnly);
        // Registered with no members of its own, so whatever a script finds on a Part comes from
        // Thing.
        reg.Class<Part, Thing>("Part");
        // NamespaceOnly keeps the short name out of the globals: scripts must write
        // CaskEngine.Thing, and a bare Thing is nil.
        reg.Class<Thing>("CaskEngine.Thing", Scope::NamespaceOnly)
            .Method("Who", &Thing::Who)
            .Method("Base", &Thing::Base)
            .Property("name", &Thing::GetName, [](Thing& t, std::string n) { t.SetName(std::move(n)); })
            .Static("WhoOf", &WhoOf);
    }

    // Hands the object over as a Thing*, hiding its real class from the static type, so the
    // binding has to find the dynamic one itself. The cast is unchecked: obj must be null or
    // really point to a Thing.
    void PushGlobal(const char* name, ash::Object* obj) {
        ash::bind::Push(L, obj ? static_cast<Thing*>(obj) : static_cast<Thing*>(nullptr));
        lua_setglobal(L, name);
    }
};

// The argument count narrows the choice first, then the types decide. Pick(1, 2) can only be the
// two-integer overload, while 1 and 1.5 separate the int overload from the double one.
TEST_F(RegistryTest, OverloadsAreChosenByCountThenType) {
    struct Case {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"c:Pick(1)", "int"},         {"c:Pick(1.5)", "double"},       {"c:Pick('x')", "string"},
        {"c:Pick(true)", "bool"},     {"c:Pick(1, 2)", "int,int"},     {"c:Pick(Counter.New())", "counter"},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(Eval<std::string>(std::string("local c = Counter.New() return ") + tc.call), tc.expected) << tc.call;

    // Runs all three Add overloads on one object: 1, then 1 + 2 + 3 = 6, then 6 + 10 = 16. It also
    // creates the object by calling the class itself instead of New.
    EXPECT_EQ(Eval<int>("local c = Counter() c:Add(1) c:Add(2, 3) return c:Add('10')"), 16);
    EXPECT_EQ(Eval<int>("return Counter.Sum(1, 2, 3, 4)"), 10);  // a raw variadic function
}

// A method with one overload takes a shorter way through its number arguments; it must give
// what the general call (here a static of the same parameter type) gives, errors included.
TEST_F(RegistryTest, OneOverloadMethodsConvertNumbersAsTheGeneralCall) {
    // Calls the method and its static twin with the same value under pcall, and turns each outcome
    // into a string of success flag and result or error. The function's name is replaced by F,
    // since that is the one difference allowed between the two messages. Concatenation keeps only
    // the first of gsub's two results, so exactly two strings come back.
    Run(R"lua(
        c = Counter.New()
        function both(method, v)
            local a = {pcall(function() return c[method](c, v) end)}
            local b = {pcall(function() return Counter[method .. "Static"](v) end)}
            return tostring(a[1]) .. " " .. tostring(a[2]):gsub("'Counter%." .. method .. "'", "F"),
                   tostring(b[1]) .. " " .. tostring(b[2]):gsub("'Counter%." .. method .. "Static'", "F")
        end
    )lua");
    // Each entry is a Lua expression, compiled below. They cover both sides of the int8_t and
    // uint32_t limits, fractions that truncate to a value just inside a limit (127.9, -128.9),
    // numeric and other strings, NaN, the infinities, negative zero and values that aren't
    // numbers.
    const char* values[] = {"0", "5", "-5", "2.9", "-2.9", "-0.5", "127", "127.9", "128", "-128", "-128.9", "-129",
                            "'12'", "'0'", "' 7 '", "'x'", "nil", "true", "0/0", "1/0", "-1/0", "{}",
                            "4294967295", "4294967296", "-1", "2^31", "1e300", "-0.0"};
    for (const char* method : {"Small", "Wide", "Real"}) {
        for (const char* v : values) {
            // Stack order matters here: the function, then the method name, then the compiled
            // chunk. Running the chunk replaces it with its value, which leaves that value in
            // place as the second argument for the call to both.
            lua_getglobal(L, "both");
            lua_pushstring(L, method);
            ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + v).c_str()), 0);
            ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
            ASSERT_EQ(lua_pcall(L, 2, 2, 0), 0) << lua_tostring(L, -1);
            // Copied into std::string before the pop, because Lua may free its strings once they
            // are off the stack.
            std::string direct = lua_tostring(L, -2), general = lua_tostring(L, -1);
            lua_pop(L, 2);
            EXPECT_EQ(direct, general) << method << "(" << v << ")";
        }
    }
}

TEST_F(RegistryTest, MismatchNamesClassMethodAndGivenTypes) {
    // No Pick overload takes three arguments, so the count alone rules them all out. The message
    // must give the types that were passed and the signatures that would have been accepted.
    std::string err = Exec("Counter.New():Pick({}, 'a', 3)");
    EXPECT_THAT(err, HasSubstr("'Counter.Pick' cannot be called with (table, string, number)"));
    EXPECT_THAT(err, HasSubstr("(integer, integer)"));
    EXPECT_THAT(err, HasSubstr("test:1:"));  // the script position

    // With a single overload the message can point at the argument at fault. Numbering leaves out
    // self, so 'x' is #2.
    EXPECT_THAT(Exec("Counter.New():Clamp(1, 'x')"),
                HasSubstr("bad argument #2 to 'Counter.Clamp' (number expected, got string)"));
    EXPECT_THAT(Exec("Counter.New():Small(300)"), HasSubstr("out of range"));
    // Called with a dot, so the 1 lands where self belongs.
    EXPECT_THAT(Exec("Counter.New().Add(1)"), HasSubstr("calling 'Counter.Add' on bad self"));
    EXPECT_EQ(Eval<int>("return Counter.New():Small(-7.9)"), -7);  // truncated toward zero
}

TEST_F(RegistryTest, PropertiesAndFields) {
    // Goes in through one property and out through another: the setter stores 21 and Twice
    // computes 42 from it.
    EXPECT_EQ(Eval<int>("local c = Counter.New() c.Value = 21 return c.Twice"), 42);
    EXPECT_EQ(Eval<std::string>("local c = Counter.New() c.label = 'x' .. c.label return c.label"), "xc");
    EXPECT_THAT(Exec("Counter.New().Twice = 3"), HasSubstr("'Counter.Twice' is read-only"));
    // Writing an unknown member is an error, while reading one, checked below, just gives nil.
    EXPECT_THAT(Exec("Counter.New().nope = 3"), HasSubstr("'Counter' has no member 'nope'"));
    EXPECT_THAT(Exec("Counter.New().Value = 'x'"), HasSubstr("bad value for 'Counter.Value' (number expected"));
    EXPECT_EQ(Eval<bool>("return Counter.New().nope == nil"), true);
    // Copies: a value returned by a static is independent of the one it came from.
    EXPECT_EQ(Eval<int>("local a = Counter.Make(5) local b = Counter.Make(5) a:Add(1) return b.Value"), 5);
}

// Checks that scripts and C++ share one variable in both directions: a script's write shows in
// Counter::limit, and a C++ write shows in the script, here through the namespaced name.
TEST_F(RegistryTest, StaticFieldsWriteThrough) {
    Run("Counter.limit = 9000");
    EXPECT_EQ(Counter::limit, 9000);
    Counter::limit = 7;
    EXPECT_EQ(Eval<int>("return Ashframe.Counter.limit"), 7);
    // The setter halves and the getter doubles: 50 is stored as 25 and read back as 50.
    Run("Counter.Doubled = 50");
    EXPECT_EQ(Counter::limit, 25);
    EXPECT_EQ(Eval<int>("return Counter.Doubled"), 50);
    EXPECT_EQ(Eval<std::string>("return Counter.version"), "1.2");
    EXPECT_THAT(Exec("Counter.version = 'x'"), HasSubstr("'Counter.version' is read-only"));
    EXPECT_THAT(Exec("Counter.hits = 1"), HasSubstr("read-only"));
    EXPECT_THAT(Exec("Counter.limit = 'many'"), HasSubstr("bad value for 'Counter.limit'"));
    // Still the 25 from Doubled: the refused text left the field as it was.
    EXPECT_EQ(Counter::limit, 25);
    // Scripts may add their own helpers to a class table.
    EXPECT_EQ(Eval<int>("Counter.Helper = function() return 3 end return Counter.Helper()"), 3);
}

TEST_F(RegistryTest, EnumsConstantsAndNamespaces) {
    EXPECT_EQ(Eval<int>("return Protocal.Connect"), 10001);
    EXPECT_EQ(Eval<int>("return Counter.New():TakeKind(Counter.Kind.C)"), 7);
    EXPECT_EQ(Eval<int>("return Counter.Max"), 99);
    EXPECT_THAT(Exec("Protocal.Other = 1"), HasSubstr("enum 'Protocal' is read-only"));
    // Both names must lead to the same table, or a helper added through one would be missing from
    // the other.
    EXPECT_EQ(Eval<bool>("return Ashframe.Counter == Counter"), true);
    EXPECT_EQ(Eval<bool>("return Thing == nil and CaskEngine.Thing ~= nil"), true);
}

TEST_F(RegistryTest, InheritedMembersAndOverrides) {
    Boss boss;
    boss.SetName("b");
    Part part;
    PushGlobal("boss", &boss);
    PushGlobal("part", &part);
    // Pushed through a Thing*, each still reaches scripts as its registered dynamic class.
    EXPECT_EQ(Eval<std::string>("return tostring(boss)"), "Boss: b");
    EXPECT_EQ(Eval<std::string>("return boss:Base()"), "base:b");            // two levels up
    EXPECT_EQ(Eval<std::string>("return boss:Who() .. part:Who()"), "bossthing");  // override
    EXPECT_EQ(Eval<std::string>("return CaskEngine.Thing.WhoOf(boss)"), "boss");  // derived as base
    EXPECT_EQ(Eval<std::string>("return Boss.WhoOf(part)"), "thing");           // inherited static
    // The argument error names the object's dynamic class, Part, and not the Thing it was pushed
    // as.
    EXPECT_THAT(Exec("Boss.BossOnly(part)"), HasSubstr("Boss expected, got Part"));
    // An override registered after scripts already used the base method takes effect.
    EXPECT_EQ(Eval<std::string>("return part:Who()"), "thing");
    // Reopens Part under its registered name and adds a Who. The line before has already resolved
    // part:Who() to Thing's version, so a lookup remembered from then would now be stale.
    Registry(L).Class<Part, Thing>("Part").Method("Who", [](const Part&) { return std::string("part"); });
    // Boss registered its own Who, so the new one on its base must not replace it.
    EXPECT_EQ(Eval<std::string>("return part:Who() .. boss:Who()"), "partboss");
    Run("boss.name = 'renamed'");
    EXPECT_EQ(boss.GetName(), "renamed");
}

// Lua's handle can outlive the C++ object. Afterwards it must still answer IsNull and tostring,
// while any real use raises an error that names the class.
TEST_F(RegistryTest, HandlesToDestroyedObjects) {
    auto boss = std::make_unique<Boss>();
    PushGlobal("boss", boss.get());
    PushGlobal("again", boss.get());
    Run("kept = boss");
    // Pushing one object twice gives the same userdata, so scripts can compare objects and use
    // them as table keys.
    EXPECT_EQ(Eval<bool>("return rawequal(boss, again) and not IsNull(boss) and not boss:IsNull()"), true);

    // Ends the C++ object while three globals still refer to it: boss, again and kept.
    boss.reset();
    EXPECT_EQ(Eval<bool>("return IsNull(boss) and boss:IsNull() and IsNull(nil)"), true);
    EXPECT_THAT(Exec("boss:Who()"), HasSubstr("attempt to use a destroyed Boss"));
    EXPECT_THAT(Exec("return boss.name"), HasSubstr("attempt to use a destroyed Boss"));
    // The check covers arguments as well as self: here the dead object is passed to a static
    // function.
    EXPECT_THAT(Exec("return CaskEngine.Thing.WhoOf(kept)"), HasSubstr("attempt to use a destroyed Boss"));
    EXPECT_EQ(Eval<std::string>("return tostring(boss)"), "Boss (destroyed)");

    // A new object in the same slot is a different object to scripts.
    Boss next;
    PushGlobal("next", &next);
    EXPECT_EQ(Eval<bool>("return rawequal(next, boss) == false and IsNull(boss)"), true);
}

TEST_F(RegistryTest, ExceptionBecomesLuaErrorAfterUnwinding) {
    std::string err = Exec("Counter.New():Explode()");
    EXPECT_THAT(err, HasSubstr("test:1: Counter.Explode: boom"));
    EXPECT_EQ(g_destructions, 1);  // the C++ frame unwound normally before the Lua error
    // A script can catch the error like any other: pcall's second result is the message, and it
    // still holds the text of the C++ exception.
    EXPECT_EQ(Eval<bool>("return select(2, pcall(Counter.New().Explode, Counter.New())):find('boom') ~= nil"), true);
}

#ifndef NDEBUG
TEST_F(RegistryTest, DebugBuildsCatchStackImbalance) {
    // A faulty conversion trait pushes two values for one result; the call boundary notices.
    Registry(L).Class<Counter>("Ashframe.Counter").Method("Faulty", [](Counter&) { return Faulty{}; });
    EXPECT_THAT(Exec("Counter.New():Faulty()"), HasSubstr("stack imbalance"));

    // Static, so the handler lambda can count in it without a capture. It keeps its value if the
    // test runs again in the same process, hence the reset.
    static int reported = 0;
    reported = 0;
    auto previous = ash::bind::SetStackCheckHandler([](const char*, int, int, int) { ++reported; });
    {
        // Declares that the block leaves one more value on the stack. One nil is pushed, so
        // leaving the scope reports nothing.
        ASH_LUA_STACK_CHECK(L, 1);
        lua_pushnil(L);
    }
    EXPECT_EQ(reported, 0);
    {
        // The same push against a declared growth of 0 must be reported exactly once.
        ASH_LUA_STACK_CHECK(L, 0);
        lua_pushnil(L);
    }
    EXPECT_EQ(reported, 1);
    // Drops the nils that the two blocks left behind.
    lua_settop(L, 0);
    // Without this, later stack checks would go on calling the counting handler and their failures
    // would pass unseen.
    ash::bind::SetStackCheckHandler(previous);
}
#endif

TEST_F(RegistryTest, CatalogueListsEverything) {
    nlohmann::json cat = ash::bind::Catalogue(L);
    // Gives a null JSON value for an unknown name, which is what the assertion below tests for.
    // The explicit return type lets both return statements agree.
    auto findClass = [&](const std::string& name) -> nlohmann::json {
        for (const auto& c : cat["classes"])
            if (c["name"] == name) return c;
        return nullptr;
    };
    auto findMember = [](const nlohmann::json& cls, const std::string& name) -> nlohmann::json {
        for (const auto& m : cls["members"])
            if (m["name"] == name) return m;
        return nullptr;
    };
    nlohmann::json counter = findClass("Ashframe.Counter");
    ASSERT_FALSE(counter.is_null());
    EXPECT_EQ(counter["handle"], false);
    EXPECT_EQ(findMember(counter, "Add")["kind"], "method");
    EXPECT_EQ(findMember(counter, "Add")["overloads"].size(), 3u);
    // Overloads are listed in registration order, so index 1 is the two-integer Add2.
    EXPECT_EQ(findMember(counter, "Add")["overloads"][1]["args"], nlohmann::json({"integer", "integer"}));
    EXPECT_EQ(findMember(counter, "Add")["overloads"][0]["returns"], "integer");
    // Class types appear under their full registered name here, while error messages use the short
    // one, as in "Counter expected".
    EXPECT_EQ(findMember(counter, "Pick")["overloads"][5]["args"], nlohmann::json({"Ashframe.Counter"}));
    EXPECT_EQ(findMember(counter, "Twice")["kind"], "property");
    EXPECT_EQ(findMember(counter, "Twice")["readOnly"], true);
    EXPECT_EQ(findMember(counter, "Value")["readOnly"], false);
    EXPECT_EQ(findMember(counter, "label")["kind"], "field");
    EXPECT_EQ(findMember(counter, "limit")["static"], true);
    EXPECT_EQ(findMember(counter, "version")["readOnly"], true);
    EXPECT_EQ(findMember(counter, "Make")["kind"], "static");
    EXPECT_EQ(findMember(counter, "Make")["overloads"][0]["returns"], "Ashframe.Counter");
    EXPECT_EQ(findMember(counter, "Max")["kind"], "constant");
    EXPECT_EQ(findMember(counter, "Max")["value"], 99);
    EXPECT_EQ(findMember(counter, "Kind")["kind"], "enum");
    EXPECT_EQ(findMember(counter, "Kind")["values"]["C"], 7);

    nlohmann::json boss = findClass("Boss");
    EXPECT_EQ(boss["base"], "Part");
    EXPECT_EQ(boss["handle"], true);
    EXPECT_EQ(findClass("Part")["base"], "CaskEngine.Thing");
    // The catalogue records the effect of NamespaceOnly: this class has no global of its own.
    EXPECT_EQ(findClass("CaskEngine.Thing")["global"], false);
    EXPECT_EQ(cat["enums"][0]["name"], "Protocal");
    EXPECT_EQ(cat["enums"][0]["values"]["Disconnect"], 10003);
}

// Reopening a class under its own name is allowed, but a member can't change kind: Add is already
// a method, so it can become neither a static nor a property. A C++ type can't be registered under
// a second name either.
TEST_F(RegistryTest, NameClashesAreRegistrationErrors) {
    Registry reg(L);
    EXPECT_THROW(reg.Class<Counter>("Ashframe.Counter").Static("Add", [] { return 0; }), std::logic_error);
    EXPECT_THROW(reg.Class<Counter>("Ashframe.Counter").Property("Add", &Counter::Twice), std::logic_error);
    EXPECT_THROW(reg.Class<Counter>("Other"), std::logic_error);
}

}  // namespace

// Checks that faster method lookup never shows: misses with string, number and userdata keys give
// nil, methods added later are found, and property values stay current.
TEST_F(RegistryTest, InstanceLookupsThroughTheMethodCache) {
    Boss boss;
    boss.SetName("b");
    PushGlobal("boss", &boss);
    Run("c = Counter.New()");
    // Misses are answered each time, whatever the key; they are not cached as anything.
    EXPECT_EQ(Eval<bool>("return c.Nope == nil and c[1] == nil and c[c] == nil and c.Nope == nil"), true);
    // A method added after instances used the cache is found; a cached one stays the same function.
    EXPECT_EQ(Eval<int>("c:Add(2) return c:Add(1)"), 3);
    // The two Add calls above brought the value to 2 + 1 = 3, so Triple gives 9.
    Registry(L).Class<Counter>("Ashframe.Counter").Method("Triple", [](Counter& k) { return k.value * 3; });
    EXPECT_EQ(Eval<int>("return c:Triple()"), 9);
    EXPECT_EQ(Eval<bool>("return c.Add == c.Add and c.Add == Counter.Add"), true);
    // Properties are read each time, never cached.
    EXPECT_EQ(Eval<std::string>("local a = boss.name return a"), "b");
    boss.SetName("b2");
    EXPECT_EQ(Eval<std::string>("return boss.name"), "b2");
    // Errors raised by a lookup name the script's line.
    auto gone = std::make_unique<Boss>();
    PushGlobal("gone", gone.get());
    gone.reset();
    // The failing read is on the script's second line, hence test:2. The message names the
    // property by the class that registered it, Thing, and the object by its own class, Boss.
    EXPECT_THAT(Exec("local x = 1\nreturn gone.name"), HasSubstr("test:2: Thing.name: attempt to use a destroyed Boss"));
}

TEST_F(RegistryTest, MethodSelfIsCheckedWhateverItLooksLike) {
    Boss boss;
    boss.SetName("b");
    PushGlobal("boss", &boss);
    Run("c = Counter.New()");
    // Values wearing an instance's metatable, or another userdata, are no instances.
    EXPECT_THAT(Exec("return Counter.Add(setmetatable({}, getmetatable(c)), 1)"),
                HasSubstr("calling 'Counter.Add' on bad self (Counter expected, got table"));
    // io.stdout is a userdata made by Lua's own io library, so being a userdata is not enough to
    // pass as a Counter.
    EXPECT_THAT(Exec("return Counter.Add(io.stdout, 1)"), HasSubstr("calling 'Counter.Add' on bad self"));
    EXPECT_THAT(Exec("return Counter.Add(boss, 1)"), HasSubstr("on bad self (Counter expected, got Boss"));
    // A base class's method on a derived instance, a derived one's on a base instance.
    EXPECT_EQ(Eval<std::string>("return CaskEngine.Thing.Base(boss) .. boss:Base()"), "base:bbase:b");
    Part part;
    PushGlobal("part", &part);
    // Inheritance works one way: a Boss may use Thing's methods, but a Part is no Boss.
    EXPECT_THAT(Exec("return Boss.Who(part)"), HasSubstr("on bad self (Boss expected, got Part"));
}
