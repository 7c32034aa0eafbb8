/*
 * Checks how scenes are loaded: a builder, registered by name or returned by a provider, fills a
 * new Scene, and an AsyncOperation reports progress, completion and errors. LoadScene applies at
 * once when called between frames and at the end of the frame when called inside one, while
 * LoadSceneAsync needs steps to get there. Objects of the old scene are destroyed unless they are
 * marked to survive or the load is additive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "probe.h"

namespace ash::test {
namespace {

using ::testing::ElementsAre;

TEST(Scenes, AsyncLoadCompletesAcrossFramesAndKeepsSurvivors) {
    CallLog log;
    World world;
    SceneManager& sm = world.scenes();
    sm.RegisterScene("Level", [&](Scene& s) {
        s.CreateObject("Map")->AddComponent<Probe>(&log, "map");
        SceneObject::Create("Ground");  // parentless objects go to the scene being built
    });
    std::vector<std::string> loadedNames;
    sm.AddSceneLoaded([&](Scene& s, LoadSceneMode) { loadedNames.push_back(s.name()); });

    SceneObject* gm = SceneObject::Create("GameManager");
    gm->AddComponent<Probe>(&log, "gm");
    gm->SetSurvivesSceneLoad(true);
    SceneObject* old = SceneObject::Create("OldStuff");
    old->AddComponent<Probe>(&log, "old");
    // The load destroys this object, so the test keeps a handle, which then resolves to null,
    // where the plain pointer would dangle.
    Handle<SceneObject> hOld(old);
    world.Step();
    log.clear();

    auto op = sm.LoadSceneAsync("Level");
    // Holds the load just before the switch: progress climbs to 0.9 and stays there, and the new
    // scene cannot be found yet.
    op->SetAllowSceneActivation(false);
    EXPECT_FLOAT_EQ(op->progress(), 0);
    world.Step();
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    world.Step();
    world.Step();
    EXPECT_FALSE(op->isDone()) << "held at 0.9 until activation is allowed";
    EXPECT_EQ(sm.GetSceneByName("Level"), nullptr);
    log.clear();

    op->SetAllowSceneActivation(true);
    world.Step();  // frame 5: activated at its end
    EXPECT_TRUE(op->isDone());
    EXPECT_FALSE(op->hasError());
    EXPECT_FLOAT_EQ(op->progress(), 1);
    EXPECT_EQ(hOld.Get(), nullptr);
    EXPECT_EQ(sm.activeScene()->name(), "Level");
    // Map and Ground are the two roots; GameManager lives in the separate scene for survivors and
    // is not counted.
    EXPECT_EQ(sm.activeScene()->rootCount(), 2u);
    EXPECT_EQ(gm->scene(), sm.dontDestroyOnLoadScene());
    EXPECT_EQ(SceneObject::Find("GameManager"), gm);
    EXPECT_THAT(loadedNames, ElementsAre("Level"));
    world.Step();
    // The old scene still gets its full frame 5, is torn down, and only then is the new one built.
    // The new objects wake in frame 5 but start in frame 6.
    EXPECT_THAT(log, ElementsAre("gm.Update@5", "old.Update@5", "gm.LateUpdate@5", "old.LateUpdate@5",
                                 "old.OnDisable@5", "old.OnDestroy@5",
                                 "map.Awake@5", "map.OnEnable@5", "map.Start@6", "gm.Update@6", "map.Update@6",
                                 "gm.LateUpdate@6", "map.LateUpdate@6"));
}

TEST(Scenes, LoadSceneFromInsideAFrameAppliesAtItsEnd) {
    CallLog log;
    World world;
    world.scenes().RegisterScene("Next", [](Scene& s) { s.CreateObject("N"); });
    auto* trigger = SceneObject::Create("trigger")->AddComponent<Probe>(&log);
    std::shared_ptr<AsyncOperation> op;
    trigger->onUpdate = [&] {
        // Keeps the operation, so that only the first Update asks for the load.
        if (!op) op = world.scenes().LoadScene("Next");
        EXPECT_NE(Object::Resolve(trigger->Id()), nullptr);  // not torn down under our feet
    };
    world.Step();
    ASSERT_TRUE(op);
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(world.scenes().activeScene()->name(), "Next");
    EXPECT_NE(SceneObject::Find("N"), nullptr);
    EXPECT_EQ(SceneObject::Find("trigger"), nullptr);
}

TEST(Scenes, UnknownOrFailingScenesCompleteWithAnError) {
    World world;
    LogCapture capture;
    // An unknown name fails at once, without a step.
    auto op = world.scenes().LoadSceneAsync("Atlantis");
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(op->hasError());
    EXPECT_TRUE(capture.Contains("scene 'Atlantis' is not known"));

    world.scenes().RegisterScene("Broken", [](Scene&) { throw std::runtime_error("missing bundle"); });
    SceneObject* keep = SceneObject::Create("keep");
    // Between frames the builder runs inside this call, so its exception has already become an
    // error on the operation when it returns.
    auto broken = world.scenes().LoadScene("Broken");
    EXPECT_TRUE(broken->hasError());
    EXPECT_TRUE(capture.Contains("building scene 'Broken' failed: missing bundle"));
    EXPECT_EQ(SceneObject::Find("keep"), keep) << "a failed load leaves the current scene alone";

    // Providers resolve names that are not registered (scenes from bundles).
    world.scenes().AddSceneProvider([](const std::string& name) -> SceneBuilder {
        // An empty builder tells the manager that this provider does not know the name.
        if (name != "FromBundle") return {};
        return [](Scene& s) { s.CreateObject("bundled"); };
    });
    bool completed = false;
    auto viaProvider = world.scenes().LoadScene("FromBundle", LoadSceneMode::Additive);
    // The load is already finished here, so the callback runs straight away; no step follows that
    // could call it.
    viaProvider->OnCompleted([&](AsyncOperation& o) { completed = !o.hasError(); });
    EXPECT_TRUE(completed);
    EXPECT_NE(SceneObject::Find("bundled"), nullptr);
    EXPECT_EQ(SceneObject::Find("keep"), keep) << "additive loads keep the other scenes";
}

}  // namespace
}  // namespace ash::test
