/*
 * Injects touches and keys into a headless UI scene and checks which events a UIListener raises
 * and in what order. Heard subscribes to several slots and writes them into one log, so the order
 * across slots can be compared. The parameterised suites cover which object receives a tap and how
 * far a release may stray; the other press tests follow a press through holding, leaving and
 * hiding. Down, Move and Up step the world once per call, so their events are in the log when the
 * call returns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/canvas.h"
#include "ui/widgets/screen_touch_graphic.h"
#include "ui/widgets/ui_listener.h"
#include "widgets_fixture.h"

namespace widgets_test {
namespace {

using ::testing::ElementsAre;

// What one listener heard, as readable lines.
struct Heard {
    std::vector<std::string> log;
    int clicks = 0;
    int repeats = 0;  // onLastPress(true) after the first of each press
    // The handlers keep `this`, so the Heard object must stay at its address while touches are
    // injected.
    void Attach(UIListener* l) {
        l->onClick.AddListener([this](ash::SceneObject*) { ++clicks; log.push_back("click"); });
        l->onPress.AddListener([this](ash::SceneObject*, bool p, bool m) {
            log.push_back(std::string("press ") + (p ? "down" : "up") + (m ? " moving" : ""));
        });
        l->onLastPress.AddListener([this](ash::SceneObject*, bool p) {
            // The listener sends onLastPress(true) again and again while held, so a true right
            // after "last true" or "repeat" counts as a repeat. Three in a row give "last true",
            // "repeat", "repeat" and repeats == 2. A new press logs "press down" in between, so
            // its first true is "last true" again.
            if (p && !log.empty() && (log.back() == "last true" || log.back() == "repeat")) {
                ++repeats;
                log.push_back("repeat");
            } else {
                log.push_back(p ? "last true" : "last false");
            }
        });
        l->onSelect.AddListener([this](ash::SceneObject*, bool s) { log.push_back(s ? "select" : "deselect"); });
    }
};

// `hit` is the object found under the centre, which need not carry the listener: in the icon case
// the hit is "icon" and the parent still hears the tap.
struct RouteCase {
    const char* what;
    // Builds the scene around the listener's object "target" (200 x 200 at the centre) and
    // returns the object the listener goes on.
    std::function<ash::SceneObject*(WidgetScene&, ash::SceneObject* target)> build;
    const char* hit;
    bool heard;
};

class Routing : public ::testing::TestWithParam<RouteCase> {};

// The case's build function runs after "target" exists, so whatever it adds to the canvas is a
// later sibling and is drawn on top.
TEST_P(Routing, TapReachesTheListenerOnlyThroughTheTopmostRaycastTarget) {
    WidgetScene ui;
    ash::SceneObject* target = ui.MakeImage("target", ui.canvas, 0, 0, 200, 200)->sceneObject();
    ash::SceneObject* on = GetParam().build(ui, target);
    Heard h;
    h.Attach(UIListener::Get(on));
    ui.world.Step();
    // Checked before the tap, so a wrong hit can be told apart from a right hit whose events went
    // astray.
    EXPECT_EQ(ui.HitAt(kCentre), GetParam().hit) << GetParam().what;
    ui.Down(kCentre);
    ui.Up(kCentre);
    if (GetParam().heard)
        EXPECT_THAT(h.log, ElementsAre("press down", "last true", "press up", "last false", "click")) << GetParam().what;
    else
        EXPECT_TRUE(h.log.empty()) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, Routing,
    ::testing::Values(
        RouteCase{"the listener's own graphic", [](WidgetScene&, ash::SceneObject* t) { return t; }, "target", true},
        RouteCase{"an image drawn above blocks the tap",
                  [](WidgetScene& ui, ash::SceneObject* t) {
                      // The cover has no handler, but being the hit is enough: it is a sibling of
                      // the target, not a child, so the tap does not climb to the listener.
                      ui.MakeImage("cover", ui.canvas, 0, 0, 300, 300);
                      return t;
                  },
                  "cover", false},
        RouteCase{"an image above that is no raycast target lets it through",
                  [](WidgetScene& ui, ash::SceneObject* t) {
                      ui.MakeImage("cover", ui.canvas, 0, 0, 300, 300)->raycastTarget = false;
                      return t;
                  },
                  "target", true},
        RouteCase{"a canvas group that does not block raycasts lets it through",
                  [](WidgetScene& ui, ash::SceneObject* t) {
                      // The group sits on the cover itself and switches off its raycasts while its
                      // raycastTarget stays untouched.
                      ui.MakeImage("cover", ui.canvas, 0, 0, 300, 300)->sceneObject()->AddComponent<ash::CanvasGroup>()->blocksRaycasts =
                          false;
                      return t;
                  },
                  "target", true},
        RouteCase{"a graphic without handlers passes the tap up to the listener on its parent",
                  [](WidgetScene& ui, ash::SceneObject* t) {
                      // The icon is a child of the target, so the search for a handler goes from
                      // the icon up to the listener.
                      ui.MakeImage("icon", t, 0, 0, 50, 50);
                      return t;
                  },
                  "icon", true},
        RouteCase{"a touch surface above takes the tap itself",
                  [](WidgetScene& ui, ash::SceneObject* t) {
                      ash::SceneObject* s = ash::CreateUIObject("surface", ui.canvas);
                      // Sized to the whole 720 x 1280 canvas, so it lies over the centre where the
                      // tap lands.
                      dynamic_cast<ash::RectTransform*>(s->transform())->SetSizeDelta({720, 1280});
                      s->AddComponent<ScreenTouchGraphic>();
                      return t;
                  },
                  "surface", false},
        RouteCase{"a listener on a hidden sibling hears nothing",
                  [](WidgetScene& ui, ash::SceneObject*) {
                      // The listener goes on this hidden object, not on "target", which is why the
                      // hit is "target" and the log stays empty.
                      ash::SceneObject* other = ui.MakeImage("other", ui.canvas, 0, 0, 200, 200)->sceneObject();
                      other->SetActive(false);
                      return other;
                  },
                  "target", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(UIListenerPress, HeldPressRepeatsAboutEveryFifthFrameAndReleaseEndsIt) {
    // Fixes the frame step at 1/60 s, so 60 steps are one second; the former rate returns when the
    // test ends.
    FrameRate fps(60);
    WidgetScene ui;
    UIListener* l = UIListener::Get(ui.MakeImage("btn", ui.canvas, 0, 0, 200, 100)->sceneObject());
    Heard h;
    h.Attach(l);
    ui.world.Step();

    ui.Down(kCentre);
    EXPECT_TRUE(l->isPressed);
    ui.Steps(60);  // held still for one second
    // 60 frames at one repeat in about five give 12. The first onLastPress(true) is not counted,
    // and the tolerance of 1 leaves room for where the first interval starts.
    EXPECT_NEAR(h.repeats, 12, 1);
    ui.Up(kCentre);
    EXPECT_FALSE(l->isPressed);
    const int held = h.repeats;
    ui.Steps(20);
    EXPECT_EQ(h.repeats, held) << "no repeat after the release";
    EXPECT_EQ(h.log.front(), "press down");
    // Compares just the tail because the number of repeats before it may vary by one.
    EXPECT_THAT(std::vector<std::string>(h.log.end() - 3, h.log.end()), ElementsAre("press up", "last false", "click"));
}

TEST(UIListenerPress, ReleaseReportsWhetherThePointerWasMoving) {
    WidgetScene ui;
    UIListener* l = UIListener::Get(ui.MakeImage("btn", ui.canvas, 0, 0, 200, 100)->sceneObject());
    std::vector<bool> moving;
    l->onPress.AddListener([&](ash::SceneObject*, bool p, bool m) {
        if (!p) moving.push_back(m);
    });
    ui.world.Step();
    ui.Down(kCentre);
    ui.Up(kCentre);  // released where it was pressed
    ui.Down(kCentre);
    // No Move comes first: the 3 pixel shift arrives with the release itself and is enough to set
    // the moving flag. The point is still on the button.
    ui.Up({kCentre.x + 3, kCentre.y});  // released on the move
    EXPECT_THAT(moving, ElementsAre(false, true));
}

TEST(UIListenerPress, LeavingTheObjectStopsTheRepeatWithoutAnEvent) {
    WidgetScene ui;
    UIListener* l = UIListener::Get(ui.MakeImage("btn", ui.canvas, 0, 0, 100, 100)->sceneObject());
    Heard h;
    h.Attach(l);
    ui.world.Step();
    ui.Down(kCentre);
    // The button reaches 50 units from the centre, so 300 is well outside while the finger stays
    // down.
    ui.Move(ui.At(300, 0));  // off the button
    EXPECT_FALSE(l->isPressed);
    // Counted after the pointer has left, so a line added in the next 30 frames would show as a
    // difference.
    const size_t lines = h.log.size();
    ui.Steps(30);
    EXPECT_EQ(h.log.size(), lines);
    ui.Up(ui.At(300, 0));
    // The release still goes to the pressed object; the click needs the release over it.
    EXPECT_THAT(std::vector<std::string>(h.log.begin() + lines, h.log.end()), ElementsAre("press up", "last false"));
    EXPECT_EQ(h.clicks, 0);
}

TEST(UIListenerPress, HidingTheObjectMidPressEndsTheHeldPress) {
    WidgetScene ui;
    ash::SceneObject* btn = ui.MakeImage("btn", ui.canvas, 0, 0, 100, 100)->sceneObject();
    UIListener* l = UIListener::Get(btn);
    Heard h;
    h.Attach(l);
    ui.world.Step();
    ui.Down(kCentre);
    // Hidden between press and release, then shown again after the release; 30 further frames
    // would reveal a press that was resumed.
    btn->SetActive(false);
    ui.Up(kCentre);  // the release finds the object hidden
    btn->SetActive(true);
    ui.Steps(30);
    EXPECT_FALSE(l->isPressed);
    EXPECT_EQ(h.repeats, 0) << "a press the release never reached must not repeat forever";
}

struct ClickCase {
    bool useDistance;
    float distance;
    int clicks;
};

class ClickDistance : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickDistance, ReleaseFarFromThePressIsNoClickWhenDistanceCounts) {
    WidgetScene ui;
    UIListener* l = UIListener::Get(ui.MakeImage("btn", ui.canvas, 0, 0, 200, 200)->sceneObject());
    // Selects whether the travel between press and release can cancel the click.
    l->useDistanceOnClick = GetParam().useDistance;
    int clicks = 0;
    l->onClick.AddListener([&](ash::SceneObject*) { ++clicks; });
    ui.world.Step();
    ui.Down(kCentre);
    // The factors 0.6 and 0.8 form a 3-4-5 triangle, so the travel equals `distance`: 5 gives an
    // offset of (3, 4). The release stays on the 200 x 200 button, so distance alone decides.
    ui.Up({kCentre.x + GetParam().distance * 0.6f, kCentre.y + GetParam().distance * 0.8f});
    EXPECT_EQ(clicks, GetParam().clicks) << "distance " << GetParam().distance;
}

// With distance counted, 5 still clicks and 6 does not; with it switched off, 6 and 9 both click.
INSTANTIATE_TEST_SUITE_P(Widgets, ClickDistance,
                         ::testing::Values(ClickCase{true, 4, 1}, ClickCase{true, 5, 1}, ClickCase{true, 6, 0},
                                           ClickCase{false, 6, 1}, ClickCase{false, 9, 1}));

TEST(UIListenerCancel, EscapeOnTheSelectedListenerEndsThePressAndDeselectsOnlyWhenSomeoneListens) {
    // Each round builds a new scene, so selection and handlers do not carry over.
    for (bool withSelect : {false, true}) {
        WidgetScene ui;
        ash::SceneObject* btn = ui.MakeImage("btn", ui.canvas, 0, 0, 200, 200)->sceneObject();
        UIListener* l = UIListener::Get(btn);
        std::vector<std::string> log;
        l->onPress.AddListener([&](ash::SceneObject*, bool p, bool) { log.push_back(p ? "press" : "release"); });
        l->onLastPress.AddListener([&](ash::SceneObject*, bool p) {
            if (!p) log.push_back("last false");
        });
        if (withSelect) l->onSelect.AddListener([&](ash::SceneObject* o, bool s) { log.push_back(o->GetName() + (s ? " select" : " deselect")); });
        ui.world.Step();
        ui.Down(kCentre);
        // The press has made the button the selected object, which is the one Escape is sent to.
        ASSERT_EQ(ui.events->currentSelectedGameObject(), btn);
        // Removes the lines of the press, leaving those caused by Escape.
        log.clear();
        ui.input.InjectKey(ash::KeyCode::Escape, true);
        ui.world.Step();
        // The deselect comes before the end of the held press. "release" is missing in both
        // rounds, as cancelling raises onLastPress(false) without onPress.
        if (withSelect) EXPECT_THAT(log, ElementsAre("btn deselect", "last false"));
        else EXPECT_THAT(log, ElementsAre("last false"));
    }
}

TEST(UIListenerSlots, GetAddsOneListenerAndSlotsAreListsOfHandlers) {
    WidgetScene ui;
    ash::SceneObject* o = ui.MakeImage("tabs", ui.canvas, 0, 0, 10, 10)->sceneObject();
    UIListener* l = UIListener::Get(o);
    EXPECT_EQ(UIListener::Get(o), l);
    EXPECT_EQ(o->GetComponents<UIListener>().size(), 1u);
    EXPECT_EQ(UIListener::Get(nullptr), nullptr);

    std::vector<std::string> heard;
    // AddListener returns an id, which is what RemoveListener needs to take out this one handler
    // and leave the other.
    const uint64_t a = l->onTabClick.AddListener([&](ash::SceneObject* g, int32_t i) { heard.push_back("a " + g->GetName() + " " + std::to_string(i)); });
    l->onTabClick.AddListener([&](ash::SceneObject*, int32_t i) { heard.push_back("b " + std::to_string(i)); });
    // Calling the method raises the slot at once, with no world step; handlers run in the order
    // they were added.
    l->OnTabClick(2);
    EXPECT_TRUE(l->onTabClick.RemoveListener(a));
    l->OnTabClick(0);
    EXPECT_THAT(heard, ElementsAre("a tabs 2", "b 2", "b 0"));
}

}  // namespace
}  // namespace widgets_test
