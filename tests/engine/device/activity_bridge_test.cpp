/*
 * Drives NullActivityBridge through calls, prepared answers and its message queue, then a null
 * Device that holds such a bridge beside preferences, clipboard and device info. Calls go in by
 * method name with typed arguments and come back as a status with a value, while the bridge keeps
 * a record for the tests to compare. Native messages travel the other way, posted from several
 * threads and drained in batches by one reader. Stderr logging is process-wide, so it is switched
 * off for a test and on again afterwards.
 */
#include "engine/device/activity_bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/core/log.h"
#include "engine/device/device.h"
#include "engine/device/temp_dir.h"

namespace ash {
namespace {

using Args = std::vector<ActivityArg>;

class NullActivityBridgeTest : public ::testing::Test {
protected:
    // LogCapture still receives lines while stderr output is off, and the first test relies on
    // that.
    void SetUp() override { Log::SetStderrEnabled(false); }
    void TearDown() override { Log::SetStderrEnabled(true); }
    NullActivityBridge bridge;
};

TEST_F(NullActivityBridgeTest, RecordsAndLogsEveryCall) {
    LogCapture log;
    Args restart{200};
    EXPECT_TRUE(bridge.Call("doRestart", restart).Ok());
    EXPECT_TRUE(bridge.Call("TryFixGooglePlayService", Args{true}).Ok());
    EXPECT_TRUE(bridge.Call("noArgs").Ok());
    // One argument of each remaining kind: the log shows the object as <activity> and strings in
    // quotes, while the number and the bool above appear bare.
    Args install{ActivityObject{}, std::string("/data/files"), std::string("游戏.apk")};
    EXPECT_TRUE(bridge.CallStatic("com.game.MainActivity", "InstallApk", install).Ok());

    using C = NullActivityBridge::RecordedCall;
    // The record keeps call order. An instance call has an empty class name, which is how it
    // differs from a static one.
    EXPECT_EQ(bridge.Calls(), (std::vector<C>{
                                  {"", "doRestart", {200}},
                                  {"", "TryFixGooglePlayService", {true}},
                                  {"", "noArgs", {}},
                                  {"com.game.MainActivity", "InstallApk", install},
                              }));
    EXPECT_TRUE(log.Contains("doRestart(200)"));
    EXPECT_TRUE(log.Contains("TryFixGooglePlayService(true)"));
    EXPECT_TRUE(log.Contains("com.game.MainActivity.InstallApk(<activity>, \"/data/files\", \"游戏.apk\")"));
    for (const auto& line : log.Lines()) EXPECT_EQ(line.level, LogLevel::Info);
}

TEST_F(NullActivityBridgeTest, AnswersWithSetValuesFailuresOrNoActivity) {
    bridge.SetReturnValue("joinQQGroup", true);
    bridge.SetFailure("TryFixGooglePlayService", "no play services");

    auto joined = bridge.Call("joinQQGroup", Args{std::string("key"), std::string("uid")});
    EXPECT_TRUE(joined.ValueOr(false));
    // The stored answer is a bool. Asking for a string does not convert it but gives the fallback.
    EXPECT_EQ(joined.ValueOr(std::string("wrong type")), "wrong type");

    auto failed = bridge.Call("TryFixGooglePlayService", Args{true});
    EXPECT_EQ(failed.status, ActivityCallStatus::Failed);
    EXPECT_EQ(failed.error, "no play services");
    EXPECT_FALSE(failed.ValueOr(false));
    EXPECT_EQ(bridge.Calls().size(), 2u);  // failed calls were still made

    // Having no activity takes precedence over the answer set for joinQQGroup, and unlike a failed
    // call it leaves no record.
    bridge.SetHasActivity(false);
    auto none = bridge.Call("joinQQGroup", Args{std::string("key")});
    EXPECT_EQ(none.status, ActivityCallStatus::NoActivity);
    EXPECT_TRUE(none.ValueOr(true));  // the caller's default
    EXPECT_EQ(bridge.CallStatic("Cls", "m").status, ActivityCallStatus::NoActivity);
    EXPECT_EQ(bridge.Calls().size(), 2u);  // nothing was called
}

TEST_F(NullActivityBridgeTest, NativeMessagesFromOtherThreadsArriveInOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i)
                bridge.PostNativeMessage({"GameManager", "IsCalledFromAndroid", std::to_string(t) + "|" + std::to_string(i)});
        });
    }
    // Drain while the posters run, the way the main thread does each frame.
    std::vector<NativeMessage> got;
    // Runs until 4 * 500 = 2000 messages are in, so a lost message would keep it spinning instead
    // of failing an expectation.
    while (got.size() < size_t{kThreads * kEach}) {
        auto batch = bridge.DrainNativeMessages();
        got.insert(got.end(), batch.begin(), batch.end());
        std::this_thread::yield();
    }
    // Joining is required before the vector goes away: destroying a joinable std::thread
    // terminates the program.
    for (auto& th : threads) th.join();
    EXPECT_TRUE(bridge.DrainNativeMessages().empty());
    EXPECT_EQ(bridge.PendingNativeMessages(), 0u);

    // Order is promised only within one posting thread, so next[t] holds the number expected next
    // from thread t. After "2|6" the next message from thread 2 must be "2|7", whatever the others
    // post in between.
    int next[kThreads] = {};
    for (const auto& m : got) {
        ASSERT_EQ(m.objectName, "GameManager");
        ASSERT_EQ(m.methodName, "IsCalledFromAndroid");
        int t = std::stoi(m.argument.substr(0, m.argument.find('|')));
        int i = std::stoi(m.argument.substr(m.argument.find('|') + 1));
        ASSERT_EQ(i, next[t]++) << "thread " << t << " out of order";
    }
    for (int n : next) EXPECT_EQ(n, kEach);
}

TEST(DeviceTest, CurrentDeviceIsReplaceableAndRestored) {
    Log::SetStderrEnabled(false);
    Device& before = Device::Current();
    test::TempDir dir;
    {
        // Replaces the current device until the end of this block, where the previous one has to
        // come back.
        ScopedDevice scoped(Device::CreateNull(dir.Path()));
        Device& d = Device::Current();
        EXPECT_EQ(&d, &scoped.Get());
        // ASSERT rather than EXPECT, because the bridge pointer is dereferenced below.
        ASSERT_NE(d.NullActivity(), nullptr);
        ASSERT_NE(d.NullInfo(), nullptr);

        d.Prefs().SetString("hasEnter", "true");
        EXPECT_EQ(d.Prefs().FilePath(), dir / Preferences::kFileName);
        d.GetClipboard().SetText("复制的文字");
        EXPECT_EQ(d.GetClipboard().GetText(), "复制的文字");
        d.Activity().Call("doRestart", std::vector<ActivityArg>{200});
        EXPECT_EQ(d.NullActivity()->Calls().size(), 1u);
        // The identifier lives beside the preferences.
        std::string id = d.Info().DeviceUniqueIdentifier();
        // These devices open the same folder while the first is still alive, so the identifier and
        // the preference must already be on disk and cannot depend on a save at destruction.
        EXPECT_EQ(Device::CreateNull(dir.Path())->Info().DeviceUniqueIdentifier(), id);
        EXPECT_EQ(Device::CreateNull(dir.Path())->Prefs().GetString("hasEnter"), "true");
    }
    EXPECT_EQ(&Device::Current(), &before);
    // The default device keeps its preferences in memory.
    EXPECT_TRUE(Device::Current().Prefs().FilePath().empty());
    Log::SetStderrEnabled(true);
}

}  // namespace
}  // namespace ash
