// The whole client on the sample game: the real ashclient against a real update server and the
// real sample game server on loopback, with a fresh data folder each time. The client runs on
// its virtual clock, so a boot of several seconds takes a fraction of that.
//
// What each run shows is read from its outputs: the boot reports its steps on stderr
// ("ashclient: boot: ..."), the sample scripts log on stdout ("sample: ..."), the game server
// logs every message it handles.
//
// Downloads, hashing and the game connection run on threads in real time while the virtual
// clock races ahead, so a fixed number of frames says nothing about how far a run got. Runs
// therefore end where the sample scripts say (--pref sample.quitWhen=...: "offline" once the
// game server stayed unreachable, "tour" once the tour is complete), with a wall-clock --timeout
// far above that only as a safety net.

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "e2e_support.h"
#include "update_server.h"

namespace {

using namespace e2e;

const std::string kResources = "/Android/AssetBundles_2022_64/";
// The run ends once the sample gave up on the game server.
const char* const kQuitOffline = "--pref=sample.quitWhen=offline";
// Two minutes of wall time: never reached by a run that goes as it should (a run that hangs
// fails with status 3 instead of holding the suite).
const char* const kSafetyLimit = "--timeout=120";

class SampleFlow : public ::testing::Test {
protected:
    /// The persistent-data folder (--data); the client keeps its content in its "ashframe/".
    fs::path data() const { return dir_ / "data"; }
    fs::path content() const { return data() / "ashframe"; }

    /// ashclient on the sample package with a fresh data folder, plus `extra`.
    RunResult Client(const std::vector<std::string>& extra, const std::string& tag = "client") {
        std::vector<std::string> argv{ASHCLIENT_PATH, "--clock", "virtual", "--data", data().string(),
                                      "--package", SAMPLE_PACKAGE_DIR, "--screen", "360x640"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunToEnd(argv, dir_.path(), tag);
    }

    /// Starts the sample game server; returns "--socket" and its address.
    std::vector<std::string> GameServer() {
        game_.emplace(std::vector<std::string>{SAMPLE_SERVER_PATH, "--port", "0", "--port-file", (dir_ / "game.port").string()},
                      dir_ / "game.out", dir_ / "game.err");
        const int port = ReadPortFile(dir_ / "game.port");
        EXPECT_GT(port, 0) << game_->err();
        return {"--socket", "127.0.0.1:" + std::to_string(port)};
    }
    /// A game server address where nothing listens.
    static std::vector<std::string> NoGameServer() { return {"--socket", "127.0.0.1:" + std::to_string(UnusedPort())}; }
    static std::vector<std::string> NoUpdateServer() {
        return {"--update-url", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/"};
    }

    /// A copy of the sample's update-server folder that a test may change.
    fs::path ServerCopy() {
        const fs::path to = dir_ / "server";
        fs::copy(SAMPLE_SERVER_DIR, to, fs::copy_options::recursive);
        return to;
    }

    /// The client's content folder holds `expected`'s files.txt and every file it lists, byte for
    /// byte, and nothing else (no half-written or temporary file).
    void ExpectContentIs(const fs::path& expected) {
        const std::string manifest = ReadAll(expected / "files.txt");
        ASSERT_FALSE(manifest.empty()) << expected;
        EXPECT_EQ(ReadAll(content() / "files.txt"), manifest);
        std::set<std::string> listed{"files.txt"};
        std::istringstream lines(manifest);
        for (std::string line; std::getline(lines, line);) {
            const std::string path = line.substr(0, line.find('|'));
            listed.insert(path);
            EXPECT_EQ(ReadAll(content() / path), ReadAll(expected / path)) << path;
        }
        for (const auto& e : fs::recursive_directory_iterator(content())) {
            if (e.is_regular_file()) {
                EXPECT_TRUE(listed.count(fs::relative(e.path(), content()).generic_string())) << "stray file " << e.path();
            }
        }
    }

    /// The run ended where the scripts said, not at the safety limit.
    static void ExpectEndedByScripts(const RunResult& r) {
        EXPECT_NE(r.out.find("(sample.quitWhen): quitting"), std::string::npos) << r.out << r.err;
    }
    static void ExpectAll(const std::string& text, std::initializer_list<const char*> lines) {
        for (const char* l : lines) EXPECT_NE(text.find(l), std::string::npos) << "missing: " << l;
    }
    static void ExpectNone(const std::string& text, std::initializer_list<const char*> lines) {
        for (const char* l : lines) EXPECT_EQ(text.find(l), std::string::npos) << "unexpected: " << l;
    }

    TempDir dir_;
    std::optional<Process> game_;
};

TEST_F(SampleFlow, FirstStartWithoutNetworkExtractsAndRunsThePackagedScripts) {
    std::vector<std::string> args = NoUpdateServer();
    for (auto& a : NoGameServer()) args.push_back(a);
    for (const char* a : {"--pref", "hasEnter=true", "--auto-confirm", kQuitOffline, kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectEndedByScripts(r);
    ExpectAll(r.err, {"boot: the version file", "boot: extracting the package content",
                      "boot: the update check failed", "boot: the scripts are running"});
    ExpectNone(r.err, {"an update is offered", "script error"});
    ExpectAll(r.out, {"sample: Main.entrace: scripts started (content 1: packaged content)",
                      "sample: game server unreachable; try 2 of 3",
                      "sample: giving up on the game server"});
    ExpectContentIs(SAMPLE_PACKAGE_DIR);
}

// The hero panel: the packed glTF model turns in a 3D view, and the unattended tap on its head
// reaches event.onClick3DModel, which names the part and dresses it in gold.
TEST_F(SampleFlow, HeroPanelShowsTheModelAndAnswersATap) {
    std::vector<std::string> args = NoUpdateServer();
    for (auto& a : NoGameServer()) args.push_back(a);
    const std::string shot = (dir_ / "hero.png").string();
    for (const char* a : {"--pref", "hasEnter=true", "--auto-confirm", "--pref=sample.quitWhen=hero", kSafetyLimit}) args.push_back(a);
    args.push_back("--screenshot");
    args.push_back(shot);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectEndedByScripts(r);
    ExpectAll(r.out, {"sample: panel CharacterPanel shown", "sample: event.onClick3DModel(Head)",
                      "sample: hero part tapped: Head (now wearing Gold)"});
    ExpectNone(r.err, {"script error", "加载资源出错了"});
    EXPECT_TRUE(fs::exists(shot));
}

TEST_F(SampleFlow, ManifestWhereEveryFileMatchesGoesStraightToInitialisation) {
    // An update server whose content is exactly the package's.
    const fs::path server = dir_ / "server";
    fs::create_directories(server / "Android");
    fs::copy(SAMPLE_PACKAGE_DIR, server / "Android/AssetBundles_2022_64", fs::copy_options::recursive);
    fs::copy(fs::path(SAMPLE_SERVER_DIR) / "Android/Data", server / "Android/Data", fs::copy_options::recursive);
    UpdateServer http(server);
    std::vector<std::string> args{"--update-url", http.BaseUrl()};
    for (auto& a : NoGameServer()) args.push_back(a);
    // No --auto-confirm: a dialog would hold the boot.
    for (const char* a : {"--pref", "hasEnter=true", kQuitOffline, kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectEndedByScripts(r);
    ExpectAll(r.err, {"boot: the content is up to date", "boot: initialising resources", "boot: the scripts are running"});
    ExpectNone(r.err, {"an update is offered", "auto-confirm", "Tools_Update"});
    // Only the manifest was asked for; no bundle was downloaded.
    for (const std::string& p : http.Requests()) {
        if (p.rfind(kResources, 0) == 0) {
            EXPECT_EQ(p, kResources + "files.txt");
        }
    }
    EXPECT_EQ(http.RequestCount(kResources + "files.txt"), 1);
    ExpectAll(r.out, {"content 1: packaged content"});
}

TEST_F(SampleFlow, ChangedScriptBundleIsDownloadedAndItsScriptsRun) {
    UpdateServer http(SAMPLE_SERVER_DIR);
    std::vector<std::string> args{"--update-url", http.BaseUrl()};
    for (auto& a : NoGameServer()) args.push_back(a);
    for (const char* a : {"--pref", "hasEnter=true", "--auto-confirm", kQuitOffline, kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectEndedByScripts(r);
    ExpectAll(r.err, {"boot: extracting the package content", "boot: an update is offered: 1 files",
                      "auto-confirm: update dialog", "boot: downloading 1 files", "boot: the scripts are running"});
    EXPECT_EQ(http.RequestCount(kResources + "lua/lua_logic.cask3d"), 1);
    // The downloaded Logic/Notice.lua ran instead of the packaged one.
    ExpectAll(r.out, {"sample: Main.entrace: scripts started (content 2: updated from the update server)"});
    ExpectNone(r.out, {"packaged content"});
    ExpectContentIs(fs::path(SAMPLE_SERVER_DIR) / "Android/AssetBundles_2022_64");
}

TEST_F(SampleFlow, DownloadCutShortAsksToRetryAndSucceedsOnTheRetry) {
    UpdateServer http(SAMPLE_SERVER_DIR);
    http.CutShort(kResources + "lua/lua_logic.cask3d", 1);
    std::vector<std::string> args{"--update-url", http.BaseUrl()};
    for (auto& a : NoGameServer()) args.push_back(a);
    for (const char* a : {"--pref", "hasEnter=true", "--auto-confirm", kQuitOffline, kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectEndedByScripts(r);
    ExpectAll(r.err, {"boot: a download failed; checking the update server again",
                      "boot: the connection is unstable; asking to retry the remaining", "boot: the scripts are running"});
    // The update dialog, then the retry dialog, each answered once.
    EXPECT_GE(Count(r.err, "auto-confirm: update dialog"), 2u) << r.err;
    EXPECT_EQ(http.RequestCount(kResources + "lua/lua_logic.cask3d"), 2);
    ExpectAll(r.out, {"content 2: updated from the update server"});
    // The cut-short download left nothing behind: every file is whole.
    ExpectContentIs(fs::path(SAMPLE_SERVER_DIR) / "Android/AssetBundles_2022_64");
}

TEST_F(SampleFlow, NewerPackageIsDownloadedAndHandedToTheInstaller) {
    const fs::path server = ServerCopy();
    std::string apk;
    for (int i = 0; i < 200000; ++i) apk += static_cast<char>('A' + i % 26);
    WriteAll(server / "Android/apk/ashclient_1.0.200.apk", apk);
    WriteAll(server / "Android/Data/updateApk.txt", "1.0.200|0.2|ashclient_1.0.200.apk");
    UpdateServer http(server);
    std::vector<std::string> args{"--update-url", http.BaseUrl()};
    for (auto& a : NoGameServer()) args.push_back(a);
    // The boot ends at the offer, so nothing ends the run early: the limit leaves the download
    // ample real time.
    for (const char* a : {"--pref", "hasEnter=true", "--auto-confirm", "--seconds", "300"}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectAll(r.err, {"boot stopped: a new application package is offered: ashclient_1.0.200.apk",
                      "auto-confirm: update dialog", "InstallApk("});
    // The boot flow ends at the offer: no extraction, no scripts.
    ExpectNone(r.err, {"boot: extracting", "boot: the scripts are running"});
    EXPECT_EQ(http.RequestCount("/Android/apk/ashclient_1.0.200.apk"), 1);
    EXPECT_EQ(ReadAll(data() / "ashclient_1.0.200.apk"), apk);
}

TEST_F(SampleFlow, APackageThatCannotBeDownloadedFailsTheRunNamingBothVersions) {
    // The trap: a version line below the client's own still differs, so a package is offered,
    // and the server has no such package.
    const fs::path server = ServerCopy();
    WriteAll(server / "Android/Data/updateApk.txt", "0.9.100|0.2|ashclient_0.9.100.apk");
    UpdateServer http(server);
    std::vector<std::string> args{"--update-url", http.BaseUrl()};
    for (auto& a : NoGameServer()) args.push_back(a);
    for (const char* a : {"--pref", "hasEnter=true", "--auto-confirm", kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(Count(r.err, "boot failed:"), 1u) << r.err;
    ExpectAll(r.err, {"boot failed: the application package ashclient_0.9.100.apk of version 0.9.100",
                      "this client is version 1.0.100, built in", "cannot be downloaded"});
    ExpectNone(r.err, {"InstallApk(", "--timeout"});
    EXPECT_FALSE(fs::exists(data() / "ashclient_0.9.100.apk"));
}

TEST_F(SampleFlow, SameVersionOffersNoPackage) {
    UpdateServer http(SAMPLE_SERVER_DIR);
    std::vector<std::string> args{"--update-url", http.BaseUrl()};
    for (auto& a : NoGameServer()) args.push_back(a);
    for (const char* a : {"--pref", "hasEnter=true", "--auto-confirm", kQuitOffline, kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectEndedByScripts(r);
    ExpectAll(r.err, {"boot: the scripts are running"});
    ExpectNone(r.err, {"a new application package is offered", "InstallApk("});
    EXPECT_EQ(http.RequestCount("/Android/Data/updateApk.txt"), 1);
}

TEST_F(SampleFlow, AgreementIsShownOnTheFirstStartOnly) {
    std::vector<std::string> offline = NoUpdateServer();
    for (auto& a : NoGameServer()) offline.push_back(a);
    auto with = [&](std::initializer_list<const char*> more) {
        std::vector<std::string> a = offline;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const char* kAgreement = "auto-confirm: user agreement";

    RunResult first = Client(with({"--auto-confirm", kQuitOffline, kSafetyLimit}), "first");
    ASSERT_EQ(first.status, 0) << first.err;
    ExpectEndedByScripts(first);
    EXPECT_EQ(Count(first.err, kAgreement), 1u) << first.err;
    ExpectAll(first.err, {"boot: the scripts are running"});
    EXPECT_NE(ReadAll(data() / "prefs.json").find("hasEnter"), std::string::npos);

    // The same data folder again: the stored preference skips the agreement.
    RunResult second = Client(with({"--auto-confirm", kQuitOffline, kSafetyLimit}), "second");
    ASSERT_EQ(second.status, 0) << second.err;
    ExpectEndedByScripts(second);
    EXPECT_EQ(Count(second.err, kAgreement), 0u) << second.err;
    ExpectAll(second.err, {"boot: the scripts are running"});

    // A fresh data folder with the preference given on the command line: no agreement either.
    fs::remove_all(data());
    RunResult preset = Client(with({"--pref", "hasEnter=true", "--auto-confirm", kQuitOffline, kSafetyLimit}), "preset");
    ASSERT_EQ(preset.status, 0) << preset.err;
    ExpectEndedByScripts(preset);
    EXPECT_EQ(Count(preset.err, kAgreement), 0u) << preset.err;
    ExpectAll(preset.err, {"boot: the scripts are running"});
}

TEST_F(SampleFlow, WithoutAnswerTheAgreementHoldsTheBoot) {
    std::vector<std::string> args = NoUpdateServer();
    for (auto& a : NoGameServer()) args.push_back(a);
    // Nothing but a person answers the agreement; every step after it waits on the frame loop.
    for (const char* a : {"--seconds", "10"}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectNone(r.err, {"boot: extracting", "boot: the scripts are running"});
    EXPECT_FALSE(fs::exists(content() / "files.txt"));
}

TEST_F(SampleFlow, SampleGameLogsInVisitsTheCityAndComesBack) {
    UpdateServer http(SAMPLE_SERVER_DIR);
    std::vector<std::string> args{"--update-url", http.BaseUrl()};
    for (auto& a : GameServer()) args.push_back(a);
    for (const char* a : {"--auto-confirm", "--pref", "sample.quitWhen=tour", kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectEndedByScripts(r);
    ExpectNone(r.err, {"script error", "script function not found"});
    ExpectAll(r.out, {"sample: connected to the game server", "sample: logged in as guest (user id 10001)",
                      "sample: changing scene to City", "sample: scene City loaded (current scene: City)",
                      "sample: in City with 1 player(s) online: Hello guest, welcome to City!",
                      "sample: guide: step shown over the back button",
                      "sample: back at the login screen (current scene: Login)",
                      "sample: sample tour complete", "sample: logged out", "sample: connection closed after logout",
                      "sample: Main.OnAppQuit"});
    // And the order of events is the tour's.
    const std::vector<const char*> order{"logged in as guest", "scene City loaded", "in City with",
                                         "guide: step shown", "guide: automatic finish", "leaving City",
                                         "back at the login screen", "logged out"};
    size_t at = 0;
    for (const char* step : order) {
        const size_t found = r.out.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " (in order)\n" << r.out;
        at = found;
    }
    ASSERT_EQ(game_->Stop(SIGTERM), 0);
    const std::string server = game_->out();
    ExpectAll(server, {"<- 1001 Login account=guest", "-> 1002 LoginReply ok userId=10001", "<- 1003 Ping",
                       "<- 1005 EnterCity scene=City", "<- 1007 LeaveCity", "<- 1009 Logout", "closed after logout"});
}

TEST_F(SampleFlow, SampleDefinesEveryFunctionTheClientCallsByName) {
    std::vector<std::string> args = NoUpdateServer();
    for (auto& a : NoGameServer()) args.push_back(a);
    for (const char* a : {"--script", E2E_SCRIPTS_DIR "/sample_callbacks.lua", kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("called 30"), std::string::npos) << r.out << r.err;
    ExpectNone(r.err, {"script function not found", "script error"});
    ExpectAll(r.out, {"sample: Main.OnAppQuit", "sample: Network.Start", "sample: the server closed the connection",
                      "sample: Network.recordCutOutProgress(true)", "sample: Network.recordCutOutProgress(false)",
                      "sample: Network.doReconnectByBtn", "sample: guide: panel Login on top (created)",
                      "sample: guide: panel Login on top (uncovered)", "sample: guide: @btnLogin on Login used",
                      "sample: guide: automatic finish", "sample: channel login: account player_7",
                      "sample: channel logout: back to the guest account", "sample: LoginCtrl.HideUI(true)",
                      "sample: CityMainCtrl.HideUI(true)", "sample: OutWorld_WaichudaomuCtrl.HideUI(true)",
                      "sample: MainCityCtrl.SetMapBG", "sample: MainCityCtrl.TryShowUI(CityMain)",
                      "sample: OutWorld_MainCtrl.TryShowUI(CityMain)",
                      "sample: MapCtrl.ClickMapObj(skill area true area_1, object monster_3)",
                      "sample: MapCtrl.TimeClickMapObj(false, , trap_2, 1, 2, 3, 4)",
                      "sample: AdventureMainCtrl.ClickMiNiMapObject(cell_3_4)",
                      "sample: SimulateMapCtrl.ClickMapObjEvent(Tools_Loading)", "sample: SimulateMapCtrl.ShowGrid(true, false)",
                      "sample: SimulateMapCtrl.FreshShowMapBlock", "sample: event.onClick3DModel(Tools_Loading, Tools_Loading)",
                      "sample: commands: help", "sample: unknown debug command \"no_such_command\"",
                      "sample: Main.ReStartGame", "sample: Network.doReloginByBtn", "sample: Network.Unload"});
}

TEST_F(SampleFlow, TheLoginButtonPlaysThePackedClickSound) {
    // UI_Click is in the sample's update-audio list, so the click comes from audio/UI_Click.cask3d,
    // not from the built-in resources (which have no such file).
    std::vector<std::string> args = NoUpdateServer();
    for (auto& a : NoGameServer()) args.push_back(a);
    for (const char* a : {"--script", E2E_SCRIPTS_DIR "/click_sound.lua", kSafetyLimit}) args.push_back(a);
    RunResult r = Client(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectAll(r.out, {"backend null", "played after the press: UI_Click\n"});
    ExpectNone(r.err, {"UI_Click  not  find", "script error"});
}

}  // namespace
