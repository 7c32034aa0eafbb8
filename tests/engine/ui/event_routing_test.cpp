/*
 * Sends injected touches, mouse moves and keys through the UI and checks which object receives
 * them and in what order. Table cases first settle which graphic lies on top at a point; the
 * routing tests then follow presses, drags and hover, and the widget tests check what controls
 * make of them. Input is injected first and takes effect in the next World step, so each
 * expectation follows a step. Each test builds its own scene, so no pointer or focus state carries
 * over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/ui/selectable.h"
#include "ui_fixture.h"

namespace ash::test {
namespace {

using ::testing::ElementsAre;

// One scene and one question: build fills the scene, then the graphic hit at point must have the
// expected name. An empty name means that nothing is hit.
struct HitCase {
    const char* what;
    std::function<void(UIScene&)> build;
    Vector2 point;
    const char* expected;
};

class HitTest : public ::testing::TestWithParam<HitCase> {};

// A frame runs between building and asking, so build must set up the whole scene before it
// returns.
TEST_P(HitTest, TopmostGraphicIsHit) {
    UIScene ui;
    GetParam().build(ui);
    ui.world.Step();
    EXPECT_EQ(ui.HitAt(GetParam().point), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Routing, HitTest,
    ::testing::Values(
        HitCase{"later sibling draws above the earlier one",
                [](UIScene& ui) {
                    auto* c = ui.MakeCanvas("C")->sceneObject();
                    ui.MakeImage("under", c, 0, 0, 200, 200);
                    // Images are centred on their offset, so this one spans -50 to 150 and the
                    // lower one -100 to 100. The point at +10 lies in both.
                    ui.MakeImage("over", c, 50, 0, 200, 200);
                },
                {kCentre.x + 10, kCentre.y}, "over"},
        HitCase{"child draws above its parent",
                [](UIScene& ui) {
                    auto* c = ui.MakeCanvas("C")->sceneObject();
                    auto* parent = ui.MakeImage("parent", c, 0, 0, 300, 300)->sceneObject();
                    ui.MakeImage("child", parent, 0, 0, 50, 50);
                    // Drawn after the child but well to the side, from 350 to 450, so it does not
                    // cover the centre.
                    ui.MakeImage("sibling", c, 400, 0, 50, 50);
                },
                kCentre, "child"},
        HitCase{"outside every graphic hits nothing",
                [](UIScene& ui) { ui.MakeImage("only", ui.MakeCanvas("C")->sceneObject(), 0, 0, 100, 100); },
                {10, 10}, ""},
        HitCase{"higher canvas sorting order wins over hierarchy and creation order",
                [](UIScene& ui) {
                    // The canvas made first has the higher order, so creation order alone would
                    // give the opposite answer.
                    ui.MakeImage("top", ui.MakeCanvas("A", 10)->sceneObject(), 0, 0, 100, 100);
                    ui.MakeImage("bottom", ui.MakeCanvas("B", 5)->sceneObject(), 0, 0, 100, 100);
                },
                kCentre, "top"},
        HitCase{"sorting layer outranks sorting order",
                [](UIScene& ui) {
                    // The orders point the other way, -100 against 100, so only the layer can
                    // decide this case.
                    ui.MakeImage("ui-layer", ui.MakeCanvas("A", -100, "UI")->sceneObject(), 0, 0, 100, 100);
                    ui.MakeImage("default-layer", ui.MakeCanvas("B", 100, "Default")->sceneObject(), 0, 0, 100, 100);
                },
                kCentre, "ui-layer"},
        HitCase{"raycastTarget false lets the pointer through",
                [](UIScene& ui) {
                    auto* c = ui.MakeCanvas("C")->sceneObject();
                    ui.MakeImage("under", c, 0, 0, 200, 200);
                    ui.MakeImage("decoration", c, 0, 0, 200, 200)->raycastTarget = false;
                },
                kCentre, "under"},
        HitCase{"a canvas group that does not block raycasts lets the pointer through its subtree",
                [](UIScene& ui) {
                    auto* c = ui.MakeCanvas("C")->sceneObject();
                    ui.MakeImage("under", c, 0, 0, 200, 200);
                    auto* overlay = ui.MakeImage("overlay", c, 0, 0, 200, 200)->sceneObject();
                    // The setting sits on the overlay but must reach its child as well, which
                    // would otherwise be the topmost hit.
                    overlay->AddComponent<CanvasGroup>()->blocksRaycasts = false;
                    ui.MakeImage("overlay-child", overlay, 0, 0, 50, 50);
                },
                kCentre, "under"},
        HitCase{"a canvas without a raycaster takes no pointers",
                [](UIScene& ui) {
                    ui.MakeImage("lower", ui.MakeCanvas("A", 0)->sceneObject(), 0, 0, 100, 100);
                    Canvas* top = ui.MakeCanvas("B", 50);
                    // With its order of 50 this canvas would win if its raycaster were on. It gets
                    // passed over, and does not block the canvas below.
                    top->sceneObject()->GetComponent<GraphicRaycaster>()->SetEnabled(false);
                    ui.MakeImage("upper", top->sceneObject(), 0, 0, 100, 100);
                },
                kCentre, "lower"},
        HitCase{"inactive objects are not hit",
                [](UIScene& ui) {
                    auto* c = ui.MakeCanvas("C")->sceneObject();
                    ui.MakeImage("under", c, 0, 0, 200, 200);
                    // Without this the hidden image would win as the later sibling.
                    ui.MakeImage("hidden", c, 0, 0, 200, 200)->sceneObject()->SetActive(false);
                },
                kCentre, "under"},
        HitCase{"content outside a mask's rectangle is clipped away",
                [](UIScene& ui) {
                    auto* c = ui.MakeCanvas("C")->sceneObject();
                    ui.MakeImage("background", c, 0, 0, 720, 1280);
                    auto* view = ui.MakeImage("viewport", c, 0, 0, 100, 100)->sceneObject();
                    view->AddComponent<RectMask2D>();
                    // The item spans 100 to 200 and the viewport only -50 to 50. The point at 150
                    // is inside the item but outside the mask, so the hit falls through to the
                    // background.
                    ui.MakeImage("item", view, 150, 0, 100, 100);  // right of the viewport
                },
                {kCentre.x + 150, kCentre.y}, "background"},
        HitCase{"a nested canvas with its own sorting draws above a later canvas",
                [](UIScene& ui) {
                    auto* a = ui.MakeCanvas("A", 0)->sceneObject();
                    auto* popup = CreateUIObject("popup", a);
                    auto* nested = popup->AddComponent<Canvas>();
                    // Without the override the popup would sort with its parent canvas at 0 and
                    // lose to the panel at 20; its own order of 30 puts it on top.
                    nested->overrideSorting = true;
                    nested->sortingOrder = 30;
                    ui.MakeImage("popup-image", popup, 0, 0, 100, 100);
                    ui.MakeImage("panel", ui.MakeCanvas("B", 20)->sceneObject(), 0, 0, 100, 100);
                },
                kCentre, "popup-image"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Records the events an object receives.
struct Recorder {
    // Entries read "tag.event" in order of arrival. Several objects can share one recorder, which
    // shows how their events interleave.
    std::vector<std::string> log;
    // Adds an EventTrigger that listens to every kind of event below. This makes the object a
    // handler for drags too, which changes routing: it can take a drag that starts on one of its
    // children. The listeners keep a pointer to this recorder, so it must not move or go away
    // while events can still arrive.
    void Attach(SceneObject* o, const std::string& tag) {
        auto* t = o->AddComponent<EventTrigger>();
        auto add = [&](UIEvent<PointerEventData&>& ev, std::string name) {
            ev.AddListener([this, name, tag](PointerEventData&) { log.push_back(tag + "." + name); });
        };
        add(t->onEnter, "enter");
        add(t->onExit, "exit");
        add(t->onDown, "down");
        add(t->onUp, "up");
        add(t->onClick, "click");
        add(t->onBeginDrag, "beginDrag");
        add(t->onDrag, "drag");
        add(t->onEndDrag, "endDrag");
    }
};

TEST(EventRouting, PressHoldReleaseOnOneGraphic) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* btn = ui.MakeImage("btn", c, 0, 0, 200, 100)->sceneObject();
    Recorder rec;
    rec.Attach(btn, "btn");
    ui.world.Step();

    // A touch has no hover before it lands, so the press brings its own enter, ahead of the down.
    ui.input.InjectTouch(0, TouchPhase::Began, kCentre);
    ui.world.Step();
    EXPECT_THAT(rec.log, ElementsAre("btn.enter", "btn.down"));
    rec.log.clear();
    for (int i = 0; i < 10; ++i) ui.world.Step();  // held still: nothing more
    // Three units are too few to start a drag, so the press survives and can still become a click.
    ui.input.InjectTouch(0, TouchPhase::Moved, {kCentre.x + 3, kCentre.y});
    ui.world.Step();
    EXPECT_TRUE(rec.log.empty()) << "a move under the drag threshold is not a drag";
    ui.input.InjectTouch(0, TouchPhase::Ended, {kCentre.x + 3, kCentre.y});
    ui.world.Step();
    // Lifting the finger removes the pointer, so the exit follows although the release was over
    // the button.
    EXPECT_THAT(rec.log, ElementsAre("btn.up", "btn.click", "btn.exit"));
}

TEST(EventRouting, ReleaseElsewhereSendsUpButNoClick) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    Recorder rec;
    rec.Attach(ui.MakeImage("a", c, 0, 0, 100, 100)->sceneObject(), "a");
    // Spans 275 to 325, clear of the first image, which ends at 50. The move by 300 therefore
    // lands on this one alone.
    rec.Attach(ui.MakeImage("b", c, 300, 0, 50, 50)->sceneObject(), "b");
    ui.world.Step();
    ui.input.InjectTouch(0, TouchPhase::Began, kCentre);
    ui.world.Step();
    // One move does two things: hover passes from a to b, and the distance starts a drag on a,
    // which still owns the press.
    ui.input.InjectTouch(0, TouchPhase::Moved, {kCentre.x + 300, kCentre.y});
    ui.world.Step();
    ui.input.InjectTouch(0, TouchPhase::Ended, {kCentre.x + 300, kCentre.y});
    ui.world.Step();
    // The pressed object keeps the press (and drags, as it handles drags too); the click needs
    // the release over the same object.
    EXPECT_THAT(rec.log, ElementsAre("a.enter", "a.down", "a.exit", "b.enter", "a.beginDrag", "a.drag", "a.up",
                                     "a.endDrag", "b.exit"));
}

TEST(EventRouting, PressAndReleaseInOneFrameStillClicksOnce) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* button = ui.MakeImage("ok", c, 0, 0, 200, 100)->sceneObject()->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    ui.world.Step();
    // Press and release are injected together, but the UI must handle them in separate frames or
    // the press could get lost.
    ui.Tap(kCentre);
    ui.world.Step();
    EXPECT_EQ(clicks, 0) << "the release arrives a frame later";
    ui.world.Step();
    EXPECT_EQ(clicks, 1);
    // One more frame shows that the click is not repeated.
    ui.world.Step();
    EXPECT_EQ(clicks, 1);
}

TEST(EventRouting, DraggingAScrollViewCancelsTheButtonPressUnderIt) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* list = ui.MakeImage("list", c, 0, 0, 400, 400)->sceneObject();
    Recorder listRec;
    // Only the list listens for drags; the button on the row handles presses. A press on the row
    // therefore goes to the button, and a drag from the same spot goes to the list.
    listRec.Attach(list, "list");
    auto* button = ui.MakeImage("row", list, 0, 0, 300, 80)->sceneObject()->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    ui.world.Step();
    ui.input.InjectTouch(0, TouchPhase::Began, kCentre);
    ui.world.Step();
    EXPECT_TRUE(button->isPointerDown());
    // 40 units are past the drag threshold, unlike the 3 that still count as a click.
    ui.input.InjectTouch(0, TouchPhase::Moved, {kCentre.x, kCentre.y + 40});
    ui.world.Step();
    EXPECT_FALSE(button->isPointerDown()) << "the press is given up once the drag starts";
    ui.input.InjectTouch(0, TouchPhase::Ended, {kCentre.x, kCentre.y + 40});
    ui.world.Step();
    EXPECT_EQ(clicks, 0);
    // There is no list.down or list.up, because the button took the press. The enter is there
    // because hover also reaches the parents of the graphic under the pointer.
    EXPECT_THAT(listRec.log, ElementsAre("list.enter", "list.beginDrag", "list.drag", "list.endDrag", "list.exit"));
}

TEST(EventRouting, MouseHoverEntersAndExitsParentsOnce) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* panel = ui.MakeImage("panel", c, 0, 0, 400, 400)->sceneObject();
    auto* icon = ui.MakeImage("icon", panel, 0, 0, 50, 50)->sceneObject();
    Recorder rec;
    rec.Attach(panel, "panel");
    rec.Attach(icon, "icon");
    ui.world.Step();
    // At +150 the pointer is inside the panel, which reaches to 200, but outside the icon, which
    // ends at 25.
    ui.input.InjectMouseMove({kCentre.x + 150, kCentre.y});
    ui.world.Step();
    // The icon is a child of the panel, so the panel stays hovered and gets no exit.
    ui.input.InjectMouseMove(kCentre);
    ui.world.Step();
    // Leaves both at once; the child is told before its parent.
    ui.input.InjectMouseMove({5, 5});
    ui.world.Step();
    EXPECT_THAT(rec.log, ElementsAre("panel.enter", "icon.enter", "icon.exit", "panel.exit"));
}

TEST(EventRouting, NonInteractableButtonAndGroupSwallowClicks) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* img = ui.MakeImage("b", c, 0, 0, 200, 100);
    auto* button = img->sceneObject()->AddComponent<Button>();
    button->targetGraphic = img;
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    button->SetInteractable(false);
    // The tint must change within SetInteractable, as no frame has run yet.
    EXPECT_EQ(img->stateTint, button->colors.disabledColor);
    ui.world.Step();
    ui.Tap(kCentre);
    ui.world.Step();
    // A tap needs two frames, one for the press and one for the release. After a single frame the
    // count would be 0 even for a working button.
    ui.world.Step();
    EXPECT_EQ(clicks, 0);
    // Turns the button itself back on, so that only the group on its parent can stop the second
    // tap.
    button->SetInteractable(true);
    c->AddComponent<CanvasGroup>()->interactable = false;
    ui.Tap(kCentre);
    ui.world.Step();
    ui.world.Step();
    EXPECT_EQ(clicks, 0);
}

TEST(Widgets, ToggleGroupKeepsOneOn) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* group = c->AddComponent<ToggleGroup>();
    std::vector<Toggle*> toggles;
    for (int i = 0; i < 3; ++i) {
        // The toggles sit at -200, 0 and 200 and are 100 wide, so they do not overlap and a tap
        // reaches just one.
        auto* t = ui.MakeImage("t" + std::to_string(i), c, -200.0f + 200.0f * float(i), 0, 100, 100)
                      ->sceneObject()
                      ->AddComponent<Toggle>();
        // The state is set before joining the group, so the group starts with exactly one toggle
        // on.
        t->SetIsOn(i == 0);
        t->SetGroup(group);
        toggles.push_back(t);
    }
    ui.world.Step();
    // Switching on the third must switch off the first, which nobody tapped.
    ui.Tap({kCentre.x + 200, kCentre.y});
    ui.world.Step();
    ui.world.Step();
    EXPECT_FALSE(toggles[0]->isOn());
    EXPECT_FALSE(toggles[1]->isOn());
    EXPECT_TRUE(toggles[2]->isOn());
    ui.Tap({kCentre.x + 200, kCentre.y});
    ui.world.Step();
    ui.world.Step();
    EXPECT_TRUE(toggles[2]->isOn()) << "the last toggle on cannot be switched off";
}

TEST(Widgets, SliderFollowsThePointerAndClamps) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* slider = ui.MakeImage("slider", c, 0, 0, 400, 40)->sceneObject()->AddComponent<Slider>();
    // The range comes before any SetValue, since values are clamped against it: 17 becomes 10.
    slider->minValue = 0;
    slider->maxValue = 10;
    std::vector<float> values;
    slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
    slider->SetValue(17);
    EXPECT_FLOAT_EQ(slider->value(), 10);
    slider->SetValue(0);
    // Drops what the calls above reported, so that only changes made by the pointer are counted.
    values.clear();
    ui.world.Step();
    // The slider spans -200 to 200, so -100 is a quarter of the way and gives 2.5.
    ui.input.InjectTouch(0, TouchPhase::Began, {kCentre.x - 100, kCentre.y});  // a quarter in
    ui.world.Step();
    EXPECT_NEAR(slider->value(), 2.5f, 0.05f);
    // The pointer is now 300 beyond the slider's right edge. The slider still follows it, because
    // it holds the press, and stops at its maximum.
    ui.input.InjectTouch(0, TouchPhase::Moved, {kCentre.x + 500, kCentre.y});  // far past the end
    ui.world.Step();
    EXPECT_FLOAT_EQ(slider->value(), 10);
    // One report for the press and one for the move.
    ASSERT_EQ(values.size(), 2u);
}

TEST(Widgets, InputFieldTakesTypedTextWhileFocused) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* box = ui.MakeImage("name", c, 0, 0, 300, 60)->sceneObject();
    auto* field = box->AddComponent<InputField>();
    auto* label = CreateUIObject("label", box)->AddComponent<Text>();
    field->textComponent = label;
    // The limit counts characters, not bytes. The two Chinese characters take six bytes in UTF-8
    // but use up only two of the four places.
    field->characterLimit = 4;
    field->contentType = InputContentType::Password;
    std::vector<std::string> ended;
    field->onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });
    ui.world.Step();
    // This text must be dropped, not saved for later: "ab" does not turn up once the field has
    // focus.
    ui.input.InjectText("ab");
    ui.world.Step();
    EXPECT_EQ(field->text(), "") << "typing without focus does nothing";
    // Focus comes with the click, and so only after the second frame.
    ui.Tap(kCentre);
    ui.world.Step();
    ui.world.Step();
    ASSERT_TRUE(field->isFocused());
    ui.input.InjectText("密码xyz");
    ui.world.Step();
    // Five characters were typed and four fit. The last is cut off and the rest of the input is
    // kept.
    EXPECT_EQ(field->text(), "密码xy");
    // The field holds the real text while the label gets one asterisk per character, so four here
    // and not eight for the eight bytes.
    EXPECT_EQ(label->text, "****");
    // Backspace must remove one whole character. The next check still finds both Chinese
    // characters intact.
    ui.input.InjectKey(KeyCode::Backspace, true);
    ui.world.Step();
    EXPECT_EQ(field->text(), "密码x");
    // Return ends the edit, which drops the focus and reports the final text once.
    ui.input.InjectKey(KeyCode::Return, true);
    ui.world.Step();
    EXPECT_FALSE(field->isFocused());
    EXPECT_THAT(ended, ElementsAre("密码x"));
}

}  // namespace
}  // namespace ash::test
