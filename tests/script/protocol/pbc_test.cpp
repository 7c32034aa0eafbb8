// The "protobuf.c" core: environments, callback decoding and read/write message objects.

#include "lua_fixture.h"

namespace ash::proto::test {
namespace {

class PbcTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        ASSERT_EQ(Run(R"LUA(
          c = require "protobuf.c"
          P = c._env_new()
          local f = assert(io.open(DATA .. "/kinds.pb", "rb"))
          c._env_register(P, f:read("*a"))
          f:close()
          -- the binding's Lua side decodes nested messages through this callback
          function decode(typename, bytes)
            local t = {}
            assert(c._decode(P, decode, t, typename, bytes), c._last_error(P))
            return t
          end
        )LUA"), "");
    }
};

TEST_F(PbcTest, WriteMessagesAndDecodeThemBack) {
    EXPECT_EQ(Run(R"LUA(
      local w = c._wmessage_new(P, "test.All")
      c._wmessage_int(w, "f_int32", -5)
      c._wmessage_string(w, "f_string", "hi")
      c._wmessage_string(w, "f_enum", "BLUE")
      c._wmessage_real(w, "f_double", 2.5)
      c._wmessage_int(w, "f_bool", true)
      c._wmessage_int64(w, "f_int64", "\255\255\255\255\255\255\255\127")  -- 8-byte form
      c._wmessage_int(w, "r_int32", 1)
      c._wmessage_int(w, "r_int32", 2)
      local inner = c._wmessage_message(w, "inner")
      c._wmessage_int(inner, "id", 9)
      local child = c._wmessage_message(inner, "children")
      c._wmessage_string(child, "name", "kid")
      local bytes = c._wmessage_buffer_string(w)
      local ptr, len = c._wmessage_buffer(w)
      assert(type(ptr) == "userdata" and len == #bytes)
      c._wmessage_delete(w)
      inner, child, w = nil, nil, nil
      collectgarbage()

      -- the same bytes read by pb, which shares the wire format
      local pb = require "pb"
      assert(pb.loadfile(DATA .. "/kinds.pb"))
      local t = pb.decode("test.All", bytes)
      assert(t.f_int32 == -5 and t.f_string == "hi" and t.f_enum == "BLUE" and t.f_bool == true)
      assert(t.f_int64 == "#9223372036854775807" and t.r_int32[2] == 2)
      assert(t.inner.id == 9 and t.inner.children[1].name == "kid")

      local d = decode("test.All", bytes)
      assert(d.f_int32 == -5 and d.f_enum == "BLUE" and d.f_double == 2.5 and d.f_bool == true)
      assert(d.f_int64 == "\255\255\255\255\255\255\255\127")
      assert(d.r_int32[1] == 1 and d.r_int32[2] == 2 and d.inner.children[1].name == "kid")
    )LUA"), "");
}

TEST_F(PbcTest, ReadMessagesAndTypeQueries) {
    EXPECT_EQ(Run(R"LUA(
      local pb = require "pb"
      assert(pb.loadfile(DATA .. "/kinds.pb"))
      local bytes = pb.encode("test.All", { f_int32 = 7, f_string = "s", r_inner = { { id = 1 }, { id = 2 } },
                                            r_int32 = { 4, 5, 6 }, f_enum = "GREEN", f_float = 0.5 })
      local m = assert(c._rmessage_new(P, "test.All", bytes))
      assert(c._rmessage_int(m, "f_int32", 0) == 7)
      assert(c._rmessage_string(m, "f_string", 0) == "s")
      assert(c._rmessage_string(m, "f_enum", 0) == "GREEN")
      assert(c._rmessage_real(m, "f_float", 0) == 0.5)
      assert(c._rmessage_size(m, "r_int32") == 3 and c._rmessage_int(m, "r_int32", 2) == 6)
      assert(c._rmessage_size(m, "r_inner") == 2)
      local sub = c._rmessage_message(m, "r_inner", 1)
      assert(c._rmessage_int(sub, "id", 0) == 2)
      -- absent fields read as their defaults
      assert(c._rmessage_int(m, "f_uint32", 0) == 0 and c._rmessage_string(m, "f_bytes", 0) == "")
      assert(c._rmessage_size(m, "f_uint32") == 0)
      c._rmessage_delete(m)

      local l = assert(c._rmessage_new(P, "test2.Legacy", ""))
      assert(c._rmessage_string(l, "name", 0) == "anon" and c._rmessage_int(l, "level", 0) == 7)

      assert(c._env_type(P, "test.All") == true and c._env_type(P, "test.Nope") == false)
      local t, tn = c._env_type(P, "test.All", "r_inner")
      assert(t == 6 + 128 and tn == "test.Inner")
      assert(c._env_type(P, "test.All", "f_enum") == 4)
      assert(c._env_type(P, "test.All", "missing") == -1)
      assert(c._env_enum_id(P, "test.Color", "BLUE") == 2)
    )LUA"), "");
}

TEST_F(PbcTest, MalformedInputFailsCleanly) {
    EXPECT_EQ(Run(R"LUA(
      for _, bad in ipairs({ "\40\255", "\74\5ab", "\0", "\45\0\0\0\0" }) do
        assert(c._decode(P, decode, {}, "test.All", bad) == false)
        assert(#c._last_error(P) > 0)
        assert(c._rmessage_new(P, "test.All", bad) == nil)
      end
      assert(c._decode(P, decode, {}, "no.Type", "") == false)
      assert(not pcall(c._env_register, P, "not a descriptor"))
      assert(c._wmessage_new(P, "no.Type") == nil)
      local w = c._wmessage_new(P, "test.All")
      assert(not pcall(c._wmessage_int, w, "missing", 1))
      assert(not pcall(c._wmessage_string, w, "f_enum", "PURPLE"))
      assert(not pcall(c._wmessage_string, w, "f_int32", "x"))
      assert(not pcall(c._wmessage_message, w, "f_int32"))
    )LUA"), "");
}

}  // namespace
}  // namespace ash::proto::test
