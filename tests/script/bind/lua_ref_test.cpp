#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "script/bind/lua_fixture.h"

namespace {

using ash::bind::CallGlobal;
using ash::bind::LuaFunction;
using ash::bind::Registry;
using ::testing::HasSubstr;

// Stores a script callback and calls it later, as native components do.
struct Button {
    LuaFunction onClick;
    void SetOnClick(LuaFunction f) { onClick = std::move(f); }
};

class LuaRefTest : public ash::bind::testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        ash::Log::SetStderrEnabled(false);
        Registry(L)
            .Class<Button>("Button")
            .Constructor<>()
            .Method("SetOnClick", &Button::SetOnClick)
            .Method("Fire", [](Button& b, int n) { return b.onClick.Call(n); })
            .Static("Apply", [](std::function<int(int)> f, int v) { return f ? f(v) : -1; });
    }
    void TearDown() override {
        LuaFixture::TearDown();
        ash::Log::SetStderrEnabled(true);
    }

    LuaFunction Global(const char* name) {
        lua_getglobal(L, name);
        LuaFunction f(L, -1);
        lua_pop(L, 1);
        return f;
    }
};

TEST_F(LuaRefTest, CallbackPresenceAndTypedCalls) {
    Run("function add(a, b, s) return a + b, s .. '!' end  notfn = 5");
    EXPECT_FALSE(Global("missing").IsPresent());
    EXPECT_FALSE(Global("notfn").IsPresent());
    EXPECT_FALSE(Global("missing").Call(1));  // an absent callback is never called

    LuaFunction add = Global("add");
    ASSERT_TRUE(add.IsPresent());
    EXPECT_EQ(add.CallFor<int>(2, 3, std::string("x")), 5);
    auto results = add.CallResults(2, 3, std::string("x"));
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[1].As<std::string>(), "x!");

    // Copies and moves keep referring to the same function.
    LuaFunction copy = add;
    LuaFunction moved = std::move(add);
    EXPECT_FALSE(add.IsPresent());  // NOLINT: moved-from is absent by contract
    EXPECT_EQ(copy.CallFor<int>(1, 1, std::string()), 2);
    EXPECT_EQ(moved.CallFor<int>(1, 2, std::string()), 3);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaRefTest, ScriptErrorsAreLoggedWithTracebackAndNotPropagated) {
    ash::LogCapture log;
    Run("function inner() error('bad thing') end  function outer() inner() end");
    LuaFunction outer = Global("outer");
    outer.SetDescription("Main.entrace");
    EXPECT_FALSE(outer.Call());
    EXPECT_TRUE(log.Contains("script error in Main.entrace"));
    EXPECT_TRUE(log.Contains("bad thing"));
    EXPECT_TRUE(log.Contains("stack traceback"));
    EXPECT_TRUE(log.Contains("inner"));
    EXPECT_EQ(lua_gettop(L), 0);

    // A result of the wrong type is reported, not thrown.
    Run("function text() return 'abc' end");
    EXPECT_FALSE(Global("text").CallFor<int>().has_value());
    EXPECT_TRUE(log.Contains("bad result"));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaRefTest, CallbacksHandedInByScripts) {
    Run("clicks = 0");
    // The script hands a function to a native object; native code calls it later.
    Run("b = Button.New() b:SetOnClick(function(n) clicks = clicks + n end)");
    auto b = Eval<std::shared_ptr<Button>>("return b");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->onClick.IsPresent());
    EXPECT_TRUE(b->onClick.Call(5));
    EXPECT_EQ(Eval<int>("return clicks"), 5);
    Run("b:SetOnClick(nil)");
    EXPECT_FALSE(b->onClick.IsPresent());
    EXPECT_THAT(Exec("b:SetOnClick(3)"), HasSubstr("function expected, got number"));

    // Handed over from inside a coroutine, called later from native code.
    Run("co = coroutine.wrap(function() b:SetOnClick(function(n) clicks = clicks + n end) coroutine.yield() end) co()");
    EXPECT_TRUE(b->onClick.Call(2));
    EXPECT_EQ(Eval<int>("return clicks"), 7);

    // Native code called from inside a coroutine calls back into the script.
    Run("co2 = coroutine.create(function() local ok = b:Fire(10) coroutine.yield(ok) return b:Fire(100) end)");
    EXPECT_EQ(Eval<bool>("local _, ok = coroutine.resume(co2) return ok"), true);
    EXPECT_EQ(Eval<bool>("local _, ok = coroutine.resume(co2) return ok"), true);
    EXPECT_EQ(Eval<int>("return clicks"), 117);

    // A std::function parameter wraps the script function; nil gives an empty one.
    EXPECT_EQ(Eval<int>("return Button.Apply(function(v) return v * 3 end, 4)"), 12);
    EXPECT_EQ(Eval<int>("return Button.Apply(nil, 4)"), -1);
}

TEST_F(LuaRefTest, ReferencesOutliveTheirState) {
    Run("function f() return 1 end");
    LuaFunction f = Global("f");
    LuaFunction g = f;
    lua_close(L);
    L = nullptr;
    EXPECT_FALSE(f.IsPresent());
    EXPECT_FALSE(f.Call());
    g.Reset();  // releasing after close is harmless
}

TEST_F(LuaRefTest, NumbersBooleansAndTablesReadBackAndCopyAlike) {
    Run("t = {1, 2}");
    lua_pushnumber(L, 2.5);
    lua_pushboolean(L, 0);
    lua_getglobal(L, "t");
    lua_pushnil(L);
    std::vector<ash::bind::LuaRef> refs;
    for (int i = 1; i <= 4; ++i) refs.emplace_back(L, i);
    lua_settop(L, 0);
    std::vector<ash::bind::LuaRef> copies = refs;
    for (const auto* list : {&refs, &copies}) {
        const auto& r = *list;
        EXPECT_EQ(r[0].Type(), LUA_TNUMBER);
        EXPECT_EQ(r[0].As<double>(), 2.5);
        EXPECT_EQ(r[0].As<int>(), 2);
        EXPECT_EQ(r[1].Type(), LUA_TBOOLEAN);
        EXPECT_TRUE(r[1].IsPresent());
        EXPECT_FALSE(r[1].As<bool>());
        EXPECT_EQ(r[2].Type(), LUA_TTABLE);
        EXPECT_FALSE(r[3].IsPresent());
        EXPECT_EQ(r[3].Type(), LUA_TNIL);
    }
    copies[2].Push(L);
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(lua_tonumber(L, -1), 2);
    lua_settop(L, 0);
    copies.clear();
    EXPECT_THROW(refs[1].As<std::string>(), ash::bind::TypeError);
    EXPECT_EQ(lua_gettop(L), 0);
    // Held values go with their state like references do.
    lua_close(L);
    L = nullptr;
    for (const auto& r : refs) EXPECT_FALSE(r.IsPresent());
    EXPECT_EQ(refs[0].Type(), LUA_TNIL);
    EXPECT_THROW(refs[0].As<double>(), ash::bind::Error);
}

TEST_F(LuaRefTest, ReleaseOnAnotherThreadIsDeferred) {
    Run("function f() return 1 end");
    auto f = std::make_unique<LuaFunction>(Global("f"));
    std::thread([&] { f.reset(); }).join();
    // The next call on the owning thread frees the reference; the state stays usable.
    EXPECT_EQ(Global("f").CallFor<int>(), 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaRefTest, CallGlobalByDottedName) {
    ash::LogCapture log;
    Run("Network = {} function Network.OnSocket(id, msg) lastId = id lastMsg = msg return 'ok' end");
    auto r = CallGlobal(L, "Network.OnSocket", 10001, std::string("hi"));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].As<std::string>(), "ok");
    EXPECT_EQ(Eval<int>("return lastId"), 10001);

    // A run-time argument list, as the by-name call from native code carries it.
    std::vector<ash::bind::DynamicArg> args{10003, std::string("bye"), ash::bind::DynamicArg()};
    auto d = ash::bind::CallGlobalDynamic(L, "Network.OnSocket", args);
    ASSERT_TRUE(d);
    EXPECT_EQ(Eval<std::string>("return lastId .. lastMsg"), "10003bye");

    EXPECT_FALSE(CallGlobal(L, "Network.Missing"));
    EXPECT_TRUE(log.Contains("script function not found: Network.Missing"));
    EXPECT_FALSE(CallGlobal(L, "NoModule.OnSocket"));
    // A strict globals table that raises on unknown names counts as a miss, not a crash.
    Run("setmetatable(_G, {__index = function(_, k) error('undefined ' .. k) end})");
    EXPECT_FALSE(CallGlobal(L, "Strict.Thing"));
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
