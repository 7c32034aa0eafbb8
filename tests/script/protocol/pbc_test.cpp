// The "protobuf.c" core: environments, callback decoding and read/write message objects.

#include "lua_fixture.h"

namespace ash::proto::test {
namespace {

class PbcTest : public LuaTest {
protected:
    void SetUp() override {
        // The base fixture is set up first because the chunk below already depends on Run.
        LuaTest::SetUp();
        // A fatal ASSERT is used here because GoogleTest skips the test body after a fatal failure
        // in SetUp, so no test runs without c, P and decode. The Lua decode passes itself as the
        // callback to _decode: for a nested message the core calls it again with that message's
        // type name and bytes, and the table it returns becomes the field's value. Nesting is
        // therefore expanded eagerly, one Lua call per sub-message.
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

// Builds one message through the typed setters, then decodes its bytes by two routes, pb and the
// callback decoder, so that an encoding error cannot be hidden by a matching error in a single
// reader. The two present f_int64 differently: pb gives a decimal string with a leading #, while
// the core gives eight raw bytes.
TEST_F(PbcTest, WriteMessagesAndDecodeThemBack) {
    // The 8-byte form is little-endian: seven 255 bytes followed by 127 make 0x7FFFFFFFFFFFFFFF,
    // or 9223372036854775807, which a double cannot hold exactly. Calling a setter twice on
    // r_int32 appends, giving {1, 2}. The inner and child handles are filled after being attached,
    // so the buffer must be taken from w only once both are written. The Lua string bytes stays
    // valid after _wmessage_delete, unlike a raw pointer into the message; dropping the handles
    // and forcing a collection then checks that cleanup after an explicit delete raises nothing.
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

// Reads fields by name straight from a read message, without building a Lua table, and asks the
// environment for type information. Here pb produces the input, the reverse of the write test.
TEST_F(PbcTest, ReadMessagesAndTypeQueries) {
    // The last argument of the readers is a zero-based index: index 2 of r_int32 {4, 5, 6} gives
    // 6, and index 1 of r_inner gives the element with id 2. Singular fields use 0. An absent
    // field has size 0 yet still reads as its default, which for test2.Legacy is the declared
    // "anon" and 7 rather than empty values. With two arguments _env_type answers a boolean; with
    // a field it returns a code, where 128 is added for repeated, so r_inner gives 6 + 128 = 134,
    // and 0 means no such field.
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
      assert(c._env_type(P, "test.All", "missing") == 0)
      assert(c._env_enum_id(P, "test.Color", "BLUE") == 2)
    )LUA"), "");
}

// A binding written the way pbc's protobuf.lua is documented to call the core: a collector
// object from _gc, lazily expanded decode tables ({typename, bytes} until first read), lazy read
// messages with per-type reader tables from _env_type, defaults from an empty message, check,
// and pattern pack/unpack with the format letters per type code.
const char* kBinding = R"LUA(
P = debug.getregistry().PROTOBUF_ENV
if P then GC = c._gc() else P = c._env_new() GC = c._gc(P) end
local f = assert(io.open(DATA .. "/kinds.pb", "rb"))
c._env_register(P, f:read("*a"))
f:close()
M = {}
local lazy_mt = {}
local function lazy(typename, bytes) return setmetatable({ typename, bytes }, lazy_mt) end
local function expand(t)
  local typename, bytes = rawget(t, 1), rawget(t, 2)
  t[1], t[2] = nil, nil
  assert(c._decode(P, lazy, t, typename, bytes), c._last_error(P))
  setmetatable(t, nil)
end
lazy_mt.__index = function(t, k) expand(t) return t[k] end
function M.decode(typename, bytes)
  local ret = {}
  if c._decode(P, lazy, ret, typename, bytes) then return ret end
  return false, c._last_error(P)
end
-- read messages
local R_mt, cache = {}, {}
local readers = {
  [1] = function() return function(s, k) return c._rmessage_integer(s._CObj, k, 0) end end,
  [2] = function() return function(s, k) return c._rmessage_real(s._CObj, k, 0) end end,
  [3] = function() return function(s, k) return c._rmessage_integer(s._CObj, k, 0) ~= 0 end end,
  [5] = function() return function(s, k) return c._rmessage_string(s._CObj, k, 0) end end,
  [6] = function(msg) return function(s, k)
    local m = c._rmessage_message(s._CObj, k, 0)
    if m then return setmetatable({ _CObj = m, _CType = msg }, R_mt) end
  end end,
  [128 + 6] = function(msg) return function(s, k)
    local out = {}
    for i = 0, c._rmessage_size(s._CObj, k) - 1 do
      out[#out + 1] = setmetatable({ _CObj = c._rmessage_message(s._CObj, k, i), _CType = msg }, R_mt)
    end
    return out
  end end,
  [128 + 1] = function() return function(s, k)
    local out = {}
    for i = 0, c._rmessage_size(s._CObj, k) - 1 do out[#out + 1] = c._rmessage_integer(s._CObj, k, i) end
    return out
  end end,
}
readers[4], readers[9], readers[7], readers[8], readers[10], readers[11] = readers[5], readers[5], readers[1], readers[1], readers[1], readers[1]
R_mt.__index = function(self, key)
  local per = cache[self._CType]
  if not per then per = {} cache[self._CType] = per end
  local fn = per[key]
  if not fn then
    local t, msg = c._env_type(P, self._CType, key)
    fn = assert(readers[t], key)(msg)
    per[key] = fn
  end
  local v = fn(self, key)
  rawset(self, key, v)
  return v
end
function M.read(typename, bytes)
  local m = c._rmessage_new(P, typename, bytes)
  if m then
    c._add_rmessage(GC, m)
    return setmetatable({ _CObj = m, _CType = typename }, R_mt)
  end
end
function M.default(typename) return assert(M.read(typename, "")) end
function M.check(typename, field)
  if field == nil then return c._env_type(P, typename) end
  return c._env_type(P, typename, field) ~= 0
end
-- patterns
local letters = { [1] = "i", [2] = "r", [3] = "b", [4] = "i", [5] = "s", [6] = "m", [7] = "d", [8] = "i",
                  [9] = "s", [10] = "d", [11] = "i" }
local patterns = setmetatable({}, { __index = function(t, pattern)
  local iter = pattern:gmatch("[^ ]+")
  local message, cpat, lua = iter(), {}, {}
  for name in iter do
    local code = c._env_type(P, message, name)
    local base = letters[code % 128]
    assert(base, name)
    cpat[#cpat + 1] = name .. (code >= 128 and " %a" or (" %" .. (base == "r" and "F" or base == "d" and "D" or base == "i" and "d" or base == "b" and "d" or "s")))
    lua[#lua + 1] = code >= 128 and base:upper() or base
  end
  local cobj = c._pattern_new(P, message, "@" .. table.concat(cpat, " "))
  if not cobj then return nil end
  c._add_pattern(GC, cobj)
  local pat = { CObj = cobj, format = table.concat(lua) }
  pat.size = c._pattern_size(pat.format)
  t[pattern] = pat
  return pat
end })
function M.pack(pattern, ...)
  local pat = patterns[pattern]
  return c._pattern_pack(pat.CObj, pat.format, pat.size, ...)
end
function M.unpack(pattern, buffer, length)
  local pat = patterns[pattern]
  return c._pattern_unpack(pat.CObj, pat.format, pat.size, buffer, length)
end
pb = require "pb"
assert(pb.loadfile(DATA .. "/kinds.pb"))
)LUA";

TEST_F(PbcTest, StockStyleBindingReadsNestedRepeatedFieldsAndDefaults) {
    // This must come first: it defines M, GC and pb, and replaces the global P, so the next chunk
    // works on the binding's environment. Its lazy tables hold the type name and bytes in slots 1
    // and 2 until a missing key triggers expand, which empties those slots before decoding and
    // then drops the metatable, so absent fields later read as nil instead of expanding again.
    ASSERT_EQ(Run(kBinding), "");
    // For read messages, R_mt.__index picks a reader by type code, caches it per type and key, and
    // stores the value in the proxy, so a later read of the same field skips the core. Repeated
    // readers turn the core's indexes 0 to size - 1 into a Lua array from 1. In the 64-bit checks,
    // 18446744073709551615 is passed to pb as a string to stay exact; the number compared
    // afterwards rounds to 2^64 on both sides. The int64 bytes for -2 are little-endian, so 254
    // comes first.
    EXPECT_EQ(Run(R"LUA(
      local bytes = pb.encode("test.All", { inner = { id = 1, children = { { id = 2, children = { { id = 3 } } }, { id = 4 } } },
                                            r_int32 = { 7, 8 } })
      -- lazy decode: the nested message expands on first read, its repeated field included
      local t = assert(M.decode("test.All", bytes))
      assert(#t.inner.children == 2 and t.inner.children[1].children[1].id == 3 and t.inner.children[2].id == 4)
      assert(t.r_int32[2] == 8)
      -- lazy read messages, through the per-type readers chosen by _env_type
      local m = M.read("test.All", bytes)
      assert(m.inner.id == 1 and #m.inner.children == 2 and m.inner.children[2].id == 4)
      assert(m.r_int32[1] == 7 and m.f_string == "" and m.f_bool == false)
      -- an absent sub-message reads as an empty one: its fields give their defaults
      local d = M.default("test.All")
      assert(d.inner.name == "" and d.inner.id == 0 and #d.inner.children == 0)
      assert(M.check("test.All") == true and M.check("test.All", "inner") and not M.check("test.All", "nick_name"))
      -- the 64-bit readers
      local w = assert(c._rmessage_new(P, "test.All", pb.encode("test.All", { f_int64 = -2, f_uint64 = "#18446744073709551615", f_int32 = -1 })))
      assert(c._rmessage_int52(w, "f_int64", 0) == -2 and c._rmessage_int32(w, "f_int32", 0) == -1)
      assert(c._rmessage_uint52(w, "f_uint64", 0) == 18446744073709551615)
      assert(c._rmessage_int64(w, "f_int64", 0) == "\254\255\255\255\255\255\255\255")
      local wm = c._wmessage_new(P, "test.All")
      c._wmessage_int32(wm, "f_int32", -3)
      assert(pb.decode("test.All", c._wmessage_buffer_string(wm)).f_int32 == -3)
    )LUA"), "");
}

// Packs and unpacks flat argument lists through patterns, which name a message type followed by
// the fields in argument order.
TEST_F(PbcTest, PatternsPackAndUnpackPlainValues) {
    ASSERT_EQ(Run(kBinding), "");
    // The first pattern becomes "@f_int32 %d f_string %s f_bool %d f_double %F" with format
    // "isbr"; a repeated field gets %a and an upper-case letter. Enums travel as numbers, so BLUE
    // is packed and unpacked as 2, and inner travels as already encoded bytes. The helper same
    // walks only the keys of its first argument, so extra fields in the decoded table go unnoticed
    // there; the byte comparison with pb.encode is the stricter check. In the malformed case, 255
    // announces another varint byte that never comes.
    EXPECT_EQ(Run(R"LUA(
      local inner = pb.encode("test.Inner", { id = 5 })
      local cases = {
        { "test.All f_int32 f_string f_bool f_double", { -7, "hey", true, 2.5 },
          { f_int32 = -7, f_string = "hey", f_bool = true, f_double = 2.5 } },
        { "test.All r_int32 f_enum inner", { { 1, 2, 3 }, 2, inner },
          { r_int32 = { 1, 2, 3 }, f_enum = "BLUE", inner = { id = 5 } } },
        { "test.All r_string f_int64", { { "a", "b" }, 9000000000 }, { r_string = { "a", "b" }, f_int64 = 9000000000 } },
      }
      local function same(a, b)
        if type(a) ~= "table" then return a == b end
        for k, v in pairs(a) do if not same(v, b[k]) then return false end end
        return true
      end
      for i, case in ipairs(cases) do
        local bytes = M.pack(case[1], unpack(case[2]))
        -- the same bytes as a full encode, read back by pb
        assert(same(case[3], pb.decode("test.All", bytes)), i)
        assert(bytes == pb.encode("test.All", case[3]), i)
        local back = { M.unpack(case[1], bytes) }
        assert(same(case[2], back), i)
      end
      -- absent fields unpack as defaults; malformed data gives nothing
      local a, b, e = M.unpack("test.All f_int32 f_string f_enum", "")
      assert(a == 0 and b == "" and e == 0)
      assert(M.unpack("test.All f_int32 f_string f_bool f_double", "\40\255") == nil)
    )LUA"), "");
}

TEST_F(PbcTest, DescriptorTypesAreBuiltInSoSchemasBuiltInLuaRegister) {
    // The local encode wraps singular values in a one-element table so that one loop serves both
    // kinds of field, and it recurses into the handle from _wmessage_message. Strings also set
    // enum fields by label, such as TYPE_INT32. Player refers to .game.Pos before Pos is listed,
    // so registering has to resolve forward references. The x value -4 is a sint32, sent
    // zigzag-encoded as 7, and must come back as -4.
    EXPECT_EQ(Run(R"LUA(
      -- what a .proto text parser hands to register: a FileDescriptorSet encoded through the
      -- environment's own google.protobuf types
      local function encode(w, typename, t)
        for k, v in pairs(t) do
          local code, sub = c._env_type(P, typename, k)
          assert(code ~= 0, k)
          local values = code >= 128 and v or { v }
          for _, x in ipairs(values) do
            if code % 128 == 6 then encode(c._wmessage_message(w, k), sub, x)
            elseif type(x) == "string" then c._wmessage_string(w, k, x)
            else c._wmessage_integer(w, k, x) end
          end
        end
      end
      local set = { file = { {
        name = "game.proto", package = "game",
        message_type = { { name = "Player", field = {
          { name = "id", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_INT32" },
          { name = "items", number = 2, label = "LABEL_REPEATED", type = "TYPE_STRING" },
          { name = "pos", number = 3, label = "LABEL_OPTIONAL", type = "TYPE_MESSAGE", type_name = ".game.Pos" } } },
          { name = "Pos", field = { { name = "x", number = 1, label = "LABEL_OPTIONAL", type = "TYPE_SINT32" } } } },
      } } }
      local w = c._wmessage_new(P, "google.protobuf.FileDescriptorSet")
      encode(w, "google.protobuf.FileDescriptorSet", set)
      c._env_register(P, c._wmessage_buffer_string(w))
      local wp = c._wmessage_new(P, "game.Player")
      c._wmessage_integer(wp, "id", 3)
      c._wmessage_string(wp, "items", "sword")
      c._wmessage_integer(c._wmessage_message(wp, "pos"), "x", -4)
      local p = decode("game.Player", c._wmessage_buffer_string(wp))
      assert(p.id == 3 and p.items[1] == "sword" and p.pos.x == -4)

      -- and a descriptor set written by protoc decodes with them
      local f = assert(io.open(DATA .. "/kinds.pb", "rb"))
      local fds = decode("google.protobuf.FileDescriptorSet", f:read("*a"))
      f:close()
      local all
      for _, m in ipairs(fds.file[1].message_type) do if m.name == "All" then all = m end end
      assert(fds.file[1].package == "test" and fds.file[1].syntax == "proto3")
      assert(all.field[1].name == "f_double" and all.field[1].type == "TYPE_DOUBLE" and all.field[1].label == "LABEL_OPTIONAL")
      assert(all.oneof_decl[1].name == "choice")
    )LUA"), "");
}

// Failures take two forms that callers must handle differently: bad message bytes and unknown type
// names come back as false or nil, while a bad descriptor or a wrong field, label or kind of
// setter raises a Lua error, hence the pcall.
TEST_F(PbcTest, MalformedInputFailsCleanly) {
    // The four inputs break different rules. Tag 40 is field 5 as a varint, cut off after a
    // continuation byte; tag 74 is field 9 with a length of 5 but only two bytes left; a zero tag
    // has the illegal field number 0; tag 45 is field 5 as a fixed32 with all four bytes present,
    // so the wire type itself must be refused. The _last_error check sits directly after _decode
    // so that it reads that call's message.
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
