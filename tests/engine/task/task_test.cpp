/*
 * Runs coroutine tasks under a real World, stepped by hand, and checks on which frame they resume,
 * who may stop them and what becomes of a failed or abandoned one. StartTask runs a task up to its
 * first wait, and the scheduler resumes it from World::Step. The test coroutines write frame
 * numbers, counters or text through pointers, so what they point to must outlive the tasks, and
 * the world too where it is torn down with tasks pending.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/task/task.h"

namespace ash::test {
namespace {

using ::testing::ElementsAre;

class Host : public Behaviour {
    ASH_COMPONENT(Host)
};

// Sets a flag when the coroutine frame is destroyed, whichever way it ends.
struct FrameGuard {
    bool* destroyed;
    ~FrameGuard() { *destroyed = true; }
};

// The wait is taken by value so that it lives in the coroutine's frame while the task is
// suspended.
Task WaitThenRecord(Wait w, std::vector<uint64_t>* frames) {
    frames->push_back(Time::frameCount());
    co_await std::move(w);
    frames->push_back(Time::frameCount());
}

TEST(Tasks, EachWaitResumesOnTheExpectedFrame) {
    bool flag = false;
    struct Case {
        const char* name;
        std::function<Wait()> make;
        float timeScale;
        uint64_t resumeFrame;  // started during frame 1 (at 1/30 s)
    };
    // Half the time scale doubles the count: 0.1 s needs six frames of 1/60 s game time, so 1 + 6
    // = 7. A zero wait still costs a frame, whereas EndOfFrame resumes within frame 1.
    const Case cases[] = {
        {"NextFrame", [] { return NextFrame(); }, 1, 2},
        // 0.1 s at 30 fps is three frames: 1/30 + 0.1 = 4/30.
        {"Seconds(0.1)", [] { return Seconds(0.1f); }, 1, 4},
        {"Seconds(0)", [] { return Seconds(0); }, 1, 2},
        {"Seconds at half speed", [] { return Seconds(0.1f); }, 0.5f, 7},
        {"SecondsRealtime ignores the scale", [] { return SecondsRealtime(0.1f); }, 0.5f, 4},
        {"EndOfFrame", [] { return EndOfFrame(); }, 1, 1},
        {"Until", [&] { return Until([&] { return flag; }); }, 1, 5},
        {"While", [&] { return While([&] { return !flag; }); }, 1, 5},
    };
    for (const Case& c : cases) {
        // A new world starts the frame count again, which the hook's tests for frames 1 and 5
        // depend on.
        World world;
        Time::SetTimeScale(c.timeScale);
        flag = false;
        std::vector<uint64_t> frames;
        auto* host = SceneObject::Create("h")->AddComponent<Host>();
        world.AddPhaseHook(Phase::Update, [&] {
            if (Time::frameCount() == 1) host->StartTask(WaitThenRecord(c.make(), &frames));
            if (Time::frameCount() == 5) flag = true;
        });
        for (int i = 0; i < 10; ++i) world.Step();
        EXPECT_THAT(frames, ElementsAre(1u, c.resumeFrame)) << c.name;
    }
}

TEST(Tasks, UntilThatHoldsAlreadyDoesNotWait) {
    World world;
    std::vector<uint64_t> frames;
    // No step is taken, so both records are 0: the wait finds its condition true and the task runs
    // to its end inside StartTask.
    world.StartTask(WaitThenRecord(Until([] { return true; }), &frames));
    EXPECT_THAT(frames, ElementsAre(0u, 0u));
}

Task Forever(bool* destroyed, int* ticks) {
    FrameGuard guard{destroyed};
    for (;;) {
        // Counts before waiting, so starting gives the first tick and a step adds one. The loop
        // has no end; the guard tells the test when the frame is destroyed from outside.
        ++*ticks;
        co_await NextFrame();
    }
}

TEST(Tasks, StopWithTheComponentOrOnRequest) {
    World world;
    SceneObject* o = SceneObject::Create("o");
    auto* host = o->AddComponent<Host>();
    bool gone1 = false, gone2 = false, gone3 = false;
    int ticks1 = 0, ticks2 = 0, ticks3 = 0;
    TaskId t1 = host->StartTask(Forever(&gone1, &ticks1));
    TaskId t2 = host->StartTask(Forever(&gone2, &ticks2));
    auto* other = SceneObject::Create("other")->AddComponent<Host>();
    TaskId t3 = other->StartTask(Forever(&gone3, &ticks3));
    world.Step();
    EXPECT_EQ(ticks1, 2);

    EXPECT_FALSE(host->StopTask(t3)) << "not one of its tasks";
    EXPECT_TRUE(host->StopTask(t1));
    EXPECT_TRUE(gone1) << "the frame is destroyed at once";
    EXPECT_FALSE(host->StopTask(t1));
    EXPECT_FALSE(world.tasks().IsRunning(t1));

    // Here the frame is gone by the end of the next step, with no further tick; StopTask above
    // destroyed its frame at once.
    Destroy(host);
    world.Step();
    EXPECT_TRUE(gone2);
    EXPECT_FALSE(world.tasks().IsRunning(t2));
    EXPECT_EQ(ticks2, 2) << "no resume after Destroy";
    EXPECT_TRUE(world.tasks().IsRunning(t3));

    other->StopAllTasks();
    EXPECT_TRUE(gone3);
    EXPECT_EQ(world.tasks().RunningCount(), 0u);
}

TEST(Tasks, SuspendedWhileInactiveOrDisabled) {
    World world;
    SceneObject* o = SceneObject::Create("o");
    auto* host = o->AddComponent<Host>();
    bool gone = false;
    int ticks = 0;
    host->StartTask(Forever(&gone, &ticks));
    world.Step();
    EXPECT_EQ(ticks, 2);
    o->SetActive(false);
    world.Step();
    world.Step();
    EXPECT_EQ(ticks, 2);
    // The object is active again as the component is disabled, so now the component alone holds
    // the task back.
    o->SetActive(true);
    host->SetEnabled(false);
    world.Step();
    EXPECT_EQ(ticks, 2);
    host->SetEnabled(true);
    world.Step();
    // One tick for this step; the frames spent suspended are not made up.
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(gone);
}

Task Child(std::vector<std::string>* log, bool fail) {
    log->push_back("child start @" + std::to_string(Time::frameCount()));
    co_await NextFrame();
    co_await NextFrame();
    if (fail) throw std::runtime_error("child broke");
    log->push_back("child end @" + std::to_string(Time::frameCount()));
}

Task Parent(std::vector<std::string>* log, bool fail) {
    log->push_back("parent start");
    try {
        // Starts the child in the same frame and throws its error here. When the child ends in
        // frame 2 the parent goes on in that frame, so its own NextFrame brings it to 3.
        co_await Child(log, fail);
    } catch (const std::exception& e) {
        log->push_back(std::string("caught ") + e.what());
    }
    co_await NextFrame();
    log->push_back("parent end @" + std::to_string(Time::frameCount()));
}

TEST(Tasks, NestedTasksRunToTheirEndAndPassErrorsUp) {
    for (bool fail : {false, true}) {
        World world;
        std::vector<std::string> log;
        TaskId id = world.StartTask(Parent(&log, fail));
        for (int i = 0; i < 5; ++i) world.Step();
        if (fail)
            EXPECT_THAT(log, ElementsAre("parent start", "child start @0", "caught child broke", "parent end @3"));
        else
            EXPECT_THAT(log, ElementsAre("parent start", "child start @0", "child end @2", "parent end @3"));
        EXPECT_FALSE(world.tasks().IsRunning(id));
    }
}

Task Failing() {
    co_await NextFrame();
    // Thrown on a resume, after StartTask has returned, so the starter cannot catch it; the test
    // looks for it in the log with component, object and reason.
    throw std::runtime_error("lost the map");
}

Task Spawner(TaskScheduler* ts, std::vector<uint64_t>* frames) {
    co_await NextFrame();
    // Started during the TimedTasks phase of frame 1: first resumes in frame 2, not frame 1.
    ts->Start(WaitThenRecord(NextFrame(), frames));
}

Task StopsItself(TaskId* self, int* after) {
    co_await NextFrame();
    // self is read after the first wait, when StartTask has returned and the caller has stored the
    // id.
    World::Current()->StopTask(*self);
    ++*after;  // runs on to the next wait
    co_await NextFrame();
    ++*after;
}

TEST(Tasks, FreeStandingTasksErrorsAndSelfStop) {
    World world;
    LogCapture capture;
    auto* owner = SceneObject::Create("Cartographer")->AddComponent<Host>();
    owner->StartTask(Failing());
    std::vector<uint64_t> frames;
    world.StartTask(Spawner(&world.tasks(), &frames));
    TaskId self = 0;
    int after = 0;
    self = world.StartTask(StopsItself(&self, &after));
    for (int i = 0; i < 4; ++i) world.Step();
    EXPECT_TRUE(capture.Contains("timed task of Host on 'Cartographer' failed: lost the map"));
    EXPECT_THAT(frames, ElementsAre(1u, 2u));
    EXPECT_EQ(after, 1);
    EXPECT_EQ(world.tasks().RunningCount(), 0u);
}

TEST(Tasks, WorldTeardownDestroysPendingFrames) {
    // Declared outside the block because the guards write to it while the world is being
    // destroyed.
    bool gone = false;
    int ticks = 0;
    {
        World world;
        world.StartTask(Forever(&gone, &ticks));
        SceneObject::Create("o")->AddComponent<Host>()->StartTask(Forever(&gone, &ticks));
        world.Step();
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace ash::test
