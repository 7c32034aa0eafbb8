/*
 * Checks when destroyed objects and components stop running, when they are really removed and what
 * handles to them report. Probe components write each engine call to a log as name, call and frame
 * number, so one list shows both order and timing. In each test that has a log, it is declared
 * before the world: the world is torn down first, while the log its probes point to still exists.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "probe.h"

namespace ash::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Destroy, IsDeferredToTheEndOfTheFrameAndHandlesGoStale) {
    CallLog log;
    World world;
    SceneObject* root = SceneObject::Create("root");
    SceneObject* child = SceneObject::Create("child", root);
    root->AddComponent<Probe>(&log, "root");
    child->AddComponent<Probe>(&log, "child");
    Handle<SceneObject> hr(root), hc(child);
    Handle<Probe> hp(child->GetComponent<Probe>());
    world.Step();
    // Drops the start-up calls, leaving only what Destroy causes.
    log.clear();

    Destroy(root);
    Destroy(root);   // twice: nothing more happens
    Destroy(child);  // already going with its parent
    EXPECT_FALSE(root->activeInHierarchy()) << "inactive from the moment of the call";
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->isDestroying());
    EXPECT_EQ(hr.Get(), root) << "still there until the flush";
    // OnDisable runs inside the Destroy call, still in frame 1, parent before child. The repeated
    // calls add no entries.
    EXPECT_THAT(log, ElementsAre("root.OnDisable@1", "child.OnDisable@1"));
    log.clear();

    world.Step();
    EXPECT_THAT(log, ElementsAre("root.OnDestroy@2", "child.OnDestroy@2")) << "no Update after Destroy";
    EXPECT_EQ(hr.Get(), nullptr);
    EXPECT_EQ(hc.Get(), nullptr);
    EXPECT_EQ(hp.Get(), nullptr);
    EXPECT_TRUE(hp.IsGone());
    EXPECT_EQ(world.scenes().activeScene()->rootCount(), 0u);
}

TEST(Destroy, DuringIterationSkipsTheVictimAndSurvivesSelfDestruction) {
    CallLog log;
    World world;
    auto* killer = SceneObject::Create("killer")->AddComponent<Probe>(&log, "killer");
    SceneObject* victim = SceneObject::Create("victim");
    victim->AddComponent<Probe>(&log, "victim");
    SceneObject* self = SceneObject::Create("self");
    auto* selfProbe = self->AddComponent<Probe>(&log, "self");
    Handle<SceneObject> hSelf(self);
    world.Step();
    log.clear();

    // The killer was created first and updates first, so the victim is gone before its turn and
    // never logs Update@2.
    killer->onUpdate = [&] { DestroyImmediate(victim); };
    LogCapture capture;
    selfProbe->onUpdate = [&] { DestroyImmediate(self); };  // its own engine call: deferred
    world.Step();
    // The victim gets both calls on the spot. The self-destroying object is disabled at once, so
    // it has no LateUpdate, but its OnDestroy waits until after the killer's LateUpdate.
    EXPECT_THAT(log, ElementsAre("killer.Update@2", "victim.OnDisable@2", "victim.OnDestroy@2",
                                 "self.Update@2", "self.OnDisable@2", "killer.LateUpdate@2",
                                 "self.OnDestroy@2"));
    EXPECT_TRUE(capture.Contains("destroyed from inside its own engine call"));
    EXPECT_EQ(hSelf.Get(), nullptr);
}

TEST(Destroy, SingleComponentAndRefusedTransform) {
    CallLog log;
    World world;
    SceneObject* o = SceneObject::Create("o");
    auto* p = o->AddComponent<Probe>(&log);
    Handle<Probe> hp(p);
    LogCapture capture;
    Destroy(o->transform());
    EXPECT_TRUE(capture.Contains("Transform cannot be destroyed"));
    Destroy(p);
    EXPECT_TRUE(o->activeInHierarchy());
    EXPECT_FALSE(p->isActiveAndEnabled());
    world.Step();
    EXPECT_EQ(hp.Get(), nullptr);
    EXPECT_EQ(o->GetComponent<Probe>(), nullptr);
    // The one left is the Transform, whose destruction was refused.
    EXPECT_EQ(o->componentCount(), 1u);
    EXPECT_THAT(log, ElementsAre("Awake@0", "OnEnable@0", "OnDisable@0", "OnDestroy@1"));
}

TEST(Destroy, NeverAwokenComponentsGetNoOnDestroy) {
    CallLog log;
    World world;
    SceneObject* o = SceneObject::Create("o");
    // Must come before AddComponent: on an active object the probe would awake as soon as it is
    // added, and would then be owed an OnDestroy.
    o->SetActive(false);
    o->AddComponent<Probe>(&log);
    Destroy(o);
    world.Step();
    EXPECT_THAT(log, IsEmpty());
}

TEST(Destroy, AfterADelayOfGameTime) {
    World world;
    SceneObject* o = SceneObject::Create("fx");
    Handle<SceneObject> h(o);
    Destroy(o, 0.5f);
    int frames = 0;
    // The bound of 100 frames makes the test fail rather than hang if the object is never removed.
    while (h.Get() && frames < 100) {
        world.Step();
        ++frames;
    }
    // 0.5 s at 30 fps: the wait ends in frame 15 and the flush of that frame removes it.
    EXPECT_EQ(frames, 15);
}

}  // namespace
}  // namespace ash::test
