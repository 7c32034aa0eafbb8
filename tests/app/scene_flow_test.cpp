// The scene flow: changes through "Loading" with the loading screen's progress, the bundles and
// sprites kept or released by the rules, the dungeon's damage-text pool, and the script calls.

#include <gtest/gtest.h>

#include "app/custom_scene_manager.h"
#include "boot_fixture.h"
#include "resources/object_pool_manager.h"
#include "resources/resource_manager.h"

namespace {

using namespace boottest;
using bundletest::Bundle;

// Adds a small set of content to the boot fixture: the city's bundles, four sprites on one
// texture, the damage-text template and a "misc" bundle that no scene asks for by itself in these
// tests. SetUp has a fixed order: the files are written before Start, the managers are looked up
// after it, and the resource manager reads its manifest before the sprite mapping is set.
class SceneFlowTest : public BootFixture {
protected:
    void SetUp() override {
        BootFixture::SetUp();
        Util::SetValue("hasEnter", "");  // no boot flow: the agreement waits (and has no template here)
        const std::vector<std::string> cityBundles{"sprite_common_outworld1.cask3d", "sprite_common_outworld2.cask3d",
                                                   "sprite_pvp_withalpha.cask3d", "sprite_pvp_noalpha.cask3d"};
        // The manifest entries. A bundle has to appear both here and in `files` below, which is
        // why the city bundles are appended to each list from the same vector.
        std::vector<std::pair<std::string, std::vector<std::string>>> listed{
            {"spriteset/sprite_city.cask3d", {}}, {"spriteset/sprite_common_noalpha1.cask3d", {}}, {"misc.cask3d", {}},
            {"map_dmgtext.cask3d", {}}, {"outworld_waichudaomu.cask3d", {}}};
        for (const std::string& b : cityBundles) listed.push_back({b, {}});
        // One 8x8 texture and four sprites that refer to it by its name, "atlas".
        std::vector<bundletest::Item> atlas{{"atlas", "Texture", bundletest::Png(8, 8)}};
        for (const char* s : {"TitleMapLD", "TitleMapLU", "TitleMapRD", "TitleMapRU"})
            atlas.push_back({s, "Sprite", bundletest::SpriteJson("atlas")});
        std::vector<ContentFile> files{
            {"StreamingAssets", bundletest::ManifestBundle(listed)},
            {"spriteset/sprite_city.cask3d", Bundle(atlas)},
            {"spriteset/sprite_common_noalpha1.cask3d", Bundle({{"kept", "TextAsset", "k"}})},
            {"misc.cask3d", Bundle({{"misc", "TextAsset", "m"}})},
            {"map_dmgtext.cask3d", Bundle({{"Map_DmgText", "Template", R"({"name": "Map_DmgText"})"}})},
            {"outworld_waichudaomu.cask3d",
             Bundle({{"OutWorld_Waichudaomu", "Template", R"({"name": "OutWorld_Waichudaomu"})"}})},
        };
        for (const std::string& b : cityBundles) files.push_back({b, Bundle({{"x", "TextAsset", b}})});
        WriteData(files);
        Start();
        Frames(2);
        resources = AppFacade::Instance().GetManager<ResourceManager>(ManagerName::Resource);
        scenes = AppFacade::Instance().GetManager<CustomSceneManager>(ManagerName::Scene);
        pools = AppFacade::Instance().GetManager<ObjectPoolManager>(ManagerName::ObjectPool);
        ASSERT_TRUE(resources && scenes && pools);
        ASSERT_TRUE(resources->Initialize("StreamingAssets", nullptr));
        // Tells the sprite manager which bundle holds which sprite, so that the tests can ask for
        // "TitleMapLD" without naming sprite_city.
        SpriteManager::Instance->SetMapping(StringKeyValueArray::Parse(
            R"({"items": [{"key": "sprite_city", "v": ["TitleMapLD", "TitleMapLU", "TitleMapRD", "TitleMapRU"]}]})"));
    }

    /// Requests a change to `scene` and steps until its callback ran; false when it never did.
    bool GoTo(const std::string& scene, std::vector<std::string>* progress = nullptr) {
        // The callback sets this local by reference, and StepUntil polls it between steps.
        bool called = false;
        scenes->BeginGotoSceneAsync(scene, "BG_" + scene, "tips", "maze", [&called] { called = true; });
        return StepUntil([&] {
            // Notes the percentage only when it is not empty and differs from the last one: texts
            // of "10%", "10%", "20%" on successive steps leave two entries.
            if (progress) {
                std::string p = LoadingText("Percent");
                if (!p.empty() && (progress->empty() || progress->back() != p)) progress->push_back(p);
            }
            return called;
        });
    }
    // Looks in the manager's own table, so asking does not load the bundle.
    bool Cached(const std::string& bundle) const { return resources->bundles.count(bundle) > 0; }

    // Plain pointers fetched from the facade in SetUp; the fixture does not delete them.
    ResourceManager* resources = nullptr;
    CustomSceneManager* scenes = nullptr;
    ObjectPoolManager* pools = nullptr;
};

TEST_F(SceneFlowTest, AChangeToTheCityReportsItsProgressAndPreloadsTheCity) {
    std::vector<std::string> progress;
    ASSERT_TRUE(GoTo("City", &progress));
    // Since GoTo drops only neighbouring repeats, the exact list also shows that the percentage
    // never goes back and that each ten is on screen for at least one step.
    EXPECT_EQ(progress, (std::vector<std::string>{"0%", "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%",
                                                  "90%", "100%"}));
    EXPECT_EQ(world->scenes().activeScene()->name(), "City");
    EXPECT_EQ(scenes->CurrentSceneName(), "City");
    for (const char* b : {"sprite_common_outworld1.cask3d", "sprite_common_outworld2.cask3d",
                          "sprite_pvp_withalpha.cask3d", "sprite_pvp_noalpha.cask3d"})
        EXPECT_TRUE(Cached(b)) << b;
    EXPECT_NE(SpriteManager::Instance->GetCached("TitleMapRU"), nullptr);
    // The city's panel is created ahead of use under the panel parent but left inactive, so being
    // found and being shown are checked separately.
    ash::SceneObject* panel = Panels()->Parent()->FindChild("OutWorld_Waichudaomu");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->activeSelf());
    // The scripts hide the loading screen and lower the priority themselves.
    EXPECT_EQ(CustomSceneManager::backgroundLoadingPriority, LoadingPriority::High);
    EXPECT_NE(LoadingText("Percent"), "");
    scenes->EndGotoSceneAsync();
    EXPECT_EQ(CustomSceneManager::backgroundLoadingPriority, LoadingPriority::Low);
    // The managers' object survived both loads.
    EXPECT_EQ(AppFacade::Instance().GameManagerObject(), gm);
}

// The destination matters as well as the start: from City, the extra bundle survives a change to
// City but not one to Grave.
TEST_F(SceneFlowTest, BundlesAndSpritesAreKeptOrReleasedByWhereTheChangeStarts) {
    struct Case {
        std::string from, to;
        bool kept;
    };
    for (const Case& c : std::vector<Case>{{"City", "City", true},
                                          {"Login", "City", true},
                                          {"City", "Grave", false},
                                          {"Grave", "Login", false},
                                          {"Login", "Login", true}}) {
        // The first change only sets the starting scene. The extra bundles and the sprite are
        // loaded after it, so the second change alone decides what happens to them.
        ASSERT_TRUE(GoTo(c.from)) << c.from;
        resources->PreloadAssetBundle("misc");
        resources->PreloadAssetBundle("sprite_common_noalpha1");
        SpriteManager::Instance->PreloadSprite("TitleMapLD");
        ASSERT_TRUE(Cached("misc.cask3d"));
        ASSERT_TRUE(GoTo(c.to)) << c.to;
        const std::string what = c.from + " -> " + c.to;
        EXPECT_EQ(Cached("misc.cask3d"), c.kept) << what;
        // A change to the city preloads the city's sprites, so TitleMapLD is cached at the end of
        // it even if the old copy had been released on the way.
        EXPECT_EQ(SpriteManager::Instance->GetCached("TitleMapLD") != nullptr, c.kept || c.to == "City") << what;
        // Kept bundles stay whatever happens.
        EXPECT_TRUE(Cached("spriteset/sprite_common_noalpha1.cask3d")) << what;
        EXPECT_TRUE(Cached("StreamingAssets")) << what;
    }
}

TEST_F(SceneFlowTest, TheDamageTextPoolIsCreatedOnceForTheDungeon) {
    ASSERT_TRUE(GoTo("Grave"));
    // Holding the shared pointer keeps the first pool alive through the second change, so a newly
    // made pool could not pass the comparison below by landing at the same address.
    std::shared_ptr<GameObjectPool> pool = pools->GetPool(CustomSceneManager::kDamageTextPool);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->stackedCount(), 1u);
    ASSERT_TRUE(GoTo("Grave"));
    EXPECT_EQ(pools->GetPool(CustomSceneManager::kDamageTextPool), pool);
    // One child under the root confirms that the second visit left no extra pool object behind.
    EXPECT_EQ(pools->PoolRoot()->childCount(), 1);
}

TEST_F(SceneFlowTest, AMissingDamageTextTemplateOrSceneEndsTheChangeWithoutCallback) {
    // The file goes after the manifest was read, so the bundle is still listed and the load fails
    // only when the change asks for it.
    fs::remove(DataFolder() + "map_dmgtext.cask3d");
    int called = 0;
    scenes->BeginGotoSceneAsync("Grave", "tips", [&called] { ++called; });
    EXPECT_EQ(scenes->runningLoads(), 1);
    // No callback will come to wait for, so a fixed number of frames is stepped. runningLoads
    // falling from 1 to 0 then tells an ended change from one that is merely slow.
    Frames(150);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(scenes->runningLoads(), 0);
    EXPECT_TRUE(log.Contains("加载资源出错了"));
    EXPECT_EQ(pools->GetPool(CustomSceneManager::kDamageTextPool), nullptr);

    // Asked for only after the failed change has ended; `called` is shared by both requests and
    // must still be 0.
    scenes->BeginGotoSceneAsync("NoSuchScene", "tips", [&called] { ++called; });
    EXPECT_EQ(scenes->CurrentSceneName(), "NoSuchScene");  // set when asked, not when done
    Frames(150);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(scenes->runningLoads(), 0);
    EXPECT_TRUE(log.Contains("NoSuchScene"));
}

// The two script forms differ by one argument: the first call passes a background name between the
// scene and the tips, the second leaves it out. The callbacks store their results in globals,
// because ScriptValue reads those back as text, so a Lua true arrives as "true".
TEST_F(SceneFlowTest, ScriptsChangeScenesWithBothFormsAndGoToLogin) {
    Host()->DoString(R"(
        local scenes = LuaHelper.GetSceneMager()
        scenes:BeginGotoSceneAsync("Grave", "MapBG", "tips", "Tomb", nil, function() graveDone = scenes.CurrentSceneName end)
    )", "=test");
    ASSERT_TRUE(StepUntil([this] { return ScriptValue("graveDone") == "Grave"; }));
    Host()->DoString(R"(
        LuaHelper.GetSceneMager():BeginGotoSceneAsync("Login", "tips", "ignored", nil, function() loginDone = true end)
    )", "=test");
    ASSERT_TRUE(StepUntil([this] { return ScriptValue("loginDone") == "true"; }));

    // Moves away from Login first; otherwise the active scene would already be Login and the last
    // check would pass without any change.
    ASSERT_TRUE(GoTo("City"));
    Host()->DoString("LuaHelper.GetSceneMager():GotoLoginScene()", "=test");
    // The name switches as soon as the change is requested, while the active scene follows within
    // the next two frames.
    EXPECT_EQ(scenes->CurrentSceneName(), "Login");
    Frames(2);
    EXPECT_EQ(world->scenes().activeScene()->name(), "Login");
}

}  // namespace
