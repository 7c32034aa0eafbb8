/*
 * Gives every protocol test its own Lua state and scratch directory, plus small file helpers.
 * Tests hand Lua source to Run and compare its result with "", so a failing Lua assert shows up as
 * the error text. Data travels between C++ and Lua through globals: SetGlobal and GetGlobal copy
 * strings in and out, and DATA and TMP tell the scripts where to read and write.
 */
#pragma once
// A Lua state with the protocol modules preloaded, and helpers to run the protoc compiler.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "script/protocol/protocol.h"

namespace ash::proto::test {

inline std::string DataDir() { return (std::filesystem::path(ASH_SOURCE_DIR) / "tests/script/protocol/data").string(); }

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives "".
inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
}

/// The protoc binary from $PROTOC or the PATH, or "" when there is none.
inline std::string FindProtoc() {
    // A non-empty PROTOC wins and is returned as it stands; an empty one counts as unset.
    if (const char* env = std::getenv("PROTOC"); env && *env) return env;
    const char* path = std::getenv("PATH");
    // Building the stream from a null pointer is undefined, so an unset PATH becomes an empty
    // list.
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::filesystem::path p = std::filesystem::path(dir) / "protoc";
        if (std::filesystem::exists(p)) return p.string();
    }
    return "";
}

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        ash::PreloadProtocolModules(L);
        // Process id and test name together keep test processes running side by side out of each
        // other's directory.
        std::string name = "ash_proto_";
        name += std::to_string(::getpid());
        name += '_';
        name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
        tmp = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(tmp);
        SetGlobal("DATA", DataDir());
        SetGlobal("TMP", tmp.string());
    }
    void TearDown() override {
        // The state is closed first, which also closes files that scripts left open. The
        // error_code form of remove_all does not throw if something cannot be deleted.
        lua_close(L);
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }
    void SetGlobal(const char* name, const std::string& value) {
        // Passing the length keeps zero bytes, which encoded messages often contain.
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
    }
    std::string GetGlobal(const char* name) {
        lua_getglobal(L, name);
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        // The copy is made before the pop, because Lua guarantees the pointer only while the value
        // is on the stack. A nil or a table gives "".
        std::string out = s ? std::string(s, n) : std::string();
        lua_pop(L, 1);
        return out;
    }
    /// Runs a chunk; returns "" on success or the error message.
    std::string Run(const std::string& code) {
        // Loading and running both leave their error on the stack, so one branch can report
        // either.
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
            lua_pop(L, 1);
            return err;
        }
        return "";
    }

    lua_State* L = nullptr;
    std::filesystem::path tmp;
};

}  // namespace ash::proto::test
