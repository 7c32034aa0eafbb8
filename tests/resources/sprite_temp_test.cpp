// SpriteTemp records the sprite shown by every child image and sprite renderer.

#include <gtest/gtest.h>

#include "engine/assets/texture.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/graphic.h"
#include "resources/sprite_temp.h"

namespace {

// Checks that SpriteTemp::Bind gathers child images into `items` and sprite renderers into
// `sprites`, pairing a sprite name with its object. The helper makes a 2x2 sprite whose name is
// the text Bind records. The test builds the whole tree first, calls Bind once and compares both
// lists by position.
std::shared_ptr<ash::Sprite> named(const char* name) {
    auto s = ash::Sprite::Create(std::make_shared<ash::Texture>(2, 2));
    s->SetName(name);
    return s;
}

TEST(SpriteTemp, BindListsEveryChildImageAndRendererKeepingEmptyPositions) {
    ash::World world;
    auto* root = ash::SceneObject::Create("root");
    auto* temp = root->AddComponent<SpriteTemp>();
    auto* a = ash::SceneObject::Create("a", root);
    a->AddComponent<ash::Image>()->sprite = named("icon_a");
    auto* hidden = ash::SceneObject::Create("hidden", root);
    hidden->AddComponent<ash::Image>()->sprite = named("icon_hidden");
    hidden->SetActive(false);
    ash::SceneObject::Create("empty", root)->AddComponent<ash::Image>();
    // Placed under `a`, one level deeper than the images, so finding it shows that Bind looks
    // below the direct children.
    auto* r = ash::SceneObject::Create("r", a);
    r->AddComponent<ash::SpriteRenderer>()->sprite = named("map_tile");

    temp->Bind();
    // Three images give three items in creation order; the renderer is not among them.
    ASSERT_EQ(temp->items.size(), 3u);
    EXPECT_EQ(temp->items[0].spriteName, "icon_a");
    EXPECT_EQ(temp->items[0].spreiteGO.Get(), a);
    EXPECT_EQ(temp->items[1].spriteName, "icon_hidden");  // inactive children count
    EXPECT_EQ(temp->items[2].spriteName, "");             // no sprite: the position stays empty
    EXPECT_EQ(temp->items[2].spreiteGO.Get(), nullptr);
    ASSERT_EQ(temp->sprites.size(), 1u);
    EXPECT_EQ(temp->sprites[0].spriteName, "map_tile");
    EXPECT_EQ(temp->sprites[0].spreiteGO.Get(), r);
}

}  // namespace
