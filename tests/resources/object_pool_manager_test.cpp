/*
 * Exercises the pooling of scene objects: copies wait inactive under a root object, are handed
 * out, and are stacked again when returned. A test works through the manager, which finds a pool
 * by name, or directly on the pool that CreatePool returned. Destruction shows only after the
 * world has been stepped, so the tests step it before they check what is gone.
 */
#include "resources/object_pool_manager.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace {

using Ashframe::ObjectPoolManager;

// Members are initialised in declaration order: the world exists before the first Create, and gm
// before pools is taken from it.
class PoolTest : public ::testing::Test {
protected:
    ash::World world;
    ash::SceneObject* gm = ash::SceneObject::Create("GameManager");
    ObjectPoolManager* pools = gm->AddComponent<ObjectPoolManager>();
    std::shared_ptr<ash::TemplateAsset> tmpl =
        std::make_shared<ash::TemplateAsset>(nlohmann::json::parse(R"({"name":"map_dmgtext","children":[{"name":"label"}]})"));
};

TEST_F(PoolTest, CopiesLiveUnderTheirPoolAndComeBackLastInFirstOut) {
    auto pool = pools->CreatePool("map_dmgtext", 2, tmpl);
    ASSERT_TRUE(pool);
    ash::SceneObject* root = gm->FindChild("ObjectPool/map_dmgtext");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_FALSE(root->GetChild(0)->activeSelf());
    EXPECT_TRUE(pool->HasExtraGameObject());

    ash::SceneObject* a = pool->NextAvailableObject();
    ash::SceneObject* b = pool->NextAvailableObject();
    EXPECT_FALSE(pool->HasExtraGameObject());
    ash::SceneObject* c = pool->NextAvailableObject();  // made on demand
    EXPECT_TRUE(a && b && c && a != b && b != c);
    EXPECT_TRUE(c->activeSelf());
    EXPECT_EQ(c->parent(), root);
    EXPECT_EQ(root->childCount(), 3);

    // c is detached to show that Release puts it back under the root. c is stacked first and a
    // second, so the next two requests give a, then c.
    c->SetParent(nullptr);
    pools->Release("map_dmgtext", c);
    pools->Release("map_dmgtext", a);
    EXPECT_FALSE(c->activeSelf());
    EXPECT_EQ(c->parent(), root);
    EXPECT_EQ(pool->NextAvailableObject(), a);
    EXPECT_EQ(pool->NextAvailableObject(), c);
}

TEST_F(PoolTest, SizeZeroWrongNamesAndClearing) {
    auto pool = pools->CreatePool("map_attact_area_tips", 0, tmpl);
    EXPECT_FALSE(pool->HasExtraGameObject());
    ash::SceneObject* first = pool->NextAvailableObject();
    ASSERT_TRUE(first);

    ash::LogCapture log;
    ash::SceneObject* elsewhere = ash::SceneObject::Create("elsewhere");
    first->SetParent(elsewhere);
    // The name passed in must match the pool's own. On a mismatch the copy stays active and under
    // its present parent, and the error names the pool that refused it.
    pool->ReturnObjectToPool("map_dmgtext", first);
    EXPECT_TRUE(log.Contains("Trying to add object to incorrect pool map_attact_area_tips "));
    EXPECT_TRUE(first->activeSelf());
    EXPECT_EQ(first->parent(), elsewhere);
    pools->Release("nobody", first);
    EXPECT_TRUE(log.Contains("No pool available with name: nobody"));

    // Returning one copy twice stacks it once.
    pool->ReturnObjectToPool("map_attact_area_tips", first);
    pool->ReturnObjectToPool("map_attact_area_tips", first);
    EXPECT_EQ(pool->stackedCount(), 1u);

    // Creating a pool under a name already in use takes over the lookup by that name.
    auto replaced = pools->CreatePool("map_attact_area_tips", 1, tmpl);
    EXPECT_NE(replaced, pool);
    EXPECT_EQ(pools->GetPool("map_attact_area_tips"), replaced);
    pools->ClearPool();
    EXPECT_FALSE(pools->GetPool("map_attact_area_tips"));
    world.Step();
    EXPECT_FALSE(replaced->poolRoot);  // its scene object is destroyed
    EXPECT_TRUE(pool->poolRoot);      // the replaced pool's object stayed
    // The dungeon creates its pool again on the next entry.
    EXPECT_TRUE(pools->CreatePool("map_dmgtext", 1, tmpl)->NextAvailableObject());
}

TEST_F(PoolTest, CopiesDestroyedWhileStackedAreSkipped) {
    ash::SceneObject* original = ash::SceneObject::Create("Trap");
    auto pool = pools->CreatePool("traps", 2, original);
    ash::SceneObject* root = pool->poolRoot.Get();
    ASSERT_EQ(root->childCount(), 2);
    // Of two stacked copies one is destroyed, leaving one live. The first request has to return
    // that one, and the second has to make a new copy.
    ash::Destroy(root->GetChild(1));
    world.Step();
    ash::SceneObject* next = pool->NextAvailableObject();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetName(), "Trap(Clone)");
    EXPECT_TRUE(pool->NextAvailableObject());
}

}  // namespace
