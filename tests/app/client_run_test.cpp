// Whole ashclient runs through RunClient: the boot flow's flags (update server, game server,
// stored preferences, unattended dialogs, screenshot) and the quit handlers at the end of a run.

#include <gtest/gtest.h>

#include <memory>

#include "app/client_options.h"
#include "app/client_runner.h"
#include "base/unattended.h"
#include "boot_fixture.h"

namespace {

using namespace boottest;

// Puts a program name in front of the given arguments, since argv[0] is not an option. The
// pointers in argv point into the strings of `args`, so the insert has to come before they are
// collected: inserting afterwards could move the strings and leave the pointers dangling.
ParsedCommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ashclient");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// The address is given without a closing slash and read back with one, its upper-case scheme
// untouched. A preference splits at its first '=': "motto=a=b" gives the key motto with the value
// a=b, and "empty=" is a valid empty value. The pairs keep their command-line order, because the
// vectors are compared in order.
TEST(ClientFlags, AddressesPreferencesAndSwitches) {
    ParsedCommandLine p = parse({"--update-url", "HTTP://updates.example:10000/update", "--socket", "game.example:8000",
                                 "--pref", "hasEnter=true", "--pref", "motto=a=b", "--pref", "empty=", "--auto-confirm",
                                 "--screenshot", "out.png", "--timeout", "90"});
    ASSERT_TRUE(p.options) << p.output;
    EXPECT_EQ(p.options->updateUrl, "HTTP://updates.example:10000/update/");
    EXPECT_EQ(p.options->socketHost, "game.example");
    EXPECT_EQ(p.options->socketPort, 8000);
    using Pref = std::pair<std::string, std::string>;
    EXPECT_EQ(p.options->prefs, (std::vector<Pref>{{"hasEnter", "true"}, {"motto", "a=b"}, {"empty", ""}}));
    EXPECT_TRUE(p.options->autoConfirm);
    EXPECT_EQ(p.options->screenshot, "out.png");
    EXPECT_EQ(p.options->timeout, 90.0);

    // Parsing succeeds without any flags; addresses left out read as empty strings, so a caller
    // can tell "not given" from a real address.
    ParsedCommandLine plain = parse({});
    ASSERT_TRUE(plain.options);
    EXPECT_TRUE(plain.options->updateUrl.empty());
    EXPECT_TRUE(plain.options->socketHost.empty());
    EXPECT_FALSE(plain.options->autoConfirm);
    EXPECT_FALSE(plain.options->timeout);
}

// Each row must produce no options, exit code 2 and output that names the flag at fault. Ports 0
// and 65536 lie just outside the accepted ends, 1 and 65535. For preferences, "novalue" lacks the
// '=' and "=x" has an empty key, whereas an empty value is accepted in the test above.
TEST(ClientFlags, MalformedAddressesArePlainUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string needle;
    };
    for (const Case& c : std::vector<Case>{
             {{"--socket", "game.example"}, "--socket"},
             {{"--socket", "game.example:0"}, "--socket"},
             {{"--socket", "game.example:65536"}, "--socket"},
             {{"--socket", ":8000"}, "--socket"},
             {{"--socket", "game example:8000"}, "--socket"},
             {{"--socket", "-x:8000"}, "--socket"},
             {{"--socket", "[zz]:8000"}, "--socket"},
             {{"--update-url", "ftp://updates.example/"}, "--update-url"},
             {{"--update-url", "http://"}, "--update-url"},
             {{"--update-url", "http://updates.example/u?x=1"}, "--update-url"},
             {{"--update-url", "http://updates.example/a b/"}, "--update-url"},
             {{"--update-url", "http://user@updates.example/"}, "--update-url"},
             {{"--pref", "novalue"}, "--pref"},
             {{"--pref", "=x"}, "--pref"},
         }) {
        ParsedCommandLine p = parse(c.args);
        // args[1] is the malformed value; it labels the failure because many rows share the same
        // flag.
        EXPECT_FALSE(p.options) << c.args[1];
        EXPECT_EQ(p.exitCode, 2) << c.args[1];
        EXPECT_NE(p.output.find(c.needle), std::string::npos) << p.output;
    }
    // The brackets around an IPv6 address are stripped from the host, and the port is what follows
    // them, so the colons inside "::1" do not count as the separator.
    EXPECT_EQ(ParseSocketAddress("[::1]:9000"), (std::pair<std::string, int32_t>{"::1", 9000}));
    EXPECT_EQ(ParseSocketAddress("127.0.0.1:8889"), (std::pair<std::string, int32_t>{"127.0.0.1", 8889}));
}

// Gives each test its own folder tree and a loopback server that serves dir/srv, with `options`
// already pointing at both the tree and the virtual clock. Settings, AppConst, AppFacade, the
// built-in resource root and the log's stderr switch are process-wide, so what a run leaves in
// them has to be undone in TearDown. `dir` is declared before `server`, so the server is destroyed
// first.
class ClientRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before SetCurrent replaces the settings, so that TearDown can put the earlier ones
        // back.
        saved_ = Settings::Current();
        Settings s;
        s.bundlePassPhrase = "vErX7IZvm";
        s.bundleSalt = "ZASA/ouNVQYAR15SRP9oAw==";
        s.bundleIv = "Onn0HVAZMOUT8JzFQ2mR1g==";
        Settings::SetCurrent(s);
        AppConst::ResetStatics();
        dir.Write("builtin/Data/updateApk.txt", "1.0.100|0|ashclient.apk");
        dir.Write("builtin/ConstUI/Tools_Update.template.json", kUpdateDialogTemplate);
        dir.Write("builtin/ConstUI/Tools_Loading.template.json", kLoadingTemplate);
        fs::create_directories(dir / "srv");
        server = std::make_unique<nettest::LoopbackServer>(dir / "srv");
        options.dataDir = dir / "data";
        options.packageDir = dir / "package";
        options.builtinDir = dir / "builtin";
        options.clock = ClockMode::Virtual;
        // Only the stderr copy is silenced; `log` still captures the lines that the tests search.
        ash::Log::SetStderrEnabled(false);
    }
    void TearDown() override {
        ash::Log::SetStderrEnabled(true);
        ash::BuiltinResources::Instance().SetRoot("");
        Settings::SetCurrent(saved_);
        AppConst::ResetStatics();
        AppFacade::Reset();
    }
    // Reads the file that the scripts write as Util.DataPath .. "report.txt"; for these runs that
    // path is data/ashframe under the test's folder.
    std::string Report() const { return bundletest::ReadAll(dir / "data/ashframe/report.txt"); }

    bundletest::TempDir dir;
    std::unique_ptr<nettest::LoopbackServer> server;
    ClientOptions options;
    ash::LogCapture log;

private:
    Settings saved_;
};

// Reports what the started scripts see, then ends the run; the quit handler reports too.
const char* kReportingMain = R"(
Main = {}
local function report(line)
    local f = io.open(Util.DataPath .. "report.txt", "a")
    f:write(line, "\n")
    f:close()
end
function Main.entrace()
    local texts = LuaHelper.GetResManager():LoadText("config", "version")
    report("version " .. texts[1].text)
    report("socket " .. AppConst.SocketAddress .. ":" .. AppConst.SocketPort)
    report("web " .. AppConst.WebUrl)
    report("pref " .. Util.GetValue("motto"))
    os.exit(0)
end
function Main.OnAppQuit() report("quit") end
Network = {}
function Network.Unload() end
)";

// The package holds version "old" and the server holds version "new", with the same script in
// both. A report of "version new" therefore proves that the run took its content from the server
// and did not start on what it was packaged with.
TEST_F(ClientRun, AnUnattendedRunUpdatesFromTheGivenServerAndStartsTheScripts) {
    const auto packaged = Content("old", {}, kReportingMain);
    const auto fresh = Content("new", {}, kReportingMain);
    for (const ContentFile& f : packaged) dir.Write("package/" + f.path, f.bytes);
    dir.Write("package/files.txt", FilesTxt(packaged));
    // The folder under srv has to match the path that the client appends to the update address,
    // which the script reports back as AppConst.WebUrl. Each set gets a files.txt built from its
    // own list, so the listing matches the bytes beside it.
    for (const ContentFile& f : fresh) dir.Write("srv/Android/AssetBundles_2022_64/" + f.path, f.bytes);
    dir.Write("srv/Android/AssetBundles_2022_64/files.txt", FilesTxt(fresh));

    options.frames = 300000;  // the scripts end the run; this only bounds a fault
    options.updateUrl = server->Url("/files/");
    options.socketHost = "127.0.0.1";
    options.socketPort = 4321;
    // hasEnter is set so that the boot flow does not stop at the agreement; motto carries a second
    // '=' and must reach Util.GetValue whole.
    options.prefs = {{"hasEnter", "true"}, {"motto", "a=b"}};
    options.autoConfirm = true;
    options.screenshot = dir / "shot.png";
    // The script's os.exit(0) ends the run, not the test process: RunClient returns the status and
    // the checks below still execute.
    ASSERT_EQ(RunClient(options), 0);

    // The script appends to its report, so a second start would show as repeated lines. "quit" as
    // the last line shows that the handler ran after os.exit was called.
    EXPECT_EQ(Report(), "version new\nsocket 127.0.0.1:4321\nweb " + server->Url("/files/") +
                            "Android/AssetBundles_2022_64/\npref a=b\nquit\n");
    // The hex escape ends at 'P', which is no hex digit, so the literal is exactly the four bytes
    // that open a PNG file.
    EXPECT_EQ(bundletest::ReadAll(dir / "shot.png").substr(0, 4), "\x89PNG");
    EXPECT_TRUE(log.Contains("auto-confirm"));
    EXPECT_FALSE(AutoConfirmDialogs()) << "the unattended mode outlived its run";
}

TEST_F(ClientRun, QuitHandlersRunWhenTheFrameLimitEndsTheRun) {
    const std::string script = dir.Write("quit.lua", R"(
        Main = {}
        function Main.OnAppQuit()
            local f = io.open(Util.DataPath .. "report.txt", "a")
            f:write("quit after ", CaskEngine.Time.frameCount, "\n")
            f:close()
        end
    )");
    // io.open creates a missing file but not a missing folder; without this, f would be nil and
    // the quit handler would fail at f:write.
    fs::create_directories(dir / "data/ashframe");
    options.script = script;
    options.frames = 5;
    ASSERT_EQ(RunClient(options), 0);
    // The handler still sees frame 5, so it runs after the last permitted frame and no further
    // frame is counted.
    EXPECT_EQ(Report(), "quit after 5\n");
    EXPECT_TRUE(log.Contains("stopped after 5 frames"));
}

// The folders above shot.png do not exist. The two frames run, but the failed write alone turns
// the status into 1.
TEST_F(ClientRun, AScreenshotThatCannotBeWrittenFailsTheRun) {
    options.frames = 2;
    options.screenshot = dir / "no/such/folder/shot.png";
    EXPECT_EQ(RunClient(options), 1);
}

// With the virtual clock and no frame or time limit, only the wall-clock limit ends a run that the
// scripts never end; the quit handlers still run and the status says it failed.
TEST_F(ClientRun, ARunStillGoingAtItsWallClockTimeoutFailsWithStatus3) {
    const std::string script = dir.Write("forever.lua", R"(
        Main = {}
        function Main.OnAppQuit()
            local f = io.open(Util.DataPath .. "report.txt", "a")
            f:write("quit\n")
            f:close()
        end
    )");
    fs::create_directories(dir / "data/ashframe");
    options.script = script;
    options.timeout = 0.3;
    EXPECT_EQ(RunClient(options), 3);
    EXPECT_EQ(Report(), "quit\n");
}

}  // namespace
