// Cross-checks of the "pb" module against the protoc compiler: descriptor sets it writes, and
// messages encoded on one side and decoded on the other.

#include "lua_fixture.h"

namespace ash::proto::test {
namespace {

// Bytes pass between the Lua modules and protoc through files under tmp. Encode turns protoc text
// into protoc's bytes, Decode turns bytes into protoc's text, and both run the compiler through
// Protoc. SetUp has to succeed first, since it finds the compiler and loads a fresh descriptor set
// into pb. Most comparisons are made on protoc's text form, so they do not depend on the order in
// which a Lua encoder writes fields.
class ProtocTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        protoc = FindProtoc();
        // Skipping in SetUp also keeps the test body from running, so no command is ever built
        // with an empty compiler path.
        if (protoc.empty()) GTEST_SKIP() << "protoc is not installed";
        // A descriptor set written by protoc now, not the checked-in copy.
        ASSERT_EQ(Protoc(Cat({"--descriptor_set_out=", Q(tmp / "gen.pb"), " kinds.proto legacy.proto"})), 0);
        // pb is left as a Lua global because the later chunks use it without requiring it again.
        ASSERT_EQ(Run("pb = require 'pb' assert(pb.loadfile(TMP .. '/gen.pb'))"), "");
    }
    // Built with appends only: gcc 12 at -O3 reports a false -Wrestrict on chained operator+.
    static std::string Cat(std::initializer_list<std::string_view> parts) {
        // The views may point into temporaries such as the result of Q(). Those live until the end
        // of the caller's full expression, so copying into out is enough, while a view kept past
        // the return would dangle.
        std::string out;
        for (std::string_view p : parts) out += p;
        return out;
    }
    // Single quotes keep spaces in a path from splitting the shell word. The path itself must hold
    // no single quote.
    static std::string Q(const std::filesystem::path& p) { return Cat({"'", p.string(), "'"}); }
    int Protoc(const std::string& args) {
        // The cd makes -I. find the schemas. It also means the shell opens redirections inside
        // args from DataDir, so callers pass full paths under tmp.
        std::string cmd = Cat({"cd ", Q(DataDir()), " && ", Q(protoc), " -I. ", args, " 2>", Q(tmp / "protoc.err")});
        int rc = std::system(cmd.c_str());
        // This records protoc's error output but does not stop anything; the caller decides what
        // to do with the returned status.
        if (rc != 0) ADD_FAILURE() << ReadFile(tmp / "protoc.err");
        return rc;
    }
    std::string Encode(const std::string& type, const std::filesystem::path& text) {
        // EXPECT is used because gtest's ASSERT macros need a function returning void. A caller
        // that cannot go on with bad bytes must check the result itself.
        EXPECT_EQ(Protoc(Cat({"--encode=", type, " kinds.proto legacy.proto <", Q(text), " >", Q(tmp / "enc.bin")})), 0);
        return ReadFile(tmp / "enc.bin");
    }
    std::string Decode(const std::string& type, const std::string& bytes) {
        // Message bytes may contain zeros and quotes, so they reach protoc through a file and not
        // through the command line.
        WriteFile(tmp / "dec.bin", bytes);
        EXPECT_EQ(Protoc(Cat({"--decode=", type, " kinds.proto legacy.proto <", Q(tmp / "dec.bin"), " >", Q(tmp / "dec.txt")})), 0);
        return ReadFile(tmp / "dec.txt");
    }

    std::string protoc;
};

TEST_F(ProtocTest, ProtocMessageDecodesAndReencodesToTheSameText) {
    std::string bytes = Encode("test.All", std::filesystem::path(DataDir()) / "all.txt");
    // Encode only records a failure, and an empty string is a valid encoding of an empty message,
    // so the test stops here.
    ASSERT_FALSE(bytes.empty());
    SetGlobal("bytes", bytes);
    // In the expected table, 64-bit integers beyond 2^53 are strings starting with '#', while
    // 12345678901234 stays a number. The re-encoded bytes go into the global "again", which the
    // C++ side reads afterwards.
    ASSERT_EQ(Run(R"LUA(
      local t = pb.decode("test.All", bytes)
      local expect = {
        f_double = 3.25, f_float = -1.5, f_int64 = "#-9000000000000000000",
        f_uint64 = "#18446744073709551615", f_int32 = -42, f_fixed64 = 12345678901234,
        f_fixed32 = 4000000000, f_bool = true, f_string = "h\195\169llo", f_bytes = "\0\1\255",
        f_uint32 = 4294967295, f_enum = "NEG", f_sfixed32 = -7, f_sfixed64 = -8,
        f_sint32 = -2147483648, f_sint64 = "#-9223372036854775808", choice = "c_id", c_id = 77,
        o_int32 = 0,
      }
      for k, v in pairs(expect) do assert(t[k] == v, k .. " = " .. tostring(t[k])) end
      assert(t.inner.children[1].id == 2 and t.inner.name == "one")
      assert(#t.r_int32 == 3 and t.r_int32[2] == -1 and t.r_int32[3] == 300)
      assert(t.r_inner[2].name == "x" and t.r_enum[2] == "BLUE" and t.r_bool[2] == false)
      assert(t.m_str_int.k == 9 and t.m_int_inner[-5].id == 5)
      assert(t.r_unpacked[1] == 4 and t.r_unpacked[2] == 5)
      assert(1 / t.r_double[2] < 0)  -- negative zero survives
      again = pb.encode("test.All", t)
    )LUA"), "");
    // Our encoding of the decoded table reads back in protoc exactly like protoc's own bytes.
    EXPECT_EQ(Decode("test.All", GetGlobal("again")), Decode("test.All", bytes));
}

TEST_F(ProtocTest, OurMessagesDecodeInProtoc) {
    struct Case {
        const char* type;
        const char* lua;       // expression giving the table to encode
        const char* expected;  // protoc's text form
    };
    const Case cases[] = {
        {"test.All", "{ f_int32 = -1, f_string = 'x', f_enum = 'BLUE' }", "f_int32: -1\nf_string: \"x\"\nf_enum: BLUE\n"},
        {"test.All", "{ f_uint64 = '#18446744073709551615', f_sint64 = -3 }", "f_uint64: 18446744073709551615\nf_sint64: -3\n"},
        {"test.All", "{ r_double = { 1.5, -2 }, r_unpacked = { 7 } }", "r_double: 1.5\nr_double: -2\nr_unpacked: 7\n"},
        {"test.All", "{ m_int_inner = { [3] = { name = 'm' } } }", "m_int_inner {\n  key: 3\n  value {\n    name: \"m\"\n  }\n}\n"},
        {"test.All", "{ c_inner = { id = 1 } }", "c_inner {\n  id: 1\n}\n"},
        {"test.All", "{ f_float = 0.25, f_fixed32 = 1, f_sfixed64 = -1 }", "f_float: 0.25\nf_fixed32: 1\nf_sfixed64: -1\n"},
        {"test2.Legacy", "{ id = 0, values = { 1, 2 }, packed_values = { 3 }, kind = 'A', ext_value = 5 }",
         "id: 0\nvalues: 1\nvalues: 2\npacked_values: 3\nkind: A\n[test2.ext_value]: 5\n"},
    };
    for (const Case& c : cases) {
        // The type and the table are pasted into Lua source, so c.lua must be an expression. If
        // encoding failed, out would still hold the previous case's bytes, so the test ends
        // instead of comparing them.
        ASSERT_EQ(Run(Cat({"out = pb.encode('", c.type, "', ", c.lua, ")"})), "") << c.lua;
        EXPECT_EQ(Decode(c.type, GetGlobal("out")), c.expected) << c.lua;
    }
}

TEST_F(ProtocTest, PbcWritesWhatProtocReadsAndReadsWhatItWrites) {
    // Each case writes through protobuf.c calls (write messages and patterns) and compares with
    // protoc's text form of the bytes.
    struct Case {
        const char* lua;       // chunk returning the encoded bytes (c = protobuf.c, P = environment)
        const char* expected;  // protoc's text form
    };
    // The expected text follows field numbers, not the order of the calls: the first case writes
    // inner last, yet it prints before r_int32. In the second, eight 255 bytes are the two's
    // complement form of -1.
    const Case cases[] = {
        {"local w = c._wmessage_new(P, 'test.All') c._wmessage_integer(w, 'f_int32', -2) c._wmessage_string(w, 'f_enum', 'GREEN')"
         " c._wmessage_int(w, 'r_int32', 1) c._wmessage_int(w, 'r_int32', 300) c._wmessage_int(c._wmessage_message(w, 'inner'), 'id', 7)"
         " return c._wmessage_buffer_string(w)",
         "f_int32: -2\nf_enum: GREEN\ninner {\n  id: 7\n}\nr_int32: 1\nr_int32: 300\n"},
        {"local w = c._wmessage_new(P, 'test.All') c._wmessage_int64(w, 'f_sint64', '\\255\\255\\255\\255\\255\\255\\255\\255')"
         " c._wmessage_real(w, 'f_float', 0.5) c._wmessage_int(w, 'f_bool', true) return c._wmessage_buffer_string(w)",
         "f_float: 0.5\nf_bool: true\nf_sint64: -1\n"},
        {"local p = c._pattern_new(P, 'test.All', '@f_string %s r_double %a f_uint32 %d')"
         " return c._pattern_pack(p, 'sRi', c._pattern_size('sRi'), 'pat', { 1.5, -1 }, 4000000000)",
         "f_string: \"pat\"\nf_uint32: 4000000000\nr_double: 1.5\nr_double: -1\n"},
    };
    // This must run before the cases: c and P are globals that each chunk uses, and P knows
    // test.All only once gen.pb is registered.
    ASSERT_EQ(Run("c = require 'protobuf.c' P = c._env_new() local f = io.open(TMP .. '/gen.pb', 'rb') c._env_register(P, f:read('*a')) f:close()"), "");
    for (const Case& cs : cases) {
        // The wrapper function lets a case declare locals and return its bytes, which land in the
        // global out.
        ASSERT_EQ(Run(Cat({"out = (function() ", cs.lua, " end)()"})), "") << cs.lua;
        EXPECT_EQ(Decode("test.All", GetGlobal("out")), cs.expected) << cs.lua;
    }
    // and protoc's bytes read back through _decode and read messages
    std::string bytes = Encode("test.All", std::filesystem::path(DataDir()) / "all.txt");
    SetGlobal("bytes", bytes);
    // cb passes itself as the callback and returns the table it filled. _rmessage_int64 gives raw
    // bytes, so 18446744073709551615 reads as eight 255s.
    EXPECT_EQ(Run(R"LUA(
      local function cb(typename, b) local t = {} assert(c._decode(P, cb, t, typename, b)) return t end
      local t = cb("test.All", bytes)
      assert(t.f_int32 == -42 and t.f_enum == "NEG" and t.f_string == "h\195\169llo" and t.inner.children[1].id == 2)
      local m = c._rmessage_new(P, "test.All", bytes)
      assert(c._rmessage_int32(m, "f_sint32", 0) == -2147483648 and c._rmessage_int52(m, "f_int64", 0) == -9000000000000000000)
      assert(c._rmessage_int64(m, "f_uint64", 0) == "\255\255\255\255\255\255\255\255")
    )LUA"), "");
}

TEST_F(ProtocTest, Proto2WireDetails) {
    // proto2 repeated scalars are unpacked unless asked; ours must match protoc byte for byte.
    WriteFile(tmp / "legacy.txt", "id: 1\nvalues: 1\nvalues: 2\npacked_values: 3\npacked_values: 4\nname: \"n\"\n");
    std::string bytes = Encode("test2.Legacy", tmp / "legacy.txt");
    SetGlobal("bytes", bytes);
    // Comparing bytes also pins the order in which pb.encode writes fields, which the text
    // comparisons leave open.
    ASSERT_EQ(Run(R"LUA(
      local t = pb.decode("test2.Legacy", bytes)
      assert(t.id == 1 and t.name == "n" and t.values[2] == 2 and t.packed_values[2] == 4)
      assert(pb.encode("test2.Legacy", t) == bytes)
    )LUA"), "");
}

TEST_F(ProtocTest, ExtensionsLoadedFirstLandAndNeverShadowAField) {
    // The extending file is loaded before the message it extends, and one extension reuses the
    // name of a declared field; protoc checks the wire form.
    WriteFile(tmp / "base.proto", "syntax = \"proto2\";\npackage base;\nmessage Msg {\n  optional string name = 1;\n"
                                  "  extensions 10 to 20;\n}\n");
    WriteFile(tmp / "ext.proto", "syntax = \"proto2\";\npackage ext;\nimport \"base.proto\";\n"
                                 "extend base.Msg {\n  optional int32 level = 10;\n  optional string name = 11;\n}\n");
    // Without --include_imports, ext.pb describes ext.proto alone, so base.Msg is still unknown
    // when that set is loaded. Protoc() is not used because it changes to DataDir and these files
    // are in tmp.
    std::string cmd = Cat({"cd ", Q(tmp), " && ", Q(protoc), " -I. --descriptor_set_out=ext.pb ext.proto && ", Q(protoc),
                           " -I. --descriptor_set_out=base.pb base.proto"});
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Plain "name" means declared field 1, and extension 11 is reached as "ext.name". "level"
    // clashes with nothing, so its short name works.
    ASSERT_EQ(Run(R"LUA(
      assert(pb.loadfile(TMP .. "/ext.pb"))
      assert(pb.loadfile(TMP .. "/base.pb"))
      bytes = pb.encode("base.Msg", { name = "field", level = 3, ["ext.name"] = "extension" })
      local t = pb.decode("base.Msg", bytes)
      assert(t.name == "field" and t.level == 3 and t["ext.name"] == "extension")
      -- reloading the target keeps its extensions
      assert(pb.loadfile(TMP .. "/base.pb"))
      assert(pb.decode("base.Msg", bytes).level == 3)
    )LUA"), "");
    WriteFile(tmp / "ext.bin", GetGlobal("bytes"));
    // Both schemas are named so that protoc can print fields 10 and 11 by their extension names.
    std::string dec = Cat({"cd ", Q(tmp), " && ", Q(protoc), " -I. --decode=base.Msg base.proto ext.proto <ext.bin >ext.txt"});
    ASSERT_EQ(std::system(dec.c_str()), 0);
    EXPECT_EQ(ReadFile(tmp / "ext.txt"), "name: \"field\"\n[ext.level]: 3\n[ext.name]: \"extension\"\n");
}

}  // namespace
}  // namespace ash::proto::test
