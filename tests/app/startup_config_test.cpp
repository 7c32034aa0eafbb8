/*
 * Pins down how the startup choices become the static values that the client reads: the screen
 * class, the server addresses, the download addresses and the console switch. ApplyServer writes
 * one server's row into AppConst, and ApplyStartupConfiguration does the whole sequence from the
 * fields, the screen size and the settings. Because the results are process-wide statics, each
 * check depends on what was there before, and the tests reset or preset them deliberately. The
 * last tests cover the manager names, their start-up order and the notification record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/app_const.h"
#include "base/main_settings.h"
#include "base/manager_name.h"
#include "base/noti_data.h"
#include "app/server_table.h"
#include "engine/core/log.h"

namespace Ashframe {
namespace {

using Server = MainSettings::Server;
using Platform = MainSettings::Platform;
using Publish = MainSettings::Publish;

// Resets AppConst both before and after each test, but the screen class only before: ResetStatics
// is not relied on for it, as it lives in MainSettings.
class StartupConfig : public ::testing::Test {
protected:
    void SetUp() override {
        AppConst::ResetStatics();
        MainSettings::deviceScrrenRatio = ScreenRatio::standrad;
    }
    void TearDown() override { AppConst::ResetStatics(); }

    // Distinct host per setting, so a row that reads the wrong one shows.
    static Settings Hosts() {
        Settings s;
        s.publicUpdateHost = "upd.host";
        s.publicGameHost = "game.host";
        s.secondPublicHost = "second.host";
        s.lanServerA = "lan-a";
        s.lanServerB = "lan-b";
        s.lanTestMachine1 = "test-1";
        s.lanTestMachine2 = "test-2";
        return s;
    }
};

TEST_F(StartupConfig, ScreenClasses) {
    struct Case {
        int w, h;
        ScreenRatio expected;
    };
    // The class follows width divided by height: 1080/1920 and 720/1280 are both 0.5625, 1080/2340
    // is about 0.46 and 1536/2048 is 0.75. A height of 0 with a real width gives infinity, which
    // counts as fat.
    const Case cases[] = {
        {1080, 1920, ScreenRatio::standrad}, {720, 1280, ScreenRatio::standrad}, {1080, 2340, ScreenRatio::thin},
        {1536, 2048, ScreenRatio::fat},      {1920, 1080, ScreenRatio::fat},     {1080, 0, ScreenRatio::fat},
    };
    for (const Case& c : cases) {
        // The previous class passed in is always a wrong one, fat where thin is expected and thin
        // elsewhere, so returning it unchanged cannot pass.
        EXPECT_EQ(ClassifyScreen(c.w, c.h, ScreenRatio::thin == c.expected ? ScreenRatio::fat : ScreenRatio::thin),
                  c.expected)
            << c.w << "x" << c.h;
    }
    // Not a number: the previous class stays, whatever it was.
    for (ScreenRatio prev : {ScreenRatio::standrad, ScreenRatio::fat, ScreenRatio::thin}) {
        // Comparisons with NaN are false, so no threshold can place it; 0x0 reaches the same case
        // because 0/0 is NaN.
        EXPECT_EQ(ClassifyScreenRatio(std::numeric_limits<float>::quiet_NaN(), prev), prev);
        EXPECT_EQ(ClassifyScreen(0, 0, prev), prev);
    }
}

TEST_F(StartupConfig, ServerTable) {
    struct Case {
        Server server;
        const char* http;
        const char* host;
        int32_t port;
    };
    const Case cases[] = {
        {Server::Server73, "http://upd.host/update/", "lan-a", 8889},
        {Server::OurPublicServer, "https://upd.host/update/", "game.host", 8000},
        {Server::Server74, "https://upd.host/update/", "second.host", 18889},
        {Server::LocalTest, "http://test-1:10000/", "test-1", 8889},
        {Server::LocalTest1, "http://test-1:10000/", "test-2", 8889},
        {Server::Server75, "http://upd.host/update/", "second.host", 28889},
        {Server::Server72, "http://upd.host/update/", "lan-b", 8889},
        {Server::Server77, "https://upd.host/update/", "second.host", 38889},
    };
    for (const Case& c : cases) {
        // Needed on each round because some servers set no port. Without it, LocalTest would still
        // show the 18889 left by Server74 in the row above instead of the default 8889.
        AppConst::ResetStatics();
        ASSERT_TRUE(ApplyServer(c.server, Hosts()));
        EXPECT_EQ(AppConst::httpCommon, c.http) << static_cast<int>(c.server);
        EXPECT_EQ(AppConst::SocketAddress, c.host) << static_cast<int>(c.server);
        EXPECT_EQ(AppConst::SocketPort, c.port) << static_cast<int>(c.server);
    }
}

TEST_F(StartupConfig, PortlessServerKeepsThePortItFinds) {
    AppConst::SocketPort = 1234;  // e.g. changed by a script before a restart of the sequence
    // LocalTest brings an address but no port, so the 8889 shown for it in the table test is the
    // default and not a value of its own.
    ApplyServer(Server::LocalTest, Hosts());
    EXPECT_EQ(AppConst::SocketPort, 1234);
}

TEST_F(StartupConfig, WebUrlPerPlatform) {
    struct Case {
        Platform platform;
        const char* folder;
    };
    for (const Case& c : {Case{Platform::Android, "Android/"}, Case{Platform::Ios, "Ios/"}}) {
        AppConst::ResetStatics();
        MainSettings fields;
        fields.server = Server::OurPublicServer;
        fields.platform = c.platform;
        ApplyStartupConfiguration(fields, 1080, 1920, Hosts());
        // The three addresses share this base, the server's address plus the platform folder, and
        // differ only in their tails. The platform name already ends in a slash, so nothing is
        // added between the parts.
        const std::string base = std::string("https://upd.host/update/") + c.folder;
        EXPECT_EQ(AppConst::platformName, c.folder);
        EXPECT_EQ(AppConst::WebUrl, base + "AssetBundles_2022_64/");
        EXPECT_EQ(AppConst::VersionCodeAddress, base + "Data/updateApk.txt");
        EXPECT_EQ(AppConst::UpdateApkAddres, base + "apk/");
    }
}

TEST_F(StartupConfig, FirstFrameSequence) {
    ash::LogCapture log;
    MainSettings fields;
    fields.server = Server::Server75;
    fields.publish = Publish::Release;
    // Preset to the opposite of what Release should give, so the check proves that the sequence
    // clears it.
    AppConst::UseConsole = true;
    ApplyStartupConfiguration(fields, 1080, 2340, Hosts());
    EXPECT_EQ(MainSettings::deviceScrrenRatio, ScreenRatio::thin);
    EXPECT_TRUE(log.Contains("server address>>>>>second.host"));
    EXPECT_FALSE(AppConst::UseConsole);
    EXPECT_EQ(AppConst::SocketPort, 28889);

    fields.publish = Publish::Debug;
    // Runs on the state left by the first call, without a reset: the thin class seen afterwards is
    // the one computed from 1080x2340.
    ApplyStartupConfiguration(fields, 0, 0, Hosts());
    EXPECT_TRUE(AppConst::UseConsole);
    EXPECT_EQ(MainSettings::deviceScrrenRatio, ScreenRatio::thin) << "0x0 is NaN and keeps the class";
}

TEST_F(StartupConfig, OutOfRangeValuesLeaveTheDefaults) {
    MainSettings fields;
    // The casts give values that no enumerator has, as a badly stored number might. The server has
    // no table entry, and each setting falls back to its default separately.
    fields.server = static_cast<Server>(42);
    fields.platform = static_cast<Platform>(7);
    fields.publish = static_cast<Publish>(-1);
    EXPECT_FALSE(ServerTableEntry(fields.server, Hosts()).has_value());
    ApplyStartupConfiguration(fields, 1080, 1920, Hosts());
    EXPECT_EQ(AppConst::httpCommon, "http://127.0.0.1:10000/");
    EXPECT_EQ(AppConst::SocketAddress, "127.0.0.1");
    EXPECT_EQ(AppConst::SocketPort, 8889);
    EXPECT_EQ(AppConst::platformName, "Android/");
    EXPECT_FALSE(AppConst::UseConsole);
    // The derived addresses are still rebuilt from the defaults: the folder is now
    // AssetBundles_2022_64, where the value before start-up ends in AssetBundles.
    EXPECT_EQ(AppConst::WebUrl, "http://127.0.0.1:10000/Android/AssetBundles_2022_64/");
}

TEST_F(StartupConfig, DefaultsBeforeStartUp) {
    EXPECT_EQ(AppConst::WebUrl, AppConst::httpCommon + AppConst::platformName + "AssetBundles/");
    EXPECT_EQ(AppConst::VersionCodeAddress, AppConst::httpCommon + AppConst::platformName + "Data/updateApk.txt");
    EXPECT_EQ(AppConst::UpdateApkAddres, AppConst::httpCommon + AppConst::platformName + "apk/");
    // The loopback defaults of the settings give loopback addresses for every server choice.
    for (int v = 0; v <= 7; ++v) {
        auto entry = ServerTableEntry(static_cast<Server>(v), Settings{});
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->socketAddress == "127.0.0.1" || entry->socketAddress == "localhost");
        EXPECT_TRUE(entry->httpCommon.find("127.0.0.1") != std::string::npos ||
                    entry->httpCommon.find("localhost") != std::string::npos);
    }
    MainSettings fields;
    EXPECT_EQ(fields.mainScene, MainSettings::MainScene::MianScene);
}

// The names are lookup keys, so their exact text matters, and the order is compared as a whole:
// moving, adding or dropping a manager fails here.
TEST(ManagerNames, RegistryKeysAndOrder) {
    EXPECT_STREQ(ManagerName::Timer, "TimeManager");
    EXPECT_STREQ(ManagerName::SDK, "SDK");
    // Copying into strings makes the comparison one of text; comparing C string pointers would
    // compare addresses.
    const std::vector<std::string> order(std::begin(kStartUpManagerOrder), std::end(kStartUpManagerOrder));
    EXPECT_EQ(order, (std::vector<std::string>{"LuaManager", "PanelManager", "SoundManager", "CustomSceneManager",
                                               "TimeManager", "NetworkManager", "ResourceManager", "ThreadManager",
                                               "ResourceDownManager", "ObjectPoolManager", "GameManager", "SDK"}));
}

// ParamText gives a pointer only when the record was built with text and null for other values, so
// callers must test it before use. Other values come back through any_cast, which needs the exact
// stored type, int here.
TEST(NotiDataRecord, HoldsTextOrAnyValue) {
    const NotiData text("UpdateDownload", "a.cask3d|3");
    ASSERT_NE(text.ParamText(), nullptr);
    EXPECT_EQ(*text.ParamText(), "a.cask3d|3");
    const NotiData number("UpdateProgress", std::any(42));
    EXPECT_EQ(number.ParamText(), nullptr);
    EXPECT_EQ(std::any_cast<int>(number.evParam), 42);
}

}  // namespace
}  // namespace Ashframe
