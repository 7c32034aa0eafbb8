/*
 * Checks the registries that turn a short name or a key into a loaded asset: sprites found through
 * an atlas mapping, skeleton animations found in bundles or builtin data, and grey variants of
 * materials. The tests write small bundles and builtin files, let the manager read its mapping,
 * and then look at which source an asset came from. To tell sources apart they give the data
 * different names, or delete a file so that only a cache can answer.
 */
#include "engine/core/log.h"
#include "engine/skeleton/skeleton_fixture.h"
#include "resources/db_animation_manager.h"
#include "resources/material_manager.h"
#include "resources/resources_fixture.h"
#include "resources/sprite_manager.h"

namespace {

using namespace restest;

// Stands in for the UI image and the sprite renderer: a component with a `sprite` member.
class FakeImage : public ash::Component {
    ASH_COMPONENT(FakeImage)
public:
    // The SetSprite<FakeImage, FakeImage> form assigns this member on both of its targets, which
    // is where the test reads the result.
    std::shared_ptr<ash::Sprite> sprite;
};

// Two atlases that both list "shared" and have one sprite each of their own, so a test can see
// which atlas answered a lookup.
class SpriteManagerTest : public ResourcesTest {
protected:
    // The base SetUp comes first because Init and Put need the data folder and the ResourceManager
    // that it prepares.
    void SetUp() override {
        ResourcesTest::SetUp();
        Init({{"spritemapping.cask3d", {}}, {"spriteset/atlas_a.cask3d", {}}, {"spriteset/atlas_b.cask3d", {}}});
        Put("spritemapping.cask3d", Bundle({{"spriteMapping", "TextAsset",
            R"({"items":[{"key":"atlas_a","v":["shared","only_a"]},{"key":"atlas_b","v":["shared","only_b"]}]})"}}));
        Put("spriteset/atlas_a.cask3d", Atlas({"shared", "only_a"}));
        Put("spriteset/atlas_b.cask3d", Atlas({"shared", "only_b"}));
        sprites = ash::SceneObject::Create("Sprites")->AddComponent<SpriteManager>();
    }
    // Packs 8x8 sprites side by side into one 16x16 texture. Two names get x = 0 and x = 8; a
    // third would start at x = 16, past the right edge, so give at most two.
    static std::string Atlas(const std::vector<std::string>& names) {
        std::vector<Item> items{{"atlas", "Texture", Png(16, 16)}};
        float x = 0;
        for (const auto& n : names) {
            items.push_back({n, "Sprite", SpriteJson("atlas", {x, 0, 8, 8})});
            x += 8;
        }
        return Bundle(items);
    }
    // Returns what the callback received, or null if it was not called with a sprite. This depends
    // on SetSprite calling back before it returns, since the callback writes to a local variable.
    std::shared_ptr<ash::Sprite> Show(const std::string& key) {
        std::shared_ptr<ash::Sprite> shown;
        sprites->SetSprite(key, [&](const std::shared_ptr<ash::Sprite>& s) { shown = s; }, nullptr, nullptr);
        return shown;
    }
    SpriteManager* sprites = nullptr;
};

TEST_F(SpriteManagerTest, NothingBeforeTheMappingThenTheFirstAtlasWins) {
    EXPECT_EQ(SpriteManager::Instance, sprites);
    EXPECT_FALSE(Show("shared"));  // mapping not loaded yet
    sprites->LoadSpirteFromAb();
    ASSERT_TRUE(sprites->initialized);
    auto s = Show("shared");
    ASSERT_TRUE(s);
    EXPECT_TRUE(rm->bundles.count("spriteset/atlas_a.cask3d"));
    EXPECT_FALSE(rm->bundles.count("spriteset/atlas_b.cask3d"));
    EXPECT_TRUE(sprites->GetCached("only_a"));  // the whole atlas came in
}

TEST_F(SpriteManagerTest, CachedAtlasesLoadNoBundleAndClearingLoadsAgain) {
    sprites->LoadSpirteFromAb();
    std::shared_ptr<ash::Sprite> got;
    int calls = 0;
    auto* img = ash::SceneObject::Create("Image")->AddComponent<FakeImage>();
    auto* renderer = ash::SceneObject::Create("Renderer")->AddComponent<FakeImage>();
    sprites->SetSprite<FakeImage, FakeImage>("only_a", img, renderer, nullptr);
    ASSERT_TRUE(img->sprite);
    EXPECT_EQ(img->sprite, renderer->sprite);
    // With the file deleted and the bundles unloaded, the atlas cannot be read again. "shared" was
    // never asked for before, so it can only be found because loading "only_a" cached the whole
    // atlas.
    Remove("spriteset/atlas_a.cask3d");
    rm->UnLoadAllAssetBundles();
    sprites->SetSprite("shared", nullptr, nullptr, [&](std::shared_ptr<ash::Sprite> s, std::shared_ptr<ash::Material> m) {
        got = s;
        // Adds one only when the material is null, so a total of 1 means one such call, with no
        // material passed.
        calls += m == nullptr;
    });
    EXPECT_TRUE(got);  // from the cache, although the file is gone
    EXPECT_EQ(calls, 1);
    sprites->ClearAllSprite();
    ash::LogCapture log;
    EXPECT_FALSE(Show("shared"));  // must load the atlas again, which is now missing
    EXPECT_TRUE(log.Contains("spriteset/atlas_a.cask3d"));
}

TEST_F(SpriteManagerTest, UnknownNamesAreLoggedAndPreloadIsQuiet) {
    sprites->LoadSpirteFromAb();
    ash::LogCapture log;
    EXPECT_FALSE(Show("nowhere"));
    EXPECT_TRUE(log.Contains("目标：nowhere不存在任何图集中"));
    // The failed Show above already logged "nowhere"; without clearing, the check that preloading
    // stays quiet would fail.
    log.Clear();
    sprites->PreloadSprite("nowhere");
    sprites->PreloadSprite("only_b");
    EXPECT_FALSE(log.Contains("nowhere"));
    EXPECT_TRUE(sprites->GetCached("only_b"));
}

TEST_F(ResourcesTest, DBAnimationManagerPrefersBundleDataOverBuiltinData) {
    auto skelNamed = [](const std::string& n) { return skeleton_fixture::Ske(n); };
    const std::string png = skeleton_fixture::Atlas()->EncodePng();
    // Entries are separated by '|' and hold a name and a path around '@'. "hero@Anim/hero" gives
    // the path "Anim/hero", and the files are that path plus _ske.json, _tex.json and _tex.png.
    dir.Write("builtin/Data/animation.txt", "hero@Anim/hero|boss@Anim/boss|hero@Anim/other");
    dir.Write("builtin/Anim/hero_ske.json", skelNamed("builtin_hero"));
    dir.Write("builtin/Anim/hero_tex.json", skeleton_fixture::Tex("hero"));
    dir.Write("builtin/Anim/hero_tex.png", png);
    dir.Write("builtin/Anim/boss_ske.json", skelNamed("builtin_boss"));
    dir.Write("builtin/Anim/boss_tex.json", skeleton_fixture::Tex("boss"));
    dir.Write("builtin/Anim/boss_tex.png", png);
    Init({{"dbanimapping.cask3d", {}}, {"update_ani.cask3d", {}}, {"boss.cask3d", {}}});
    // The texture data and the image share the name "fx_tex" and differ only in type. The key "fx"
    // is listed twice, the second time with null data; the mapping must end with one entry that
    // still has its skeleton.
    Put("dbanimapping.cask3d", Bundle({{"fx_Data", "SkeletonData", skelNamed("fx")}, {"fx_tex", "TextAsset", skeleton_fixture::Tex("fx")},
        {"fx_tex", "Texture", png},
        {"DBMapping", "Template", R"({"name":"DBMapping","components":[{"type":"DBAnimaitonMapping","fields":{
            "dbMapping":[{"key":"fx","data":{"asset":"fx_Data"}},{"key":"fx","data":null}]}}]})"}}));
    // Splitting at '|' gives "boss", "", "boss" and "". Empty parts and duplicates drop out, which
    // leaves the single name in updateDic.
    Put("update_ani.cask3d", Bundle({{"update_ani", "TextAsset", "boss||boss|"}}));
    Put("boss.cask3d", Bundle({{"boss_Data", "SkeletonData", skelNamed("bundle_boss")}, {"boss_tex", "TextAsset", skeleton_fixture::Tex("boss")},
        {"boss_tex", "Texture", png}}));

    auto* db = ash::SceneObject::Create("DB")->AddComponent<DBAnimationManager>();
    EXPECT_EQ(db->dbDic.at("hero"), "Anim/hero");  // the first entry wins
    EXPECT_EQ(db->Get("boss")->armatureName(), "builtin_boss");
    db->LoadDBFromAb();
    EXPECT_TRUE(db->initialized);
    EXPECT_EQ(db->updateDic, (std::set<std::string>{"boss"}));
    // "boss" is listed in update_ani, so its bundle now replaces the builtin data, even though the
    // builtin version was already fetched above. "hero" is not listed and stays builtin.
    EXPECT_EQ(db->Get("boss")->armatureName(), "bundle_boss");
    EXPECT_EQ(db->Get("hero")->armatureName(), "builtin_hero");
    EXPECT_FALSE(db->Get("nobody"));
    ASSERT_TRUE(db->dbMapping);
    EXPECT_EQ(db->dbMapping->dbMapping.size(), 1u);
    EXPECT_EQ(db->dbMapping->GetDBData("fx")->armatureName(), "fx");
}

TEST_F(ResourcesTest, GreyMaterialsAreMadeOncePerMaterialAndStencil) {
    dir.Write("builtin/Material/SimpleBW.material.json",
              R"({"shader":"Effect/SimpleBW","properties":{"_StencilComp":{"float":8},"_Factor":{"float":0}}})");
    auto* mm = ash::SceneObject::Create("Materials")->AddComponent<MaterialManager>();
    world.Step();
    ASSERT_EQ(MaterialManager::Instance(), mm);
    auto normal = std::make_shared<ash::Material>("Sprites/Default");
    auto other = std::make_shared<ash::Material>("Sprites/Default");
    // The cache key is the source material together with the stencil value. `other` has the same
    // shader as `normal` but is a different object, so it gets a grey material of its own.
    auto g0 = mm->GetBWMaterial(normal, 0);
    auto g1 = mm->GetBWMaterial(normal, 1);
    EXPECT_EQ(g0, mm->GetBWMaterial(normal, 0));
    EXPECT_NE(g0, mm->GetBWMaterial(other, 0));
    EXPECT_EQ(g0->shaderName(), "Effect/SimpleBW");
    // Stencil 0 keeps the _StencilComp of 8 from the material file. Stencil 1 changes it to 3,
    // sets _Stencil to 1 and raises _Factor from the file's 0 to 1.
    EXPECT_EQ(g0->GetFloat("_StencilComp"), 8);
    EXPECT_EQ(g1->GetFloat("_StencilComp"), 3);
    EXPECT_EQ(g1->GetFloat("_Stencil"), 1);
    EXPECT_EQ(g1->GetFloat("_Factor"), 1);

    // A second manager gives way to the first.
    auto* second = ash::SceneObject::Create("Materials2");
    // The whole "Materials2" object has to disappear, not just its component, so the lookup by
    // name below finds nothing after the two steps.
    second->AddComponent<MaterialManager>();
    world.Step();
    world.Step();
    EXPECT_EQ(MaterialManager::Instance(), mm);
    EXPECT_FALSE(ash::SceneObject::Find("Materials2"));
}

}  // namespace
