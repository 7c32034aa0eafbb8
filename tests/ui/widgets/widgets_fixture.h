#pragma once
// Shared pieces of the widget tests: the headless UI scene of the engine tests with the widget
// components registered, pointer gestures injected frame by frame, and a script state with every
// binding module for the tests that drive widgets from Lua.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_fixture.h"
#include "script/bind/bind.h"
#include "ui/widgets/scroll_page.h"
#include "ui/widgets/widget_register.h"

namespace widgets_test {

using ash::test::kCentre;
using ash::test::UIScene;

/// A UI scene (720 x 1280 overlay canvas at scale 1: canvas units are pixels) with the widgets
/// registered and one canvas named "C" ready.
class WidgetScene : public UIScene {
public:
    WidgetScene() {
        RegisterWidgetComponents();
        canvas = MakeCanvas("C")->sceneObject();
    }

    /// Screen point of a canvas offset from the centre.
    static ash::Vector2 At(float x, float y) { return {kCentre.x + x, kCentre.y + y}; }

    void Down(ash::Vector2 p, int finger = 0) {
        input.InjectTouch(finger, ash::TouchPhase::Began, p);
        world.Step();
    }
    void Move(ash::Vector2 p, int finger = 0) {
        input.InjectTouch(finger, ash::TouchPhase::Moved, p);
        world.Step();
    }
    void Up(ash::Vector2 p, int finger = 0) {
        input.InjectTouch(finger, ash::TouchPhase::Ended, p);
        world.Step();
    }
    /// Press at `from`, move to `to` in `steps` equal frames, release there.
    void Drag(ash::Vector2 from, ash::Vector2 to, int steps = 6) {
        Down(from);
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            Move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        Up(to);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }

    ash::SceneObject* canvas = nullptr;
};

/// Sets the target frame rate (the virtual clock's step) for one test.
class FrameRate {
public:
    explicit FrameRate(int fps) : saved_(ash::Application::targetFrameRate()) { ash::Application::SetTargetFrameRate(fps); }
    ~FrameRate() { ash::Application::SetTargetFrameRate(saved_); }

private:
    int saved_;
};

/// A 400 x 300 viewport at the centre paging through `count` 400-wide pages with a ScrollPage;
/// the content's range is (count - 1) * 400 units, so 1 / (count - 1) of it is one page. Page
/// notices are recorded as "<object> <total> <current>".
struct Pager {
    explicit Pager(WidgetScene& ui, int count = 5) {
        view = ui.MakeImage("view", ui.canvas, 0, 0, 400, 300)->sceneObject();
        view->AddComponent<ash::RectMask2D>();
        scroll = view->AddComponent<ash::ScrollRect>();
        scroll->vertical = false;
        content = ash::CreateUIObject("content", view);
        auto* rt = dynamic_cast<ash::RectTransform*>(content->transform());
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 1});
        rt->SetPivot({0, 0.5f});
        rt->SetSizeDelta({0, 0});
        rt->SetAnchoredPosition({0, 0});
        content->AddComponent<ash::HorizontalLayoutGroup>()->childForceExpandWidth = false;
        content->AddComponent<ash::ContentSizeFitter>()->horizontalFit = ash::FitMode::PreferredSize;
        for (int i = 0; i < count; ++i)
            ui.MakeImage("page" + std::to_string(i), content, 0, 0, 400, 300)
                ->sceneObject()
                ->AddComponent<ash::LayoutElement>()
                ->preferredWidth = 400;
        scroll->content = ash::Handle<ash::RectTransform>(rt);
        page = view->AddComponent<ScrollPage>();
        page->OnPageChanged.AddListener([this](ash::SceneObject* o, int32_t total, int32_t current) {
            notices.push_back(o->GetName() + " " + std::to_string(total) + " " + std::to_string(current));
        });
    }
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;
    float Position() const { return scroll->horizontalNormalizedPosition(); }

    ash::SceneObject* view;
    ash::SceneObject* content;
    ash::ScrollRect* scroll;
    ScrollPage* page;
    std::vector<std::string> notices;
};

/// A Lua state with every binding module; closed with the fixture.
class Lua {
public:
    Lua() {
        L = luaL_newstate();
        luaL_openlibs(L);
        ash::bind::OpenModules(L);
    }
    ~Lua() { lua_close(L); }
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;

    template <class T>
    void Set(const char* name, T&& value) {
        ash::bind::Push(L, std::forward<T>(value));
        lua_setglobal(L, name);
    }
    /// Runs a chunk; returns the error text, "" on success.
    std::string Run(const std::string& code) {
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0)) {
            std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return err;
        }
        return {};
    }
    /// Evaluates an expression to a string (tostring of the value).
    std::string Eval(const std::string& expr) {
        const std::string code = "return tostring(" + expr + ")";
        if (luaL_loadbuffer(L, code.data(), code.size(), "=eval") || lua_pcall(L, 0, 1, 0)) {
            std::string err = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 1);
            return err;
        }
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
};

}  // namespace widgets_test
