// Input from a real SDL window: events pushed into SDL's queue reach the input system and the
// event system (a button click, a scroll drag, typed and composed text, Escape, touches with
// their finger ids) and window events reach the window's listener. Runs on a private Xvfb.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "support/gl_test_display.h"
#include "../ui/ui_fixture.h"
#include "engine/render/gl/gl_renderer.h"
#include "engine/render/gl/gl_window.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"

namespace ash::test {
namespace {

// Drives input from the window's side. A test builds a WindowScene, pushes SDL events through its
// helpers and calls Step, which runs the World's frames; a pushed event only waits in SDL's queue
// until then, so the checks follow a Step. The helpers stamp events with the window's id and turn
// UI positions into window points. Results are read from the static Input calls, from the widgets
// on the shared canvas and, for window events, from the list that the window's listener fills.
constexpr int kW = 400, kH = 300;

// A World whose input and frames go through a hidden 400 x 300 window.
struct WindowScene {
    // A constructor cannot return an error, so a window that fails to open is recorded as a test
    // failure and leaves `window` null with the rest unbuilt. Each test therefore asserts on
    // `window` before it uses the scene.
    WindowScene() {
        device.Get().NullInfo()->SetScreen(kW, kH, 96);
        std::string error;
        window = GlWindow::Open({"input test", kW, kH, false, true, false}, &error);
        if (!window) {
            ADD_FAILURE() << error;
            return;
        }
        // The listener keeps `this`, so the scene must stay where it was built: a copied or moved
        // scene would leave it writing to the old one.
        window->onWindowEvent = [this](const WindowEvent& e) { windowEvents.push_back(e); };
        input = std::make_unique<InputSystem>(world, window->CreateInputBackend());
        render = std::make_unique<RenderSystem>(world, std::make_unique<GlRenderer>(window.get()));
        events = SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
        SceneObject* cam = SceneObject::Create("cam");
        cam->AddComponent<Camera>()->clearFlags = CameraClearFlags::SolidColor;
        canvas = CreateUIObject("C");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<GraphicRaycaster>();
    }
    // Size and position are in pixels, with the position relative to the parent. Callers that need
    // another component on the same object go back through the image's sceneObject().
    Image* MakeImage(const std::string& name, SceneObject* parent, float x, float y, float w, float h) {
        SceneObject* o = CreateUIObject(name, parent);
        auto* rt = dynamic_cast<RectTransform*>(o->transform());
        rt->SetSizeDelta({w, h});
        rt->SetAnchoredPosition({x, y});
        return o->AddComponent<Image>();
    }
    // Window positions are in points from the top-left corner; (x, y) here are pixels from the
    // screen centre, y up, as the UI places things.
    void Mouse(Uint32 type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        // Moves the origin to the top-left corner and flips y: the button at (-120, 100) becomes
        // the window point (200 - 120, 150 - 100) = (80, 50). The sums use the opening size kW x
        // kH even after a resize.
        const int wx = int(kW / 2 + x), wy = int(kH / 2 - y);
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = window->sdlWindowId();
            e.motion.x = wx, e.motion.y = wy;
            // Motion events carry the held buttons as a mask, while button events name the one
            // button that changed.
            e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.windowID = window->sdlWindowId();
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = wx, e.button.y = wy;
        }
        Push(e);
    }
    // SDL copies the event into its queue, so callers may pass a local one. SDL_PushEvent returns
    // 1 when the event was queued, 0 when a filter dropped it and a negative number on an error.
    // The assertion returns from Push alone; the calling test goes on after a failure.
    void Push(SDL_Event& e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // Only the key symbol is filled in and the scancode stays zero. A held key is one press with
    // `repeat` false, followed by further presses with it true.
    void Key(SDL_Keycode k, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window->sdlWindowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = k;
        Push(e);
    }
    // SDL gives finger positions as fractions of the window from its top-left corner, so x and y
    // run from 0 to 1, unlike the pixels Mouse takes.
    void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x, e.tfinger.y = y;
        e.tfinger.windowID = window->sdlWindowId();
        Push(e);
    }
    // `a` and `b` are the event's two data fields; for a size change they are the new width and
    // height.
    void Window(Uint8 event, int a = 0, int b = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window->sdlWindowId();
        e.window.event = event;
        e.window.data1 = a, e.window.data2 = b;
        Push(e);
    }
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) world.Step();
    }

    // Members are destroyed in reverse order. The renderer holds a plain pointer to the window, so
    // `render` is declared after `window` and goes first, and the device and the World outlive all
    // three systems.
    ScopedDevice device;
    World world;
    std::unique_ptr<GlWindow> window;
    std::unique_ptr<InputSystem> input;
    std::unique_ptr<RenderSystem> render;
    EventSystem* events = nullptr;
    SceneObject* canvas = nullptr;
    std::vector<WindowEvent> windowEvents;
};

TEST(SdlWindowInput, MouseClicksAButtonAndDragsAScrollView) {
    ASH_REQUIRE_GL_DISPLAY();
    WindowScene s;
    ASSERT_NE(s.window, nullptr);
    Button* button = s.MakeImage("button", s.canvas, -120, 100, 100, 40)->sceneObject()->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });

    SceneObject* view = s.MakeImage("view", s.canvas, 50, -30, 200, 120)->sceneObject();
    view->AddComponent<RectMask2D>();
    auto* scroll = view->AddComponent<ScrollRect>();
    scroll->horizontal = false;
    scroll->inertia = false;
    // With no limits on movement and no inertia, the content moves by the drag distance alone, so
    // the distance can be checked exactly.
    scroll->movementType = MovementType::Unrestricted;
    SceneObject* contentObj = s.MakeImage("content", view, 0, 0, 200, 600)->sceneObject();
    auto* content = dynamic_cast<RectTransform*>(contentObj->transform());
    scroll->content = content;
    // Runs a frame with the finished widgets before the first event arrives.
    s.Step();

    s.Mouse(SDL_MOUSEBUTTONDOWN, -120, 100);
    s.Step();
    EXPECT_EQ(Input::touchCount(), 1) << "the left button is touch 0";
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    // The event was at window point (80, 50) and the reported position is the centre of that
    // pixel, counted from the bottom: x = 80.5 and y = 300 - 50 - 0.5 = 249.5.
    EXPECT_NEAR(Input::GetTouch(0).position.x, kW / 2 - 120 + 0.5f, 0.01f);
    EXPECT_NEAR(Input::GetTouch(0).position.y, kH / 2 + 100 - 0.5f, 0.01f);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    s.Mouse(SDL_MOUSEBUTTONUP, -120, 100);
    s.Step();
    EXPECT_EQ(clicks, 1);
    // The touch count is checked one frame after the release, not in the frame that reports it.
    s.Step();
    EXPECT_EQ(Input::touchCount(), 0);

    const float y0 = content->anchoredPosition().y;
    s.Mouse(SDL_MOUSEBUTTONDOWN, 50, -30);
    s.Step();
    for (int i = 1; i <= 4; ++i) {
        // Four moves of 20 pixels take the pointer from y = -30 to y = 50, 80 pixels in all. The
        // check below expects all 80, so the first move counts in full too.
        s.Mouse(SDL_MOUSEMOTION, 50, -30 + 20.0f * float(i));
        s.Step();
    }
    EXPECT_NEAR(content->anchoredPosition().y - y0, 80, 0.5f) << "the content follows the dragging mouse";
    EXPECT_TRUE(scroll->isDragging());
    s.Mouse(SDL_MOUSEBUTTONUP, 50, 50);
    s.Step();
    EXPECT_FALSE(scroll->isDragging());
    // Still one click: the drag began and ended away from the button.
    EXPECT_EQ(clicks, 1);

    // The wheel is reported as the scroll delta.
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = s.window->sdlWindowId();
    wheel.wheel.y = 2;
    s.Push(wheel);
    s.Step();
    EXPECT_EQ(Input::mouseScrollDelta().y, 2);
}

TEST(SdlWindowInput, TextCompositionKeysAndFingers) {
    ASH_REQUIRE_GL_DISPLAY();
    WindowScene s;
    ASSERT_NE(s.window, nullptr);
    SceneObject* box = s.MakeImage("name", s.canvas, 0, 0, 300, 60)->sceneObject();
    auto* field = box->AddComponent<InputField>();
    SceneObject* label = CreateUIObject("label", box);
    dynamic_cast<RectTransform*>(label->transform())->SetSizeDelta({300, 60});
    field->textComponent = label->AddComponent<Text>();
    s.Step();
    // A press and a release on the field in separate frames give it the focus that the text events
    // below depend on.
    s.Mouse(SDL_MOUSEBUTTONDOWN, 0, 0);
    s.Step();
    s.Mouse(SDL_MOUSEBUTTONUP, 0, 0);
    s.Step();

    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    edit.edit.windowID = s.window->sdlWindowId();
    // Composed text is still provisional: the label shows it, but the field's own text stays empty
    // until a text input event commits something.
    std::strcpy(edit.edit.text, "ni");
    s.Push(edit);
    s.Step();
    EXPECT_EQ(s.input->compositionString(), "ni") << "the input method's composition";
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->composition(), "ni");
    EXPECT_EQ(field->textComponent.Get()->text, "ni") << "the composition shows in the field";
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = s.window->sdlWindowId();
    // Two characters in four UTF-8 bytes. The Backspace below must remove the whole last character
    // and leave the three-byte one intact.
    std::strcpy(text.text.text, "你a");
    s.Push(text);
    s.Step();
    EXPECT_EQ(field->text(), "你a") << "committed text reaches the focused field";
    // The commit alone ends the composition; no empty editing event is pushed.
    EXPECT_EQ(s.input->compositionString(), "");
    EXPECT_EQ(field->textComponent.Get()->text, "你a");
    s.Key(SDLK_BACKSPACE, true);
    s.Step();
    s.Key(SDLK_BACKSPACE, false);
    s.Step();
    EXPECT_EQ(field->text(), "你");

    // A held Backspace deletes at the key repeat; the candidate window sits at the caret, after
    // the text on the label's line (the field is 300 x 60 in the middle of the 400 x 300 window).
    text.text.windowID = s.window->sdlWindowId();
    // The field still holds one character, so this makes five: the three deletions below take d, c
    // and b and leave two.
    std::strcpy(text.text.text, "abcd");
    s.Push(text);
    s.Step(2);  // the window moves the candidate window when it next reads its events
    ASSERT_TRUE(s.window->textInputRect().has_value());
    const Rect caret = *s.window->textInputRect();
    // The field is 300 wide around x = 200, so its left edge is at 50. The caret must be at least
    // 20 further right, yet left of the middle.
    EXPECT_GT(caret.x, 50 + 20) << "right of the field's left edge by the text's width";
    EXPECT_LT(caret.x, 200);
    EXPECT_NEAR(caret.y, 150 - 30, 1) << "the label's top, in window points from the top";
    EXPECT_NEAR(caret.height, 60, 1);
    s.Key(SDLK_BACKSPACE, true);
    // The press and its first repeat arrive in the same frame and both must delete, so deletions
    // are counted by event and not by frame.
    s.Key(SDLK_BACKSPACE, true, true);
    s.Step();
    s.Key(SDLK_BACKSPACE, true, true);
    s.Step();
    EXPECT_EQ(field->text(), "你a") << "one press and two repeats";
    // One more frame, because the candidate window is moved only at the next read of events.
    s.Step();
    EXPECT_LT(s.window->textInputRect()->x, caret.x) << "the candidate window follows the caret";
    s.Key(SDLK_BACKSPACE, false);
    s.Step();

    s.Key(SDLK_ESCAPE, true);
    s.Step();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape)) << "Escape is the back key";
    EXPECT_FALSE(field->isFocused());
    s.Key(SDLK_ESCAPE, false);
    // Released and pressed in the same frame: both changes must be seen in it.
    s.Key(SDLK_q, true);
    s.Step();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode('q')));

    // Real fingers get the lowest free ids, kept while they are down.
    s.Finger(SDL_FINGERDOWN, 77, 0.25f, 0.25f);
    s.Finger(SDL_FINGERDOWN, 5, 0.75f, 0.5f);
    s.Step();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
    EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
    // A quarter of 400 is 100. The finger is a quarter down from the top, which is 300 - 75 = 225
    // from the bottom.
    EXPECT_NEAR(Input::GetTouch(0).position.x, 100, 0.01f);
    EXPECT_NEAR(Input::GetTouch(0).position.y, 225, 0.01f) << "y counts from the bottom";
    s.Finger(SDL_FINGERUP, 77, 0.25f, 0.25f);
    s.Finger(SDL_FINGERMOTION, 5, 0.5f, 0.5f);
    s.Step();
    s.Step();
    ASSERT_EQ(Input::touchCount(), 1);
    // The index is only a place in the list: once the first finger has gone, the second moves to
    // index 0 but keeps its id 1.
    EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
    EXPECT_NEAR(Input::GetTouch(0).position.x, 200, 0.01f);
}

TEST(SdlWindowInput, WindowEventsReachTheListener) {
    ASH_REQUIRE_GL_DISPLAY();
    WindowScene s;
    ASSERT_NE(s.window, nullptr);
    s.Step();
    // Drops whatever the window reported while opening, so that the list starts with the events
    // pushed below.
    s.windowEvents.clear();
    s.Window(SDL_WINDOWEVENT_SIZE_CHANGED, 500, 260);
    s.Window(SDL_WINDOWEVENT_FOCUS_LOST);
    s.Window(SDL_WINDOWEVENT_MINIMIZED);
    s.Window(SDL_WINDOWEVENT_RESTORED);
    s.Window(SDL_WINDOWEVENT_CLOSE);
    s.Step();
    using K = WindowEvent::Kind;
    std::vector<K> kinds;
    // The test pushes no focus gain, so one that comes from the window system is left out of the
    // comparison. The others must arrive in the order they were pushed.
    for (const auto& e : s.windowEvents)
        if (e.kind != K::FocusGained) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::Resized, K::FocusLost, K::Minimized, K::Restored, K::CloseRequested}));
    ASSERT_FALSE(s.windowEvents.empty());
    EXPECT_EQ(s.windowEvents.front().width, 500);
    EXPECT_EQ(s.windowEvents.front().height, 260);
    EXPECT_EQ(s.window->width(), 500);

    // After a resize, positions map onto the new size.
    s.Mouse(SDL_MOUSEMOTION, 0, 0);  // window point (200, 150) of 500 x 260
    s.Step();
    EXPECT_NEAR(Input::mousePosition().y, 260 - 150.5f, 0.01f);
}

}  // namespace
}  // namespace ash::test
