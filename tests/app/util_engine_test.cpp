// Util operations on scene objects, preferences, the device, logging and script timers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_const.h"
#include "base/facade.h"
#include "app/main_component.h"
#include "base/manager_name.h"
#include "app/timer_manager.h"
#include "base/util.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"

namespace {

using namespace Ashframe;

// The value tells an old component from a new one: a test sets it to 7, and a fresh Marker starts
// at 0.
struct Marker : ash::Behaviour {
    ASH_COMPONENT(Marker)
    int value = 0;
};

class UtilEngineTest : public ::testing::Test {
protected:
    // The constants, the facade and the timer mapping are static and outlive a test, so they are
    // cleared before each one as well as after it.
    void SetUp() override {
        AppConst::ResetStatics();
        AppFacade::Reset();
        Util::timerMapping.clear();
    }
    void TearDown() override {
        Util::timerMapping.clear();
        // The logging test installs a writer that refers to a local vector. That vector is gone
        // once the test body ends, so the writer must be dropped here.
        Util::consoleWriter = nullptr;
        AppConst::ResetStatics();
    }
    // Declared before the world so that the device exists first and is destroyed last.
    ash::ScopedDevice device_;
    ash::World world_;
};

TEST_F(UtilEngineTest, SceneObjectOperations) {
    auto* root = ash::SceneObject::Create("root");
    auto* a = ash::SceneObject::Create("a", root);
    auto* b = ash::SceneObject::Create("b", a);
    auto* c = ash::SceneObject::Create("c", root);
    b->AddComponent<Marker>()->value = 7;

    EXPECT_EQ(Util::Child(root, "a/b"), b);
    EXPECT_EQ(Util::Child(root, "a/missing"), nullptr);
    EXPECT_EQ(Util::Child(static_cast<ash::SceneObject*>(nullptr), "a"), nullptr);
    // Peer looks below the parent of the given object: the parent of a is root, and c is its
    // child.
    EXPECT_EQ(Util::Peer(a, "c"), c);
    EXPECT_EQ(Util::Peer(root, "a"), nullptr);  // a root has no parent
    ASSERT_NE(Util::Get<Marker>(root, "a/b"), nullptr);
    EXPECT_EQ(Util::Get<Marker>(root->transform(), "a/b")->value, 7);
    // Only the object at the path is searched. The Marker sits on b, a child of a, so a itself
    // yields null.
    EXPECT_EQ(Util::Get<Marker>(root, "a"), nullptr);

    // Add replaces every existing component of the type.
    Marker* fresh = Util::Add<Marker>(b);
    EXPECT_EQ(fresh->value, 0);
    // Counted without a world step in between, so the replaced component must already be gone from
    // lookups.
    EXPECT_EQ(b->GetComponents<Marker>().size(), 1u);

    // GetOrAddComponent: the object form always enables, the component form only on request.
    fresh->SetEnabled(false);
    EXPECT_EQ(Util::GetOrAddComponent<Marker>(b->transform(), false), fresh);
    EXPECT_FALSE(fresh->enabled());
    EXPECT_EQ(Util::GetOrAddComponent<Marker>(b), fresh);
    EXPECT_TRUE(fresh->enabled());
    EXPECT_NE(Util::GetOrAddComponent<Marker>(c), nullptr);

    std::vector<std::string> order;
    Util::walk(root, [&](ash::SceneObject* o) { order.push_back(o->GetName()); });
    // A parent comes before its children, and a whole branch is finished before the next sibling:
    // b precedes c.
    EXPECT_EQ(order, (std::vector<std::string>{"root", "a", "b", "c"}));

    Util::ClearChild(root);
    // The children are counted only after a frame has run, which gives their destruction time to
    // take effect.
    world_.Step();
    EXPECT_EQ(root->childCount(), 0);
}

TEST_F(UtilEngineTest, PreferencesReadMissingKeysAsEmptyAndMinusOne) {
    EXPECT_EQ(Util::GetValue("nothing"), "");
    // A stored -1 therefore cannot be told from a missing key.
    EXPECT_EQ(Util::GetValueFloat("nothing"), -1.0f);
    Util::SetValue("hasEnter", "1");
    Util::SetValueFloat("BGMVolume", 0.5f);
    EXPECT_EQ(Util::GetValue("hasEnter"), "1");
    EXPECT_EQ(Util::GetValueFloat("BGMVolume"), 0.5f);
}

TEST_F(UtilEngineTest, DeviceQueries) {
    ash::NullDeviceInfo* info = ash::Device::Current().NullInfo();
    struct Case {
        ash::NetworkReachability r;
        bool available, wifi;
    };
    // A carrier network counts as available but not as Wi-Fi; only the local network gives both.
    for (Case c : {Case{ash::NetworkReachability::NotReachable, false, false},
                   Case{ash::NetworkReachability::ReachableViaCarrierDataNetwork, true, false},
                   Case{ash::NetworkReachability::ReachableViaLocalAreaNetwork, true, true}}) {
        info->SetInternetReachability(c.r);
        EXPECT_EQ(Util::NetAvailable(), c.available);
        EXPECT_EQ(Util::IsWifi(), c.wifi);
    }
    info->SetScreen(720, 1280, 320);
    EXPECT_EQ(Util::GetScreenSize().x, 720.0f);
    EXPECT_EQ(Util::GetScreenSize().y, 1280.0f);

    EXPECT_EQ(Util::GetMainScene(), 1);  // no "GameManager"
    auto* main = ash::SceneObject::Create("GameManager")->AddComponent<Main>();
    // No frame runs in this test, so Main has not started anything; the answer changes with its
    // mainScene field alone, from 1 by default to 2.
    EXPECT_EQ(Util::GetMainScene(), 1);
    main->mainScene = MainSettings::MainScene::NewMainScene;
    EXPECT_EQ(Util::GetMainScene(), 2);

    Util::TryReStartApp();
    // The null activity records calls instead of restarting anything, so the method and its
    // argument can be inspected.
    const auto& calls = ash::Device::Current().NullActivity()->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "doRestart");
    ASSERT_EQ(calls[0].args.size(), 1u);
    // std::get throws if the argument holds another type, so this checks that an int was passed as
    // well as its value.
    EXPECT_EQ(std::get<int>(calls[0].args[0]), 200);
}

TEST_F(UtilEngineTest, LoggingReachesTheConsoleOnlyWhenItIsOn) {
    std::vector<std::string> lines;
    // The level is ignored here: plain logs, warnings and errors all arrive at this one writer, in
    // the order they were sent.
    Util::consoleWriter = [&](ash::LogLevel, const std::string& s) { lines.push_back(s); };
    AppConst::UseConsole = false;
    Util::Log("hidden");
    AppConst::UseConsole = true;
    Util::Log("a");
    Util::LogWarning("b");
    Util::LogError("c");
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));

    std::vector<std::string> chunks;
    Util::GetStringSplit("abcde", 2, [&](const std::vector<std::string>& c) { chunks = c; });
    EXPECT_EQ(chunks, (std::vector<std::string>{"ab", "cd", "e"}));
    Util::GetStringSplit("abcde", 2, nullptr);  // an absent callback is not called
}

TEST_F(UtilEngineTest, ScriptTimersKeepTheFirstCallbackAndCanBeReadded) {
    auto* gm = ash::SceneObject::Create("GameManager");
    gm->AddComponent<Main>();
    // Both frames are needed before adding timers. The manager makes an immediate run step on its
    // first frame, and having that happen before "k" exists leaves exactly one call for the next
    // 30 frames, one second of game time.
    world_.Step();  // start-up: managers added
    world_.Step();  // the timer manager's first frame
    int first = 0, second = 0;
    Util::AddTimer("k", [&] { ++first; });
    // The key is taken, so this callback is dropped, not queued or swapped in; second stays 0
    // below.
    Util::AddTimer("k", [&] { ++second; });
    for (int i = 0; i < 30; ++i) world_.Step();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    Util::RemoveTimer("k");
    // The key leaves the mapping at once, without waiting for a frame.
    EXPECT_EQ(Util::timerMapping.count("k"), 0u);
    for (int i = 0; i < 30; ++i) world_.Step();
    EXPECT_EQ(first, 1);

    // With the key free again the new callback is accepted, and it is the one that runs.
    Util::AddTimer("k", [&] { ++second; });
    for (int i = 0; i < 30; ++i) world_.Step();
    EXPECT_EQ(second, 1);
    Util::RemoveTimer("missing");  // unknown keys are ignored
}

TEST_F(UtilEngineTest, AddTimerWithoutTimerManagerRegistersNothing) {
    ash::LogCapture log;
    // The error is expected, so it is kept off the test output; the capture still receives it for
    // the check below.
    ash::Log::SetStderrEnabled(false);
    Util::AddTimer("k", [] {});
    ash::Log::SetStderrEnabled(true);
    // A failed add must leave no entry behind, so the key stays free for a later attempt.
    EXPECT_TRUE(Util::timerMapping.empty());
    EXPECT_TRUE(log.Contains("timer manager"));
}

}  // namespace
