// The "sproto.core" module: schemas in the binary sproto form, the struct wire form, packing.

#include <random>

#include "lua_fixture.h"

namespace ash::proto::test {
namespace {

// Builds binary schemas in Lua: S{ {tag, value}, ... } writes one struct in the wire form
// (numbers inline, strings as data, lists of pre-encoded structs as struct arrays).
const char* kPrelude = R"LUA(
core = require "sproto.core"
local function u16(v) return string.char(v % 256, math.floor(v / 256)) end
local function u32(v) return string.char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256, math.floor(v / 16777216)) end
function S(fields)
  local head, data, nexttag = {}, {}, 0
  for _, f in ipairs(fields) do
    local tag, v = f[1], f[2]
    if tag > nexttag then head[#head + 1] = u16((tag - nexttag) * 2 - 1) end
    if type(v) == "number" then head[#head + 1] = u16((v + 1) * 2)
    elseif type(v) == "boolean" then head[#head + 1] = u16(v and 4 or 2)
    elseif type(v) == "string" then head[#head + 1] = u16(0) data[#data + 1] = u32(#v) .. v
    else
      local parts = {}
      for _, s in ipairs(v) do parts[#parts + 1] = u32(#s) .. s end
      local blob = table.concat(parts)
      head[#head + 1] = u16(0) data[#data + 1] = u32(#blob) .. blob
    end
    nexttag = tag + 1
  end
  return u16(#head) .. table.concat(head) .. table.concat(data)
end
-- field(name, tag, builtin or nil, type or nil, array, key, map)
function F(name, tag, builtin, typ, array, key, map)
  local f = { {0, name} }
  if builtin then f[#f + 1] = {1, builtin} end
  if typ then f[#f + 1] = {2, typ} end
  f[#f + 1] = {3, tag}
  if array then f[#f + 1] = {4, true} end
  if key then f[#f + 1] = {5, key} end
  if map then f[#f + 1] = {6, true} end
  return S(f)
end
function T(name, fields) return S{ {0, name}, {1, fields} } end
local INT, BOOL, STR, DBL = 0, 1, 2, 3
schema = S{
  {0, {
    T("AddressBook", { F("person", 0, nil, 2, true, 1), F("others", 1, nil, 2, true) }),  -- 0
    T("KV", { F("key", 0, STR), F("value", 1, INT) }),                                    -- 1
    T("Person", { F("name", 0, STR), F("age", 1, INT), F("marital", 2, BOOL),              -- 2
                  F("children", 3, nil, 2, true), F("score", 5, INT, 100), F("tags", 7, STR, nil, true),
                  F("nums", 8, INT, nil, true), F("ratio", 10, DBL), F("flags", 11, BOOL, nil, true),
                  F("dict", 12, nil, 1, true, nil, true), F("blob", 13, STR, 1), F("reals", 14, DBL, nil, true) }),
  }},
  {1, {
    S{ {0, "foobar"}, {1, 1}, {2, 2}, {3, 0} },
    S{ {0, "ping"}, {1, 2}, {4, true} },
  }},
}
sp = core.newproto(schema)
Person = core.querytype(sp, "Person")
function hex(s) return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end)) end
function unhex(h) return (h:gsub("%s", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end)) end
)LUA";

class SprotoTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        ASSERT_EQ(Run(kPrelude), "");
    }
};

TEST_F(SprotoTest, WireFormMatchesTheDocumentedExamples) {
    EXPECT_EQ(Run(R"LUA(
      local cases = {
        { { name = "Alice", age = 13, marital = false },
          "03 00 00 00 1C 00 02 00 05 00 00 00 41 6C 69 63 65" },
        { { name = "Bob", age = 40, children = { { name = "Alice", age = 13 }, { name = "Carol", age = 5 } } },
          "04 00 00 00 52 00 01 00 00 00 03 00 00 00 42 6F 62 26 00 00 00" ..
          "0F 00 00 00 02 00 00 00 1C 00 05 00 00 00 41 6C 69 63 65" ..
          "0F 00 00 00 02 00 00 00 0C 00 05 00 00 00 43 61 72 6F 6C" },
      }
      for _, c in ipairs(cases) do
        local bytes = core.encode(Person, c[1])
        assert(bytes == unhex(c[2]), hex(bytes))
        local t, used = core.decode(Person, bytes)
        assert(used == #bytes and t.name == c[1].name and t.age == c[1].age)
      end
      -- the packing example: two 8-byte groups with a bitmap each
      local raw = unhex("08 00 00 00 03 00 02 00 19 00 00 00 AA 01 00 00")
      assert(core.pack(raw) == unhex("51 08 03 02 31 19 AA 01"))
      assert(core.unpack(core.pack(raw)) == raw)
    )LUA"), "");
}

TEST_F(SprotoTest, RoundTripsEveryKind) {
    EXPECT_EQ(Run(R"LUA(
      local p = {
        name = "Zed", age = 100000, marital = true, score = 12.34, tags = { "a", "", "c" },
        nums = { 1, -1, 5000000000 }, ratio = -0.125, flags = { true, false, true },
        dict = { x = 1, y = -70000 }, blob = "\0\1\2", reals = { 1.5, -2 },
        children = { { name = "kid", age = 0 } },
      }
      local bytes = core.encode(Person, p)
      local t, used = core.decode(Person, bytes)
      assert(used == #bytes)
      assert(t.name == "Zed" and t.age == 100000 and t.marital == true and t.ratio == -0.125)
      assert(math.abs(t.score - 12.34) < 1e-9)
      assert(#t.tags == 3 and t.tags[2] == "" and t.nums[2] == -1 and t.nums[3] == 5000000000)
      assert(t.flags[2] == false and t.dict.x == 1 and t.dict.y == -70000 and t.blob == "\0\1\2")
      assert(t.reals[2] == -2 and t.children[1].name == "kid" and t.children[1].age == 0)
      -- negative and large integers go to the data part; small ones stay inline
      assert(#core.encode(Person, { age = 5 }) == 6 and #core.encode(Person, { age = -1 }) == 14)

      -- struct arrays with a main index decode as keyed tables
      local Book = core.querytype(sp, "AddressBook")
      local b = core.decode(Book, core.encode(Book, { person = { [7] = { name = "a", age = 7 }, [9] = { name = "b", age = 9 } } }))
      assert(b.person[7].name == "a" and b.person[9].name == "b")

      -- decoding stops at the end of the struct and reports the bytes used
      local t2, used2 = core.decode(Person, core.encode(Person, { age = 1 }) .. "trailing")
      assert(t2.age == 1 and used2 == 6)
      -- packed data decodes after unpacking (padding zeros are ignored)
      local packed = core.pack(bytes)
      assert(core.decode(Person, core.unpack(packed)).name == "Zed")
    )LUA"), "");
}

TEST_F(SprotoTest, ProtocolsDefaultsAndSlots) {
    EXPECT_EQ(Run(R"LUA(
      local tag, req, resp = core.protocol(sp, "foobar")
      assert(tag == 1 and type(req) == "userdata" and type(resp) == "userdata")
      local name, req2, resp2 = core.protocol(sp, 2)
      assert(name == "ping" and req2 == nil and resp2 == true)
      assert(core.protocol(sp, "nope") == nil)
      assert(core.decode(req, core.encode(req, { name = "r" })).name == "r")

      local d = core.default(Person)
      assert(d.name == "" and d.age == 0 and d.marital == false and d.children == nil)

      core.saveproto(sp, 3)
      local again = core.loadproto(3)
      assert(core.decode(core.querytype(again, "Person"), core.encode(Person, { age = 3 })).age == 3)
      assert(not pcall(core.loadproto, 4))
      assert(not pcall(core.saveproto, sp, 99))
      -- a type stays usable after its schema handle is deleted
      core.deleteproto(sp)
      assert(core.decode(Person, core.encode(Person, { age = 2 })).age == 2)
      assert(not pcall(core.querytype, sp, "Person"))
      core.deleteproto(again)
      collectgarbage()
    )LUA"), "");
}

TEST_F(SprotoTest, BadInputRaisesErrors) {
    EXPECT_EQ(Run(R"LUA(
      local function fails(f, ...) assert(not pcall(f, ...), debug.traceback()) end
      fails(core.newproto, "junk")
      fails(core.newproto, S{ {0, { T("A", { F("x", 0, nil, 5) }) }} })  -- type index out of range
      fails(core.querytype, sp, "Missing")
      for _, bad in ipairs({ {name = 1}, {age = "x"}, {age = 1.5}, {marital = 1}, {children = 5},
                             {tags = {1}}, {flags = {1}}, {children = { 5 }} }) do
        fails(core.encode, Person, bad)
      end
      local loop = { name = "l" } loop.children = { loop }
      fails(core.encode, Person, loop)
      for _, bad in ipairs({ "", "\1", "\1\0\0\0", "\1\0\0\0\9\0\0\0ab", "\2\0\7\0\0\0", "\2\0\1\0\0\0\5\0\0\0\0\0\0\0\0" }) do
        fails(core.decode, Person, bad)
      end
      fails(core.unpack, "\255")
      fails(core.unpack, "\255\0abc")
      fails(core.unpack, "\3\1")
    )LUA"), "");
}

TEST_F(SprotoTest, FuzzDecodeAndUnpack) {
    ASSERT_EQ(Run(R"LUA(
      seed = core.encode(Person, { name = "Bob", age = 40, tags = { "x" }, nums = { 1, 2 }, dict = { k = 1 },
                                   children = { { name = "Alice", age = 13 } } })
      function try(data)
        pcall(core.decode, Person, data)
        pcall(core.unpack, data)
        pcall(core.newproto, data)
        pcall(core.pack, data)
      end
    )LUA"), "");
    std::mt19937 rng(99);
    std::string seed = GetGlobal("seed");
    std::string schema = GetGlobal("schema");
    for (int i = 0; i < 4000; ++i) {
        std::string data = (i % 3 == 2) ? schema : seed;
        if (i % 3 == 0) {
            data.resize(rng() % 48);
            for (char& c : data) c = static_cast<char>(rng());
        } else {
            for (int k = 0, n = 1 + rng() % 4; k < n; ++k) data[rng() % data.size()] = static_cast<char>(rng());
            if (rng() % 3 == 0) data.resize(rng() % data.size());
        }
        lua_getglobal(L, "try");
        lua_pushlstring(L, data.data(), data.size());
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0) << lua_tostring(L, -1);
    }
}

}  // namespace
}  // namespace ash::proto::test
