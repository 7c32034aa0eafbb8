// Encode and decode of a message of about 1 KB (nested and repeated fields) through each of the
// three protocol modules, driven from Lua the way game scripts call them. Items per second are
// messages per second.

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <string>

#include "script/protocol/protocol.h"

namespace {

// FileDescriptorSet of:
//   message Item { int32 id = 1; string name = 2; int64 count = 3; repeated int32 attrs = 4; }
//   message Player { int64 uid = 1; string name = 2; int32 level = 3; double exp = 4;
//     repeated Item items = 5; repeated string tags = 6; Item weapon = 7; map<string, int32> stats = 8; }
// in package "bench", proto3.
const char kDescriptor[] =
    "\x0a\x93\x03\x0a\x0b\x62\x65\x6e\x63\x68\x2e\x70\x72\x6f\x74\x6f\x12\x05\x62\x65"
    "\x6e\x63\x68\x22\x56\x0a\x04\x49\x74\x65\x6d\x12\x0e\x0a\x02\x69\x64\x18\x01\x20"
    "\x01\x28\x05\x52\x02\x69\x64\x12\x12\x0a\x04\x6e\x61\x6d\x65\x18\x02\x20\x01\x28"
    "\x09\x52\x04\x6e\x61\x6d\x65\x12\x14\x0a\x05\x63\x6f\x75\x6e\x74\x18\x03\x20\x01"
    "\x28\x03\x52\x05\x63\x6f\x75\x6e\x74\x12\x14\x0a\x05\x61\x74\x74\x72\x73\x18\x04"
    "\x20\x03\x28\x05\x52\x05\x61\x74\x74\x72\x73\x22\x9c\x02\x0a\x06\x50\x6c\x61\x79"
    "\x65\x72\x12\x10\x0a\x03\x75\x69\x64\x18\x01\x20\x01\x28\x03\x52\x03\x75\x69\x64"
    "\x12\x12\x0a\x04\x6e\x61\x6d\x65\x18\x02\x20\x01\x28\x09\x52\x04\x6e\x61\x6d\x65"
    "\x12\x14\x0a\x05\x6c\x65\x76\x65\x6c\x18\x03\x20\x01\x28\x05\x52\x05\x6c\x65\x76"
    "\x65\x6c\x12\x10\x0a\x03\x65\x78\x70\x18\x04\x20\x01\x28\x01\x52\x03\x65\x78\x70"
    "\x12\x21\x0a\x05\x69\x74\x65\x6d\x73\x18\x05\x20\x03\x28\x0b\x32\x0b\x2e\x62\x65"
    "\x6e\x63\x68\x2e\x49\x74\x65\x6d\x52\x05\x69\x74\x65\x6d\x73\x12\x12\x0a\x04\x74"
    "\x61\x67\x73\x18\x06\x20\x03\x28\x09\x52\x04\x74\x61\x67\x73\x12\x23\x0a\x06\x77"
    "\x65\x61\x70\x6f\x6e\x18\x07\x20\x01\x28\x0b\x32\x0b\x2e\x62\x65\x6e\x63\x68\x2e"
    "\x49\x74\x65\x6d\x52\x06\x77\x65\x61\x70\x6f\x6e\x12\x2e\x0a\x05\x73\x74\x61\x74"
    "\x73\x18\x08\x20\x03\x28\x0b\x32\x18\x2e\x62\x65\x6e\x63\x68\x2e\x50\x6c\x61\x79"
    "\x65\x72\x2e\x53\x74\x61\x74\x73\x45\x6e\x74\x72\x79\x52\x05\x73\x74\x61\x74\x73"
    "\x1a\x38\x0a\x0a\x53\x74\x61\x74\x73\x45\x6e\x74\x72\x79\x12\x10\x0a\x03\x6b\x65"
    "\x79\x18\x01\x20\x01\x28\x09\x52\x03\x6b\x65\x79\x12\x14\x0a\x05\x76\x61\x6c\x75"
    "\x65\x18\x02\x20\x01\x28\x05\x52\x05\x76\x61\x6c\x75\x65\x3a\x02\x38\x01\x62\x06"
    "\x70\x72\x6f\x74\x6f\x33";

// Setup runs this chunk first, so the global player exists before a module chunk loads; kPb and
// kPbc already encode it while loading. The uid is above the 32-bit range but below 2^53, so a Lua
// number holds it exactly. Item 14, for example, gets a 28-character name (10 + 16 + 2) and attrs
// 14, 28, 4200, -14 and 70000, so the integers differ in encoded length.
const char* kCommon = R"LUA(
function make_player()
  local p = { uid = 1234567890123, name = "player-name-0001", level = 57, exp = 123456.75,
              items = {}, tags = {}, weapon = { id = 9001, name = "sword of benchmarks", count = 1, attrs = { 5, 10, 15 } },
              stats = { str = 10, dex = 12, int = 8, luk = 99 } }
  for i = 1, 14 do
    p.items[i] = { id = 1000 + i, name = "item-name-" .. string.rep("x", 16) .. i, count = i * 1000,
                   attrs = { i, i * 2, i * 300, -i, 70000 } }
  end
  for i = 1, 8 do p.tags[i] = "tag-" .. i end
  return p
end
player = make_player()
)LUA";

// Needs the global DESCRIPTOR, which Setup sets before running any chunk. A failed load raises
// through assert, so Setup reports it instead of a later call failing. The message is encoded once
// here, which keeps encoding out of the decode timing.
const char* kPb = R"LUA(
local pb = require "pb"
assert(pb.load(DESCRIPTOR))
bytes = pb.encode("bench.Player", player)
function encode() return pb.encode("bench.Player", player) end
function decode() return pb.decode("bench.Player", bytes) end
)LUA";

// The pbc core is driven like its Lua binding drives it: writers per field, a callback per
// nested message.
const char* kPbc = R"LUA(
local c = require "protobuf.c"
local P = c._env_new()
c._env_register(P, DESCRIPTOR)
local function write_item(w, it)
  c._wmessage_int(w, "id", it.id)
  c._wmessage_string(w, "name", it.name)
  c._wmessage_int64(w, "count", it.count)
  for _, a in ipairs(it.attrs) do c._wmessage_int(w, "attrs", a) end
end
function encode()
  local w = c._wmessage_new(P, "bench.Player")
  c._wmessage_int64(w, "uid", player.uid)
  c._wmessage_string(w, "name", player.name)
  c._wmessage_int(w, "level", player.level)
  c._wmessage_real(w, "exp", player.exp)
  for _, it in ipairs(player.items) do write_item(c._wmessage_message(w, "items"), it) end
  for _, t in ipairs(player.tags) do c._wmessage_string(w, "tags", t) end
  write_item(c._wmessage_message(w, "weapon"), player.weapon)
  for k, v in pairs(player.stats) do
    local e = c._wmessage_message(w, "stats")
    c._wmessage_string(e, "key", k)
    c._wmessage_int(e, "value", v)
  end
  local s = c._wmessage_buffer_string(w)
  c._wmessage_delete(w)
  return s
end
local function cb(typename, buf)
  local t = {}
  c._decode(P, cb, t, typename, buf)
  return t
end
bytes = encode()
function decode()
  local t = {}
  assert(c._decode(P, cb, t, "bench.Player", bytes))
  return t
end
)LUA";

// The schema is itself built as a sproto message by S. Each field puts a 16-bit word in the head:
// a small number v inline as (v + 1) * 2, or 0 when its content follows in the data part; skipped
// tags give an odd word. F("id", 0, 0) yields head words 0, 2, 1, 2: name in data, builtin 0, one
// tag skipped, tag 0. Fields must come in ascending tag order, and inline numbers must stay at or
// below 32766. Zero is true in Lua, so only nil omits builtin or typ. typ is the zero-based
// position in the T list, so reordering the types means renumbering it.
const char* kSproto = R"LUA(
local core = require "sproto.core"
local function u16(v) return string.char(v % 256, math.floor(v / 256)) end
local function u32(v) return string.char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256, math.floor(v / 16777216)) end
local function S(fields)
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
local function F(name, tag, builtin, typ, array, map)
  local f = { {0, name} }
  if builtin then f[#f + 1] = {1, builtin} end
  if typ then f[#f + 1] = {2, typ} end
  f[#f + 1] = {3, tag}
  if array then f[#f + 1] = {4, true} end
  if map then f[#f + 1] = {6, true} end
  return S(f)
end
local function T(name, fields) return S{ {0, name}, {1, fields} } end
local sp = core.newproto(S{ {0, {
  T("Item", { F("id", 0, 0), F("name", 1, 2), F("count", 2, 0), F("attrs", 3, 0, nil, true) }),
  T("Player", { F("uid", 0, 0), F("name", 1, 2), F("level", 2, 0), F("exp", 3, 3), F("items", 4, nil, 0, true),
                F("tags", 5, 2, nil, true), F("weapon", 6, nil, 0), F("stats", 7, nil, 2, true, true) }),
  T("Stat", { F("key", 0, 2), F("value", 1, 0) }),
}} })
local st = core.querytype(sp, "Player")
bytes = core.encode(st, player)
function encode() return core.encode(st, player) end
function decode() return core.decode(st, bytes) end
)LUA";

// The baseline: plain LuaJIT walking the same message and building the same tables (what a
// decoder must at least do), with no wire bytes involved.
const char* kBaseline = R"LUA(
local function copy(v)
  if type(v) ~= "table" then return v end
  local t = {}
  for k, x in pairs(v) do t[k] = copy(x) end
  return t
end
bytes = ""
function walk() return copy(player) end
)LUA";

// Builds a fresh Lua state for one run, so no module sees globals or garbage left by another. On
// success the caller owns the state and must close it; on failure the error is already reported,
// the state is closed and the result is null.
lua_State* Setup(benchmark::State& state, const char* module) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Has to come before the chunks, whose require calls look these modules up.
    ash::PreloadProtocolModules(L);
    // The length leaves out the literal's terminating zero, which would otherwise become an extra
    // byte of the descriptor.
    lua_pushlstring(L, kDescriptor, sizeof kDescriptor - 1);
    lua_setglobal(L, "DESCRIPTOR");
    for (const char* chunk : {kCommon, module}) {
        if (luaL_dostring(L, chunk) != 0) {
            // The message text belongs to the Lua state, so it is handed over before lua_close
            // frees it.
            state.SkipWithError(lua_tostring(L, -1));
            lua_close(L);
            return nullptr;
        }
    }
    // Every module chunk leaves a global string named bytes; its length is reported as the encoded
    // size next to the timing, for encode and decode alike.
    lua_getglobal(L, "bytes");
    state.counters["bytes"] = static_cast<double>(lua_objlen(L, -1));
    lua_pop(L, 1);
    return L;
}

// Times one global Lua function of the module. The library may call this several times while it
// settles on an iteration count; Setup then runs again each time, but outside the timed loop. The
// garbage collector is left running, so collecting the tables and strings the calls create is part
// of the measured cost.
void Run(benchmark::State& state, const char* module, const char* fn) {
    lua_State* L = Setup(state, module);
    if (!L) return;
    lua_getglobal(L, fn);
    // An absolute index, so it still names the function while values are pushed and popped above
    // it. Fetching it once keeps the global lookup out of the loop.
    int f = lua_gettop(L);
    for (auto _ : state) {
        // lua_pcall consumes the function it calls, so each iteration calls a copy and the
        // original stays at f.
        lua_pushvalue(L, f);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            // The error message may stay on the stack, since lua_close below releases everything.
            break;
        }
        // Without this the stack would grow by one value per iteration, and every result would
        // stay reachable and never be collected.
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    lua_close(L);
}

// The function name must match a global the chunk defines. A wrong name pushes nil, and the first
// call then fails and skips the benchmark with Lua's message.
void BM_LuaTableWalk(benchmark::State& s) { Run(s, kBaseline, "walk"); }
void BM_PbEncode(benchmark::State& s) { Run(s, kPb, "encode"); }
void BM_PbDecode(benchmark::State& s) { Run(s, kPb, "decode"); }
// Each call creates and deletes its own writer. One message opens 19 nested writers: 14 items, the
// weapon and 4 stats entries.
void BM_PbcEncode(benchmark::State& s) { Run(s, kPbc, "encode"); }
void BM_PbcDecode(benchmark::State& s) { Run(s, kPbc, "decode"); }
// Uses the type handle that the chunk queried once at load, whereas the pb functions pass the type
// name on each call.
void BM_SprotoEncode(benchmark::State& s) { Run(s, kSproto, "encode"); }
void BM_SprotoDecode(benchmark::State& s) { Run(s, kSproto, "decode"); }

BENCHMARK(BM_LuaTableWalk);
BENCHMARK(BM_PbEncode);
BENCHMARK(BM_PbDecode);
BENCHMARK(BM_PbcEncode);
BENCHMARK(BM_PbcDecode);
BENCHMARK(BM_SprotoEncode);
BENCHMARK(BM_SprotoDecode);

}  // namespace
