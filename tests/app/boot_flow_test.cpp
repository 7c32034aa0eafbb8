// The boot flow against a real update server on loopback, with real package, data and built-in
// folders: first start, up-to-date content, an update, a failing download with its retry
// dialogs, a newer application package; the download text; the back key and pause handling.

#include <gtest/gtest.h>

#include <algorithm>

#include "boot_fixture.h"
#include "engine/core/time.h"
#include "platform/sdk_manager.h"
#include "resources/update_game.h"

namespace {

using namespace boottest;

std::string Read(const std::string& path) { return bundletest::ReadAll(path); }

std::string Replace0(std::string text, const std::string& value) {
    text.replace(text.find("{0}"), 3, value);
    return text;
}

TEST(DownloadProgressText, UnitsCutDigitsAndTheSpeedBeforeTheFirstReport) {
    auto item = [](int32_t total, int32_t current, bool finished = false) {
        DownloadItem d;
        d.totalByteSize = total;
        d.currentByteSize = current;
        d.finished = finished;
        return d;
    };
    struct Case {
        const char* name;
        std::vector<DownloadItem> items;
        std::string speed;
        std::string text;
        float fraction;
    };
    const std::vector<Case> cases{
        // 900 KiB in all: both numbers in units of 1024 bytes, labelled "KB".
        {"900 KiB", {item(921600, 460800)}, "", " (450KB/900KB   133kb/s)", 0.5f},
        // 3 MiB: units of 1048576 bytes; a finished item counts whole whatever it received.
        {"3 MiB", {item(1048576, 0, true), item(2097152, 524288)}, "12kb/s", " (1.5MB/3MB   12kb/s)", 0.5f},
        // Exactly 1 MiB is not above it.
        {"1 MiB", {item(1048576, 524288)}, "7kb/s", " (512KB/1024KB   7kb/s)", 0.5f},
        // Cut, not rounded: 999 / 1024 = 0.9755..., 1000 / 1024 = 0.9765...
        {"cut", {item(1000, 999)}, "1kb/s", " (0.97KB/0.97KB   1kb/s)", 0.999f},
        // One byte of 2 MiB is 0.00000095 MiB: shown as 0, never in exponent form.
        {"tiny", {item(2097152, 1)}, "", " (0MB/2MB   133kb/s)", 1.0f / 2097152},
        // Nothing to download: no division by zero.
        {"empty", {}, "", " (0KB/0KB   133kb/s)", 0.0f},
        // A file larger than the manifest said does not push the bar past its end.
        {"overrun", {item(100, 150)}, "", " (0.14KB/0.09KB   133kb/s)", 1.0f},
    };
    for (const Case& c : cases) {
        DownloadProgressText p = MakeDownloadProgressText(c.items, c.speed);
        EXPECT_EQ(p.text, c.text) << c.name;
        EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.name;
    }
    for (auto [value, text] : std::vector<std::pair<float, std::string>>{
             {1.5f, "1.5"}, {0.999f, "0.99"}, {12.345f, "12.34"}, {100.0f, "100"}, {9.536743e-07f, "0"}, {-2.5f, "-2.5"}}) {
        EXPECT_EQ(CutDecimalText(value), text) << value;
    }
}

TEST_F(BootFixture, FirstStartWithoutNetworkExtractsThePackageAndStartsTheScripts) {
    NoNetwork();
    const auto content = Content("packaged");
    WritePackage(content);
    Start();
    ASSERT_TRUE(StepUntil([this] { return Booted(); })) << "the scripts never started";

    for (const ContentFile& f : content) EXPECT_EQ(Read(DataFolder() + f.path), f.bytes) << f.path;
    EXPECT_EQ(Read(DataFolder() + "files.txt"), FilesTxt(content));
    EXPECT_EQ(Util::GetValue("ExtractSucess"), "true");
    EXPECT_EQ(ScriptValue("version"), "packaged");
    EXPECT_TRUE(Saw(BootEvent::Kind::Step, "version file cannot be read"));
    EXPECT_TRUE(Saw(BootEvent::Kind::Step, "update check failed"));
    EXPECT_TRUE(Saw(BootEvent::Kind::Finished, "scripts are running"));
    EXPECT_EQ(Dialog(), nullptr);
    // One progress report per extracted file, in manifest order, and the package-check settings.
    std::vector<std::string> extracted;
    for (const BootEvent& e : events)
        if (e.kind == BootEvent::Kind::ExtractProgress) extracted.push_back(e.text);
    EXPECT_EQ(extracted, (std::vector<std::string>{"StreamingAssets", "lua/lua.cask3d", "config.cask3d"}));
    EXPECT_EQ(ash::Application::sleepTimeout(), ash::SleepTimeout::NeverSleep);
    EXPECT_TRUE(game->bootFinished());
}

TEST_F(BootFixture, ContentMatchingTheManifestBootsWithoutDialogOrExtraction) {
    const auto content = Content("current");
    WritePackage(content);
    WriteData(content);
    WriteServer(content);
    dir.Write("srv/Android/Data/updateApk.txt", "1.0.100|0|ashclient.apk");
    Start();
    ASSERT_TRUE(StepUntil([this] { return Booted(); }));
    EXPECT_TRUE(Saw(BootEvent::Kind::Step, "content is up to date"));
    for (const BootEvent& e : events) {
        EXPECT_NE(e.kind, BootEvent::Kind::ExtractProgress);
        EXPECT_NE(e.kind, BootEvent::Kind::DownloadProgress);
    }
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_EQ(ScriptValue("version"), "current");
}

TEST_F(BootFixture, ChangedFilesAreOfferedDownloadedWithProgressAndUsed) {
    const auto old = Content("old");
    const ContentFile big{"big.cask3d", bundletest::Bundle({{"blob", "TextAsset", std::string(400000, 'b')}})};
    const auto fresh = Content("new", {big});
    WritePackage(old);
    WriteData(old);
    WriteServer(fresh);
    Start();

    // The manifest, the config bundle and the new bundle differ; the script bundle does not.
    int64_t changed = 0;
    for (const ContentFile& f : fresh)
        if (f.path != "lua/lua.cask3d") changed += static_cast<int64_t>(f.bytes.size());
    ASSERT_EQ(AwaitDialog(), Replace0(UpdateGame::kUpdateSizeText, UpdateGame::SizeText(changed)));
    EXPECT_EQ(game->downLoadItems.size(), 3u);
    EXPECT_FALSE(Booted());
    Confirm();

    std::vector<std::string> shown;
    ASSERT_TRUE(StepUntil([&] {
        std::string t = LoadingText("DownText");
        if (!t.empty() && (shown.empty() || shown.back() != t)) shown.push_back(t);
        return Booted();
    }));
    EXPECT_EQ(ScriptValue("version"), "new");
    for (const ContentFile& f : fresh) EXPECT_EQ(Read(DataFolder() + f.path), f.bytes) << f.path;
    EXPECT_EQ(Read(DataFolder() + "files.txt"), FilesTxt(fresh));

    // The loading screen showed the download text. Whether its first frame still carries the assumed
    // speed depends on how fast loopback delivers the first file (the assumed speed is checked above),
    // so only its form is checked here.
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.front().find("KB   "), std::string::npos) << shown.front();
    EXPECT_NE(shown.front().find("kb/s)"), std::string::npos) << shown.front();
    // Progress reports only grow and end with everything.
    int64_t last = -1;
    const BootEvent* final = nullptr;
    for (const BootEvent& e : events) {
        if (e.kind != BootEvent::Kind::DownloadProgress) continue;
        EXPECT_GE(e.done, last);
        EXPECT_EQ(e.total, changed);
        last = e.done;
        final = &e;
    }
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->done, changed);
}

TEST_F(BootFixture, AFailingDownloadAsksAgainAndSucceedsWithoutLeavingADamagedFile) {
    const auto old = Content("old");
    const auto fresh = Content("new");
    WritePackage(old);
    WriteData(old);
    // The server's config bundle is cut short: the download ends with the wrong size and MD5.
    WriteServer(fresh, {"config.cask3d"});
    Start();
    ASSERT_FALSE(AwaitDialog().empty());
    Confirm();

    // Step 9.4: the check still lists files, so the unstable-network question with what is left.
    const int64_t left = static_cast<int64_t>(fresh[2].bytes.size());  // only the config bundle changed
    ASSERT_EQ(AwaitDialog(), Replace0(UpdateGame::kUnstableLeftText, UpdateGame::SizeText(left)));
    EXPECT_TRUE(game->isDownFail);
    EXPECT_TRUE(game->showFail);
    EXPECT_FALSE(fs::exists(DataFolder() + "config.cask3d")) << "a damaged download was kept";
    EXPECT_FALSE(Booted());

    // Confirming checks again; with the server unreachable and no network: step 9.1, type 1.
    fs::remove(ServerFolder() + "/files.txt");
    device->Get().NullInfo()->SetInternetReachability(ash::NetworkReachability::NotReachable);
    Confirm();
    ASSERT_EQ(AwaitDialog(), UpdateGame::kNoNetworkText);
    EXPECT_TRUE(game->showFail);

    // The network is back and the server mended: confirm reloads and downloads (step 9.3).
    device->Get().NullInfo()->SetInternetReachability(ash::NetworkReachability::ReachableViaLocalAreaNetwork);
    WriteServer(fresh);
    Confirm();
    ASSERT_TRUE(StepUntil([this] { return Booted(); }));
    EXPECT_FALSE(game->isDownFail);
    EXPECT_FALSE(game->showFail);
    EXPECT_EQ(ScriptValue("version"), "new");
    EXPECT_EQ(Read(DataFolder() + "config.cask3d"), fresh[2].bytes);
}

TEST_F(BootFixture, AServerThatFailsTheRetryCheckGetsTheUnstableNetworkQuestion) {
    const auto old = Content("old");
    const auto fresh = Content("new");
    WritePackage(old);
    WriteData(old);
    WriteServer(fresh, {"config.cask3d"});
    Start();
    ASSERT_FALSE(AwaitDialog().empty());
    Confirm();
    ASSERT_FALSE(AwaitDialog().empty());
    // Network available but the check fails: type 3.
    fs::remove(ServerFolder() + "/files.txt");
    Confirm();
    ASSERT_EQ(AwaitDialog(), UpdateGame::kUnstableText);
    // Cancelling quits the application.
    Dialog()->CloseQuit();
    Frames(1);
    EXPECT_TRUE(world->hasQuit());
    EXPECT_FALSE(Booted());
}

TEST_F(BootFixture, DecliningTheUpdateQuits) {
    const auto old = Content("old");
    WritePackage(old);
    WriteData(old);
    WriteServer(Content("new"));
    Start();
    ASSERT_FALSE(AwaitDialog().empty());
    Dialog()->CloseQuit();
    Frames(1);
    EXPECT_TRUE(world->hasQuit());
    EXPECT_FALSE(fs::exists(DataFolder() + "config.cask3d")) << "the outdated file is replaced only by a download";
}

TEST_F(BootFixture, ANewerPackageIsOfferedAndTheBootStops) {
    const auto content = Content("packaged");
    WritePackage(content);
    WriteServer(content);
    dir.Write("srv/Android/Data/updateApk.txt", "1.1.100|25|ashclient-1.1.apk");
    Start();
    ASSERT_EQ(AwaitDialog(), UpdateGame::kNewVersionText);  // the null device is on Wi-Fi
    EXPECT_TRUE(Dialog()->isUpdateApk);
    EXPECT_EQ(Dialog()->mUpdateApkName, "ashclient-1.1.apk");
    EXPECT_TRUE(Saw(BootEvent::Kind::Stopped, "ashclient-1.1.apk"));
    Frames(60);
    EXPECT_FALSE(fs::exists(DataFolder() + "files.txt")) << "the boot went on past the package offer";
    EXPECT_FALSE(Booted());
}

TEST_F(BootFixture, ANewerPackageThatCannotBeDownloadedAsksAgainNamingBothVersions) {
    const auto content = Content("packaged");
    WritePackage(content);
    WriteServer(content);
    // The version line offers a package the server does not hold: its download gets a 404.
    dir.Write("srv/Android/Data/updateApk.txt", "1.1.100|25|ashclient-1.1.apk");
    Start();
    ASSERT_EQ(AwaitDialog(), UpdateGame::kNewVersionText);
    auto failures = [this] {
        return std::count_if(events.begin(), events.end(), [](const BootEvent& e) {
            return e.kind == BootEvent::Kind::Stopped && e.text.find("cannot be downloaded") != std::string::npos;
        });
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        Confirm();
        ASSERT_TRUE(StepUntil([&] { return failures() == attempt + 1 && DialogText() == UpdateGame::kUnstableText; }))
            << "attempt " << attempt << ": a frozen screen, the dialog says \"" << DialogText() << "\"";
        EXPECT_TRUE(Dialog()->isUpdateApk) << "confirming again retries the package, attempt " << attempt;
    }
    EXPECT_TRUE(Saw(BootEvent::Kind::Stopped, "ashclient-1.1.apk of version 1.1.100"));
    EXPECT_TRUE(Saw(BootEvent::Kind::Stopped, "this client is version 1.0.100, built in"));
    EXPECT_TRUE(Saw(BootEvent::Kind::Stopped, "cannot be downloaded"));
    EXPECT_FALSE(Booted());
}

TEST_F(BootFixture, ABuildDigitBeyondTheThirdIsNoNewPackage) {
    NoNetwork();
    const auto content = Content("packaged");
    WritePackage(content);
    WriteData(content);
    UseServer();  // the version file is reachable, the resource folder lists nothing new
    WriteServer(content);
    dir.Write("srv/Android/Data/updateApk.txt", "1.0.1009|25|ashclient-1.1.apk");
    Start();
    ASSERT_TRUE(StepUntil([this] { return Booted(); }));
    EXPECT_FALSE(Saw(BootEvent::Kind::Stopped, "package"));
}

TEST_F(BootFixture, TheBackKeyAsksTheSdkBridgeEveryFrameItIsHeld) {
    NoNetwork();
    auto* channel = new NullChannelBridge;
    channel->hasExitDialog = true;
    channel->exitConfirmed = false;
    auto previous = ChannelBridge::SetCurrent(std::unique_ptr<ChannelBridge>(channel));
    auto asked = [channel] { return std::count(channel->calls.begin(), channel->calls.end(), "ShowExitDialog"); };
    Start();
    Frames(2);
    EXPECT_EQ(asked(), 0);
    input->InjectKey(ash::KeyCode::Escape, true);
    Frames(5);
    EXPECT_EQ(asked(), 5);
    input->InjectKey(ash::KeyCode::Escape, false);
    Frames(3);
    EXPECT_EQ(asked(), 5);
    ChannelBridge::SetCurrent(std::move(previous));
}

TEST_F(BootFixture, PauseAndResumeReachTheScriptsAndQuitCallsMainOnAppQuit) {
    NoNetwork();
    const auto content = Content("packaged");
    WritePackage(content);
    WriteData(content);
    Start();
    ASSERT_TRUE(StepUntil([this] { return Booted(); }));
    world->SetPaused(true);
    world->SetPaused(false);
    EXPECT_EQ(ScriptValue("#cuts"), "2");
    EXPECT_EQ(ScriptValue("cuts[1]"), "true");
    EXPECT_EQ(ScriptValue("cuts[2]"), "false");
    world->RequestQuit();
    Frames(1);
    EXPECT_EQ(ScriptValue("quits"), "1");
}

TEST_F(BootFixture, ScriptsReachTheBootFlowThroughTheGameManager) {
    NoNetwork();
    const auto content = Content("packaged");
    WritePackage(content);
    WriteData(content);
    Start();
    ASSERT_TRUE(StepUntil([this] { return Booted(); }));
    // A manifest check from the scripts: the server offers a changed file, the callback hears it.
    UseServer();
    WriteServer(Content("newer"));
    Host()->DoString(R"(
        local gm = CaskEngine.GameObject.Find("GameManager"):GetComponent("GameManager")
        gm:CheckUpdate(function(found) updateFound = found end)
        failFlags = tostring(gm.isDownFail) .. "," .. tostring(gm.showFail)
        missing = gm:Generate3DManger("NoSuchModel")
    )", "=test");
    ASSERT_TRUE(StepUntil([this] { return ScriptValue("updateFound") == "true"; }));
    EXPECT_EQ(ScriptValue("failFlags"), "false,false");
    EXPECT_EQ(ScriptValue("missing"), "");
    EXPECT_TRUE(log.Contains("加载资源出错了"));
}

}  // namespace
