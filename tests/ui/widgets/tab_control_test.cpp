/*
 * Runs a UITabControl in a headless UI scene and checks which tab looks and pages are active after
 * the first frame, after injected taps and after direct calls. The Tabs helper builds a row, hands
 * its objects to the control and records the reports raised on the row's UIListener, so a test can
 * compare one state string and one list of reports. The control makes its default selection during
 * the first world step, so a test steps once before it taps. The last test feeds the control from
 * a JSON tree instead of AddItem calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/template.h"
#include "ui/widgets/ui_listener.h"
#include "ui/widgets/ui_tab_control.h"
#include "widgets_fixture.h"

namespace widgets_test {
namespace {

using ::testing::ElementsAre;

// Three tabs in a row: tab i has its unselected look "off<i>" (tapped, at x = -200 + 200 i), its
// selected look "on<i>" in the same place and a page "page<i>".
struct Tabs {
    // The report handler, defaultIndex and the items are all in place before the caller's first
    // world step. That order matters because the step reads them and already raises the report for
    // the default tab.
    explicit Tabs(WidgetScene& ui, int32_t defaultIndex = 0) {
        row = ash::CreateUIObject("tabs", ui.canvas);
        for (int i = 0; i < 3; ++i) {
            const float x = -200.0f + 200.0f * float(i);
            ash::SceneObject* on = ui.MakeImage("on" + std::to_string(i), row, x, 400, 150, 80)->sceneObject();
            ash::SceneObject* off = ui.MakeImage("off" + std::to_string(i), row, x, 400, 150, 80)->sceneObject();
            ash::SceneObject* page = ui.MakeImage("page" + std::to_string(i), row, 0, -100, 600, 600)->sceneObject();
            // Selected looks and pages start hidden, so State() gives "off off off |" until the
            // control selects something.
            on->SetActive(false);
            page->SetActive(false);
            objs.push_back({on, off, page});
        }
        reports = UIListener::Get(row);
        // The handler keeps `this`, so a Tabs object must stay at its address while the row can
        // still report.
        reports->onTabClick.AddListener([this](ash::SceneObject* g, int32_t i) { heard.push_back(g->GetName() + " " + std::to_string(i)); });
        control = row->AddComponent<UITabControl>();
        control->defaultIndex = defaultIndex;
        for (auto& o : objs) control->AddItem(o[0], o[1], o[2]);
    }
    // "on"/"off" per tab and which pages show, e.g. "on off off | page0".
    std::string State() const {
        std::string s, pages;
        for (size_t i = 0; i < objs.size(); ++i) {
            const bool on = objs[i][0]->activeSelf(), off = objs[i][1]->activeSelf();
            s += (i ? " " : "") + std::string(on && !off ? "on" : (!on && off ? "off" : "??"));
            if (objs[i][2]->activeSelf()) pages += " page" + std::to_string(i);
        }
        return s + " |" + pages;
    }
    // Uses the same spacing as the constructor: tab 2 lies at -200 + 200 * 2 = 200 to the right of
    // the centre.
    static ash::Vector2 TabPoint(int i) { return WidgetScene::At(-200.0f + 200.0f * float(i), 400); }

    ash::SceneObject* row;
    // Per tab the order is selected look, unselected look, page; State() and the AddItem loop rely
    // on these positions.
    std::vector<std::array<ash::SceneObject*, 3>> objs;
    UIListener* reports;
    UITabControl* control;
    std::vector<std::string> heard;
};

TEST(TabControl, DefaultIndexZeroSelectsTheFirstTabOnTheFirstFrameAndTapsSwitch) {
    WidgetScene ui;
    Tabs t(ui);
    ui.world.Step();
    EXPECT_EQ(t.State(), "on off off | page0");
    // The default selection is reported just like a tap.
    EXPECT_THAT(t.heard, ElementsAre("tabs 0"));

    ui.Down(Tabs::TabPoint(2));
    ui.Up(Tabs::TabPoint(2));
    EXPECT_EQ(t.State(), "off off on | page2");
    EXPECT_EQ(t.control->showIndex, 2);
    ui.Down(Tabs::TabPoint(1));
    ui.Up(Tabs::TabPoint(1));
    EXPECT_EQ(t.State(), "off on off | page1");
    EXPECT_THAT(t.heard, ElementsAre("tabs 0", "tabs 2", "tabs 1"));
}

TEST(TabControl, AnotherDefaultIndexLeavesTheTabsAsTheTemplateHasThem) {
    WidgetScene ui;
    // Index 2 is a valid tab, yet the first step selects and reports nothing: of the two defaults
    // tried here, 0 and 2, just 0 selects by itself.
    Tabs t(ui, 2);
    ui.world.Step();
    EXPECT_EQ(t.State(), "off off off |");
    EXPECT_TRUE(t.heard.empty());
}

TEST(TabControl, TheTabsOwnTheirTapsAndTheSelectedLookIsNotTappable) {
    WidgetScene ui;
    Tabs t(ui);
    int stolen = 0;
    // Added before the first step, which is when the control puts its own handler into the tab's
    // onClick and drops this one.
    UIListener::Get(t.objs[1][1])->onClick.AddListener([&](ash::SceneObject*) { ++stolen; });
    ui.world.Step();
    ui.Down(Tabs::TabPoint(1));
    ui.Up(Tabs::TabPoint(1));
    EXPECT_EQ(stolen, 0) << "an earlier click handler on a tab is replaced";
    EXPECT_EQ(t.State(), "off on off | page1");
    // The selected look covers the spot now and carries no listener: tapping it changes nothing.
    ui.Down(Tabs::TabPoint(1));
    ui.Up(Tabs::TabPoint(1));
    // One report from the default selection and one from the first tap; the second tap adds none.
    EXPECT_THAT(t.heard, ElementsAre("tabs 0", "tabs 1"));
}

// `index` counts from one, while the page and tab numbers in the other fields count from zero:
// index 2 gives page1, "tabs 1" and defaultIndex 1.
struct DefaultCase {
    int32_t index;
    const char* state;
    const char* heard;  // "" for no report
    int32_t defaultIndexAfter;
};

class SetDefault : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(SetDefault, OneBasedIndexSelectsAndReportsZeroBased) {
    WidgetScene ui;
    Tabs t(ui);
    ui.world.Step();
    // Drops the "tabs 0" of the first step, so what remains comes from the call under test.
    t.heard.clear();
    t.control->SetDefaultTabindex(GetParam().index);
    EXPECT_EQ(t.State(), GetParam().state);
    // An empty text is checked on its own because ElementsAre("") would demand one empty report
    // rather than none.
    if (*GetParam().heard) EXPECT_THAT(t.heard, ElementsAre(GetParam().heard));
    else EXPECT_TRUE(t.heard.empty());
    EXPECT_EQ(t.control->defaultIndex, GetParam().defaultIndexAfter);
}

// The last three cases are outside 1 to 3: the tab that was on goes off along with its page,
// nothing is reported and defaultIndex ends at 0.
INSTANTIATE_TEST_SUITE_P(Widgets, SetDefault,
                         ::testing::Values(DefaultCase{2, "off on off | page1", "tabs 1", 1},
                                           DefaultCase{1, "on off off | page0", "tabs 0", 0},
                                           DefaultCase{3, "off off on | page2", "tabs 2", 2},
                                           DefaultCase{0, "off off off |", "", 0},
                                           DefaultCase{4, "off off off |", "", 0},
                                           DefaultCase{-1, "off off off |", "", 0}));

TEST(TabControl, TabsFromATemplateWithAnEmptyPage) {
    WidgetScene ui;
    auto image = [](const char* name, float x, bool active) {
        return nlohmann::json{{"name", name},
                              {"active", active},
                              {"transform", {{"type", "RectTransform"}, {"sizeDelta", {150, 80}}, {"anchoredPosition", {x, 0}}}},
                              {"components", {{{"type", "Image"}}}}};
    };
    // The items name their objects by path below "tabs". One page is an explicit null and the
    // other is left out, so both ways of having no page are loaded.
    nlohmann::json tree = {
        {"name", "tabs"},
        {"transform", {{"type", "RectTransform"}}},
        {"components",
         {{{"type", "UITabControl"},
           {"fields",
            {{"defaultIndex", 0},
             {"mItems",
              {{{"mActiveObject", {{"path", "on0"}}}, {"mDeactiveObject", {{"path", "off0"}}}, {"mRelatedPage", nullptr}},
               {{"mActiveObject", {{"path", "on1"}}}, {"mDeactiveObject", {{"path", "off1"}}}}}}}}}}},
        {"children", {image("on0", -100, false), image("off0", -100, true), image("on1", 100, false), image("off1", 100, true)}}};
    ash::SceneObject* tabs = ash::InstantiateFromJson(tree, ui.canvas);
    ASSERT_NE(tabs, nullptr);
    auto* control = tabs->GetComponent<UITabControl>();
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->ItemCount(), 2);
    EXPECT_EQ(control->mItems[0].mDeactiveObject.Get(), tabs->FindChild("off0"));
    EXPECT_EQ(control->mItems[1].mRelatedPage.Get(), nullptr);
    ui.world.Step();
    EXPECT_TRUE(tabs->FindChild("on0")->activeSelf());
    // x = 100 is the centre of tab 1, where "off1" is active and takes the tap.
    ui.Down(WidgetScene::At(100, 0));
    ui.Up(WidgetScene::At(100, 0));
    EXPECT_TRUE(tabs->FindChild("on1")->activeSelf());
    EXPECT_FALSE(tabs->FindChild("on0")->activeSelf());
    EXPECT_EQ(control->showIndex, 1);
}

}  // namespace
}  // namespace widgets_test
