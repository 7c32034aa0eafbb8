/*
 * Drives the immediate-mode GUI from small callbacks inside a stepped world and checks what its
 * calls return, draw and remember between frames. A probe component runs a test's lambda from
 * OnGUI, and locals captured by that lambda gather clicks and edited text from frame to frame.
 * Input is injected first and takes effect when the world is stepped, so a press and its release
 * each get a step of their own. Positions are written in GUI pixels, counted down from the top,
 * and go through GuiToScreen before they are injected.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/imgui/imgui.h"
#include "panels_fixture.h"

namespace paneltest {
namespace {

// A component whose OnGUI is whatever the test says.
class GuiProbe : public ash::GuiBehaviour {
    ASH_COMPONENT(GuiProbe)
public:
    // The lambdas capture locals of the test body by reference, so the world must not be stepped
    // once that body has returned.
    std::function<void()> gui;
    void OnGUI() override {
        // AddComponent runs before the test assigns gui, and calling an empty std::function would
        // throw.
        if (gui) gui();
    }
};

class ImGuiTest : public PanelScene {
protected:
    GuiProbe* Probe(std::function<void()> gui) {
        auto* p = ash::SceneObject::Create("Probe")->AddComponent<GuiProbe>();
        p->gui = std::move(gui);
        return p;
    }
    /// Screen point of GUI pixels (top-left origin).
    static ash::Vector2 At(float x, float y) { return ash::Gui::GuiToScreen({x, y, 0, 0}).center(); }
    void Press(ash::Vector2 p) {
        input.InjectMouseButton(0, true, p);
        world.Step();
    }
    // The move and the button-up share one step, so the release is judged at p even when the press
    // was somewhere else.
    void Release(ash::Vector2 p) {
        input.InjectMouseMove(p);
        input.InjectMouseButton(0, false, p);
        world.Step();
    }
};

struct PressCase {
    const char* what;
    ash::Vector2 down, up;  // GUI pixels
    int clicks;
};

class ButtonPresses : public ImGuiTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(ButtonPresses, ClickNeedsPressAndReleaseOnTheButton) {
    int clicks = 0;
    Probe([&] { clicks += ash::Gui::Button({100, 100, 200, 50}, "Go"); });
    Press(At(GetParam().down.x, GetParam().down.y));
    Release(At(GetParam().up.x, GetParam().up.y));
    // Two frames beyond the release, so a click reported late or more than once would show in the
    // count.
    Frames(2);
    EXPECT_EQ(clicks, GetParam().clicks) << GetParam().what;
}

// The button covers x from 100 up to but not including 300, and y from 100 to 150. The last case
// sits at y = 1280 - 120 = 1160, which is 120 above the bottom edge: it would hit the button only
// if y were counted from the bottom.
INSTANTIATE_TEST_SUITE_P(
    Gui, ButtonPresses,
    ::testing::Values(PressCase{"inside, inside", {150, 120}, {160, 130}, 1},
                      PressCase{"top-left corner is inside", {100, 100}, {100, 100}, 1},
                      PressCase{"right edge is outside", {300, 120}, {300, 120}, 0},
                      PressCase{"pressed inside, released outside", {150, 120}, {150, 200}, 0},
                      PressCase{"pressed outside, released inside", {150, 200}, {150, 120}, 0},
                      PressCase{"y counts from the top of the screen", {150, 1280 - 120}, {150, 1280 - 120}, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(ImGuiTest, TouchTapClicksLikeTheMouse) {
    int clicks = 0;
    Probe([&] { clicks += ash::Gui::Button({0, 0, 100, 100}, "T"); });
    Tap(At(50, 50));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ImGuiTest, OverlappingButtonsTheFirstDeclaredTakesThePress) {
    int a = 0, b = 0;
    Probe([&] {
        a += ash::Gui::Button({0, 0, 100, 100}, "A");
        b += ash::Gui::Button({50, 50, 100, 100}, "B");
    });
    // The point (75, 75) lies in both rectangles, since A spans 0 to 100 and B spans 50 to 150 on
    // each axis.
    Tap(At(75, 75));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

TEST_F(ImGuiTest, TextFieldTakesTheKeyboardWhenPressedAndGivesItUp) {
    std::string name = "ab", other;
    Probe([&] {
        name = ash::Gui::TextField({0, 0, 200, 50}, name);
        other = ash::Gui::TextField({0, 100, 200, 50}, other);
    });
    // This text is dropped, not saved for later: no x turns up once the field has the keyboard.
    input.InjectText("x");
    Frames(1);
    EXPECT_EQ(name, "ab") << "no keyboard before a press";
    Tap(At(10, 10));
    EXPECT_TRUE(ash::Gui::HasKeyboardFocus());
    // The second character takes three bytes in UTF-8, so a backspace that cut a single byte would
    // leave a broken string instead of "abc".
    input.InjectText("c古");
    Frames(1);
    EXPECT_EQ(name, "abc古");
    input.InjectKey(ash::KeyCode::Backspace, true);
    Frames(1);
    input.InjectKey(ash::KeyCode::Backspace, false);
    EXPECT_EQ(name, "abc") << "backspace removes one whole character";
    Tap(At(10, 110));  // the other field takes the keyboard
    input.InjectText("z");
    Frames(1);
    EXPECT_EQ(name, "abc");
    EXPECT_EQ(other, "z");
    input.InjectKey(ash::KeyCode::Return, true);
    Frames(1);
    input.InjectKey(ash::KeyCode::Return, false);
    EXPECT_FALSE(ash::Gui::HasKeyboardFocus());
    // With the keyboard given up by Return, the q reaches neither field, and other still holds
    // just the z.
    input.InjectText("q");
    Frames(1);
    EXPECT_EQ(other, "z");
}

TEST_F(ImGuiTest, PressElsewhereEndsTheEdit) {
    std::string text;
    Probe([&] { text = ash::Gui::TextField({0, 0, 200, 50}, text); });
    Tap(At(10, 10));
    Tap(At(500, 500));
    input.InjectText("k");
    Frames(1);
    EXPECT_EQ(text, "");
}

TEST_F(ImGuiTest, DisabledBehaviourDeclaresNothing) {
    int clicks = 0;
    GuiProbe* p = Probe([&] { clicks += ash::Gui::Button({0, 0, 100, 100}, "A"); });
    Frames(1);
    EXPECT_EQ(ash::Gui::LastFrame().size(), 2u) << "box and caption";
    p->SetEnabled(false);
    Tap(At(10, 10));
    EXPECT_EQ(clicks, 0);
    p->SetEnabled(true);
    Tap(At(10, 10));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ImGuiTest, CallsOutsideOnGuiDoNothing) {
    // Outside a GUI pass a button reports no click, and a text field hands back the string it was
    // given, so a caller that assigns the result keeps its text.
    EXPECT_FALSE(ash::Gui::Button({0, 0, 100, 100}, "A"));
    EXPECT_EQ(ash::Gui::TextField({0, 0, 10, 10}, "same"), "same");
}

TEST_F(ImGuiTest, DrawnOverEverythingAsTheOverlaysLastDraws) {
    ash::SceneObject* canvas = ash::CreateUIObject("Canvas");
    canvas->AddComponent<ash::Canvas>()->sortingOrder = 1000;
    ash::CreateUIObject("Full", canvas)->AddComponent<ash::Image>();
    ash::GuiStyle red = ash::Gui::skin().label;
    red.textColor = {1, 0, 0, 1};
    Probe([&] { ash::Gui::Label({10, 20, 200, 40}, "hello", red); });
    Frames(1);
    const auto& draws = render.nullRenderer()->lastFrame();
    ASSERT_FALSE(draws.empty());
    const auto& last = draws.back();
    EXPECT_EQ(last.kind, ash::DrawKind::Text);
    EXPECT_EQ(last.text, "hello");
    EXPECT_EQ(last.color, (ash::Color{1, 0, 0, 1}));
    // GUI y runs down from the top; the draw list's up from the bottom.
    EXPECT_FLOAT_EQ(last.bounds.x, 10);
    // The expected y is the label's lower edge measured from the bottom: 1280 - 20 - 40 = 1220.
    EXPECT_FLOAT_EQ(last.bounds.y, 1280 - 20 - 40);
    EXPECT_FLOAT_EQ(last.bounds.width, 200);
}

TEST(ImGuiWorlds, ANewWorldStartsAfreshAfterTheOldOneIsGone) {
    // A plain TEST does not go through the PanelScene constructor, so the components have to be
    // registered here.
    RegisterAll();
    // Each pass destroys its world, input and device before the next pass builds new ones. GUI
    // state surviving from round 0, such as a held press, could spoil the single click expected in
    // round 1.
    for (int round = 0; round < 2; ++round) {
        ash::ScopedDevice device;
        ash::World world;
        ash::InputSystem input(world);
        int clicks = 0;
        auto* p = ash::SceneObject::Create("Probe")->AddComponent<GuiProbe>();
        p->gui = [&] { clicks += ash::Gui::Button({0, 0, 100, 100}, "A"); };
        const ash::Vector2 at = ash::Gui::GuiToScreen({50, 50, 0, 0}).center();
        input.InjectTouch(0, ash::TouchPhase::Began, at);
        world.Step();
        input.InjectTouch(0, ash::TouchPhase::Ended, at);
        world.Step();
        EXPECT_EQ(clicks, 1) << "round " << round;
    }
}

}  // namespace
}  // namespace paneltest
