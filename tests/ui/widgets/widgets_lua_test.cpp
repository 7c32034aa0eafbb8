// The widgets as game scripts use them: callbacks passed in by Lua.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "engine/ui/selectable.h"
#include "ui/widgets/field_helpers.h"
#include "ui/widgets/screen_touch_graphic.h"
#include "ui/widgets/scroll_rect_listener.h"
#include "ui/widgets/ui_listener.h"
#include "ui/widgets/ui_tab_control.h"
#include "widgets_fixture.h"

namespace widgets_test {
namespace {

// Joins a widget scene with a Lua state. Members are destroyed in reverse order, so the Lua state
// closes before the scene whose widgets were given script callbacks.
class WidgetsLua : public ::testing::Test {
protected:
    WidgetScene ui;
    Lua lua;
    // ASSERT_EQ leaves this helper alone, not the calling test, so the test goes on after a script
    // error and its later checks run too.
    void Run(const std::string& code) { ASSERT_EQ(lua.Run(code), ""); }
    // Joins the global `log` table, which a test's script must create before this is called.
    std::string Log() { return lua.Eval("table.concat(log, ', ')"); }
};

TEST_F(WidgetsLua, ListenerSlotsTakeScriptFunctions) {
    ash::SceneObject* btn = ui.MakeImage("btn", ui.canvas, 0, 0, 200, 200)->sceneObject();
    lua.Set("btn", btn);
    // Assigning to a slot replaces what was assigned before, while AddListener adds a handler
    // beside the others and returns an id for removal.
    Run(R"(
        log = {}
        l = UIListener.Get(btn)
        l.onClick = function(o) log[#log + 1] = "click " .. o.name end
        l.onClick = function(o) log[#log + 1] = "clicked " .. o.name end   -- replaces the first
        press = l:AddListener("onPress", function(o, p, m) log[#log + 1] = "press " .. tostring(p) .. " " .. tostring(m) end)
        l:AddListener("onLastPress", function(o, p) if not p then log[#log + 1] = "last false" end end)
    )");
    // Reading a slot from script tells whether it has a handler; it does not give the function
    // back.
    EXPECT_EQ(lua.Eval("l.onClick"), "true");
    EXPECT_EQ(lua.Eval("l.onSelect"), "false");
    EXPECT_EQ(lua.Eval("UIListener.Get(btn) == l"), "true");
    ui.world.Step();
    ui.Down(kCentre);
    ui.Up(kCentre);
    // The second flag of onPress is false both times because the pointer did not move. "clicked"
    // appears without "click", so the first assigned function is gone.
    EXPECT_EQ(Log(), "press true false, press false false, last false, clicked btn");

    // Removing the same id twice succeeds once and then returns false, and assigning nil empties
    // the slot. OnTabClick(3) runs with no handler on that slot and must not raise an error.
    Run(R"(
        log = {}
        assert(l:RemoveListener("onPress", press))
        assert(not l:RemoveListener("onPress", press))
        l.onClick = nil
        l:OnTabClick(3)
    )");
    ui.Down(kCentre);
    ui.Up(kCentre);
    // Of the earlier handlers just the onLastPress one is left.
    EXPECT_EQ(Log(), "last false");
    EXPECT_EQ(lua.Eval("l.isPressed"), "false");
    EXPECT_EQ(lua.Eval("UIListener.Get(nil)"), "nil");
}

TEST_F(WidgetsLua, UnknownSlotsAndFailingHandlersAreLoggedAndTheRestRuns) {
    ash::SceneObject* btn = ui.MakeImage("btn", ui.canvas, 0, 0, 200, 200)->sceneObject();
    lua.Set("btn", btn);
    // Must exist before the script runs, since the unknown slot is logged during AddListener.
    ash::LogCapture capture;
    Run(R"(
        log = {}
        l = UIListener.Get(btn)
        bad = l:AddListener("onTap", function() end)
        l:AddListener("onClick", function() error("broken handler") end)
        l:AddListener("onClick", function(o) log[#log + 1] = "second " .. o.name end)
    )");
    // 0 is the id returned for a slot name that does not exist; the script itself carries on.
    EXPECT_EQ(lua.Eval("bad"), "0");
    EXPECT_TRUE(capture.Contains("no event slot named onTap"));
    ui.world.Step();
    ui.Down(kCentre);
    ui.Up(kCentre);
    // The error of the first click handler ends up in the log, and the second handler still gets
    // the same click.
    EXPECT_TRUE(capture.Contains("broken handler"));
    EXPECT_EQ(Log(), "second btn");
}

TEST_F(WidgetsLua, TabsBuiltAndSwitchedFromScript) {
    ash::SceneObject* row = ash::CreateUIObject("tabs", ui.canvas);
    for (int i = 0; i < 3; ++i) {
        const float x = -200.0f + 200.0f * float(i);
        ui.MakeImage("on" + std::to_string(i), row, x, 0, 150, 80)->sceneObject()->SetActive(false);
        // The unselected look stays active, so it can be tapped before the first selection.
        ui.MakeImage("off" + std::to_string(i), row, x, 0, 150, 80);
    }
    row->AddComponent<UITabControl>();
    lua.Set("row", row);
    // The tabs are added without a page. The report handler is set before the first world step, so
    // it also hears the default selection.
    Run(R"(
        log = {}
        tabs = row:GetComponent("UITabControl")
        for i = 0, 2 do
            tabs:AddItem(row.transform:Find("on" .. i).gameObject, row.transform:Find("off" .. i).gameObject, nil)
        end
        UIListener.Get(row).onTabClick = function(o, index) log[#log + 1] = o.name .. " " .. index end
    )");
    ui.world.Step();
    // Counts from one, so 2 selects tab 1, as the next checks show; showIndex and GetActiveObject
    // count from zero.
    Run("tabs:SetDefaultTabindex(2)");
    // "tabs 0" comes from the first step and "tabs 1" from the script's call.
    EXPECT_EQ(Log(), "tabs 0, tabs 1");
    EXPECT_EQ(lua.Eval("tabs.showIndex"), "1");
    EXPECT_EQ(lua.Eval("tabs:GetActiveObject(1).activeSelf"), "true");
    ui.Down(WidgetScene::At(200, 0));
    ui.Up(WidgetScene::At(200, 0));
    EXPECT_EQ(Log(), "tabs 0, tabs 1, tabs 2");
    EXPECT_EQ(lua.Eval("tabs.ItemCount"), "3");
}

TEST_F(WidgetsLua, PagerNoticesReachScripts) {
    Pager p(ui);
    lua.Set("view", p.view);
    Run(R"(
        log = {}
        pager = view:GetComponent("ScrollPage")
        id = pager:AddListener(function(o, total, current) log[#log + 1] = o.name .. " " .. total .. " " .. current end)
    )");
    // Gives the layout and the pager a few frames to work out the page positions before they are
    // read.
    ui.Steps(5);
    EXPECT_EQ(lua.Eval("pager.PageCount"), "5");
    // Five pages lie 1 / (5 - 1) = 0.25 apart. Script tables count from one, so entry 2 is the
    // second page.
    EXPECT_EQ(lua.Eval("pager.pages[2]"), "0.25");
    Run("pager:SetDefaultIndex(2)");
    // Lets the move to page 2 finish, so the drag starts from a page at rest.
    ui.Steps(60);
    // Moves 100 pixels left, a quarter of the 400 wide page, and that is enough to go on to page
    // 3.
    ui.Drag(kCentre, {kCentre.x - 100, kCentre.y});
    EXPECT_EQ(Log(), "view 5 2, view 5 3");
    EXPECT_EQ(p.notices.size(), 2u) << "the native handler stays beside the script's";
    Run("pager:RemoveListener(id)");
    ui.Steps(60);
    // The pager still moves on to page 4, as currentPageIndex shows, but the removed handler adds
    // no line.
    ui.Drag(kCentre, {kCentre.x - 100, kCentre.y});
    EXPECT_EQ(Log(), "view 5 2, view 5 3");
    EXPECT_EQ(lua.Eval("pager.currentPageIndex"), "4");
}

TEST_F(WidgetsLua, SliderAndInputFieldActions) {
    ash::SceneObject* s = ui.MakeImage("volume", ui.canvas, 0, 0, 300, 30)->sceneObject();
    s->AddComponent<ash::Slider>();
    s->AddComponent<SliderHelper>();
    ash::SceneObject* f = ui.MakeImage("name", ui.canvas, 0, 200, 300, 60)->sceneObject();
    f->AddComponent<ash::InputField>();
    f->AddComponent<InputFieldHelper>();
    lua.Set("s", s);
    lua.Set("f", f);
    // The second argument of SetInputFieldText is an optional callback that runs after the text
    // action, when the field already holds the new text. The edit-end action stays silent, since
    // setting text from script does not end an edit.
    Run(R"(
        log = {}
        slider = s:GetComponent("SliderHelper")
        slider:SetAction(function(v) log[#log + 1] = "value " .. v end)
        slider:SetSliderValue(1.7)
        input = f:GetComponent("InputFieldHelper")
        input:SetAction(function(t) log[#log + 1] = "text " .. t end)
        input:SetEditEndAction(function(t) log[#log + 1] = "end " .. t end)
        input:SetInputFieldText("hero", function() log[#log + 1] = "set " .. input:GetInputFieldText() end)
        input:SetInputFieldText("hero2")
    )");
    // 1.7 is held to the slider's upper limit of 1, and the action hears the limited value too.
    EXPECT_EQ(lua.Eval("slider:GetSliderValue()"), "1");
    EXPECT_EQ(lua.Eval("slider.slider.value"), "1");
    EXPECT_EQ(lua.Eval("input.inputField.text"), "hero2");
    EXPECT_EQ(Log(), "value 1, text hero, set hero, text hero2");
}

TEST_F(WidgetsLua, ScrollMotionAndTouchSurfaceFromScript) {
    Pager p(ui);
    p.view->AddComponent<ScrollRectOnValueChangedListener>();
    ash::SceneObject* surface = ash::CreateUIObject("surface", ui.canvas);
    dynamic_cast<ash::RectTransform*>(surface->transform())->SetSizeDelta({720, 200});
    // Centred 500 above the middle, the 200 high surface spans y = 1040 to 1240. The touches at
    // (100, 1100) hit it and miss the pager, which ends at 790.
    dynamic_cast<ash::RectTransform*>(surface->transform())->SetAnchoredPosition({0, 500});
    surface->AddComponent<ScreenTouchGraphic>();
    lua.Set("view", p.view);
    lua.Set("surface", surface);
    Run(R"(
        log = {}
        view:GetComponent("ScrollRectOnValueChangedListener"):StartBind(function(moving) log[#log + 1] = "moving " .. tostring(moving) end)
        touch = surface:GetComponent("ScreenTouchGraphic")
        touch:AddPointerAction(function(down, pos) log[#log + 1] = (down and "down " or "up ") .. pos.x .. "," .. pos.y end)
    )");
    ui.Steps(5);
    ui.Down({100, 1100});
    ui.Up({100, 1100});
    EXPECT_EQ(Log(), "down 100,1100, up 100,1100");
    // Clears the earlier lines, so the next check sees just what happens with raycasts off.
    Run("log = {} ; touch.raycastTarget = false");
    ui.Down({100, 1100});
    ui.Up({100, 1100});
    EXPECT_EQ(Log(), "") << "a surface that takes no raycasts hears nothing";
    Run("view:GetComponent('ScrollPage'):SetDefaultIndex(1)");
    // Long enough for the scroll to start and come to rest: the listener reports the two changes,
    // not every frame of the motion.
    ui.Steps(90);
    EXPECT_EQ(Log(), "moving true, moving false");
}

}  // namespace
}  // namespace widgets_test
