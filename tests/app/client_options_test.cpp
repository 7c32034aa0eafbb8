// The ashclient command line and settings file, and a whole short run of the client.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/app_const.h"
#include "app/client_options.h"
#include "app/client_runner.h"
#include "base/settings.h"
#include "support/temp_dir.h"

namespace {

using namespace Ashframe;

// Callers list just the flags: the program name goes in at index 0, where main() would receive it,
// so ParseCommandLine sees the usual argv layout.
ParsedCommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ashclient");
    std::vector<const char*> argv;
    // The pointers borrow from args, so they are collected after the insert, which may move the
    // strings. They stay valid through the return expression because args is this function's own
    // copy.
    for (const auto& a : args) argv.push_back(a.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Checks the precedence between the two sources. The file asks for 720x1280 and the flag for
// 1536x2048, so the flag's size wins, while server, clock, audio and data have no flag in the
// first parse and keep the file's values.
TEST(ClientOptions, SettingsFileGivesDefaultsAndFlagsOverrideThem) {
    apptest::TempDir dir;
    std::string ini = dir.Write("c.ini",
                                "[client]\nserver = OurPublicServer\nclock = virtual\nscreen = 720x1280\naudio = sdl\n"
                                "data = " + dir.path() + "/d\n[userinfo]\nkey = 0123456789abcdef0123456789abcdef\n");
    ParsedCommandLine p = parse({"--config", ini, "--screen", "1536x2048", "--frames", "5"});
    ASSERT_TRUE(p.options) << p.output;
    EXPECT_EQ(p.options->mainFields.server, MainSettings::Server::OurPublicServer);
    EXPECT_EQ(p.options->clock, ClockMode::Virtual);
    EXPECT_EQ(p.options->audio, AudioMode::Sdl);
    EXPECT_EQ(p.options->screenWidth, 1536);
    EXPECT_EQ(p.options->screenHeight, 2048);
    EXPECT_EQ(p.options->dataDir, dir.path() + "/d");
    EXPECT_EQ(p.options->frames, 5u);
    // Neither the file nor a flag gives a duration, so the optional stays unset instead of holding
    // zero.
    EXPECT_FALSE(p.options->seconds);
    // The [userinfo] key is read back from the process-wide Settings::Current(), not from the
    // returned options: parsing with --config also changes state outside its result.
    EXPECT_EQ(Settings::Current().userInfoKey, "0123456789abcdef0123456789abcdef");

    // Each of these three flags contradicts the file, for example audio goes from sdl to null, so
    // the checks fail if the file is applied after the flags.
    p = parse({"--config", ini, "--server", "LocalTest", "--clock", "real", "--audio", "null"});
    ASSERT_TRUE(p.options);
    EXPECT_EQ(p.options->audio, AudioMode::Null);
    EXPECT_EQ(p.options->mainFields.server, MainSettings::Server::LocalTest);
    EXPECT_EQ(p.options->clock, ClockMode::Real);
}

// Pins the order in which the clock is decided: an explicit --clock wins, then the real clock
// implied by the --window flag, then the file's clock.
TEST(ClientOptions, WindowFromTheFlagOrTheSettingsAndItsClock) {
    apptest::TempDir dir;
    const std::string virt = dir.Write("v.ini", "[client]\nclock = virtual\n");
    const std::string win = dir.Write("w.ini", "[client]\nwindow = true\nclock = virtual\n");
    const std::string bad = dir.Write("b.ini", "[client]\nwindow = maybe\n");
    ParsedCommandLine p = parse({"--config", virt});
    ASSERT_TRUE(p.options) << p.output;
    EXPECT_FALSE(p.options->window) << "headless by default";
    EXPECT_TRUE(p.options->headless);
    p = parse({"--config", virt, "--window"});
    ASSERT_TRUE(p.options) << p.output;
    EXPECT_TRUE(p.options->window);
    EXPECT_FALSE(p.options->headless);
    EXPECT_EQ(p.options->clock, ClockMode::Real) << "--window implies the real clock";
    p = parse({"--config", virt, "--window", "--clock", "virtual"});
    ASSERT_TRUE(p.options);
    EXPECT_EQ(p.options->clock, ClockMode::Virtual) << "unless --clock says otherwise";
    // Here the window comes from the file, which does not imply the real clock as the flag does.
    // Treating both sources alike would turn this virtual clock into a real one.
    p = parse({"--config", win});
    ASSERT_TRUE(p.options) << p.output;
    EXPECT_TRUE(p.options->window);
    EXPECT_EQ(p.options->clock, ClockMode::Virtual) << "the settings file's own clock stands";
    p = parse({"--config", bad});
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.output.find("maybe"), std::string::npos) << p.output;
}

TEST(ClientOptions, BadInputExitsWithAUsageError) {
    apptest::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string needle;
    };
    // The same unknown server name is tried from the file here and from a flag below; both must
    // end in status 2 with the name in the message.
    std::string badIni = dir.Write("bad.ini", "[client]\nserver = Nowhere\n");
    // "1080" lacks the separator and "0x100" has a zero width; both are answered with the expected
    // WxH form.
    for (const Case& c : {Case{{"--screen", "1080"}, "WxH"},
                          Case{{"--screen", "0x100"}, "WxH"},
                          Case{{"--server", "Nowhere"}, "Nowhere"},
                          Case{{"--frames", "-3"}, "frames"},
                          Case{{"--audio", "speaker"}, "speaker"},
                          Case{{"--config", dir / "missing.ini"}, "missing.ini"},
                          Case{{"--config", badIni}, "Nowhere"},
                          Case{{"--frames", "0"}, "--frames 0 would stop before the first frame"},
                          Case{{"--fames", "3"}, "--fames is no flag; did you mean --frames?"},
                          Case{{"--auto-confrim"}, "did you mean --auto-confirm?"},
                          Case{{"--log-level", "loud"}, "loud"},
                          Case{{"--unset-pref", "a=b"}, "not a preference key"},
                          Case{{"--script", dir / "missing.lua"}, "missing.lua"}}) {
        ParsedCommandLine p = parse(c.args);
        // The first argument labels a failure, so every case needs at least one.
        EXPECT_FALSE(p.options) << c.args[0];
        // One status for every usage error, whatever part of the parser found it.
        EXPECT_EQ(p.exitCode, 2) << c.args[0];
        EXPECT_NE(p.output.find(c.needle), std::string::npos) << p.output;
    }
    // Help returns no options either, so a caller has to tell it from a usage error by the exit
    // code, 0 against 2.
    ParsedCommandLine help = parse({"--help"});
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--clock"), std::string::npos);
}

// Swapped letters still count as close: "--screenshto" finds "--screenshot" and not the shorter
// "--screen". A name far from every flag gives an empty string rather than the least distant one.
TEST(ClientOptions, NearestFlagSuggestsOnlyCloseNames) {
    const std::vector<std::string> flags{"--frames", "--seconds", "--screen", "--screenshot", "--pref", "--unset-pref"};
    EXPECT_EQ(NearestFlag("--frame", flags), "--frames");
    EXPECT_EQ(NearestFlag("--screenshto", flags), "--screenshot");
    EXPECT_EQ(NearestFlag("--perf", flags), "--pref");
    EXPECT_EQ(NearestFlag("--verbose", flags), "");
}

TEST(ClientRunner, PreferencesPersistUntilUnsetAndTheLogFileTakesTheChosenLevel) {
    apptest::TempDir dir;
    // AppConst holds static state shared by the whole test process, so it is reset before the run
    // and again at the end to keep the tests independent.
    AppConst::ResetStatics();
    ClientOptions o;
    // Both runs use this folder; prefs.json in it is what carries the preferences from the first
    // to the second.
    o.dataDir = dir / "data";
    o.clock = ClockMode::Virtual;
    o.frames = 3;
    // One preference is unset later; the other must survive, which shows that unsetting does not
    // clear the whole store.
    o.prefs = {{"sample.quitWhen", "tour"}, {"keep", "1"}};
    o.logLevel = ash::LogLevel::Debug;
    o.logFile = dir / "run.log";
    ASSERT_EQ(RunClient(o), 0);
    const std::string stored = apptest::ReadAll(dir / "data/prefs.json");
    EXPECT_NE(stored.find("sample.quitWhen"), std::string::npos) << stored;
    // Framework chatter is at debug level, and lines carry their level.
    const std::string debugLog = apptest::ReadAll(dir / "run.log");
    EXPECT_NE(debugLog.find("debug: server address>>>>>"), std::string::npos) << debugLog;
    EXPECT_NE(debugLog.find("info: ashclient: stopped after 3 frames"), std::string::npos) << debugLog;

    // A later run without --pref still has it; --unset-pref removes it and keeps the rest.
    o.prefs.clear();
    o.unsetPrefs = {"sample.quitWhen"};
    o.logLevel = ash::LogLevel::Warning;
    // A separate file keeps the first run's info and debug lines out of the absence checks below.
    o.logFile = dir / "quiet.log";
    ASSERT_EQ(RunClient(o), 0);
    const std::string after = apptest::ReadAll(dir / "data/prefs.json");
    EXPECT_EQ(after.find("sample.quitWhen"), std::string::npos) << after;
    EXPECT_NE(after.find("keep"), std::string::npos) << after;
    const std::string quietLog = apptest::ReadAll(dir / "quiet.log");
    EXPECT_EQ(quietLog.find("info: "), std::string::npos) << quietLog;
    EXPECT_EQ(quietLog.find("debug: "), std::string::npos) << quietLog;
    AppConst::ResetStatics();
}

TEST(ClientRunner, AShortVirtualRunStartsTheClientAndExitsCleanly) {
    apptest::TempDir dir;
    AppConst::ResetStatics();
    ClientOptions o;
    o.dataDir = dir / "data";
    o.clock = ClockMode::Virtual;
    o.frames = 40;
    o.mainFields.platform = MainSettings::Platform::Ios;
    EXPECT_EQ(RunClient(o), 0);
    // The static is read after RunClient has returned, so the reset has to come after this check.
    EXPECT_EQ(AppConst::platformName, "Ios/");
    AppConst::ResetStatics();
}

TEST(ClientOptions, ScriptAndApiJsonFlags) {
    apptest::TempDir dir;
    std::string script = dir.Write("run.lua", "os.exit(0)");
    ParsedCommandLine p = parse({"--script", script, "--frames", "3"});
    ASSERT_TRUE(p.options) << p.output;
    EXPECT_EQ(p.options->script, script);
    EXPECT_TRUE(parse({}).options->script.empty());

    // A missing script is refused while parsing, before any client is started.
    p = parse({"--script", dir / "missing.lua"});
    EXPECT_FALSE(p.options);
    EXPECT_NE(p.exitCode, 0);
    EXPECT_NE(p.output.find("missing.lua"), std::string::npos) << p.output;

    p = parse({"--api-json"});
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.exitCode, 0);
    // With start position 0, rfind can match at the very beginning alone, so this fails if
    // anything is printed ahead of the JSON.
    EXPECT_EQ(p.output.rfind("{", 0), 0u);
    EXPECT_NE(p.output.find("\"Ashframe.LuaManager\""), std::string::npos);
}

TEST(ClientRunner, ScriptRunsInTheStartedClientAndSetsTheExitStatus) {
    apptest::TempDir dir;
    struct Case {
        std::string code;
        int status;
    };
    // The four endings: a status given from a coroutine is passed on, an uncaught error and
    // os.exit(false) both give 1, and a script that never exits gives 0 once the frame limit stops
    // the run.
    for (const Case& c : {Case{"coroutine.start(function() coroutine.step(2); os.exit(5) end)", 5},
                          Case{"error('no entry point')", 1},
                          Case{"os.exit(false)", 1},
                          Case{"function Update() end", 0}}) {
        ClientOptions o;
        o.dataDir = dir / "data";
        o.clock = ClockMode::Virtual;
        // The limit must leave room for the coroutine case, which steps by 2 before it exits; it
        // also ends the case that never calls os.exit.
        o.frames = 10;
        o.script = dir.Write("case.lua", c.code);
        EXPECT_EQ(RunClient(o), c.status) << c.code;
    }
    AppConst::ResetStatics();
}

}  // namespace
