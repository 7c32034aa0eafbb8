// ButtonPressedStatusHelper, ScrollRectOnValueChangedListener and ScreenTouchGraphic.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/transform.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "ui/widgets/button_pressed_status_helper.h"
#include "ui/widgets/screen_touch_graphic.h"
#include "ui/widgets/scroll_rect_listener.h"
#include "widgets_fixture.h"

namespace widgets_test {
namespace {

using ::testing::ElementsAre;

// A button with a smaller badge on it, both driven by one helper. The badge is set as the second
// target; the first is left unset so that the helper's default can be tested. The badge's own
// Button supplies the pressed tint.
struct PressedLook {
    explicit PressedLook(WidgetScene& ui) {
        button = ui.MakeImage("btn", ui.canvas, 0, 0, 200, 100)->sceneObject();
        button->AddComponent<ash::Button>();
        badge = ui.MakeImage("badge", button, 60, 0, 40, 40, {1, 0.5f, 0.5f, 1})->sceneObject();
        badge->AddComponent<ash::Button>()->colors.pressedColor = {0.5f, 0.5f, 0.5f, 1};
        helper = button->AddComponent<ButtonPressedStatusHelper>();
        helper->targetImage1 = ash::Handle<ash::SceneObject>(badge);
    }
    // Local scale leaves out the parent, so the badge reads 0.9 while held even though it also
    // shrinks along with the button.
    float Scale(ash::SceneObject* o) const { return o->transform()->localScale().x; }
    ash::Color BadgeColor() const { return badge->GetComponent<ash::Image>()->color; }

    ash::SceneObject* button;
    ash::SceneObject* badge;
    ButtonPressedStatusHelper* helper;
};

TEST(ButtonPressedLook, ShrinksAndTintsWhileHeldAndRestoresOnRelease) {
    WidgetScene ui;
    PressedLook b(ui);
    // The default target is filled in by this first frame, so it must run before the press.
    ui.world.Step();
    EXPECT_EQ(b.helper->targetImage.Get(), b.button) << "the target defaults to the object itself";
    ui.Down(kCentre);
    EXPECT_FLOAT_EQ(b.Scale(b.button), 0.9f);
    EXPECT_FLOAT_EQ(b.Scale(b.badge), 0.9f);
    // The tint multiplies the badge's own colour (1, 0.5, 0.5) by the pressed colour 0.5, which
    // gives 0.5 for red and 0.25 for green.
    EXPECT_FLOAT_EQ(b.BadgeColor().r, 0.5f);
    EXPECT_FLOAT_EQ(b.BadgeColor().g, 0.25f);
    ui.Up(kCentre);
    EXPECT_FLOAT_EQ(b.Scale(b.button), 1);
    EXPECT_FLOAT_EQ(b.Scale(b.badge), 1);
    EXPECT_FLOAT_EQ(b.BadgeColor().g, 0.5f);
}

TEST(ButtonPressedLook, HiddenWhileHeldComesBackInItsNormalLook) {
    WidgetScene ui;
    PressedLook b(ui);
    // A normal scale other than 1 tells restoring nScale apart from simply resetting the scale to
    // 1.
    b.helper->nScale = 1.1f;
    ui.world.Step();
    EXPECT_FLOAT_EQ(b.Scale(b.button), 1.1f) << "the first frame applies the normal scale";
    ui.Down(kCentre);
    // The finger is lifted while the button is inactive. No frame is stepped after it is switched
    // back on, so scale and colour must be normal by the time SetActive returns.
    b.button->SetActive(false);
    ui.Up(kCentre);
    b.button->SetActive(true);
    EXPECT_FLOAT_EQ(b.Scale(b.button), 1.1f);
    EXPECT_FLOAT_EQ(b.BadgeColor().g, 0.5f);
}

TEST(ButtonPressedLook, ASecondNodeWithoutAButtonIsScaledButNotTinted) {
    WidgetScene ui;
    PressedLook b(ui);
    // Removed at once and before the first frame, so the helper never runs a frame with a Button
    // on the badge. The scale still changes, but there is no pressed colour to apply and green
    // stays at 0.5.
    ash::DestroyImmediate(b.badge->GetComponent<ash::Button>());
    ui.world.Step();
    ui.Down(kCentre);
    EXPECT_FLOAT_EQ(b.Scale(b.badge), 0.9f);
    EXPECT_FLOAT_EQ(b.BadgeColor().g, 0.5f);
}

// A vertical list: a 300 x 400 viewport over 20 rows of 100 units.
struct List {
    // The content is anchored to the top edge of the view, stretches to its width and has its
    // pivot at the top, so position 0 shows the start of the list. At 2000 units high in a view of
    // 400 it can scroll by 1600.
    explicit List(WidgetScene& ui) {
        view = ui.MakeImage("list", ui.canvas, 0, 0, 300, 400)->sceneObject();
        view->AddComponent<ash::RectMask2D>();
        scroll = view->AddComponent<ash::ScrollRect>();
        scroll->horizontal = false;
        ash::SceneObject* content = ash::CreateUIObject("content", view);
        auto* rt = dynamic_cast<ash::RectTransform*>(content->transform());
        rt->SetAnchorMin({0, 1});
        rt->SetAnchorMax({1, 1});
        rt->SetPivot({0.5f, 1});
        rt->SetSizeDelta({0, 2000});
        rt->SetAnchoredPosition({0, 0});
        for (int i = 0; i < 20; ++i) ui.MakeImage("row" + std::to_string(i), content, 0, -50.0f - 100.0f * float(i), 300, 100);
        scroll->content = ash::Handle<ash::RectTransform>(rt);
        listener = view->AddComponent<ScrollRectOnValueChangedListener>();
    }
    ash::SceneObject* view;
    ash::ScrollRect* scroll;
    ScrollRectOnValueChangedListener* listener;
};

TEST(ScrollMotion, AFlungViewReportsTrueOnceAndFalseOnce) {
    WidgetScene ui;
    List l(ui);
    ui.world.Step();
    std::vector<bool> heard;
    l.listener->StartBind([&](bool moving) { heard.push_back(moving); });
    ui.Steps(5);
    EXPECT_TRUE(heard.empty()) << "a still view says nothing";

    // A quick upward flick, released on the move.
    ui.Down(kCentre);
    // Four moves of 40 pixels followed by a release another 40 further on keep the finger moving
    // to the end, so the view is let go with speed left.
    for (int i = 1; i <= 4; ++i) ui.Move({kCentre.x, kCentre.y + 40.0f * float(i)});
    ui.Up({kCentre.x, kCentre.y + 200});
    EXPECT_THAT(heard, ElementsAre(true));
    EXPECT_GT(l.scroll->velocity().y, 0) << "released with speed";
    // Long enough for the speed to die away to exactly zero, which is when the single false is
    // due.
    ui.Steps(300);
    EXPECT_EQ(l.scroll->velocity().y, 0);
    EXPECT_THAT(heard, ElementsAre(true, false));
}

TEST(ScrollMotion, NothingIsReportedBeforeBindingAndRebindingRestartsFromRest) {
    WidgetScene ui;
    List l(ui);
    ui.world.Step();
    l.scroll->SetVelocity({0, 3000});
    ui.Steps(3);  // moving, but nobody is bound
    std::vector<std::string> heard;
    l.listener->StartBind([&](bool moving) { heard.push_back(moving ? "a true" : "a false"); });
    ui.Steps(2);
    // The second binding replaces the first, so "a" never hears the stop. The view has been moving
    // all along, yet "b" gets its own true because binding forgets the earlier state.
    l.listener->StartBind([&](bool moving) { heard.push_back(moving ? "b true" : "b false"); });
    ui.Steps(300);
    EXPECT_THAT(heard, ElementsAre("a true", "b true", "b false"));
}

TEST(ScreenTouch, TheSurfaceDrawsNothingTakesTheTouchAndReportsScreenPositions) {
    WidgetScene ui;
    ui.MakeImage("map", ui.canvas, 0, 0, 720, 1280);
    // Created after the map and of the same size, so it lies on top and is the first to be offered
    // the touch.
    ash::SceneObject* s = ash::CreateUIObject("surface", ui.canvas);
    dynamic_cast<ash::RectTransform*>(s->transform())->SetSizeDelta({720, 1280});
    auto* surface = s->AddComponent<ScreenTouchGraphic>();
    std::vector<std::string> heard;
    // Makes a listener that tags what it hears with its own name. The name is copied into the
    // listener, while the list is shared by reference and must outlive the listeners.
    auto handler = [&](const char* who) {
        return [&heard, who](bool down, ash::Vector2 p) {
            heard.push_back(std::string(who) + (down ? " down " : " up ") + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
        };
    };
    surface->mPointerActions.AddListener(handler("camera"));
    // The returned id is kept because it is what RemoveListener takes further down.
    const uint64_t second = surface->mPointerActions.AddListener(handler("minimap"));
    ui.world.Step();

    EXPECT_EQ(ui.HitAt({100, 200}), "surface");
    bool listed = false;
    // The surface must be present in a canvas batch as an entry that can be hit but is not drawn.
    // The flag guards against the loops passing because they never met it.
    for (const ash::UICanvasBatch* b : ash::UISystem::Batches())
        for (const ash::UIGraphicEntry& e : b->graphics)
            if (e.graphic == surface) {
                listed = true;
                EXPECT_FALSE(e.drawn);
                EXPECT_TRUE(e.raycastable);
            }
    EXPECT_TRUE(listed);

    ui.Down({100, 200});
    ui.Move({130, 260});
    ui.Up({130, 260});
    // Both listeners are called in the order they were added. The move between press and release
    // is not reported, and the release carries its own position, not that of the press.
    EXPECT_THAT(heard, ElementsAre("camera down 100,200", "minimap down 100,200", "camera up 130,260", "minimap up 130,260"));

    heard.clear();
    surface->mPointerActions.RemoveListener(second);
    surface->raycastTarget = false;  // switched off, the map below takes the touch
    ui.world.Step();
    EXPECT_EQ(ui.HitAt({100, 200}), "map");
    ui.Down({100, 200});
    ui.Up({100, 200});
    // The camera listener is still attached, so silence here means that the surface no longer
    // receives the touch.
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace widgets_test
