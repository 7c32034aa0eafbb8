// Start-up of the client: Main's first frame, the facade's registry and command table, and the
// start-up command adding the managers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wiring.h"
#include "base/app_const.h"
#include "base/facade.h"
#include "app/main_component.h"
#include "base/manager_name.h"
#include "base/noti_const.h"
#include "base/settings.h"
#include "app/timer_manager.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"

namespace {

using namespace Ashframe;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConst::ResetStatics();
        WireClient();
        AppFacade::Reset();
        device_ = std::make_unique<ash::ScopedDevice>();
    }
    void TearDown() override { AppConst::ResetStatics(); }

    /// Creates "GameManager" with Main and runs `frames` frames.
    Main* Boot(MainSettings fields = {}, int frames = 1) {
        gm_ = ash::SceneObject::Create("GameManager");
        Main* main = gm_->AddComponent<Main>();
        static_cast<MainSettings&>(*main) = fields;
        for (int i = 0; i < frames; ++i) world_.Step();
        return main;
    }

    std::unique_ptr<ash::ScopedDevice> device_;
    ash::World world_;
    ash::SceneObject* gm_ = nullptr;
};

TEST_F(StartupTest, FirstFrameAddsTheTwelveManagersInOrderOnGameManager) {
    Boot();
    std::vector<std::string> expected(std::begin(kStartUpManagerOrder), std::end(kStartUpManagerOrder));
    EXPECT_EQ(AppFacade::Instance().ManagerNames(), expected);

    // Components on "GameManager": transform, Main, then the managers in the same order.
    ASSERT_EQ(gm_->componentCount(), 2 + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        Manager* m = AppFacade::Instance().GetManagerByName(expected[i]);
        ASSERT_NE(m, nullptr) << expected[i];
        EXPECT_EQ(gm_->GetComponentAt(i + 2), m) << expected[i];
    }
    EXPECT_TRUE(AppFacade::Instance().HasCommand(NotiConst::DISPATCH_MESSAGE));
    EXPECT_TRUE(gm_->survivesSceneLoad());
}

TEST_F(StartupTest, RegistryLooksManagersUpByTheirRegisteredNames) {
    Boot();
    AppFacade& f = AppFacade::Instance();
    EXPECT_EQ(f.GetManager<TimerManager>("TimerManager"), nullptr);
    TimerManager* timer = f.GetManager<TimerManager>("TimeManager");
    ASSERT_NE(timer, nullptr);
    // Adding under a registered name returns the existing manager and creates nothing.
    const size_t before = gm_->componentCount();
    EXPECT_EQ(f.AddManager<TimerManager>(ManagerName::Timer), timer);
    EXPECT_EQ(gm_->componentCount(), before);
    // A registered name with another type is refused, not replaced.
    ash::LogCapture log;
    ash::Log::SetStderrEnabled(false);
    EXPECT_EQ(f.AddManager<Manager>(ManagerName::Timer), timer);
    ash::Log::SetStderrEnabled(true);
}

TEST_F(StartupTest, StartUpRunsOnlyOnce) {
    Boot();
    AppFacade& f = AppFacade::Instance();
    EXPECT_FALSE(f.HasCommand(NotiConst::START_UP));
    const size_t before = gm_->componentCount();
    f.SendMessageCommand(NotiConst::START_UP);
    f.StartUp();
    world_.Step();
    EXPECT_EQ(gm_->componentCount(), before);
}

TEST_F(StartupTest, MainAppliesScreenServerPlatformAndPublish) {
    ash::Device::Current().NullInfo()->SetScreen(1080, 2340, 440);
    MainSettings fields;
    fields.platform = MainSettings::Platform::Ios;
    fields.server = MainSettings::Server::OurPublicServer;
    fields.publish = MainSettings::Publish::Release;
    ash::LogCapture log;
    Boot(fields);
    EXPECT_EQ(MainSettings::deviceScrrenRatio, ScreenRatio::thin);
    EXPECT_EQ(AppConst::SocketPort, 8000);
    EXPECT_FALSE(AppConst::UseConsole);
    EXPECT_EQ(AppConst::WebUrl, AppConst::httpCommon + "Ios/AssetBundles_2022_64/");
    EXPECT_TRUE(log.Contains("server address>>>>>" + AppConst::SocketAddress));
}

TEST_F(StartupTest, ManagersStartOnTheFrameAfterTheyAreAdded) {
    Boot();
    TimerManager* timer = AppFacade::Instance().GetManager<TimerManager>(ManagerName::Timer);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->Interval(), 0.0f);  // added in frame 1, not started yet
    world_.Step();
    EXPECT_EQ(timer->Interval(), 1.0f);
}

// Commands get a fresh instance per message; views registered for the name receive it too, and a
// destroyed view is skipped.
int g_executed = 0;
struct CountingCommand : ControllerCommand {
    void Execute(const Message& m) override {
        if (m.BodyAs<int>()) g_executed += *m.BodyAs<int>();
    }
};
struct RecordingView : View {
    ASH_COMPONENT(RecordingView)
    void OnMessage(const Message& m) override { seen.push_back(m.Name() + ":" + m.Type()); }
    std::vector<std::string> seen;
};

TEST_F(StartupTest, CommandsAndViewsReceiveSentMessages) {
    AppFacade& f = AppFacade::Instance();
    g_executed = 0;
    f.RegisterCommand<CountingCommand>("Add");
    auto* obj = ash::SceneObject::Create("views");
    auto* a = obj->AddComponent<RecordingView>();
    auto* b = ash::SceneObject::Create("other")->AddComponent<RecordingView>();
    Base::RegisterMessage(a, {"Add", "Other"});
    Base::RegisterMessage(b, {"Add"});
    f.SendMessageCommand("Add", 2, "t");
    f.SendMessageCommand("Add", 3);
    f.SendMessageCommand("Other");
    EXPECT_EQ(g_executed, 5);
    EXPECT_EQ(a->seen, (std::vector<std::string>{"Add:t", "Add:", "Other:"}));
    EXPECT_EQ(b->seen.size(), 2u);

    ash::Destroy(b->sceneObject());
    world_.Step();
    Base::RemoveMessage(a, {"Other"});
    f.SendMessageCommand("Add", 1);
    f.SendMessageCommand("Other");
    EXPECT_EQ(g_executed, 6);
    EXPECT_EQ(a->seen.size(), 4u);
    f.RemoveCommand("Add");
    f.SendMessageCommand("Add", 100);
    EXPECT_EQ(g_executed, 6);
}

TEST_F(StartupTest, AddManagerWithoutGameManagerFailsCleanly) {
    ash::LogCapture log;
    ash::Log::SetStderrEnabled(false);
    EXPECT_EQ(AppFacade::Instance().AddManager<TimerManager>(ManagerName::Timer), nullptr);
    ash::Log::SetStderrEnabled(true);
    EXPECT_TRUE(log.Contains("GameManager"));
}

// The timer manager's run step: once at its first frame, then once per interval of game time.
class TimerManagerTest : public StartupTest {
protected:
    struct Counter : ITimerBehaviour {
        int calls = 0;
        void TimerUpdate() override { ++calls; }
    };
};

TEST_F(TimerManagerTest, RunsImmediatelyThenEverySecondAndHonoursStopResumeDelete) {
    Boot();
    TimerManager* tm = AppFacade::Instance().GetManager<TimerManager>(ManagerName::Timer);
    auto a = std::make_shared<Counter>();
    auto b = std::make_shared<Counter>();
    auto ia = std::make_shared<TimerInfo>("a", a);
    auto ib = std::make_shared<TimerInfo>("b", b);
    tm->AddTimerEvent(ia);
    tm->AddTimerEvent(ia);  // already listed: ignored
    tm->AddTimerEvent(ib);
    world_.Step();  // the manager's first frame: one run step at once
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(ia->tick, 1);

    tm->StopTimerEvent(ib);
    for (int i = 0; i < 30; ++i) world_.Step();  // one second at 30 fps
    EXPECT_EQ(a->calls, 2);
    EXPECT_EQ(b->calls, 1);
    EXPECT_EQ(ib->tick, 1);  // stopped: no tick

    tm->ResumeTimerEvent(ib);
    tm->RemoveTimerEvent(ia);
    EXPECT_EQ(tm->Timers().size(), 2u);  // leaves at the end of the next run step
    for (int i = 0; i < 30; ++i) world_.Step();
    EXPECT_EQ(a->calls, 2);
    EXPECT_EQ(b->calls, 2);
    ASSERT_EQ(tm->Timers().size(), 1u);
    EXPECT_EQ(tm->Timers()[0], ib);

    tm->StopTimer();
    for (int i = 0; i < 90; ++i) world_.Step();
    EXPECT_EQ(b->calls, 2);
}

}  // namespace
