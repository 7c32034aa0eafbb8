/*
 * Pins down when the engine calls components and phase hooks: the order within a frame, and what
 * enabling, disabling, destroying or throwing in the middle of one changes. Most tests attach a
 * Probe, advance the World with Step and compare the log, clearing it in between so that a
 * comparison covers only the latest calls. Entries made between steps carry the number of the last
 * finished frame, 0 before the first. The log is declared before the World, because the World's
 * destructor still triggers calls that write to it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "probe.h"

namespace ash::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Lifecycle, CallsArriveInEngineOrderAcrossFrames) {
    CallLog log;
    {
        // The inner scope ends the World while the log is still alive, so the calls made during
        // teardown can be checked below.
        World world;
        SceneObject* o = SceneObject::Create("A");
        o->AddComponent<Probe>(&log);
        // Both calls happen inside AddComponent, without waiting for a step; only Start is left
        // for the next frame.
        EXPECT_THAT(log, ElementsAre("Awake@0", "OnEnable@0"));
        log.clear();
        world.Step();
        world.Step();
        EXPECT_THAT(log, ElementsAre("Start@1", "Update@1", "LateUpdate@1", "Update@2", "LateUpdate@2"));
        log.clear();
        o->SetActive(false);
        world.Step();
        o->SetActive(true);
        world.Step();
        // Frame 3 leaves no entry because the object is inactive. Coming back brings OnEnable but
        // neither Awake nor Start, which run once per component.
        EXPECT_THAT(log, ElementsAre("OnDisable@2", "OnEnable@3", "Update@4", "LateUpdate@4"));
        log.clear();
        Destroy(o);
        // Destroy disables at once but puts off OnDestroy until the deferred destruction of the
        // next step, hence frame 4 and then frame 5.
        EXPECT_THAT(log, ElementsAre("OnDisable@4"));
        world.Step();
        EXPECT_THAT(log, ElementsAre("OnDisable@4", "OnDestroy@5"));
        log.clear();
        SceneObject::Create("B")->AddComponent<Probe>(&log);
        // Drops B's Awake and OnEnable, so that only the teardown calls remain to be compared.
        log.clear();
    }
    // The World's destructor tears down what is left, with OnDisable and OnDestroy.
    EXPECT_THAT(log, ElementsAre("OnDisable@5", "OnDestroy@5"));
}

TEST(Lifecycle, ObjectsAddedDuringUpdateStartNextFrameAndStartsRunInAddOrder) {
    CallLog log;
    World world;
    auto* spawner = SceneObject::Create("Spawner")->AddComponent<Probe>();
    spawner->onUpdate = [&] {
        // Without this check every frame would spawn three more objects.
        if (Time::frameCount() != 1) return;
        for (const char* name : {"x", "y", "z"}) SceneObject::Create(name)->AddComponent<Probe>(&log, name);
    };
    world.Step();
    EXPECT_THAT(log, ElementsAre("x.Awake@1", "x.OnEnable@1", "y.Awake@1", "y.OnEnable@1", "z.Awake@1",
                                 "z.OnEnable@1"));
    // Not started in frame 1: no Update, and LateUpdate waits for Start as well.
    log.clear();
    world.Step();
    // The phases are not interleaved per object: all three Start calls come before the first
    // Update, and all Updates before the first LateUpdate.
    EXPECT_THAT(log, ElementsAre("x.Start@2", "y.Start@2", "z.Start@2", "x.Update@2", "y.Update@2",
                                 "z.Update@2", "x.LateUpdate@2", "y.LateUpdate@2", "z.LateUpdate@2"));
}

TEST(Lifecycle, EnableChangesDuringUpdateTakeEffectInTheSameFrame) {
    // "a" runs first and, in frame 2, disables "b" (later in the list: no Update, no LateUpdate)
    // and disables and enables again "c" (back at the end of the list: its Update waits for the
    // next frame, its LateUpdate still comes). "d" destroys itself in its Update and is not
    // called again; "e" after it goes on as usual.
    CallLog log;
    World world;
    auto* a = SceneObject::Create("a")->AddComponent<Probe>(&log, "a");
    auto* b = SceneObject::Create("b")->AddComponent<Probe>(&log, "b");
    auto* c = SceneObject::Create("c")->AddComponent<Probe>(&log, "c");
    auto* d = SceneObject::Create("d")->AddComponent<Probe>(&log, "d");
    SceneObject::Create("e")->AddComponent<Probe>(&log, "e");
    // The callbacks capture the local probe pointers by reference and read them only when a step
    // runs, by which time all are set.
    a->onUpdate = [&] {
        if (Time::frameCount() != 2) return;
        b->SetEnabled(false);
        c->SetEnabled(false);
        c->SetEnabled(true);
    };
    d->onUpdate = [&] {
        // Destroys the component and not its object. OnDisable follows within the same Update,
        // while OnDestroy waits until the LateUpdate calls of this frame are over.
        if (Time::frameCount() == 2) Destroy(d);
    };
    // Frame 1 gets the Start calls out of the way, so the log of frame 2 shows only the effect of
    // the changes.
    world.Step();
    log.clear();
    world.Step();
    EXPECT_THAT(log, ElementsAre("a.Update@2", "b.OnDisable@2", "c.OnDisable@2", "c.OnEnable@2", "d.Update@2",
                                 "d.OnDisable@2", "e.Update@2", "a.LateUpdate@2", "e.LateUpdate@2",
                                 "c.LateUpdate@2", "d.OnDestroy@2"));
    log.clear();
    world.Step();
    // The new place of c is lasting: it now runs after e in both phases, while b and d are gone
    // from the lists.
    EXPECT_THAT(log, ElementsAre("a.Update@3", "e.Update@3", "c.Update@3", "a.LateUpdate@3", "e.LateUpdate@3",
                                 "c.LateUpdate@3"));
}

TEST(Lifecycle, ActivationFollowsTheHierarchy) {
    CallLog log;
    World world;
    SceneObject* parent = SceneObject::Create("P");
    SceneObject* child = SceneObject::Create("C", parent);
    parent->SetActive(false);
    // The child is active itself, but its parent is not, so Awake is held back until the whole
    // chain above is active.
    auto* probe = child->AddComponent<Probe>(&log);
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_THAT(log, IsEmpty()) << "no Awake on an inactive object";

    parent->SetActive(true);
    EXPECT_THAT(log, ElementsAre("Awake@0", "OnEnable@0"));
    log.clear();

    probe->SetEnabled(false);
    parent->SetActive(false);
    parent->SetActive(true);
    // The single OnDisable comes from SetEnabled; switching the parent off and on adds nothing
    // while the component is disabled.
    EXPECT_THAT(log, ElementsAre("OnDisable@0")) << "a disabled component stays quiet";
    log.clear();
    world.Step();
    EXPECT_THAT(log, IsEmpty()) << "no Start while disabled";
    probe->SetEnabled(true);
    world.Step();
    // Enabling happens after frame 1, so OnEnable is stamped 1, and the Start still owed comes in
    // frame 2, ahead of the first Update.
    EXPECT_THAT(log, ElementsAre("OnEnable@1", "Start@2", "Update@2", "LateUpdate@2"));

    // Moving an active object under an inactive parent deactivates it.
    log.clear();
    SceneObject* off = SceneObject::Create("Off");
    off->SetActive(false);
    child->SetParent(off);
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_THAT(log, ElementsAre("OnDisable@2"));
}

TEST(Lifecycle, DisabledBehaviourIsAwokenButNotEnabled) {
    CallLog log;
    World world;
    SceneObject* o = SceneObject::Create("O");
    o->SetActive(false);
    auto* p = o->AddComponent<Probe>(&log);
    p->SetEnabled(false);
    o->SetActive(true);
    // Awake depends only on the object being active, while OnEnable also needs the component's own
    // enabled flag.
    EXPECT_THAT(log, ElementsAre("Awake@0"));
    EXPECT_FALSE(p->isActiveAndEnabled());
}

TEST(Lifecycle, ApplicationEventsReachActiveEnabledComponents) {
    CallLog log;
    World world;
    SceneObject::Create("on")->AddComponent<Probe>(&log, "on");
    SceneObject* off = SceneObject::Create("off");
    off->AddComponent<Probe>(&log, "off");
    off->SetActive(false);
    log.clear();
    std::vector<std::pair<AppEvent, bool>> heard;
    world.AddApplicationListener([&](AppEvent e, bool v) { heard.emplace_back(e, v); });

    world.SetPaused(true);
    world.SetPaused(true);  // no change, no event
    world.SetPaused(false);
    world.SetFocused(false);
    EXPECT_TRUE(Application::isPlaying());
    world.RequestQuit();
    int frames = 0;
    // The callback counts frames and turns true only past ten, so here it is the quit request that
    // ends Run.
    world.Run([&] { return ++frames > 10; });
    EXPECT_EQ(frames, 1) << "Run returns after the frame that delivered the quit";
    EXPECT_TRUE(world.hasQuit());
    EXPECT_FALSE(Application::isPlaying());
    // The quit is delivered after LateUpdate of the next frame, not inside RequestQuit. The probe
    // on the inactive object hears nothing at all.
    EXPECT_THAT(log, ElementsAre("on.Pause(true)@0", "on.Pause(false)@0", "on.Focus(false)@0", "on.Start@1",
                                 "on.Update@1", "on.LateUpdate@1", "on.Quit@1"));
    // Two pause changes, one focus change and the quit make four; the repeated SetPaused(true) is
    // not counted.
    EXPECT_EQ(heard.size(), 4u);
}

// Throws in each Update, to show that one failing component does not stop the others.
class Thrower : public Behaviour {
    ASH_COMPONENT(Thrower)
public:
    void Update() override { throw std::runtime_error("boom"); }
};

TEST(Lifecycle, AnExceptionInOneComponentIsLoggedAndTheFrameGoesOn) {
    CallLog log;
    World world;
    LogCapture capture;
    SceneObject::Create("bad")->AddComponent<Thrower>();
    SceneObject::Create("good")->AddComponent<Probe>(&log);
    log.clear();
    world.Step();
    // The message names the call, the component type, the object and the exception text. The bad
    // object was created first, so the good one's entries prove that the frame went on after the
    // throw.
    EXPECT_TRUE(capture.Contains("Update of Thrower on 'bad' failed: boom"));
    EXPECT_THAT(log, ElementsAre("Start@1", "Update@1", "LateUpdate@1"));
}

// Overrides no callback, so there is nothing to call on it per frame.
class Quiet : public Behaviour {
    ASH_COMPONENT(Quiet)
};

TEST(Lifecycle, ComponentsThatDoNotUpdateStayOutOfTheFrameLists) {
    World world;
    SceneObject* o = SceneObject::Create("o");
    o->AddComponent<Quiet>();
    o->AddComponent<Probe>();
    // The transform is passive; Quiet is enabled (events reach it) but not updated.
    EXPECT_EQ(world.enabledComponentCount(), 2u);
    EXPECT_TRUE(o->transform()->isActiveAndEnabled());
}

TEST(Lifecycle, PhaseHooksRunInOrderAndThoseAddedDuringAFrameWaitForTheNext) {
    std::vector<std::string> seen;
    CallLog log;
    World world;
    auto* p = SceneObject::Create("o")->AddComponent<Probe>(&log);
    p->onUpdate = [&] { seen.push_back("component-update"); };
    // The hooks are added in a shuffled order, so the order seen must come from the phases and not
    // from registration.
    for (Phase ph : {Phase::Render, Phase::Input, Phase::Update, Phase::LateUpdate, Phase::DeferredDestroy,
                     Phase::NetworkDispatch, Phase::Tweens, Phase::EndOfFrame, Phase::TimedTasks, Phase::FirstFrame})
        world.AddPhaseHook(ph, [&seen, ph] { seen.push_back(PhaseName(ph)); });
    uint64_t late = 0;
    // The hook captures selfRemoving by reference. The id is assigned when AddPhaseHook returns,
    // and the hook first runs in Step, so it is set by then.
    uint64_t selfRemoving = world.AddPhaseHook(Phase::Tweens, [&] {
        seen.push_back("once");
        world.RemovePhaseHook(selfRemoving);
        late = world.AddPhaseHook(Phase::Input, [&] { seen.push_back("late-input"); });
    });
    world.Step();
    // Component Update calls come before the hooks of the Update phase. "once" follows "Tweens"
    // because hooks of the same phase run in the order they were added.
    EXPECT_THAT(seen, ElementsAre("Input", "NetworkDispatch", "FirstFrame", "component-update", "Update",
                                  "TimedTasks", "Tweens", "once", "LateUpdate", "Render", "EndOfFrame",
                                  "DeferredDestroy"));
    seen.clear();
    world.Step();
    EXPECT_EQ(seen.at(0), "Input");
    EXPECT_EQ(seen.at(1), "late-input");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "once"), 0);
    EXPECT_TRUE(world.RemovePhaseHook(late));
    // An id works once: removing it again reports false.
    EXPECT_FALSE(world.RemovePhaseHook(late));
}

// Keeps the delta time seen inside FixedUpdate, which differs from that of the frame.
class Fixed : public Behaviour {
    ASH_COMPONENT(Fixed)
public:
    int steps = 0;
    float dt = 0;
    void FixedUpdate() override {
        ++steps;
        dt = Time::deltaTime();
    }
};

TEST(Lifecycle, FixedUpdateRunsByFixedSteps) {
    World world;
    auto* f = SceneObject::Create("f")->AddComponent<Fixed>();
    for (int i = 0; i < 3; ++i) world.Step();  // 0.1 s of game time
    // 0.1 s divided into steps of 0.02 s gives 5 calls over 3 frames, so a frame may hold more
    // than one. Inside them deltaTime is the fixed step, not the frame's 1/30 s.
    EXPECT_EQ(f->steps, 5);
    EXPECT_FLOAT_EQ(f->dt, 0.02f);
    EXPECT_NEAR(Time::time(), 0.1f, 1e-6);
}

TEST(Lifecycle, OnlyOneWorldAtATime) {
    World world;
    EXPECT_EQ(World::Current(), &world);
    // The second constructor throws, and the failed attempt must leave the first World as the
    // current one.
    EXPECT_THROW(World second, std::logic_error);
    EXPECT_EQ(World::Current(), &world);
}

}  // namespace
}  // namespace ash::test
