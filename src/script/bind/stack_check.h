#pragma once
// A debug-build guard that a block of Lua C API code leaves the stack as it promised.
//
//   ASH_LUA_STACK_CHECK(L, 1);   // this scope pushes exactly one value
//
// In builds with NDEBUG the macro does nothing. A mismatch calls the stack-check handler, which by
// default logs the place and aborts; tests install their own.

#include <lua.hpp>

#include <exception>

namespace ash::bind {

/// Called on a mismatch with the place of the guard, the promised and the actual growth.
using StackCheckHandler = void (*)(const char* file, int line, int expected, int actual);

/// Replaces the handler (nullptr restores the default); returns the previous one.
StackCheckHandler SetStackCheckHandler(StackCheckHandler handler);

/// Records the stack top; on destruction checks that it grew by `expected` (not while an exception
/// unwinds the scope: the error path restores the stack itself).
class StackCheck {
public:
    StackCheck(lua_State* L, int expected, const char* file, int line)
        : L_(L), top_(lua_gettop(L)), expected_(expected), file_(file), line_(line),
          exceptions_(std::uncaught_exceptions()) {}
    ~StackCheck();
    StackCheck(const StackCheck&) = delete;
    StackCheck& operator=(const StackCheck&) = delete;

private:
    lua_State* L_;
    int top_;
    int expected_;
    const char* file_;
    int line_;
    int exceptions_;
};

}  // namespace ash::bind

#define ASH_LUA_STACK_CHECK_CAT2(a, b) a##b
#define ASH_LUA_STACK_CHECK_CAT(a, b) ASH_LUA_STACK_CHECK_CAT2(a, b)
#ifndef NDEBUG
#define ASH_LUA_STACK_CHECK(L, expected) \
    ::ash::bind::StackCheck ASH_LUA_STACK_CHECK_CAT(ashStackCheck_, __LINE__)(L, expected, __FILE__, __LINE__)
#else
#define ASH_LUA_STACK_CHECK(L, expected) ((void)0)
#endif
