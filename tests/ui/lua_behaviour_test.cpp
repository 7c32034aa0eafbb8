// The panel binding component as panel scripts use it: named children, template rows, event
// callbacks with the click sound and the guide hook, and the small widget operations.

#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "panel_fixture.h"
#include "ui/widgets/scroll_page.h"
#include "ui/widgets/ui_listener.h"

namespace uitest {
namespace {

// A full-screen UI object: a rectangle stretched over its parent.
json Stretch(json o) {
    // Anchors from 0 to 1 with no extra size make the rectangle as large as its parent, whatever
    // the screen size. `o` is a copy, so the caller's object is unchanged, and a transform it
    // already had is replaced.
    o["transform"] = {{"type", "RectTransform"}, {"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}};
    return o;
}

// Only names beginning with "@" are meant to be found by scripts. The tree holds the awkward cases
// on purpose: two objects named @title, one of them nested, an inactive child, a container that
// already has two rows, and row templates with short and long markers in their names.
json TestPanel() {
    json btn = Stretch(Obj("@btn", {}, {Comp("Image"), Comp("Button")}));
    return Stretch(Obj("Test",
                       {btn, Obj("@area"), Obj("box", {Obj("@title", {Obj("inner")})}), Obj("@title"), Obj("plain"),
                        json{{"name", "@hidden"}, {"active", false}},
                        Obj("@input", {}, {Comp("InputField")}), Obj("@layout", {}, {Comp("LayoutElement")}),
                        Obj("@scroll", {}, {Comp("ScrollRect")}),
                        Obj("@list", {Obj("row_a"), Obj("row_b")}),
                        Obj("templates", {Obj("@item_&_#", {Obj("@icon_TemplateSubIndex"), Obj("label_#")}),
                                          Obj("@cell_TemplateGourp_&_#", {Obj("@x_TemplateSubIndex_#")})})}));
}

// Opens the Test panel through the real panel manager and leaves Lua helpers behind for the tests.
// Scripts register callbacks made by record, the C++ side fires events, and Calls returns what
// arrived.
class LuaBehaviourTest : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        // The tap test touches {360, 640}, the middle of this screen, where the stretched button
        // lies.
        ash::Device::Current().NullInfo()->SetScreen(720, 1280, 320);
        AddManagers();
        Bundles({Tmpl("ui/test.cask3d", TestPanel()), Tmpl("ui/itemcell.cask3d", Obj("ItemCell", {Obj("@cellIcon")}))});
        Frames(1);  // the sound manager makes its sources
        {
            // Captures the log only while the panel opens, because that is when its children are
            // indexed and repeated names are reported.
            ash::LogCapture log;
            // record(tag) makes a callback that notes its tag and arguments joined with colons,
            // writing objects by name: record("tab") called with @area and 2 gives "tab:@area:2".
            // takeCalls joins the notes with spaces and empties the list, so each check sees only
            // the calls since the last one.
            Run(R"lua(
                pm = LuaHelper.GetPanelManager()
                pm:ShowUI("Test")
                panel = pm.CurrentOpenUI
                lb = panel:GetComponent("LuaBehaviour")
                calls = {}
                function record(tag) return function(...)
                    local parts = {tag}
                    for i = 1, select("#", ...) do
                        local v = select(i, ...)
                        parts[#parts + 1] = type(v) == "userdata" and v.name or tostring(v)
                    end
                    calls[#calls + 1] = table.concat(parts, ":")
                end end
                function takeCalls() local s = table.concat(calls, " "); calls = {}; return s end
            )lua");
            duplicateLines = 0;
            for (const auto& line : log.Lines())
                if (line.text.find("重复的名字：") != std::string::npos) ++duplicateLines, duplicateText = line.text;
        }
        testPanel = panels->CurrentOpenUI();
        ASSERT_NE(testPanel, nullptr);
        behaviour = testPanel->GetComponent<Ashframe::LuaBehaviour>();
        // The result is dropped: this takes away the guide calls made while the panel opened, so
        // that tests compare only their own.
        GuideCalls();
    }
    ash::SceneObject* Named(const std::string& name) { return behaviour->GetChildObjectByName(name); }
    std::string Calls() { return Eval<std::string>("takeCalls()"); }
    // Counts the entries in the sound manager's map of sounds in use. Tests compare it before and
    // after a click rather than with a fixed number.
    size_t SoundsPlayed() const { return sound->mUsingMap.size(); }

    int duplicateLines = 0;
    std::string duplicateText;
    ash::SceneObject* testPanel = nullptr;
    Ashframe::LuaBehaviour* behaviour = nullptr;
};

// The @title inside box is reached before the later one at panel level, so it keeps the name and
// the other gives the single log line. "self" stands for the panel, names without "@" are not
// indexed, and inactive children are.
TEST_F(LuaBehaviourTest, NamedChildrenAreIndexedDepthFirstAndTheFirstOfANameWins) {
    EXPECT_EQ(duplicateLines, 1);
    EXPECT_EQ(duplicateText, "重复的名字：@title");
    ash::SceneObject* first = Named("@title");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent()->GetName(), "box");
    EXPECT_TRUE(Eval<bool>("lb:GetChildObjectByName('self') == panel"));
    EXPECT_TRUE(Eval<bool>("lb:GetChildObjectByName('plain') == nil"));
    EXPECT_TRUE(Eval<bool>("lb:GetChildObjectByName('@missing') == nil"));
    EXPECT_TRUE(Eval<bool>("lb:GetChildObjectByName('@hidden') ~= nil"));
}

// Registering twice for the same child and event replaces the first callback, so only "click" may
// arrive.
TEST_F(LuaBehaviourTest, ATapOnAPanelButtonReachesItsCallbackWithTheSoundAndTheGuideHook) {
    Run(R"lua(lb:RegisterListener("@btn", "OnClick", record("first")) lb:RegisterListener("@btn", "OnClick", record("click")))lua");
    ash::InputSystem input(*world);
    const size_t before = SoundsPlayed();
    // Touch down and touch up are given a frame each, so that the input system handles them as two
    // separate steps of one tap.
    input.InjectTouch(0, ash::TouchPhase::Began, {360, 640});
    Frames(1);
    input.InjectTouch(0, ash::TouchPhase::Ended, {360, 640});
    Frames(1);
    EXPECT_EQ(Calls(), "click:@btn");
    EXPECT_EQ(SoundsPlayed(), before + 1);
    EXPECT_EQ(GuideCalls(), "step(Test,@btn,3)");
}

// The fourth argument, false, turns off the click sound for this button. Hiding the panel forgets
// that, so a later registration without the argument clicks with sound again.
TEST_F(LuaBehaviourTest, SilentClicksStaySilentUntilThePanelIsHidden) {
    auto* button = Named("@btn")->GetComponent<ash::Button>();
    Run(R"lua(lb:RegisterListener("@btn", "OnClick", record("click"), false))lua");
    size_t before = SoundsPlayed();
    button->Press();
    EXPECT_EQ(Calls(), "click:@btn");
    EXPECT_EQ(SoundsPlayed(), before);

    // Scripts register again each time the panel is shown; the silence went with the hide.
    Run(R"lua(pm:HideUI("Test", false) pm:ShowUI("Test") lb:RegisterListener("@btn", "OnClick", record("again")))lua");
    before = SoundsPlayed();
    button->Press();
    EXPECT_EQ(Calls(), "again:@btn");
    EXPECT_EQ(SoundsPlayed(), before + 1);
}

TEST_F(LuaBehaviourTest, EachEventTypeHandsOnItsOwnArguments) {
    Run(R"lua(
        lb:RegisterListener("@area", "OnPress", record("press"))
        lb:RegisterListener("@area", "OnLastPress", record("held"))
        lb:RegisterListener("@area", "OnSelect", record("select"))
        lb:RegisterListener("@area", "OnTabClick", record("tab"))
        lb:RegisterListener(lb:GetChildObjectByName("@title"), "OnClick", record("title"))
    )lua");
    UIListener* area = Named("@area")->GetComponent<UIListener>();
    ASSERT_NE(area, nullptr);
    ash::PointerEventData e;
    // The first value passed to "press" tells down from up. The second follows the pointer's
    // movement: it is false here with no delta, and true on release after the delta is set to {3,
    // 0}.
    area->OnPointerDown(e);
    e.delta = {3, 0};
    area->OnPointerUp(e);
    // The event carries an object and a flag, but the script callback receives only the object.
    area->onSelect.Invoke(area->sceneObject(), true);
    area->OnTabClick(2);
    // This listener was registered with the object itself instead of its name, which must work the
    // same way.
    UIListener::Get(Named("@title"))->OnPointerClick(e);
    EXPECT_EQ(Calls(), "press:true:false held:true press:false:true held:false select:@area tab:@area:2 title:@title");
    // Only the touch down of a press and a held press, and the click, are reported to the guide.
    EXPECT_EQ(GuideCalls(), "step(Test,@area,3) step(Test,@area,3) step(Test,@title,3)");
}

TEST_F(LuaBehaviourTest, PageChangesReachTheirCallback) {
    // The page component has to exist before the script registers, since the callback is attached
    // to its event.
    Named("@scroll")->AddComponent<ScrollPage>();
    Run(R"lua(lb:RegisterListener("@scroll", "OnScrollPage", record("page")))lua");
    auto* page = Named("@scroll")->GetComponent<ScrollPage>();
    // The event also carries the object, but the script gets just the two numbers, hence
    // "page:5:2".
    page->OnPageChanged.Invoke(page->sceneObject(), 5, 2);
    EXPECT_EQ(Calls(), "page:5:2");
}

TEST_F(LuaBehaviourTest, RemovedAndClearedListenersAreNotCalled) {
    Run(R"lua(
        lb:RegisterListener("@area", "OnClick", record("area"))
        lb:RegisterListener("@btn", "OnClick", record("btn"))
        lb:RemoveListener("@area", "OnClick")
        lb:RemoveListener("@btn", "OnClick")
    )lua");
    ash::PointerEventData e;
    UIListener::Get(Named("@area"))->OnPointerClick(e);
    // A button without a listener keeps its hook: it still clicks (with the sound) but finds no
    // callback.
    const size_t before = SoundsPlayed();
    Named("@btn")->GetComponent<ash::Button>()->Press();
    EXPECT_EQ(SoundsPlayed(), before + 1);
    Run(R"lua(lb:RegisterListener("@area", "OnPress", record("press")) lb:ClearListener())lua");
    UIListener::Get(Named("@area"))->OnPointerDown(e);
    // Nothing has been taken since the start of the test, so this covers the removed listeners as
    // well as the cleared one.
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Named("@area")->GetComponent<UIListener>()->onPress.listenerCount(), 0u);
}

// Event names are case-sensitive: "onclick" is not "OnClick". The callback must not be attached
// under a near match either, so the click event is fired to prove it.
TEST_F(LuaBehaviourTest, UnknownEventTypesAreLoggedAndNeverCalled) {
    ash::LogCapture log;
    Run(R"lua(lb:RegisterListener("@area", "onclick", record("x")))lua");
    EXPECT_TRUE(log.Contains("Invalid EventType:onclick"));
    UIListener::Get(Named("@area"))->onClick.Invoke(Named("@area"));
    EXPECT_EQ(Calls(), "");
}

// Five rows are asked for and the list already holds two, so only rows 3 to 5 are made. In the
// names "&" becomes the group, 7, and "#" the row number, giving @item_7_3 to @item_7_5.
TEST_F(LuaBehaviourTest, TemplateRowsAreNumberedFromTheContainersRowCount) {
    Run(R"lua(lb:CreateTemplateChildOnUINode("@list", "@item_&_#", 5, 0, 7))lua");
    ash::SceneObject* list = Named("@list");
    ASSERT_EQ(list->childCount(), 5);
    for (int row = 3; row <= 5; ++row) {
        const std::string n = std::to_string(row);
        ash::SceneObject* item = Named("@item_7_" + n);
        ASSERT_NE(item, nullptr) << row;
        EXPECT_EQ(item, list->GetChild(row - 1));
        EXPECT_TRUE(item->activeSelf());
        EXPECT_EQ(Named("@icon_" + n)->parent(), item);
        EXPECT_EQ(item->GetChild(1)->GetName(), "label_#");  // not a named child: left alone
    }
    EXPECT_NE(Named("@item_&_#"), nullptr);  // the row template keeps its name

    Run(R"lua(lb:CreateTemplateChildOnUINode("@list", "@item_&_#", 1, 7))lua");
    // One digit per row, 1 for active. Asking for fewer rows deletes none: the first stays on and
    // the other four are switched off, giving "10000".
    std::string active;
    for (int i = 0; i < list->childCount(); ++i) active += list->GetChild(i)->activeSelf() ? "1" : "0";
    EXPECT_EQ(active, "10000");

    // The long markers win over the short ones, and the start index shifts the row numbers.
    Run(R"lua(lb:CreateTemplateChildOnUINode("@list", "@cell_TemplateGourp_&_#", 6, 10, 2))lua");
    // Five rows exist and six are wanted, so one is made, numbered 6 plus the start index 10.
    // Where a long marker is present, the matching short one stays in the name: "&" in the row,
    // "#" in its child.
    EXPECT_NE(Named("@cell_2_&_16"), nullptr);
    EXPECT_NE(Named("@x_16_#"), nullptr);
    EXPECT_EQ(list->childCount(), 6);
}

// Two of the four rows exist already. Their callbacks come on the first frame, which also creates
// the third row, but that row's callback waits for the 0.25 s tick. Callback indexes count from 0,
// so row:2 belongs to @item_1_3.
TEST_F(LuaBehaviourTest, TickCreationCallsBackForOldRowsAtOnceAndForNewOnesAfterEachTick) {
    Run(R"lua(lb:TickCreateTemplateChildOnUINode("@list", "@item_&_#", 4, 1, 0.25, record("row")))lua");
    EXPECT_EQ(Calls(), "");
    Frames(1);
    EXPECT_EQ(Calls(), "row:0 row:1");
    EXPECT_NE(Named("@item_1_3"), nullptr);
    EXPECT_EQ(Named("@item_1_4"), nullptr);
    Frames(7);  // 0.233 s
    EXPECT_EQ(Calls(), "");
    // A frame is 1/30 s, so the eighth one brings the time to about 0.267 s, past the 0.25 s tick.
    // It reports the third row and creates the fourth.
    Frames(1);
    EXPECT_EQ(Calls(), "row:2");
    EXPECT_NE(Named("@item_1_4"), nullptr);
    Frames(7);
    EXPECT_EQ(Calls(), "");
    Frames(1);
    EXPECT_EQ(Calls(), "row:3");
    Frames(10);
    EXPECT_EQ(Calls(), "");

    // With enough rows already there, every callback comes on the next frame.
    Run(R"lua(lb:TickCreateTemplateChildOnUINode("@list", "@item_&_#", 2, 1, 0.25, record("row")))lua");
    Frames(1);
    EXPECT_EQ(Calls(), "row:0 row:1");
    // Four rows are there and two were asked for, so the fourth is kept but switched off.
    EXPECT_FALSE(Named("@list")->GetChild(3)->activeSelf());
}

TEST_F(LuaBehaviourTest, SubPanelsJoinTheNamedChildren) {
    Run(R"lua(lb:CreateComponentOnUI("@list", "ItemCell", record("made")))lua");
    EXPECT_EQ(Calls(), "made:ItemCell");
    ash::SceneObject* icon = Named("@cellIcon");
    ASSERT_NE(icon, nullptr);
    // The icon's parent is the ItemCell object, and that one hangs below @list.
    EXPECT_EQ(icon->parent()->parent(), Named("@list"));
    ash::LogCapture log;
    Run(R"lua(lb:CreateComponentOnUI("@list", "NoSuchCell", record("made")))lua");
    EXPECT_TRUE(log.Contains("加载资源出错了"));
    // A sub panel that fails to load is logged, and its callback is not called at all.
    EXPECT_EQ(Calls(), "");
}

// The controller is found by name, as the Lua global made of the panel name and "Ctrl". Its HideUI
// receives only the value true, without the controller table as a first argument.
TEST_F(LuaBehaviourTest, HideNoticeGoesToThePanelsController) {
    Run(R"lua(TestCtrl = { HideUI = record("hide") } lb:CallLuaHideUI())lua");
    EXPECT_EQ(Calls(), "hide:true");
}

TEST_F(LuaBehaviourTest, WidgetOperationsOnNamedChildren) {
    Run(R"lua(
        lb:EnableComponent("@btn", "Button", false)
        lb:SetInputText("@input", "hello")
        lb:SetLayoutElementHeight("@layout", 42)
        lb:SetLayoutElementIgnoreLayout("@layout", true)
        lb:SetScrollRectEnabled("@scroll", false)
    )lua");
    EXPECT_FALSE(Named("@btn")->GetComponent<ash::Button>()->enabled());
    EXPECT_EQ(Eval<std::string>("lb:GetInputText('@input')"), "hello");
    EXPECT_EQ(Eval<std::string>("lb:GetInputFiledText('@input')"), "hello");
    // Joining the two results also shows that both are strings for a missing child, as joining a
    // nil would raise a Lua error.
    EXPECT_EQ(Eval<std::string>("lb:GetInputText('@missing') .. lb:GetInputFiledText('@missing')"), "");
    EXPECT_EQ(Eval<float>("lb:GetLayoutElementHeight('@layout')"), 42.0f);
    EXPECT_TRUE(Named("@layout")->GetComponent<ash::LayoutElement>()->ignoreLayout);
    EXPECT_FALSE(Named("@scroll")->GetComponent<ash::ScrollRect>()->enabled());
    // Nothing happens for missing children or components.
    Run(R"lua(lb:EnableComponent("@missing", "Button", true) lb:SetInputText("@area", "x") lb:ConnetArrow("a", "b", 1))lua");
}

}  // namespace
}  // namespace uitest
