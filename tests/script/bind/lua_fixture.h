#pragma once
// A fresh Lua state per test, with helpers to run chunks and read results.

#include <gtest/gtest.h>

#include <string>

#include "script/bind/bind.h"

namespace ash::bind::testing {

class LuaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    void TearDown() override {
        if (L) lua_close(L);
    }

    /// Runs `code`; returns "" on success or the error message.
    std::string Exec(const std::string& code) {
        int top = lua_gettop(L);
        std::string err;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0))
            err = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error)";
        lua_settop(L, top);
        return err;
    }

    /// Runs `code`, which must succeed.
    void Run(const std::string& code) { ASSERT_EQ(Exec(code), "") << code; }

    /// Runs `code` (a chunk ending in `return ...`) and converts its first result.
    template <class T>
    T Eval(const std::string& code) {
        int top = lua_gettop(L);
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 1, 0)) {
            std::string err = lua_tostring(L, -1);
            lua_settop(L, top);
            ADD_FAILURE() << code << "\n" << err;
            return T{};
        }
        T v = Check<T>(L, -1);
        lua_settop(L, top);
        return v;
    }

    lua_State* L = nullptr;
};

}  // namespace ash::bind::testing
