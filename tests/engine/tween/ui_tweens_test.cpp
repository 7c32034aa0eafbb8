/*
 * Checks the tween helpers for UI components and sprites, which read and write component values
 * directly instead of through a getter and setter given by the test. Each test puts components on
 * objects, starts tweens and steps the World, then compares the values halfway and at the end. It
 * also covers a null target and a target destroyed partway.
 */
#include <gtest/gtest.h>

#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/render/sprite_renderer.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/ui_tweens.h"

namespace ash::test {
namespace {

// Frames step 1/30 s on the World's virtual clock: 15 frames are half of a 1 s tween.
class UiTweenTest : public ::testing::Test {
protected:
    // CreateUIObject is given no World, so it depends on the member above it in construction order
    // being alive already.
    void SetUp() override {
        obj = CreateUIObject("Widget");
        world.Step();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }
    World world;
    SceneObject* obj = nullptr;
};

TEST_F(UiTweenTest, UiValuesMoveAlongTheCurveAndEndExactly) {
    auto* image = obj->AddComponent<Image>();
    image->color = ash::Color(0.2f, 0.4f, 0.6f, 1);
    image->SetFillAmount(0);
    auto* group = obj->AddComponent<CanvasGroup>();
    // Anchored positions exist only on a RectTransform, which a UI object must have as its
    // transform. The assertion ends the test before a null pointer would be used.
    auto* rect = dynamic_cast<RectTransform*>(obj->transform());
    ASSERT_NE(rect, nullptr);
    SceneObject* sprite = world.CreateObject("Sprite");
    auto* sr = sprite->AddComponent<SpriteRenderer>();

    int done = 0;
    // Fade and FillAmount share the image, so two kinds of tween on one target must run side by
    // side.
    tween::Fade(image, 0, 1).SetEase(Ease::Linear);
    tween::FillAmount(image, 1, 1).SetEase(Ease::Linear).OnComplete([&] { ++done; });
    tween::Fade(group, 0.5f, 1).SetEase(Ease::Linear);
    tween::AnchorPos(rect, {100, -50}, 1).SetEase(Ease::Linear);
    tween::Color(sr, ash::Color(0, 0, 0, 0), 1).SetEase(Ease::Linear);
    Steps(15);
    EXPECT_NEAR(image->color.a, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(image->color.r, 0.2f);  // a fade leaves the other channels alone
    EXPECT_NEAR(image->fillAmount(), 0.5f, 1e-4f);
    // The group goes from full alpha to 0.5, so halfway it is at 0.75.
    EXPECT_NEAR(group->alpha, 0.75f, 1e-4f);
    EXPECT_NEAR(rect->anchoredPosition().x, 50, 1e-3f);
    EXPECT_NEAR(sr->color.g, 0.5f, 1e-4f);
    Steps(15);
    EXPECT_EQ(image->color.a, 0);
    EXPECT_EQ(image->fillAmount(), 1);
    EXPECT_EQ(group->alpha, 0.5f);
    EXPECT_EQ(rect->anchoredPosition(), (Vector2{100, -50}));
    EXPECT_EQ(sr->color, ash::Color(0, 0, 0, 0));
    EXPECT_EQ(done, 1);
    // The cast picks the Graphic overload, since a bare nullptr would also fit CanvasGroup. A null
    // target yields an inactive handle.
    EXPECT_FALSE(tween::Fade(static_cast<Graphic*>(nullptr), 0, 1).IsActive());
}

TEST_F(UiTweenTest, DestroyingTheTargetEndsItsTweensWithoutCompleting) {
    auto* image = obj->AddComponent<Image>();
    int done = 0;
    Tween t = tween::FillAmount(image, 0, 1).OnComplete([&] { ++done; });
    Steps(5);
    Destroy(obj);
    // Only 8 of 30 frames have run by now, so the tween cannot have ended by finishing.
    Steps(3);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace ash::test
