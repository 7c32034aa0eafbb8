/*
 * Drives a horizontal pager that comes to rest on whole pages, and the row of dots that mirrors
 * it. The active children of the content become a list of resting positions from 0 to 1, and
 * choosing an index sets a target that the view glides to over the following frames. The notice,
 * recorded as "view", page count and page index, goes out when the page is chosen, so tests can
 * read it at once but must step the world before they check the position. The marks receive the
 * same count and index and make, remove and switch their toggles to match.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/template.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/selectable.h"
#include "ui/widgets/scroll_page.h"
#include "widgets_fixture.h"

namespace widgets_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ScrollPaging, FiveActivePagesSitAtQuarterSteps) {
    WidgetScene ui;
    Pager p(ui);
    ui.Steps(2);
    // Still empty after two frames and filled within the next four, so a test that needs the list
    // must first step past the delay or call SetDefaultIndex.
    EXPECT_TRUE(p.page->pages.empty()) << "the page list waits for the start delay";
    ui.Steps(4);
    // Page i of n rests at i / (n - 1), which for five pages gives steps of 1/4.
    EXPECT_THAT(p.page->pages, ElementsAre(0.0f, 0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_TRUE(p.notices.empty()) << "building the page list settles quietly";

    // Hidden pages do not count; a single page sits at 0.
    for (int i = 1; i < 5; ++i) p.content->GetChild(i)->SetActive(i == 4);
    ui.Steps(1);
    // Children 0 and 4 are the ones left active, so two pages remain and they take the two ends of
    // the range.
    EXPECT_THAT(p.page->pages, ElementsAre(0.0f, 1.0f));
    p.content->GetChild(4)->SetActive(false);
    ui.Steps(1);
    EXPECT_THAT(p.page->pages, ElementsAre(0.0f));
}

TEST(ScrollPaging, SetDefaultIndexReportsAndGlidesToThePage) {
    WidgetScene ui;
    Pager p(ui);
    ui.world.Step();
    p.page->SetDefaultIndex(3);  // before the start delay: the page list is built on demand
    EXPECT_THAT(p.notices, ElementsAre("view 5 3"));
    // The target is set immediately, 3 / 4 = 0.75, while the view itself gets there during the
    // frames below.
    EXPECT_FLOAT_EQ(p.page->targethorizontal, 0.75f);
    ui.Steps(60);
    EXPECT_NEAR(p.Position(), 0.75f, 1e-3f);
    EXPECT_EQ(ui.HitAt(kCentre), "page3");
}

TEST(ScrollPaging, OutOfRangeDefaultIndexIsRefused) {
    WidgetScene ui;
    Pager p(ui);
    ui.Steps(5);
    ash::LogCapture log;
    // Valid indices run from 0 to 4, so 5 is the first one too high. A refused index changes
    // neither the current page nor the target's listeners; it is only logged.
    for (int32_t bad : {5, -1}) p.page->SetDefaultIndex(bad);
    EXPECT_TRUE(p.notices.empty());
    EXPECT_EQ(p.page->currentPageIndex, 0);
    EXPECT_TRUE(log.Contains("no page 5 of 5"));
}

// One drag and its outcome: the notices it alone must cause, and the normalised position where the
// view comes to rest.
struct DragCase {
    const char* what;
    int startPage;
    float dragX;  // finger movement, pixels (negative: to the left, towards later pages)
    std::vector<std::string> notices;
    float endPosition;
};

class PageDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(PageDrag, DragEndSnapsOnePageOrGlidesBack) {
    const DragCase& c = GetParam();
    WidgetScene ui;
    Pager p(ui);
    ui.Steps(5);
    if (c.startPage) {
        p.page->SetDefaultIndex(c.startPage);
        // Choosing the start page raises a notice of its own, which must not be counted with those
        // of the drag. The frames after it let the view settle so that the drag starts from rest.
        p.notices.clear();
        ui.Steps(60);
    }
    ui.Drag(kCentre, {kCentre.x + c.dragX, kCentre.y});
    // The drag flag is already down when the finger lifts; the glide that follows is not part of
    // the drag.
    EXPECT_FALSE(p.page->isDrag);
    ui.Steps(90);
    EXPECT_THAT(p.notices, ElementsAreArray(c.notices)) << c.what;
    EXPECT_NEAR(p.Position(), c.endPosition, 2e-3f) << c.what;
}

// The threshold is 0.0125 of the range: 19 pixels are 19 / 1600, about 0.0119, and glide back,
// while 22 are about 0.0138 and go on. At either end there is no page to move to, so no notice is
// due. Cases are named by index because test names cannot hold the spaces in the descriptions.
INSTANTIATE_TEST_SUITE_P(
    Widgets, PageDrag,
    ::testing::Values(
        // A twentieth of a page is 0.25 / 20 of the 1600-unit range: 20 pixels.
        DragCase{"a drag of less than a twentieth of a page glides back", 0, -15, {}, 0},
        DragCase{"a drag just under a twentieth of a page glides back", 2, 19, {}, 0.5f},
        DragCase{"a drag just over a twentieth of a page goes on", 0, -22, {"view 5 1"}, 0.25f},
        DragCase{"a longer drag to the left goes to the next page", 0, -300, {"view 5 1"}, 0.25f},
        DragCase{"a drag across several pages still moves one page", 0, -390, {"view 5 1"}, 0.25f},
        DragCase{"a drag to the right goes to the previous page", 2, 120, {"view 5 1"}, 0.25f},
        DragCase{"past the last page it snaps back without a notice", 4, -200, {}, 1},
        DragCase{"before the first page it snaps back without a notice", 0, 200, {}, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ScrollPaging, AViewWithFewerPagesKeepsItsCurrentPageInRange) {
    WidgetScene ui;
    Pager p(ui);
    ui.Steps(5);
    p.page->SetDefaultIndex(4);
    ui.Steps(60);
    p.notices.clear();
    // With three pages left the old index 4 is out of range and is pulled back to the last one, 2.
    // The only notice found at the end is the one from the drag, so this correction is silent.
    p.content->GetChild(3)->SetActive(false);
    p.content->GetChild(4)->SetActive(false);
    ui.Steps(60);
    EXPECT_THAT(p.page->pages, ElementsAre(0.0f, 0.5f, 1.0f));
    EXPECT_EQ(p.page->currentPageIndex, 2);
    EXPECT_NEAR(p.Position(), 1.0f, 2e-3f);
    // Going back page by page works from there.
    ui.Drag(kCentre, {kCentre.x + 150, kCentre.y});
    ui.Steps(60);
    EXPECT_THAT(p.notices, ElementsAre("view 3 1"));
    EXPECT_NEAR(p.Position(), 0.5f, 2e-3f);
}

TEST(ScrollPaging, AnEmptiedContentKeepsItsPagesAndReportsNothing) {
    WidgetScene ui;
    Pager p(ui);
    ui.Steps(5);
    p.page->SetDefaultIndex(2);
    ui.Steps(60);
    p.notices.clear();
    // With no active page the old list is kept, not emptied. The index 2 therefore stays valid,
    // and the view rests at 2 / 4 = 0.5 again once the pages return.
    for (int i = 0; i < 5; ++i) p.content->GetChild(i)->SetActive(false);
    ui.Steps(30);
    EXPECT_TRUE(p.notices.empty());
    EXPECT_EQ(p.page->PageCount(), 5);
    EXPECT_EQ(p.page->currentPageIndex, 2);
    for (int i = 0; i < 5; ++i) p.content->GetChild(i)->SetActive(true);
    ui.Steps(60);
    EXPECT_TRUE(p.notices.empty());
    EXPECT_NEAR(p.Position(), 0.5f, 2e-3f);
}

// Page dots: a toggle group "dots" holding copies of the hidden template toggle "dot".
struct Dots {
    // The template is scaled by 3, placed 500 units down and inactive, so a copy that kept any of
    // this would show up in the checks. The pager is attached last, when the group and the
    // template toggle are already set for the first notice.
    Dots(WidgetScene& ui, ScrollPage* page) {
        holder = ash::CreateUIObject("dots", ui.canvas);
        dynamic_cast<ash::RectTransform*>(holder->transform())->SetAnchoredPosition({0, -500});  // below the pager
        group = holder->AddComponent<ash::ToggleGroup>();
        ash::SceneObject* proto = ui.MakeImage("dot", ui.canvas, 0, -500, 20, 20)->sceneObject();
        proto->transform()->SetLocalScale({3, 3, 1});
        prefab = proto->AddComponent<ash::Toggle>();
        proto->SetActive(false);
        mark = ash::CreateUIObject("mark", ui.canvas)->AddComponent<ScrollPageMark>();
        mark->toggleGroup = ash::Handle<ash::ToggleGroup>(group);
        mark->togglePrefab = ash::Handle<ash::Toggle>(prefab);
        mark->SetScrollPage(page);
    }
    // "o" for an on dot, "." for an off one.
    std::string State() const {
        // A toggle that has been destroyed also reads as ".", so the length of the string is the
        // size of the list and not the number of living dots.
        std::string s;
        for (auto& h : mark->toggleList) s += h.Get() && h->isOn() ? "o" : ".";
        return s;
    }
    ash::SceneObject* holder;
    ash::ToggleGroup* group;
    ash::Toggle* prefab;
    ScrollPageMark* mark;
};

TEST(ScrollPageMarks, DotsFollowThePageCountAndTheCurrentPage) {
    WidgetScene ui;
    Pager p(ui);
    Dots d(ui, p.page);
    ui.Steps(5);
    p.page->SetDefaultIndex(2);
    EXPECT_EQ(d.State(), "..o..");
    // The hidden template lives outside the holder, so the holder's children are exactly the
    // copies, one for each page.
    EXPECT_EQ(d.holder->childCount(), 5);
    for (int i = 0; i < 5; ++i) {
        ash::SceneObject* dot = d.holder->GetChild(i);
        EXPECT_TRUE(dot->activeSelf());
        EXPECT_EQ(dot->transform()->localScale().x, 1);
        EXPECT_EQ(dot->transform()->localPosition().y, 0);
    }
    ui.Steps(60);
    ui.Drag(kCentre, {kCentre.x - 200, kCentre.y});
    // 200 pixels to the left is well past the threshold, so page 2 becomes 3, and the dots have
    // switched without another frame.
    EXPECT_EQ(d.State(), "...o.");

    // Called directly to try counts and pages that the pager would not send in this state. The
    // holder is counted without stepping a frame, so removal may not be put off until the end of
    // the frame.
    d.mark->OnScrollPageChanged(3, 0);
    EXPECT_EQ(d.holder->childCount(), 3) << "surplus dots are destroyed at once";
    EXPECT_EQ(d.State(), "o..");
    d.mark->OnScrollPageChanged(3, -1);
    EXPECT_EQ(d.State(), "o..") << "a negative page switches nothing";
    d.mark->OnScrollPageChanged(3, 7);
    EXPECT_EQ(d.State(), "o..") << "a page past the dots switches nothing";
    d.mark->OnScrollPageChanged(0, 0);
    EXPECT_EQ(d.holder->childCount(), 0);
}

TEST(ScrollPageMarks, AMarkFromATemplateFollowsItsPager) {
    WidgetScene ui;
    Pager p(ui);
    // The pager is not part of this tree, so its field is null here and is filled in by hand
    // afterwards. The group and the template toggle are named by path and are resolved during
    // instantiation.
    nlohmann::json tree = {
        {"name", "marks"},
        {"transform", {{"type", "RectTransform"}, {"anchoredPosition", {0, -500}}}},
        {"components",
         {{{"type", "ScrollPageMark"},
           {"fields",
            {{"scrollPage", nullptr},
             {"toggleGroup", {{"path", "dots"}, {"component", "ToggleGroup"}}},
             {"togglePrefab", {{"path", "dot"}, {"component", "Toggle"}}}}}}}},
        {"children",
         {{{"name", "dots"}, {"transform", {{"type", "RectTransform"}}}, {"components", {{{"type", "ToggleGroup"}}}}},
          {{"name", "dot"},
           {"active", false},
           {"transform", {{"type", "RectTransform"}}},
           {"components", {{{"type", "Image"}}, {{"type", "Toggle"}}}}}}}};
    ash::SceneObject* marks = ash::InstantiateFromJson(tree, ui.canvas);
    auto* mark = marks->GetComponent<ScrollPageMark>();
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(mark->togglePrefab.Get(), nullptr);
    mark->scrollPage = ash::Handle<ScrollPage>(p.page);
    ui.Steps(5);  // set after it woke: it hooks on its first frame
    p.page->SetDefaultIndex(1);
    // Checked before the toggles are indexed: a mark that never hooked on to the pager would have
    // an empty list.
    ASSERT_EQ(mark->toggleList.size(), 5u);
    EXPECT_EQ(marks->FindChild("dots")->childCount(), 5);
    ASSERT_TRUE(mark->toggleList[1].Get());
    EXPECT_TRUE(mark->toggleList[1]->isOn());
    EXPECT_FALSE(mark->toggleList[0]->isOn());
}

}  // namespace
}  // namespace widgets_test
