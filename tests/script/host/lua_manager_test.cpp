// The script host: native libraries, the script loader and bundles, InitStart, calls by name,
// Close, and the per-frame looper with the suspendable functions.

#include <gtest/gtest.h>

#include "base/util.h"
#include "host_fixture.h"
#include "script/byte_buffer.h"
#include "script/lua_loader.h"
#include "script/lua_runtime.h"
#include "script/util_call.h"

namespace {

using Ashframe::LuaLoader;
using Ashframe::LuaManager;
using Ashframe::Util;
using hosttest::HostFixture;

// Tests the script host from loading to shutdown: where a script name is looked up, how InitStart
// runs Main and starts the looper, how C++ calls Lua functions by name, and what remains after
// Close. Most tests define globals with Run, act through the host, Util::CallMethod or stepped
// frames, then read the globals or the captured log. Per-frame functions and coroutines need the
// looper, started by InitStart or StartLooper, and advance only when Frames steps the world. Close
// drops the Lua state, and Awake opens a new one.
TEST_F(HostFixture, NativeLibrariesLoadUnderTheirNames) {
    for (const char* name : {"pb", "sproto.core", "protobuf.c", "lpeg", "bit", "socket.core", "mime.core", "cjson", "cjson.safe"}) {
        EXPECT_TRUE(Eval<bool>("type(require('" + std::string(name) + "')) == 'table'")) << name;
    }
    // cjson is opened into the loaded modules up front; the safe variant returns nil on bad input.
    EXPECT_TRUE(Eval<bool>("package.loaded['cjson'] ~= nil and package.loaded['cjson.safe'] ~= nil"));
    EXPECT_EQ(Eval<std::string>("require('cjson').encode({1, 2})"), "[1,2]");
    EXPECT_TRUE(Eval<bool>("require('cjson.safe').decode('{') == nil"));
    EXPECT_EQ(Eval<int>("bit.bxor(5, 3)"), 6);
    // No searcher looks at package.path or native libraries on disk.
    EXPECT_EQ(Eval<std::string>("package.path .. package.cpath"), "");
}

// Uses plain TEST because the functions called are static and need no host, world or data folder.
TEST(ScriptLoader, PackagingRules) {
    struct Case {
        std::string file;
        // nullopt means the name is refused and has no place in any bundle.
        std::optional<std::pair<std::string, std::string>> where;
    };
    using P = std::pair<std::string, std::string>;
    // Folders are lower-cased and joined to "lua" with underscores, while the file part keeps its
    // case: Dir/Sub/File.lua gives bundle lua_dir_sub and asset File.lua.bytes. A dot in a module
    // name separates folders like a slash. Parent steps, absolute paths, backslashes and the empty
    // name are refused.
    for (const Case& c : std::vector<Case>{
             {"Main.lua", P{"lua", "Main.lua.bytes"}},
             {"Main", P{"lua", "Main.lua.bytes"}},
             {"Dir/Sub/File.lua", P{"lua_dir_sub", "File.lua.bytes"}},
             {"dir/sub/file", P{"lua_dir_sub", "file.lua.bytes"}},
             {"Logic.Fight", P{"lua_logic", "Fight.lua.bytes"}},
             {"../secret", std::nullopt},
             {"dir/../../x", std::nullopt},
             {"/etc/passwd", std::nullopt},
             {"dir\\file", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(LuaLoader::BundleLocation(c.file), c.where) << c.file;
    }
    // The key drops folder and extension and is lower-cased, so it has the same form as the bundle
    // part of BundleLocation.
    EXPECT_EQ(LuaLoader::BundleKey("lua/lua_common.cask3d"), "lua_common");
    EXPECT_EQ(LuaLoader::BundleKey("lua/Lua_3rd_CJson.cask3d"), "lua_3rd_cjson");
    EXPECT_EQ(LuaManager::DefaultBundleNames().size(), 31u);
    EXPECT_EQ(LuaManager::DefaultBundleNames().front(), "lua/lua.cask3d");
    EXPECT_EQ(LuaManager::DefaultBundleNames().back(), "lua/lua_guide.cask3d");
}

// Bundles stand in as folders "<bundle>.d" beside the bundle files.
void UseFolderBundles(std::vector<std::pair<std::string, bool>>* opened) {
    // The opener is a static that keeps the caller's pointer, so the vector must live as long as
    // bundles may be opened. The fixture's TearDown puts the default opener back.
    LuaManager::bundleOpener = [opened](const std::string& path, bool encrypted) -> std::unique_ptr<Ashframe::ScriptBundle> {
        if (opened) opened->emplace_back(path, encrypted);
        return std::make_unique<Ashframe::FolderScriptBundle>(path + ".d");
    };
}

TEST_F(HostFixture, InitStartRunsMainFromTheBundlesAndStartsTheLooper) {
    const std::string data = Util::DataPath();
    // The bundle file only has to exist, or the host skips it; the test opener takes the contents
    // from the ".d" folder instead.
    Write("ashframe/lua/lua.cask3d", "x");
    // require 'logic.fight' maps to fight.lua.bytes, while the asset below is written as
    // Fight.lua.bytes, so lookup inside a bundle has to ignore case. The spelling "entrace" is the
    // name InitStart calls; changing it would leave started unset.
    Write("ashframe/lua/lua.cask3d.d/Main.lua.bytes",
          "local fight = require 'logic.fight'\n"
          "Main = {}\n"
          "function Main.entrace() started = fight.power end\n"
          "frames = 0\n"
          "function Update() frames = frames + 1 end\n");
    Write("ashframe/lua/lua_logic.cask3d", "x");
    Write("ashframe/lua/lua_logic.cask3d.d/Fight.lua.bytes", "return {power = 42}");
    // A plain file is not read in bundle mode (scripts come from bundles only).
    Write("ashframe/lua/Main.lua", "error('plain file read')");
    std::vector<std::pair<std::string, bool>> opened;
    UseFolderBundles(&opened);

    host->InitStart();
    EXPECT_EQ(Eval<int>("started"), 42);
    ASSERT_EQ(opened.size(), 2u);  // the other 29 bundles do not exist and are skipped
    EXPECT_EQ(opened[0], std::make_pair(data + "lua/lua.cask3d", true));
    EXPECT_EQ(opened[1].first, data + "lua/lua_logic.cask3d");
    EXPECT_TRUE(host->loader()->HasBundle("lua_logic"));
    EXPECT_EQ(host->loader()->SearchPaths(), std::vector<std::string>{data + "lua"});
    Frames(3);
    EXPECT_EQ(Eval<int>("frames"), 3);

    // Running Main again would reset frames to 0, and a second looper would count the next frame
    // twice; 4 rules out both.
    host->InitStart();  // only once
    Frames(1);
    EXPECT_EQ(Eval<int>("frames"), 4);
}

TEST_F(HostFixture, DevelopmentModeReadsPlainFilesFirstAndErrorsCarryTheirPlace) {
    Write("scripts/util/strings.lua", "return {greet = function(n) return 'hi ' .. n end}");
    Write("scripts/broken.lua", "local x = = 1");
    Write("scripts/raises.lua", "local function f() error('boom') end\nf()");
    // With beZip off, scripts come from the search paths as plain files, so no bundle is needed
    // here.
    host->loader()->beZip = false;
    host->loader()->AddSearchPath(dir + "/scripts");
    EXPECT_EQ(Eval<std::string>("require('util.strings').greet('a')"), "hi a");
    host->DoFile("util/strings.lua");

    std::string e = ErrorOf("require 'broken'");
    EXPECT_NE(e.find("broken.lua:1:"), std::string::npos) << e;
    try {
        host->DoFile("raises");
        ADD_FAILURE() << "no error";
    } catch (const Ashframe::ScriptError& err) {
        std::string what = err.what();
        EXPECT_NE(what.find("raises.lua:1: boom"), std::string::npos) << what;
        EXPECT_NE(what.find("stack traceback"), std::string::npos) << what;
    }
    EXPECT_THROW(host->DoFile("missing"), Ashframe::ScriptError);
    EXPECT_THROW(host->DoFile("../host/escape"), Ashframe::ScriptError);
    EXPECT_NE(ErrorOf("require 'nowhere'").find("no script 'nowhere'"), std::string::npos);
}

TEST_F(HostFixture, CallMethodCallsByNameAndReportsMissesAndErrors) {
    Run("Network = {}\n"
        "function Network.OnSocket(id, buf) return id, buf:ReadShort(), 'ok' end\n"
        "function Network.Fail() error('bad state') end\n"
        "Empty = {}");
    // ReadShort takes the low byte first: 0x27 * 256 + 0x11 = 9984 + 17 = 10001, the same number
    // as the id passed beside it.
    auto buf = std::make_shared<Ashframe::ByteBuffer>(std::vector<uint8_t>{0x11, 0x27});
    Util::ScriptResults r = Util::CallMethod("Network", "OnSocket", 10001, buf);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[0].As<int>(), 10001);
    EXPECT_EQ((*r)[1].As<int>(), 10001);
    EXPECT_EQ((*r)[2].As<std::string>(), "ok");

    ash::LogCapture log;
    // A missing function, a missing module and a script that raises all come back as a false
    // result; nothing is thrown to the C++ caller, and the log tells the cases apart.
    EXPECT_FALSE(Util::CallMethod("Empty", "OnSocket"));
    EXPECT_TRUE(log.Contains("script function not found: Empty.OnSocket"));
    EXPECT_FALSE(Util::CallMethod("Nowhere", "f"));
    EXPECT_FALSE(Util::CallMethod("Network", "Fail"));
    EXPECT_TRUE(log.Contains("script error in Network.Fail: "));
    EXPECT_TRUE(log.Contains("bad state"));
    EXPECT_TRUE(log.Contains("stack traceback"));

    // From scripts: the results come back as an array, or nil.
    EXPECT_EQ(Eval<int>("Util.CallMethod('Network', 'OnSocket', 7, ByteBuffer.New('\\1\\0'))[2]"), 1);
    EXPECT_TRUE(Eval<bool>("Util.CallMethod('Empty', 'x') == nil"));
    // CallFunction takes one dotted name and returns separate Lua values, so select counts 3,
    // where Util.CallMethod gives a single array.
    EXPECT_EQ(Eval<int>("select('#', LuaManager.CallFunction(LuaHelper, 'Network.OnSocket', 1, ByteBuffer.New('\\0\\0')))"), 3);
}

// Up to four results live inside ScriptResults; more move to the heap. Either way copies and
// moves keep every value, and the values go with the state as references do.
TEST_F(HostFixture, CallMethodResultsOfAnyCountCopyMoveAndOutliveNothing) {
    // Mixes the kinds of value by position: Of(4) returns 1, 's2', {3}, 4. The explicit bounds in
    // unpack fix the number of results at n.
    Run("Many = {}\n"
        "function Many.Of(n) local t = {} for i = 1, n do t[i] = i % 3 == 0 and {i} or (i % 3 == 1 and i or 's' .. i) end"
        " return unpack(t, 1, n) end");
    auto check = [](const ash::bind::ScriptValues& v, int n) {
        ASSERT_EQ(v.size(), static_cast<size_t>(n));
        for (int i = 1; i <= n; ++i) {
            const ash::bind::LuaRef& r = v[static_cast<size_t>(i - 1)];
            if (i % 3 == 0) EXPECT_EQ(r.As<std::vector<int>>(), std::vector<int>{i});
            else if (i % 3 == 1) EXPECT_EQ(r.As<int>(), i);
            else EXPECT_EQ(r.As<std::string>(), "s" + std::to_string(i));
        }
    };
    std::vector<Util::ScriptResults> kept;
    // The counts lie on both sides of the limit of four: 0 to 4 stay inside the object, 5 and 9 go
    // to the heap.
    for (int n : {0, 1, 3, 4, 5, 9}) {
        Util::ScriptResults r = Util::CallMethod("Many", "Of", n);
        // True even for n = 0: the result says that the call succeeded, not that it returned
        // something.
        ASSERT_TRUE(r);
        check(*r, n);
        Util::ScriptResults copy = r;
        Util::ScriptResults moved = std::move(r);
        // Checked after r was moved from, so the copy must own its values rather than share r's
        // storage.
        check(*copy, n);
        check(*moved, n);
        ash::bind::ScriptValues assigned;
        assigned = *copy;
        check(assigned, n);
        // Assigns over an object that already holds n values, so the old ones must be released
        // before the new ones are taken.
        assigned = std::move(*moved);
        check(assigned, n);
        EXPECT_EQ(assigned.ToVector().size(), static_cast<size_t>(n));
        kept.push_back(std::move(copy));
    }
    // Checks the earlier results again after later calls, which must not have overwritten them.
    for (size_t i = 0; i < kept.size(); ++i) check(*kept[i], std::vector<int>{0, 1, 3, 4, 5, 9}[i]);
    host->Close();
    // The results outlive the state here: they can still be walked and destroyed, but each
    // reference reports that its value is gone.
    for (const Util::ScriptResults& r : kept)
        for (const ash::bind::LuaRef& v : *r) EXPECT_FALSE(v.IsPresent());
}

TEST_F(HostFixture, CallMethodFindsTheFunctionAsTheScriptsHaveItNow) {
    // Returns -1 for a failed call or one without results, a number that none of the functions
    // below returns.
    auto call = [](std::string_view module, std::string_view func) {
        Util::ScriptResults r = Util::CallMethod(module, func);
        return r && !r->empty() ? (*r)[0].As<int>() : -1;
    };
    Run("Mod = {}; function Mod.f() return 1 end");
    EXPECT_EQ(call("Mod", "f"), 1);
    // From here on the function behind a name keeps changing, so a lookup remembered from an
    // earlier call would return the old number.
    Run("function Mod.f() return 2 end");  // same table, new function
    EXPECT_EQ(call("Mod", "f"), 2);
    Run("Mod = {f = function() return 3 end}");  // a new table
    EXPECT_EQ(call("Mod", "f"), 3);
    // f is reachable only through __index, so the lookup must honour metatables; a raw read of Mod
    // would find nothing.
    Run("Mod = setmetatable({}, {__index = {f = function() return 4 end}})");
    EXPECT_EQ(call("Mod", "f"), 4);
    Run("A = {B = {f = function() return 5 end}}");
    EXPECT_EQ(call("A.B", "f"), 5);
    // The same buffer holding another name.
    std::string name = "Mod";
    EXPECT_EQ(call(name, "f"), 4);
    // "Oth" is as long as "Mod" and sits in the same storage, so a lookup remembered by address
    // and length alone would wrongly return 4.
    name = "Oth";
    Run("Oth = {f = function() return 6 end}");
    EXPECT_EQ(call(name, "f"), 6);
    // A host closed and opened again has a fresh state.
    host->Close();
    host->Awake();
    Run("Mod = {f = function() return 7 end}");
    EXPECT_EQ(call("Mod", "f"), 7);
}

TEST_F(HostFixture, ClosedOrMissingHostCallsNothing) {
    Run("Main = {calls = 0}; function Main.f() Main.calls = Main.calls + 1 end");
    host->Close();
    EXPECT_EQ(host->state(), nullptr);
    EXPECT_FALSE(Util::CallMethod("Main", "f"));
    // Without a state, LuaGC, a second Close and InitStart must simply return; DoFile, which has a
    // result to report, throws instead.
    host->LuaGC();
    host->Close();
    host->InitStart();
    EXPECT_THROW(host->DoFile("Main.lua"), Ashframe::ScriptError);
    // Goes one step further than Close: the facade no longer has a host, and CallMethod must still
    // answer false. The host pointer must not be used after this.
    Ashframe::AppFacade::Reset();
    EXPECT_FALSE(Util::CallMethod("Main", "f"));
}

TEST_F(HostFixture, ScriptsCloseTheHostAtTheEndOfTheFrame) {
    host->StartLooper();
    ash::bind::Push(host->state(), host);
    lua_setglobal(host->state(), "host");
    // Close is called from inside Update, so the state cannot be freed at once: Lua still has to
    // return through it, and n = 10 runs after the call.
    Run("n = 0; function Update() n = n + 1; if n == 2 then host:Close(); n = 10 end end");
    Frames(2);
    EXPECT_NE(host->state(), nullptr);  // not under the running script
    Frames(1);
    EXPECT_EQ(host->state(), nullptr);
    Frames(2);  // the looper is gone with the state; nothing runs
}

TEST_F(HostFixture, LooperRaisesThePerFrameEvents) {
    host->StartLooper();
    Run("log = {}\n"
        "function Update(dt, udt) log[#log + 1] = string.format('U%.4f/%.4f', dt, udt) end\n"
        "function LateUpdate() log[#log + 1] = 'L' end\n"
        "function FixedUpdate(f) log[#log + 1] = string.format('F%.2f', f) end");
    Frames(2);
    // Fixed steps of 0.02 s are paid from accumulated frame time: 0.0333 covers one step and
    // leaves 0.0133; the next frame makes that 0.0467, which covers two. Within a frame, the fixed
    // steps precede Update and LateUpdate comes last.
    EXPECT_EQ(Eval<std::string>("table.concat(log, ' ')"), "F0.02 U0.0333/0.0333 L F0.02 F0.02 U0.0333/0.0333 L");

    ash::LogCapture log;
    // An Update that raises is logged and called again on the next frame, hence two U's; handlers
    // set to nil are skipped.
    Run("log = {}; LateUpdate = nil; FixedUpdate = nil; function Update() log[#log + 1] = 'U'; error('tick failed') end");
    Frames(2);
    EXPECT_EQ(Eval<std::string>("table.concat(log)"), "UU");
    EXPECT_TRUE(log.Contains("script error in Update: "));
    EXPECT_TRUE(log.Contains("tick failed"));
}

TEST_F(HostFixture, CoroutinesWaitForFramesAndSeconds) {
    host->StartLooper();
    Run("events = {}\n"
        "local function mark(s) events[#events + 1] = s .. '@' .. CaskEngine.Time.frameCount end\n"
        "coroutine.start(function(a)\n"
        "  mark('start' .. a)\n"
        "  coroutine.step()\n"
        "  mark('step1')\n"
        "  coroutine.step(3)\n"
        "  mark('step3')\n"
        "  coroutine.wait(0.1)\n"  // three frames of 1/30 s
        "  mark('wait')\n"
        "end, 'X')\n"
        "stopped = coroutine.start(function() coroutine.wait(0.05); mark('never') end)\n"
        "coroutine.start(function() coroutine.step(1); error('inside') end)");
    // Stopped before its wait ends, so 'never' must not appear among the events.
    Run("coroutine.stop(stopped)");
    ash::LogCapture log;
    Frames(10);
    // start runs the body at once, up to its first pause, hence frame 0. step() waits one frame
    // (1), step(3) three more (4), and wait(0.1) another three (7). The coroutine that raises at
    // its first resume does not disturb this one.
    EXPECT_EQ(Eval<std::string>("table.concat(events, ' ')"), "startX@0 step1@1 step3@4 wait@7");
    EXPECT_TRUE(log.Contains("script error in coroutine: "));
    EXPECT_TRUE(log.Contains("inside"));
    EXPECT_NE(ErrorOf("coroutine.wait(1)").find("inside a coroutine"), std::string::npos);
}

TEST_F(HostFixture, OsExitEndsTheRunWithoutRunningTheRest) {
    Run("after = false");
    // os.exit abandons the rest of the chunk, yet the host does not report that as a script error,
    // so the message is empty.
    EXPECT_EQ(ErrorOf("os.exit(4); after = true"), "");
    EXPECT_FALSE(Eval<bool>("after"));
    // Starts at -1 so that the 4 can only have come from the exit request.
    int status = -1;
    EXPECT_TRUE(Ashframe::lua_runtime::ExitRequested(host->state(), &status));
    EXPECT_EQ(status, 4);
    // The request is kept with the state until a frame runs, and the world then reports that it
    // has quit; the process itself goes on.
    Frames(1);
    EXPECT_TRUE(world->hasQuit());
}

}  // namespace
