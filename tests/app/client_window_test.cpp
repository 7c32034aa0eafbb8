// The client's window: a click pushed into SDL's queue reaches a panel button's script callback,
// and a resize of the window is the new screen size scripts read (with the screen-ratio class
// recomputed). Runs on a private Xvfb.

#include <SDL.h>
#include <gtest/gtest.h>

#include "support/gl_test_display.h"
#include "../ui/panel_fixture.h"
#include "base/screen_ratio.h"
#include "engine/input/input.h"
#include "app/client_window.h"

namespace uitest {
namespace {

json Stretch(json o) {
    o["transform"] = {{"type", "RectTransform"}, {"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}};
    return o;
}

class ClientWindowTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        if (!ash::test::GlTestDisplay::Get().ok()) return;
        Ashframe::ClientOptions options;
        options.screenWidth = 360;
        options.screenHeight = 640;
        std::string error;
        window = Ashframe::ClientWindow::Open(options, &error);
        ASSERT_NE(window, nullptr) << error;
        ASSERT_EQ(window->width(), 360) << "fits the test display as it is";
        Ashframe::ClientWindow::ApplyScreenSize(window->width(), window->height());
        window->Attach(*world);
        AddManagers();
        json btn = Stretch(Obj("@btn", {}, {Comp("Image"), Comp("Button")}));
        Bundles({Tmpl("ui/test.cask3d", Stretch(Obj("Test", {btn})))});
        Frames(1);
        Run(R"lua(
            pm = LuaHelper.GetPanelManager()
            pm:ShowUI("Test")
            lb = pm.CurrentOpenUI:GetComponent("LuaBehaviour")
            clicks = 0
            lb:RegisterListener("@btn", "OnClick", function() clicks = clicks + 1 end)
        )lua");
    }
    void TearDown() override {
        PanelFixture::TearDown();  // the World goes before the window
        window.reset();
    }
    void Button(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x, e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    std::unique_ptr<Ashframe::ClientWindow> window;
};

TEST_F(ClientWindowTest, AClickInTheWindowCallsThePanelsScriptCallback) {
    ASH_REQUIRE_GL_DISPLAY();
    ash::InputSystem input(*world, window->CreateInputBackend());
    Button(SDL_MOUSEBUTTONDOWN, 180, 320);
    Frames(1);
    Button(SDL_MOUSEBUTTONUP, 180, 320);
    Frames(1);
    EXPECT_EQ(Eval<int>("clicks"), 1);
}

TEST_F(ClientWindowTest, AResizeIsTheNewScreenSizeAndRatio) {
    ASH_REQUIRE_GL_DISPLAY();
    ash::InputSystem input(*world, window->CreateInputBackend());
    EXPECT_EQ(Eval<float>("Util.GetScreenSize().x"), 360);
    EXPECT_EQ(Ashframe::MainSettings::deviceScrrenRatio, Ashframe::ScreenRatio::standrad);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 600;
    e.window.data2 = 640;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Frames(1);
    EXPECT_EQ(Eval<float>("Util.GetScreenSize().x"), 600);
    EXPECT_EQ(Eval<float>("Util.GetScreenSize().y"), 640);
    EXPECT_EQ(Ashframe::MainSettings::deviceScrrenRatio, Ashframe::ScreenRatio::fat);
    // The stretched button follows the screen: its right part is new, and a click there counts.
    Button(SDL_MOUSEBUTTONDOWN, 550, 320);
    Frames(1);
    Button(SDL_MOUSEBUTTONUP, 550, 320);
    Frames(1);
    EXPECT_EQ(Eval<int>("clicks"), 1);

    // Focus and minimise are the application's focus and pause events.
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Frames(1);
    EXPECT_FALSE(world->isFocused());
    EXPECT_TRUE(world->isPaused());
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Frames(1);
    EXPECT_FALSE(world->isPaused());
}

}  // namespace
}  // namespace uitest
