// The "pb" module: schema queries, encode/decode round trips, options and malformed input.

#include <random>

#include "lua_fixture.h"

namespace ash::proto::test {
namespace {

// Lua helpers shared by the cases: deep comparison with a readable path in the error.
const char* kPrelude = R"LUA(
pb = require "pb"
function deq(a, b, path)
  path = path or "value"
  if type(a) ~= type(b) then error(path .. ": " .. tostring(a) .. " ~= " .. tostring(b), 2) end
  if type(a) ~= "table" then
    if a ~= b then error(path .. ": " .. tostring(a) .. " ~= " .. tostring(b), 2) end
    return
  end
  for k, v in pairs(a) do deq(v, b[k], path .. "." .. tostring(k)) end
  for k, v in pairs(b) do if a[k] == nil then error(path .. "." .. tostring(k) .. " missing", 2) end end
end
function fails(pattern, f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("expected an error matching '" .. pattern .. "'", 2) end
  if not tostring(err):find(pattern) then error("error '" .. tostring(err) .. "' does not match '" .. pattern .. "'", 2) end
end
assert(pb.loadfile(DATA .. "/kinds.pb"))
)LUA";

// Every test starts in a new Lua state, so the prelude has to define `pb`, `deq` and `fails` again
// and load the schema kinds.pb. `deq` compares in both directions, so an extra key on either side
// is an error, and `fails` needs both an error and a message that matches a Lua pattern.
class PbTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        // If the schema does not load, the test body is skipped instead of failing at its first
        // query.
        ASSERT_EQ(Run(kPrelude), "");
    }
};

TEST_F(PbTest, EveryModuleLoadsByItsName) {
    // require returns the cached module the second time, so the last assert checks that `pb` is
    // one shared table and not built anew.
    EXPECT_EQ(Run(R"LUA(
      for _, name in ipairs({ "pb", "pb.io", "pb.conv", "pb.slice", "pb.buffer", "sproto.core", "protobuf.c" }) do
        assert(type(require(name)) == "table", name)
      end
      assert(require("pb") == pb)
    )LUA"), "");
}

TEST_F(PbTest, TypeFieldAndEnumQueries) {
    // Names are accepted with or without the leading dot and come back with it. pb.field returns
    // name, number, type, default, label and, for oneof members, the oneof's name, which is why
    // the later asserts pick values with select. The count of 32 is made of 16 plain scalars and
    // enums, `inner`, 8 repeated fields, 2 maps, 3 oneof members, `o_int32` and `r_unpacked`; the
    // oneof `choice` is not a field of its own.
    EXPECT_EQ(Run(R"LUA(
      local name, base, kind = pb.type("test.All")
      assert(name == ".test.All" and base == "All" and kind == "message")
      assert(select(3, pb.type(".test.All.MStrIntEntry")) == "map")
      assert(select(3, pb.type("test.Color")) == "enum")
      assert(pb.type("test.Nope") == nil)

      local seen = {}
      for n, b, k in pb.types() do seen[n] = k end
      assert(seen[".test.Inner"] == "message" and seen[".test.Color"] == "enum" and seen[".test2.Legacy"] == "message")

      local cases = {
        {"f_int32",    5,  "int32",        "optional"},
        {"f_enum",     12, ".test.Color",  "optional"},
        {"inner",      17, ".test.Inner",  "optional"},
        {"r_int32",    20, "int32",        "packed"},
        {"r_string",   21, "string",       "repeated"},
        {"r_unpacked", 51, "int32",        "repeated"},
      }
      for _, c in ipairs(cases) do
        local n, num, t, def, label = pb.field("test.All", c[1])
        assert(n == c[1] and num == c[2] and t == c[3] and label == c[4], c[1])
      end
      local n, num, t, def, label, oneof = pb.field("test.All", 41)
      assert(n == "c_id" and oneof == "choice")
      assert(pb.field("test.All", "missing") == nil)

      local count = 0
      for name in pb.fields("test.All") do count = count + 1 end
      assert(count == 32, count)

      assert(pb.enum("test.Color", "BLUE") == 2)
      assert(pb.enum("test.Color", -1) == "NEG")
      assert(pb.enum("test.Color", 9) == nil)
      assert(pb.field("test.Color", "GREEN") == 1)

      -- proto2 declared defaults and the extension merged into its message
      assert(select(4, pb.field("test2.Legacy", "name")) == "anon")
      assert(select(4, pb.field("test2.Legacy", "level")) == 7)
      assert(select(2, pb.field("test2.Legacy", "ext_value")) == 100)
      assert(select(5, pb.field("test2.Legacy", "packed_values")) == "packed")
      assert(select(5, pb.field("test2.Legacy", "values")) == "repeated")
    )LUA"), "");
}

TEST_F(PbTest, RoundTripsEveryFieldKind) {
    // With default values off, the decoded table holds just what was on the wire, so it can be
    // compared with the input. The input is adjusted where the two must differ: decoding adds
    // `choice` with the name of the oneof member that is set, and the empty `name` and `children`
    // of the nested message were never written. `o_int32` = 0 does survive, because an optional
    // field records that it was set, and so do "" and false inside arrays. The numbers are chosen
    // to be exact, such as -1.5 for the float and 2^53 for the integers.
    EXPECT_EQ(Run(R"LUA(
      local msg = {
        f_double = 3.25, f_float = -1.5, f_int64 = -123456789012, f_uint64 = 2^53,
        f_int32 = -42, f_fixed64 = 12345678901234, f_fixed32 = 4000000000, f_bool = true,
        f_string = "héllo", f_bytes = "\0\1\255", f_uint32 = 4294967295, f_enum = "NEG",
        f_sfixed32 = -7, f_sfixed64 = -8, f_sint32 = -2147483648, f_sint64 = -2^53,
        inner = { id = 1, name = "one", children = { { id = 2, name = "", children = {} } } },
        r_int32 = { 1, -1, 300 }, r_string = { "a", "" }, r_inner = { { id = 3 }, { name = "x" } },
        r_double = { 0.5, 1e300 }, r_sint64 = { -1, 1 }, r_enum = { "GREEN", "BLUE" },
        r_fixed32 = { 7 }, r_bool = { true, false },
        m_str_int = { k = 9, other = -3 }, m_int_inner = { [-5] = { id = 5 } },
        c_id = 77, o_int32 = 0, r_unpacked = { 4, 5 },
      }
      local bytes = pb.encode("test.All", msg)
      pb.option "no_default_values"
      local back = pb.decode("test.All", bytes)
      msg.choice = "c_id"
      -- the sub-messages come back without defaults either
      msg.inner.children[1] = { id = 2 }
      msg.r_inner = { { id = 3 }, { name = "x" } }
      deq(back, msg)
    )LUA"), "");
}

TEST_F(PbTest, Proto3ZeroValuesAreNotWrittenButPresenceFieldsAre) {
    // The expected strings can be worked out by hand. A tag is field number * 8 + wire type,
    // written as a varint. Field 50 gives 400, whose low seven bits are 16, so the bytes are 16 +
    // 128 = 144 and then 3. Field 41 gives 328, so 200 and 2. Field 20 packed is 20 * 8 + 2 = 162,
    // written as 162 and 1, followed by the length 2 and both values. Field 51 unpacked is 408, so
    // 152 and 3 stand before each element.
    EXPECT_EQ(Run(R"LUA(
      assert(pb.encode("test.All", { f_int32 = 0, f_string = "", f_bool = false, f_enum = "RED" }) == "")
      assert(pb.encode("test.All", { o_int32 = 0 }) == "\144\3\0")   -- field 50, varint 0
      assert(pb.encode("test.All", { c_id = 0 }) == "\200\2\0")      -- oneof members keep presence
      pb.option "encode_default_values"
      assert(pb.encode("test.All", { f_int32 = 0 }) == "\40\0")
      pb.option "no_encode_default_values"
      -- packed by default in proto3, unpacked on request
      assert(pb.encode("test.All", { r_int32 = {1, 2} }) == "\162\1\2\1\2")
      assert(pb.encode("test.All", { r_unpacked = {1, 2} }) == "\152\3\1\152\3\2")
      -- the decoder takes both forms for any repeated scalar
      deq(pb.decode("test.All", "\160\1\1\160\1\2").r_int32, {1, 2})
      deq(pb.decode("test.All", "\154\3\2\1\2").r_unpacked, {1, 2})
    )LUA"), "");
}

TEST_F(PbTest, DefaultValueModes) {
    // Options stay set until another one changes them, so the order of the blocks matters. For
    // example, `inner` decodes to { children = {} } because default arrays and default messages
    // are both on while scalar defaults are off. With use_default_metatable the defaults are
    // reached through the metatable, so rawget sees nil where a normal read sees "anon". The input
    // "\8\1" is field 1 with value 1, and "\96\2" is field 12, the enum, with value 2.
    EXPECT_EQ(Run(R"LUA(
      -- proto3 messages get zero values by default; proto2 ones do not
      local t = pb.decode("test.All", "")
      assert(t.f_int32 == 0 and t.f_string == "" and t.f_bool == false and t.f_enum == "RED")
      assert(t.inner == nil and t.c_id == nil and t.o_int32 == nil)
      -- absent repeated and map fields are empty tables, so ipairs works on them
      deq(t.r_int32, {}) deq(t.m_str_int, {}) deq(t.r_inner, {})
      local l = pb.decode("test2.Legacy", "\8\1")
      assert(l.id == 1 and l.name == nil and l.values == nil)

      pb.option "use_default_values"
      l = pb.decode("test2.Legacy", "\8\1")
      assert(l.name == "anon" and l.level == 7 and l.kind == "B" and l.flag == true and l.ratio == 1.5)

      pb.option "use_default_metatable"
      l = pb.decode("test2.Legacy", "\8\1")
      assert(rawget(l, "name") == nil and l.name == "anon")
      assert(pb.defaults("test2.Legacy").level == 7)

      pb.option "no_default_values"
      pb.option "decode_default_array"
      pb.option "decode_default_message"
      t = pb.decode("test.All", "")
      assert(t.f_int32 == nil)
      deq(t.r_int32, {}) deq(t.m_str_int, {}) deq(t.inner, { children = {} })
      -- default sub-messages carry their own defaults, down the chain
      pb.option "auto_default_values"
      t = pb.decode("test.All", "")
      assert(t.inner.id == 0 and t.inner.name == "" and next(t.inner.children) == nil and t.c_inner == nil)
      pb.option "no_default_values"

      pb.option "enum_as_value"
      pb.option "use_default_values"
      assert(pb.decode("test2.Legacy", "").kind == 2)
      assert(pb.decode("test.All", "\96\2").f_enum == 2)
      pb.option "enum_as_name"
      assert(pb.decode("test.All", "\96\9").f_enum == 9)  -- unknown values stay numbers
    )LUA"), "");
}

TEST_F(PbTest, SixtyFourBitValuesStayExact) {
    // A double holds every integer up to 2^53, and 9007199254740993 is one more than that. Such
    // values come back as text with a leading '#', while those that fit, like -1 or 2^53, come
    // back as numbers. On input the '#' may be left out, and hexadecimal text is accepted too.
    // With int64_as_string, 5000000000 becomes text because it needs more than 32 bits, but 5
    // stays a number. The 11 bytes of the last case are one for the tag and ten for the varint of
    // a sign-extended -1.
    EXPECT_EQ(Run(R"LUA(
      local cases = {
        -- field, value written, value read back
        {"f_int64",  "#9007199254740993",    "#9007199254740993"},
        {"f_int64",  -1,                     -1},
        {"f_int64",  "-9223372036854775808", "#-9223372036854775808"},
        {"f_uint64", "#18446744073709551615","#18446744073709551615"},
        {"f_uint64", "0xFFFFFFFFFFFFFFFF",   "#18446744073709551615"},
        {"f_sint64", "9223372036854775807",  "#9223372036854775807"},
        {"f_fixed64", 2^53,                  2^53},
        {"f_sfixed64", "#-9007199254740993", "#-9007199254740993"},
      }
      for _, c in ipairs(cases) do
        local got = pb.decode("test.All", pb.encode("test.All", { [c[1]] = c[2] }))[c[1]]
        assert(got == c[3], c[1] .. " " .. tostring(c[2]) .. " -> " .. tostring(got))
      end
      pb.option "int64_as_string"
      assert(pb.decode("test.All", pb.encode("test.All", { f_int64 = 5000000000 })).f_int64 == "#5000000000")
      assert(pb.decode("test.All", pb.encode("test.All", { f_int64 = 5 })).f_int64 == 5)
      pb.option "int64_as_hexstring"
      assert(pb.decode("test.All", pb.encode("test.All", { f_int64 = 5000000000 })).f_int64 == "#0x12A05F200")
      -- int32 fields are sign-extended to ten bytes, as protoc writes them
      assert(#pb.encode("test.All", { f_int32 = -1 }) == 11)
    )LUA"), "");
}

TEST_F(PbTest, OneofMapsHooksAndMerging) {
    // Joining two encoded messages is the protobuf way of merging them, so each `..` stands for a
    // message that repeats fields. In "\242\1\0", 242 and 1 are the tag of field 30, the string
    // map, and the 0 is an empty entry: its key becomes "" and its value 0.
    EXPECT_EQ(Run(R"LUA(
      local t = pb.decode("test.All", pb.encode("test.All", { c_inner = { id = 4 } }))
      assert(t.choice == "c_inner" and t.c_inner.id == 4)
      -- the last member on the wire wins the oneof name
      t = pb.decode("test.All", pb.encode("test.All", { c_name = "n" }) .. pb.encode("test.All", { c_id = 3 }))
      assert(t.choice == "c_id")
      -- a singular message seen twice is merged
      t = pb.decode("test.All", pb.encode("test.All", { inner = { id = 1 } }) .. pb.encode("test.All", { inner = { name = "b" } }))
      assert(t.inner.id == 1 and t.inner.name == "b")
      -- map entries with missing key or value take the zero value
      t = pb.decode("test.All", "\242\1\0")
      assert(t.m_str_int[""] == 0)

      pb.option "enable_hooks"
      pb.option "enable_enchooks"
      pb.hook("test.Inner", function(m) m.hooked = true return m end)
      pb.encode_hook("test.Inner", function(m) return { id = m.id * 10 } end)
      t = pb.decode("test.All", pb.encode("test.All", { inner = { id = 2 } }))
      assert(t.inner.hooked and t.inner.id == 20)
      t = pb.decode("test.All", pb.encode("test.All", { r_inner = { { id = 1 }, { id = 2 }, { id = 3 } }, f_int32 = 4 }))
      assert(#t.r_inner == 3 and t.r_inner[3].id == 30 and t.r_inner[1].hooked and t.f_int32 == 4)
      pb.option "disable_hooks"
      pb.option "disable_enchooks"
      t = pb.decode("test.All", pb.encode("test.All", { inner = { id = 2 } }))
      assert(not t.inner.hooked and t.inner.id == 2)
    )LUA"), "");
}

TEST_F(PbTest, StatesSwapAndRestoreWholeTypeDatabases) {
    // pb.state tells no argument from an explicit nil: without one it returns the current
    // database, with nil it installs an empty one. Either way of switching hands back the database
    // that was active, and the caller has to keep it to be able to return. The second database
    // loads the same schema and then drops test.All, so the two differ in one type and each swap
    // can be recognised. A value that is not a state, such as a table, is refused.
    EXPECT_EQ(Run(R"LUA(
      local bytes = pb.encode("test.All", { f_int32 = 5 })
      local current = pb.state()
      assert(type(current) == "userdata" and pb.state() == current)
      local old = pb.state(nil)  -- a new empty database; the old one is handed back
      assert(old == current and pb.type("test.All") == nil)
      fails("does not exists", pb.decode, "test.All", bytes)
      assert(pb.loadfile(DATA .. "/kinds.pb") and pb.clear("test.All") == nil and pb.type("test.Inner"))
      local empty = pb.state(old)  -- restore
      assert(pb.decode("test.All", bytes).f_int32 == 5)
      pb.state(empty)  -- the second database kept what was loaded into it
      assert(pb.type("test.All") == nil and pb.type("test.Inner"))
      pb.state(old)
      assert(pb.type("test.All") == ".test.All" and pb.type("test.Inner"))
      assert(not pcall(pb.state, {}))
    )LUA"), "");
}

TEST_F(PbTest, HooksGetSetAndCoverEnumsAndNonTableValues) {
    // Calling pb.hook with the type alone reads the hook; a second argument, even nil, replaces it
    // and returns the previous one. For the enum, the encode hook turns "green" into "GREEN" and
    // lets the number 0 through, which decodes as "RED" and is then lowered to "red".
    EXPECT_EQ(Run(R"LUA(
      local h = function(v) return v end
      assert(pb.hook("test.Inner") == nil)
      assert(pb.hook("test.Inner", h) == nil and pb.hook("test.Inner") == h)  -- one argument reads
      assert(pb.hook("test.Inner", nil) == h and pb.hook("test.Inner") == nil)
      assert(pb.encode_hook("test.Inner") == nil)
      fails("does not exists", pb.hook, "no.Such")

      pb.option "enable_hooks"
      pb.option "enable_enchooks"
      -- enum hooks, both ways
      pb.hook("test.Color", function(name) return name:lower() end)
      pb.encode_hook("test.Color", function(v) return type(v) == "string" and v:upper() or v end)
      local t = pb.decode("test.All", pb.encode("test.All", { f_enum = "blue", r_enum = { "green", 0 } }))
      assert(t.f_enum == "blue" and t.r_enum[1] == "green" and t.r_enum[2] == "red")
      -- an encode hook turns a plain value into the message
      pb.encode_hook("test.Inner", function(v) if type(v) == "number" then return { id = v } end end)
      t = pb.decode("test.All", pb.encode("test.All", { inner = 42, r_inner = { 1, { id = 2 } } }))
      assert(t.inner.id == 42 and t.r_inner[1].id == 1 and t.r_inner[2].id == 2)
      pb.encode_hook("test.All", function(s) return { f_string = s } end)
      assert(pb.decode("test.All", pb.encode("test.All", "top")).f_string == "top")
      pb.option "disable_enchooks"
      fails("table expected", pb.encode, "test.All", { inner = 42 })
    )LUA"), "");
}

TEST_F(PbTest, StringMapKeysGivenAsNumbersEncode) {
    // In the Lua C API, lua_tolstring turns a number into a string in place, and doing that to a
    // key during a traversal confuses lua_next. The encoder therefore has to convert a copy.
    // Twenty array entries plus one named key make the traversal cover both parts of the table;
    // the final assert checks that the first key is still a number.
    EXPECT_EQ(Run(R"LUA(
      local m = {}
      for i = 1, 20 do m[i] = i * 2 end  -- number keys into map<string, int32>
      m.x = 1
      local t = pb.decode("test.All", pb.encode("test.All", { m_str_int = m, r_string = { 7 } }))
      assert(t.m_str_int["1"] == 2 and t.m_str_int["20"] == 40 and t.m_str_int.x == 1 and t.r_string[1] == "7")
      assert(type(next(m)) == "number")  -- the caller's keys are untouched
    )LUA"), "");
}

// Some expected bytes by hand: 300 is 44 + 2 * 128, so its varint is 172 and 2. In the '#' case
// the buffer holds \1, \1a and \1b; everything from position 2 is four bytes long, so a 4 is
// inserted there. Zigzag maps -1 to 1 and a negative n to -2n - 1, so -4611686018427387905 becomes
// 9223372036854775809, which needs the unsigned 64-bit range and the '#' form.
TEST_F(PbTest, StaticPackFormsTypefmtConvAndFieldClear) {
    // typefmt translates both ways, from type name to format letter and back, and also takes wire
    // type numbers; "!" means there is no match. pb.pack with a message type takes the values in
    // the order id, name, children. The unsafe functions get a bare pointer, so the length has to
    // travel with it. The slice read there gives 8, the tag of field 1, and then the id 9. After
    // clear, f_int32 is treated as an unknown field, so the bytes \40\7 are skipped and encoding
    // writes just f_string, tag 9 * 8 + 2 = 74.
    EXPECT_EQ(Run(R"LUA(
      local buffer, slice, conv = require "pb.buffer", require "pb.slice", require "pb.conv"
      -- static forms and callable modules
      assert(buffer.pack("v s", 300, "ab") == "\172\2\2ab")
      local a, b = slice.unpack("\172\2\2ab", "v s")
      assert(a == 300 and b == "ab")
      local buf = buffer("x")
      assert(buf:result() == "x" and #slice("abc") == 3)
      -- '#' prefixes everything from a position with its length
      assert(buffer.new():pack("v", 1):pack("s s", "a", "b"):pack("#", 2):result() == "\1\4\1a\1b")
      -- end of data: the values asked for past it are nil; a value cut short still raises
      local s = slice.new("\1")
      local x, y = s:unpack("v v")
      assert(x == 1 and y == nil and s:unpack("v") == nil)
      assert(not pcall(slice.unpack, "\128", "v") and not pcall(slice.unpack, "\3ab", "s"))
      -- tohex and level(-1) on a slice
      s = slice.new("\3abc\1")
      s:enter()
      assert(s:tohex() == "61 62 63" and s:level() == 2 and select(2, s:level(-1)) == 2)
      s:leave()
      assert(s:level() == 1 and s:unpack("v") == 1)

      local cases = { {"int32", "i"}, {"sint64", "J"}, {"bytes", "s"}, {"enum", "v"}, {"varint", "v"},
                      {"64bit", "q"}, {"32bit", "d"}, {"nonsense", "!"}, {"J", "sint64"}, {"X", "fixed64"},
                      {"v", "varint"}, {"?", "!"}, {0, "v"}, {1, "q"}, {2, "s"}, {5, "d"}, {3, "!"} }
      for _, c in ipairs(cases) do assert(pb.typefmt(c[1]) == c[2], tostring(c[1]) .. " " .. pb.typefmt(c[1])) end

      -- conv takes integer strings and follows the int64 option
      assert(conv.encode_sint32("-1") == 1 and conv.decode_sint64("#1") == -1)
      pb.option "int64_as_string"
      assert(conv.encode_sint64("#-4611686018427387905") == "#9223372036854775809")
      pb.option "int64_as_number"

      -- pack and unpack by message type: values in field declaration order
      local packed = pb.pack("test.Inner", 3, "n", { { id = 4 } })
      assert(packed == pb.encode("test.Inner", { id = 3, name = "n", children = { { id = 4 } } }))
      local id, name, children = pb.unpack(packed, "test.Inner")
      assert(id == 3 and name == "n" and children[1].id == 4)
      assert(pb.pack("v", 1) == "\1" and pb.unpack("\1", "v") == 1)

      -- "*map" and "*array" default tables become the metatables of decoded maps and arrays
      local mm, am = { kind = "map" }, { kind = "array" }
      pb.defaults("*map", mm) pb.defaults("*array", am)
      local t = pb.decode("test.All", pb.encode("test.All", { m_str_int = { a = 1 }, r_int32 = { 1 } }))
      assert(getmetatable(t.m_str_int) == mm and getmetatable(t.r_int32) == am and getmetatable(t.r_inner) == am)
      assert(pb.defaults("*map") == mm)
      pb.defaults("*map", nil) pb.defaults("*array", nil)
      assert(getmetatable(pb.decode("test.All", "").r_int32) == nil)

      -- pb.unsafe reads memory given as a light userdata and a length
      local unsafe = require "pb.unsafe"
      local raw = pb.encode("test.Inner", { id = 9, name = "u" })
      local ptr, len = unsafe.touserdata(raw)
      assert(type(ptr) == "userdata" and len == #raw)
      assert(unsafe.decode("test.Inner", ptr, len).name == "u")
      local us = unsafe.slice(ptr, len)
      assert(#us == len and us:unpack("v") == 8 and us:unpack("v") == 9)
      assert(unsafe.use("global") and not pcall(unsafe.use, "other"))

      -- clear(type, field) removes just that field
      pb.clear("test.All", "f_int32")
      assert(pb.field("test.All", "f_int32") == nil and pb.field("test.All", "f_string"))
      assert(pb.decode("test.All", "\40\7").f_int32 == nil)
      assert(pb.encode("test.All", { f_int32 = 7, f_string = "k" }) == "\74\1k")
    )LUA"), "");
}

TEST_F(PbTest, ClearAndReload) {
    // `bytes` is made first and is plain wire data, so it survives the clearing of the types.
    // Removing test.Inner alone leaves the `inner` field in test.All without a type to follow;
    // that makes the field skipped, not an error. A missing outermost type, in contrast, raises.
    // Reloading the schema has to connect the field with its type again, which the last assert
    // checks on the old bytes.
    EXPECT_EQ(Run(R"LUA(
      local bytes = pb.encode("test.All", { inner = { id = 1 } })
      pb.clear("test.Inner")
      assert(pb.type("test.Inner") == nil)
      -- a field whose message type is not loaded is skipped both ways
      assert(pb.decode("test.All", bytes).inner == nil and pb.encode("test.All", { inner = { id = 1 } }) == "")
      pb.clear()
      assert(pb.type("test.All") == nil)
      fails("does not exist", pb.encode, "test.All", {})
      assert(pb.loadfile(DATA .. "/kinds.pb"))
      assert(pb.decode("test.All", bytes).inner.id == 1)
    )LUA"), "");
}

// Every malformed input must end in a Lua error, never a crash or a partial success.
TEST_F(PbTest, MalformedInputRaisesErrors) {
    // The inputs are built from tags: 40 is field 5 as varint, 45 the same field as fixed32, 74
    // field 9 with a length, 138 and 1 field 17 (`inner`), 162 and 1 field 20 packed. 152 and 6 is
    // field 99, which the schema does not have, so skipping has to check lengths too. A 64-bit
    // varint has at most ten bytes, so the eleventh is an error.
    EXPECT_EQ(Run(R"LUA(
      local decode_cases = {
        {"\40\255",                 "invalid varint"},      -- truncated varint
        {"\40\255\255\255\255\255\255\255\255\255\255\1", "invalid varint"}, -- eleven bytes
        {"\45\0\0\0\0",             "wire type mismatch"},  -- int32 sent as fixed32
        {"\74\5ab",                 "length past the end"}, -- string longer than the data
        {"\138\1\1\8",              "invalid varint"},      -- nested message cut short
        {"\0",                      "invalid tag"},         -- field number 0
        {"\15",                     "invalid tag"},         -- wire type 7
        {"\21\1\2",                 "truncated fixed32"},
        {"\152\6\255",              "malformed unknown"},   -- unknown field, truncated
        {"\163\6",                  "malformed unknown"},   -- group without end
        {"\162\1\1\255",            "invalid varint"},      -- packed run cut short
        {"\162\1\5\1",              "length past the end"},
      }
      for i, c in ipairs(decode_cases) do fails(c[2], pb.decode, "test.All", c[1]) end

      local encode_cases = {
        {{ f_int32 = "abc" },        "type mismatch"},
        {{ f_int32 = {} },           "type mismatch"},
        {{ inner = 5 },              "type mismatch"},
        {{ r_int32 = 5 },            "type mismatch"},
        {{ r_int32 = { "x" } },      "type mismatch"},
        {{ f_enum = "PURPLE" },      "invalid enum"},
        {{ f_bool = "yes" },         "type mismatch"},
        {{ f_double = "x" },         "type mismatch"},
        {{ m_str_int = { k = "v" } },"type mismatch"},
        {{ f_int64 = 0/0 },          "type mismatch"},
      }
      for _, c in ipairs(encode_cases) do fails(c[2], pb.encode, "test.All", c[1]) end
      fails("does not exist", pb.encode, "no.Such", {})
      fails("does not exist", pb.decode, "no.Such", "")

      -- a table that contains itself is refused instead of overflowing the C stack
      local loop = { id = 1 } loop.children = { loop }
      fails("too deep", pb.encode, "test.Inner", loop)
      -- so is data nested deeper than the decoder follows
      local nested = "" for i = 1, 150 do nested = pb.pack("v s", 3 * 8 + 2, nested) end
      fails("too deep", pb.decode, "test.Inner", nested)

      -- descriptors that are not one: load answers false and the error position
      for _, bad in ipairs({ "garbage!", "\10\5ab", "\10\3\34\1\255", "\10\4\34\2\18\0" }) do
        local ok, pos = pb.load(bad)
        assert(ok == false and type(pos) == "number", bad)
      end
      assert(pb.type("test.All"))  -- a failed load keeps what was loaded
      fails("cannot open", pb.loadfile, TMP .. "/missing.pb")
    )LUA"), "");
}

TEST_F(PbTest, UnknownFieldsAreSkipped) {
    // The unknown part has one field for each wire type: varint, fixed64, length-prefixed, fixed32
    // and a group. The group is opened with type 3 and closed with type 4 under the same number,
    // 95, and has a field of its own inside, so skipping must follow it to its end. Placing these
    // bytes before and after the known field shows that the decoder finds its place again each
    // time.
    EXPECT_EQ(Run(R"LUA(
      local unknown = pb.pack("v v", 99 * 8 + 0, 5) .. pb.pack("v q", 98 * 8 + 1, 1) ..
                      pb.pack("v s", 97 * 8 + 2, "xyz") .. pb.pack("v d", 96 * 8 + 5, 1) ..
                      pb.pack("v v v v", 95 * 8 + 3, 1 * 8 + 0, 7, 95 * 8 + 4)
      local t = pb.decode("test.All", unknown .. pb.encode("test.All", { f_int32 = 3 }) .. unknown)
      assert(t.f_int32 == 3)
    )LUA"), "");
}

TEST_F(PbTest, PackSliceBufferConvAndIo) {
    // The format "c" packs raw bytes without a length, so unpack needs the 3 as an extra argument.
    // Parentheses wrap their content in a length prefix: `nested` is the byte 1, the length 4, the
    // bytes for 2 and "in", and finally 3. enter() limits the slice to those four bytes, which is
    // why #sl is 0 at their end although the 3 is still to come, and leave() continues behind
    // them.
    EXPECT_EQ(Run(R"LUA(
      local slice, buffer, conv, pio = require "pb.slice", require "pb.buffer", require "pb.conv", require "pb.io"

      local s = pb.pack("v i j u x y I J U X Y b f F s c", 300, -1, -2, 7, 9, -9, -5, -6, 8, 10, -11, true, 0.5, -0.25, "str", "raw")
      local v = { pb.unpack(s, "v i j u x y I J U X Y b f F s c", 3) }
      deq(v, { 300, -1, -2, 7, 9, -9, -5, -6, 8, 10, -11, true, 0.5, -0.25, "str", "raw" })

      -- nested groups with "(" ")" and reading them back through slice levels
      local nested = pb.pack("v ( v s ) v", 1, 2, "in", 3)
      local sl = slice.new(nested)
      assert(sl:unpack("v") == 1)
      sl:enter()
      assert(sl:level() == 2)
      local a, b = sl:unpack("v s")
      assert(a == 2 and b == "in" and #sl == 0)
      sl:leave()
      assert(sl:unpack("v") == 3 and #sl == 0)
      assert(sl:unpack("@") == #nested + 1)
      sl:unpack("*", 1)
      assert(sl:unpack("v") == 1)
      fails("truncated", sl.unpack, slice.new("\255"), "v")
      fails("past the end", pb.unpack, "ab", "+", 5)

      local buf = buffer.new("ab")
      buf:pack("v s", 1, "x")
      assert(buf:result() == "ab\1\1x" and #buf == 5 and buf:tohex() == "61 62 01 01 78")
      buf:reset()
      assert(buf:result() == "")
      -- pb.encode appends to a buffer it is given
      pb.encode("test.Inner", { id = 1 }, buf)
      assert(buf:result() == "\8\1")
      assert(pb.decode("test.Inner", buf).id == 1)

      assert(pb.tohex("\1\171") == "01 AB" and pb.fromhex("01 ab") == "\1\171")

      assert(conv.encode_sint32(-1) == 1 and conv.decode_sint32(3) == -2)
      assert(conv.encode_uint32(-1) == 4294967295 and conv.encode_int32(4294967295) == -1)
      assert(conv.decode_float(conv.encode_float(0.5)) == 0.5)
      assert(conv.decode_double(conv.encode_double(-2.5)) == -2.5)
      assert(conv.decode_sint64(conv.encode_sint64(-7)) == -7)

      assert(pio.dump(TMP .. "/out.bin", "a", "b") == true)
      assert(pio.read(TMP .. "/out.bin") == "ab")
      local none, err = pio.read(TMP .. "/missing")
      assert(none == nil and err:find("missing"))
    )LUA"), "");
}

// Random and mutated bytes through the decoders: errors are fine, crashes and hangs are not.
TEST_F(PbTest, FuzzDecoders) {
    // `try` sends one string through the decoders of `pb` and of protobuf.c. Most calls are
    // wrapped in pcall, so their errors are dropped. _rmessage_new is not: it has to answer bad
    // data with nil, because an error there would leave `try` and fail the test. The environment P
    // also takes in each input as a descriptor and keeps what it learned for the following rounds.
    ASSERT_EQ(Run(R"LUA(
      seed = pb.encode("test.All", {
        f_int32 = -5, f_string = "abc", inner = { id = 1, children = { { id = 2 } } },
        r_int32 = { 1, 2, 3 }, r_inner = { { id = 3 } }, m_str_int = { k = 1 }, m_int_inner = { [1] = { id = 1 } },
        c_inner = { name = "z" }, f_double = 1.5, f_fixed64 = 5, r_sint64 = { -1 } })
      c = require "protobuf.c"
      P = c._env_new()
      c._env_register(P, require("pb.io").read(DATA .. "/kinds.pb"))
      pat = c._pattern_new(P, "test.All", "@f_int32 %d inner %s r_int32 %a f_string %s")
      local function cb(typename, b) local t = {} c._decode(P, cb, t, typename, b) return t end
      function try(data)
        pcall(pb.decode, "test.All", data)
        pcall(pb.unpack, data, "v s q d")
        pcall(pb.load, data)
        pcall(c._decode, P, cb, {}, "test.All", data)
        pcall(c._pattern_unpack, pat, "imIs", 32, data)
        local m = c._rmessage_new(P, "test.All", data)
        if m then
          pcall(c._rmessage_int64, m, "f_int64", 0)
          pcall(c._rmessage_message, m, "inner", 0)
          pcall(c._rmessage_size, m, "r_int32")
        end
        pcall(c._env_register, P, data)
      end
    )LUA"), "");
    ASSERT_EQ(Run("descriptor = require('pb.io').read(DATA .. '/kinds.pb')"), "");
    // The fixed seed makes the sequence of inputs the same in every run, so a crash can be
    // reproduced.
    std::mt19937 rng(1234);
    std::string seed = GetGlobal("seed");
    std::string descriptor = GetGlobal("descriptor");
    // Both strings must have content, since the mutations below take a remainder by their size.
    ASSERT_FALSE(seed.empty());
    ASSERT_FALSE(descriptor.empty());
    for (int i = 0; i < 4000; ++i) {
        std::string data;
        // Random bytes mostly fail early. Changing a few bytes of valid data instead gets the
        // decoders past the first fields and into nested messages, maps and packed runs.
        switch (i % 3) {
        case 0: {  // random bytes
            data.resize(rng() % 64);
            for (char& c : data) c = static_cast<char>(rng());
            break;
        }
        case 1: {  // a valid message with a few bytes flipped, cut or duplicated
            data = seed;
            // Changes one to four bytes; the same position may be hit twice.
            for (int k = 0, n = 1 + rng() % 4; k < n; ++k) data[rng() % data.size()] = static_cast<char>(rng());
            // Every second input on average is also cut to a random shorter length, possibly to
            // nothing.
            if (rng() % 2) data.resize(rng() % data.size());
            break;
        }
        default: {  // a mutated descriptor set
            data = descriptor;
            for (int k = 0, n = 1 + rng() % 3; k < n; ++k) data[rng() % data.size()] = static_cast<char>(rng());
            if (rng() % 4 == 0) data.resize(rng() % data.size());
            break;
        }
        }
        lua_getglobal(L, "try");
        // The length is passed along because the data may contain zero bytes.
        lua_pushlstring(L, data.data(), data.size());
        // Errors caught inside `try` do not count here; this fails when one gets past its pcalls.
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0) << lua_tostring(L, -1);
        // True for i = 2, 32, 62 and so on, so ten mutated descriptors pile up between two
        // restores and their effects can combine.
        if (i % 3 == 2 && i % 30 == 2) {
            // Mutated descriptors may replace good types; restore them now and then.
            ASSERT_EQ(Run("pb.clear() assert(pb.load(descriptor))"), "");
        }
    }
    // Loading mutated descriptors must leave a working module behind.
    EXPECT_EQ(Run("pb.clear() assert(pb.load(descriptor)) assert(pb.decode('test.All', seed).f_int32 == -5)"), "");
}

}  // namespace
}  // namespace ash::proto::test
