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
                  F("children", 3, nil, 2, true), F("score", 5, INT, 2), F("tags", 7, STR, nil, true),
                  F("nums", 8, INT, nil, true), F("ratio", 10, DBL), F("flags", 11, BOOL, nil, true),
                  F("dict", 12, nil, 1, true, nil, true), F("blob", 13, STR, 1), F("reals", 14, DBL, nil, true) }),
    T("package", { F("type", 0, INT), F("session", 1, INT), F("ud", 2, INT) }),                -- 3
    T("Deci", { F("values", 0, INT, 3, true), F("price", 1, INT, 2), F("big", 2, INT, 3) }),  -- 4: integer(3), integer(2)
  }},
  {1, {
    S{ {0, "foobar"}, {1, 1}, {2, 2}, {3, 0} },
    S{ {0, "ping"}, {1, 2}, {4, true} },
    S{ {0, "notify"}, {1, 3}, {2, 1} },
  }},
}
sp = core.newproto(schema)
Person = core.querytype(sp, "Person")
function hex(s) return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end)) end
function unhex(h) return (h:gsub("%s", ""):gsub("..", function(x) return string.char(tonumber(x, 16)) end)) end
)LUA";

// The prelude leaves core, schema, sp, Person and the hex helpers as globals for the tests. In the
// structs it builds, a 16-bit count is followed by that many header words and then the data part.
// An even nonzero word holds a value v as (v + 1) * 2, zero sends the reader to the data part, and
// an odd word skips tags: a jump from 0 to 2 is written as 3. Field types are positions in the
// schema's type list, so inserting a type renumbers the ones after it.
class SprotoTest : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        // Each test gets a new sp, so the one that deletes its handle does not disturb the others.
        // A failure here keeps the test body from running.
        ASSERT_EQ(Run(kPrelude), "");
    }
};

// In the first example 03 00 counts three header words: 00 00 sends name to the data part, 1C 00
// is age as (13 + 1) * 2 = 28, and 02 00 is false. In the second, marital is absent, so 01 00
// skips its tag. The children blob is 26 hex, or 38 bytes: two elements, each a 4-byte length plus
// a 15-byte struct.
TEST_F(SprotoTest, WireFormMatchesTheDocumentedExamples) {
    // Packing drops zero bytes and marks the others in a bitmap, lowest bit first. The group 08 00
    // 00 00 03 00 02 00 has data at positions 0, 4 and 6, so its bitmap is 1 + 16 + 64 = 81, or 51
    // hex, followed by 08 03 02.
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

// The values are chosen to leave the easy path. An even 16-bit word can hold at most 32766 as a
// value, so age 100000 needs the data part, and 5000000000 does not fit in 32 bits. The empty
// string in the middle of tags must keep its place.
TEST_F(SprotoTest, RoundTripsEveryKind) {
    // The sizes follow from the layout. Age 5 takes a count, a skip word for name and the value
    // word, 6 bytes in all. Age -1 adds a 4-byte length and a 4-byte integer, which makes 14. In
    // AddressBook, person is indexed by tag 1 of Person, which is age, so the keys 7 and 9 match
    // the ages given.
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

// The three protocols cover the ways a response can be declared. "foobar" names a type, "ping"
// sets only the flag at tag 4 and so gets a non-nil value without a type, and "notify" has neither
// and yields nil. Callers can therefore tell a reply without content from no reply at all.
TEST_F(SprotoTest, ProtocolsDefaultsAndSlots) {
    // The order of the last steps matters: sp is saved to slot 3 before it is deleted, and
    // loadproto(3) gives a second handle to the same schema. Loading the unfilled slot 4 and
    // saving to slot 99 must both raise. After deletion, Person still decodes although looking up
    // a type through sp fails.
    EXPECT_EQ(Run(R"LUA(
      local tag, req, resp = core.protocol(sp, "foobar")
      assert(tag == 1 and type(req) == "userdata" and type(resp) == "userdata")
      local name, req2, resp2 = core.protocol(sp, 2)
      -- `response nil` gives the core's "no type" value, which encode, decode and default accept
      assert(name == "ping" and req2 == nil and type(resp2) == "userdata" and resp2 ~= nil)
      assert(core.encode(resp2, {}) == "" and core.decode(resp2, "") == nil and core.default(resp2) == nil)
      assert(select(3, core.protocol(sp, "notify")) == nil)
      assert(core.protocol(sp, "nope") == nil)
      assert(core.decode(req, core.encode(req, { name = "r" })).name == "r")

      local d = core.default(Person)
      assert(d.name == "" and d.age == 0 and d.marital == false and d.ratio == 0)
      assert(next(d.children) == "__array" and d.children.__array == "children" and d.tags.__array == "tags")
      assert(#core.encode(Person, d) > 0)  -- a default table encodes back (markers are no elements)
      local Book = core.querytype(sp, "AddressBook")  -- a keyed struct array skips the marker
      local empty = core.decode(Book, core.encode(Book, core.default(Book)))
      assert(next(empty.person) == nil and next(empty.others) == nil)
      assert(core.querytype(sp, "Missing") == nil)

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

// Each bad table breaks one field's rule, such as a fraction in a plain integer field or a number
// where a list belongs. The table that contains itself would recurse without end if encoding had
// no limit on depth.
TEST_F(SprotoTest, BadInputRaisesErrors) {
    // The decode inputs fail at successive points: no count, half a count, a data field without a
    // length, a length of 9 with 2 bytes left, a skip to tag 4 with no data behind it, and an
    // integer 5 bytes long, where only 4 and 8 are valid. For unpack, 255 announces a run of raw
    // groups, so "\255\0" needs 8 more bytes, and bitmap 3 promises two bytes but gets one.
    EXPECT_EQ(Run(R"LUA(
      local function fails(f, ...) assert(not pcall(f, ...), debug.traceback()) end
      fails(core.newproto, "junk")
      fails(core.newproto, S{ {0, { T("A", { F("x", 0, nil, 5) }) }} })  -- type index out of range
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

// In the values case, 0D is 13 bytes: one byte for the element width, 4, and three integers of
// that width. 5000000001 needs 8 bytes, and -50 goes to the data part because header words hold no
// negative numbers.
TEST_F(SprotoTest, FixedPointDecimalsTravelAsScaledIntegers) {
    // integer(n) puts value * 10^n on the wire, like every other sproto peer.
    EXPECT_EQ(Run(R"LUA(
      local Deci = core.querytype(sp, "Deci")
      local cases = {
        { { values = { 2.1, 3.21, 4.321 } },  -- integer(3): 2100, 3210, 4321 as 4-byte integers
          "01 00 00 00 0D 00 00 00 04 34 08 00 00 8A 0C 00 00 E1 10 00 00" },
        { { price = 1.82 }, "02 00 01 00 6E 01" },             -- integer(2): 182 inline as (182 + 1) * 2
        { { price = -0.5 }, "02 00 01 00 00 00 04 00 00 00 CE FF FF FF" },  -- -50 in the data part
        { { big = 5000000.001 }, "02 00 03 00 00 00 08 00 00 00 01 F2 05 2A 01 00 00 00" },  -- 5000000001
      }
      for i, c in ipairs(cases) do
        local bytes = core.encode(Deci, c[1])
        assert(bytes == unhex(c[2]), i .. ": " .. hex(bytes))
        local t = core.decode(Deci, bytes)
        for k, v in pairs(c[1]) do
          if type(v) == "table" then
            for j = 1, #v do assert(t[k][j] == v[j], k .. j) end
          else
            assert(t[k] == v, k .. " " .. tostring(t[k]))
          end
        end
      end
      -- a peer's 182 in integer(2) reads as 1.82
      assert(core.decode(Deci, unhex("02 00 01 00 6E 01")).price == 1.82)
    )LUA"), "");
}

TEST_F(SprotoTest, ProxyArraysEncodeThroughTheirMetamethods) {
    // The proxy tables are empty themselves, so raw access would encode nothing and the length
    // checks would fail. seq reports its size through __len, counted ends where index 4 gives nil,
    // and map supplies its pairs through __pairs. A plain number is still refused as a list.
    EXPECT_EQ(Run(R"LUA(
      local backing = { 4, 5, 6 }
      local seq = setmetatable({}, { __index = function(_, i) return backing[i] end, __len = function() return 3 end })
      local counted = setmetatable({}, { __index = backing })  -- no __len: read up to the first nil
      local pairsrc = { x = 1, y = 2 }
      local map = setmetatable({}, { __pairs = function() return next, pairsrc, nil end })
      local t = core.decode(Person, core.encode(Person, { nums = seq, tags = setmetatable({}, { __index = { "a", "b" } }), dict = map }))
      assert(#t.nums == 3 and t.nums[1] == 4 and t.nums[3] == 6)
      assert(#t.tags == 2 and t.tags[2] == "b")
      assert(t.dict.x == 1 and t.dict.y == 2)
      t = core.decode(Person, core.encode(Person, { nums = counted }))
      assert(#t.nums == 3)
      assert(not pcall(core.encode, Person, { nums = 5 }))
    )LUA"), "");
}

// A host written the way sproto.lua's host is documented to call the core: protocols are looked
// up by name or tag and cached, the header is decoded into a reused table whose session it reads,
// request content follows the header, and a pending session remembers its response type (or true).
const char* kHost = R"LUA(
local host = {}
host.__index = host
local header_tmp = {}
local function queryproto(self, pname)
  local v = self.__pcache[pname]
  if not v then
    local tag, req, resp = core.protocol(self.__cobj, pname)
    assert(tag, tostring(pname) .. " not found")
    if tonumber(pname) then pname, tag = tag, pname end
    v = { request = req, response = resp, name = pname, tag = tag }
    self.__pcache[pname] = v
    self.__pcache[tag] = v
  end
  return v
end
function newhost(cobj, packagename)
  return setmetatable({ __cobj = cobj, __pcache = {}, __session = {},
                        __package = assert(core.querytype(cobj, packagename), "type not found") }, host)
end
function exist_type(cobj, name) return core.querytype(cobj, name) ~= nil end
function host:attach(peer)
  return function(name, args, session, ud)
    local proto = queryproto(peer, name)
    header_tmp.type, header_tmp.session, header_tmp.ud = proto.tag, session, ud
    local header = core.encode(self.__package, header_tmp)
    if session then self.__session[session] = proto.response or true end
    if proto.request then return core.pack(header .. core.encode(proto.request, args)) end
    return core.pack(header)
  end
end
local function gen_response(self, response, session)
  return function(args, ud)
    header_tmp.type, header_tmp.session, header_tmp.ud = nil, session, ud
    local header = core.encode(self.__package, header_tmp)
    if response then return core.pack(header .. core.encode(response, args)) end
    return core.pack(header)
  end
end
function host:dispatch(...)
  local bin = core.unpack(...)
  header_tmp.type, header_tmp.session, header_tmp.ud = nil, nil, nil
  local header, size = core.decode(self.__package, bin, header_tmp)
  local content = bin:sub(size + 1)
  if header.type then
    local proto = queryproto(self, header.type)
    local result
    if proto.request then result = core.decode(proto.request, content) end
    if header_tmp.session then
      return "REQUEST", proto.name, result, gen_response(self, proto.response, header_tmp.session), header.ud
    end
    return "REQUEST", proto.name, result, nil, header.ud
  end
  local session = assert(header_tmp.session, "session not found")
  local response = assert(self.__session[session], "Unknown session")
  self.__session[session] = nil
  if response == true then return "RESPONSE", session, nil, header.ud end
  return "RESPONSE", session, core.decode(response, content), header.ud
end
)LUA";

TEST_F(SprotoTest, RpcRoundTripThroughAStockStyleHost) {
    // The host code uses the global core, so it has to run after the prelude. Both hosts share one
    // header_tmp table, which is why dispatch clears its three fields before decoding: a type left
    // from an earlier request would make a reply look like a request.
    ASSERT_EQ(Run(kHost), "");
    // For the first request the header holds type 1, session 7 and ud 3, which encodes as 03 00 04
    // 00 10 00 08 00. Decoding it reports 8 bytes used, so the content starts at byte 9. The
    // session number is passed by value to the response function, so reusing the header table
    // later does not change it. The first reply to session 8 clears its entry, which is why
    // sending the same reply again is refused at the end.
    EXPECT_EQ(Run(R"LUA(
      local client = newhost(sp, "package")
      local server = newhost(core.newproto(schema), "package")
      local request = client:attach(server)
      assert(exist_type(sp, "Person") and not exist_type(sp, "unknown"))

      -- request with a session: the server gets a response function, the client the reply
      local msg = request("foobar", { name = "Bob", age = 40 }, 7, 3)
      local kind, name, args, respond, ud = server:dispatch(msg)
      assert(kind == "REQUEST" and name == "foobar" and args.name == "Bob" and args.age == 40 and ud == 3)
      assert(type(respond) == "function")
      local reply = respond({ others = { { name = "Carol", age = 5 } } }, 9)
      local kind2, session, result, ud2 = client:dispatch(reply)
      assert(kind2 == "RESPONSE" and session == 7 and result.others[1].name == "Carol" and ud2 == 9)

      -- `response nil`: the reply carries no content and the client sees no result
      local k, n, a, respond2 = server:dispatch(request(2, nil, 8))
      assert(k == "REQUEST" and n == "ping" and a == nil and type(respond2) == "function")
      local k2, s2, r2 = client:dispatch(respond2())
      assert(k2 == "RESPONSE" and s2 == 8 and r2 == nil)

      -- no session: a one-way message, no response function
      local k3, n3, a3, respond3 = server:dispatch(request("notify", { key = "k", value = 1 }))
      assert(k3 == "REQUEST" and n3 == "notify" and a3.key == "k" and respond3 == nil)

      -- an answer to a session nobody asked for is refused by the host
      assert(not pcall(client.dispatch, client, respond2()))
    )LUA"), "");
}

// Nothing is checked about the results, since errors raised by the core are expected and swallowed
// by the inner pcalls. What the test shows is that no input crashes the process or lets an error
// escape from try.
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
    // The standard fixes the output of mt19937 for a given seed, so a failing iteration comes back
    // on the next run.
    std::mt19937 rng(99);
    std::string seed = GetGlobal("seed");
    std::string schema = GetGlobal("schema");
    for (int i = 0; i < 4000; ++i) {
        // The inputs rotate with i % 3: 0 gives pure noise, 1 a damaged Person message and 2 a
        // damaged schema. The damaged ones stay close to valid, so they get past the first length
        // checks that stop most noise.
        std::string data = (i % 3 == 2) ? schema : seed;
        if (i % 3 == 0) {
            // The length runs from 0 to 47, so empty input is covered too.
            data.resize(rng() % 48);
            for (char& c : data) c = static_cast<char>(rng());
        } else {
            // One to four bytes are overwritten. This has to come before the cut below, which can
            // leave data empty, and a modulo by a size of zero is undefined.
            for (int k = 0, n = 1 + rng() % 4; k < n; ++k) data[rng() % data.size()] = static_cast<char>(rng());
            // About one input in three is also cut, always to less than its full length, so that
            // declared lengths point past the end.
            if (rng() % 3 == 0) data.resize(rng() % data.size());
        }
        lua_getglobal(L, "try");
        // The explicit length keeps zero bytes, at which lua_pushstring would stop.
        lua_pushlstring(L, data.data(), data.size());
        // The call pops the function and its argument and asks for no results, so the Lua stack
        // does not grow over the 4000 rounds.
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0) << lua_tostring(L, -1);
    }
}

}  // namespace
}  // namespace ash::proto::test
