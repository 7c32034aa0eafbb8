/*
 * Checks UI layout and scrolling in small scenes whose expected positions can be worked out by
 * hand. A test builds objects on a UIScene, calls world.Step() so that layout, input and scrolling
 * run, then reads rectangles, corners or hits. The scrolling tests share the Pager strip and move
 * it by normalised position or by injected touches, with a step after each touch so that it gets
 * its own frame. The scaler table needs no scene, since it calls the scale computation directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/ui/layout.h"
#include "engine/ui/scroll_rect.h"
#include "ui_fixture.h"

namespace ash::test {
namespace {

// Gives null for an object whose transform is not a RectTransform, and callers use the result
// unchecked, so pass only UI objects.
RectTransform* RT(SceneObject* o) { return dynamic_cast<RectTransform*>(o->transform()); }

// A horizontal pager: a 400 x 300 viewport showing one of five 400-wide pages laid out by a
// horizontal layout group, the content sized by a fitter.
struct Pager {
    // Content is pinned to the view's left edge and stretched to its height, with the pivot on the
    // left, so anchoredPosition().x is 0 at page 0 and -400 * i at page i. The width starts at
    // zero and is filled in by the fitter, which is why tests step the world before scrolling.
    explicit Pager(UIScene& ui) {
        auto* c = ui.MakeCanvas("C")->sceneObject();
        SceneObject* view = ui.MakeImage("view", c, 0, 0, 400, 300)->sceneObject();
        view->AddComponent<RectMask2D>();
        scroll = view->AddComponent<ScrollRect>();
        scroll->vertical = false;
        SceneObject* contentObj = CreateUIObject("content", view);
        content = RT(contentObj);
        content->SetAnchorMin({0, 0});
        content->SetAnchorMax({0, 1});
        content->SetPivot({0, 0.5f});
        content->SetSizeDelta({0, 0});
        content->SetAnchoredPosition({0, 0});
        auto* row = contentObj->AddComponent<HorizontalLayoutGroup>();
        row->childForceExpandWidth = false;
        contentObj->AddComponent<ContentSizeFitter>()->horizontalFit = FitMode::PreferredSize;
        for (int i = 0; i < 5; ++i) {
            Image* page = ui.MakeImage("page" + std::to_string(i), contentObj, 0, 0, 400, 300);
            page->sceneObject()->AddComponent<LayoutElement>()->preferredWidth = 400;
        }
        scroll->content = content;
    }
    ScrollRect* scroll;
    RectTransform* content;
};

TEST(ScrollPaging, LayoutBuildsTheStripAndNormalisedPositionsSelectPages) {
    UIScene ui;
    Pager p(ui);
    ui.world.Step();
    EXPECT_FLOAT_EQ(p.content->rect().width, 2000);
    EXPECT_EQ(ui.HitAt(kCentre), "page0");
    EXPECT_FLOAT_EQ(p.scroll->horizontalNormalizedPosition(), 0);

    // The strip is 5 * 400 = 2000 wide in a 400 view, so it can travel 1600 and a quarter of that
    // is one page: 0.75 puts the content at -1200 with page3 in view.
    const float pages[] = {0, 0.25f, 0.5f, 0.75f, 1};
    for (int i = 0; i < 5; ++i) {
        p.scroll->SetHorizontalNormalizedPosition(pages[i]);
        ui.world.Step();
        EXPECT_NEAR(p.content->anchoredPosition().x, -400.0f * float(i), 0.01f);
        EXPECT_NEAR(p.scroll->horizontalNormalizedPosition(), pages[i], 1e-4f);
        EXPECT_EQ(ui.HitAt(kCentre), "page" + std::to_string(i));
        // The neighbours sit outside the viewport and are clipped: not hit beside the view.
        EXPECT_EQ(ui.HitAt({kCentre.x + 250, kCentre.y}), "");
    }
}

TEST(ScrollPaging, DragMovesTheContentWithTheFingerAndClampedStopsAtTheEnds) {
    UIScene ui;
    Pager p(ui);
    p.scroll->movementType = MovementType::Clamped;
    p.scroll->inertia = false;
    ui.world.Step();
    ui.input.InjectTouch(0, TouchPhase::Began, kCentre);
    ui.world.Step();
    ui.input.InjectTouch(0, TouchPhase::Moved, {kCentre.x - 100, kCentre.y});
    ui.world.Step();
    EXPECT_NEAR(p.content->anchoredPosition().x, -100, 0.01f) << "content follows the finger from the press point";
    // The finger is now 300 right of the press point; unclamped, the content would follow it to
    // 300.
    ui.input.InjectTouch(0, TouchPhase::Moved, {kCentre.x + 300, kCentre.y});
    ui.world.Step();
    EXPECT_NEAR(p.content->anchoredPosition().x, 0, 0.01f) << "clamped at the first page";
    ui.input.InjectTouch(0, TouchPhase::Ended, {kCentre.x + 300, kCentre.y});
    ui.world.Step();
    EXPECT_FALSE(p.scroll->isDragging());
}

TEST(ScrollPaging, ElasticOverscrollReturnsAndAFlingComesToRest) {
    UIScene ui;
    Pager p(ui);
    std::vector<Vector2> changes;
    // Records the change notices, so that the end of the test can tell a scroll that has truly
    // stopped from one still creeping along.
    p.scroll->onValueChanged.AddListener([&](Vector2 v) { changes.push_back(v); });
    ui.world.Step();
    // Pull past the first page, then let go: the content springs back to 0.
    ui.input.InjectTouch(0, TouchPhase::Began, kCentre);
    ui.world.Step();
    ui.input.InjectTouch(0, TouchPhase::Moved, {kCentre.x + 200, kCentre.y});
    ui.world.Step();
    const float pulled = p.content->anchoredPosition().x;
    EXPECT_GT(pulled, 0);
    EXPECT_LT(pulled, 200) << "past the limit the content lags behind the finger";
    ui.input.InjectTouch(0, TouchPhase::Ended, {kCentre.x + 200, kCentre.y});
    for (int i = 0; i < 60; ++i) ui.world.Step();
    EXPECT_NEAR(p.content->anchoredPosition().x, 0, 0.01f);

    // A quick swipe leaves velocity that decays to a stop inside the strip.
    ui.input.InjectTouch(1, TouchPhase::Began, kCentre);
    ui.world.Step();
    for (int i = 1; i <= 3; ++i) {
        ui.input.InjectTouch(1, TouchPhase::Moved, {kCentre.x - 40.0f * float(i), kCentre.y});
        ui.world.Step();
    }
    ui.input.InjectTouch(1, TouchPhase::Ended, {kCentre.x - 120, kCentre.y});
    ui.world.Step();
    const float atRelease = p.content->anchoredPosition().x;
    EXPECT_LT(p.scroll->velocity().x, 0);
    for (int i = 0; i < 300; ++i) ui.world.Step();
    // Compared exactly: the decay has to end in a real zero, not just a tiny speed.
    EXPECT_EQ(p.scroll->velocity().x, 0);
    EXPECT_LT(p.content->anchoredPosition().x, atRelease) << "inertia carried it further";
    const size_t settled = changes.size();
    ui.world.Step();
    EXPECT_EQ(changes.size(), settled) << "no change notices once at rest";
}

TEST(Layout, AnchorsStretchAndAnchoredPositionSurvivesAResize) {
    UIScene ui(720, 1280);
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* bar = RT(CreateUIObject("bar", c));
    bar->SetAnchorMin({0, 1});
    bar->SetAnchorMax({1, 1});
    bar->SetPivot({0.5f, 1});
    bar->SetSizeDelta({-20, 100});  // 10 in from each side, 100 tall
    bar->SetAnchoredPosition({0, -5});
    ui.world.Step();
    // The anchors span the full width, so sizeDelta is added to it: 720 - 20 = 700. With the pivot
    // at the top centre, the left edge falls at 360 - 350 = 10 and the top at 1280 - 5 = 1275.
    EXPECT_FLOAT_EQ(bar->rect().width, 700);
    Vector3 w[4];
    bar->GetWorldCorners(w);
    EXPECT_NEAR(w[1].x, 10, 1e-3f);
    EXPECT_NEAR(w[1].y, 1275, 1e-3f);

    // Anchored position is relative to the anchors, so a new screen size leaves it alone and moves
    // the corners instead: width 1080 - 20 = 1060, top 1920 - 5 = 1915.
    ui.device.Get().NullInfo()->SetScreen(1080, 1920, 320);
    ui.world.Step();
    EXPECT_FLOAT_EQ(bar->rect().width, 1060);
    EXPECT_EQ(bar->anchoredPosition(), Vector2(0, -5));
    bar->GetWorldCorners(w);
    EXPECT_NEAR(w[1].y, 1915, 1e-3f) << "still 5 below the top edge";
}

TEST(Layout, GridAndVerticalGroupsPlaceChildrenFromTheTopLeft) {
    UIScene ui;
    auto* c = ui.MakeCanvas("C")->sceneObject();
    auto* gridObj = CreateUIObject("grid", c);
    RT(gridObj)->SetSizeDelta({330, 500});
    auto* grid = gridObj->AddComponent<GridLayoutGroup>();
    grid->cellSize = {100, 50};
    grid->spacing = {10, 5};
    grid->padding = {5, 0, 7, 0};
    for (int i = 0; i < 4; ++i) CreateUIObject("cell" + std::to_string(i), gridObj);
    auto* colObj = CreateUIObject("column", c);
    RT(colObj)->SetSizeDelta({200, 600});
    auto* column = colObj->AddComponent<VerticalLayoutGroup>();
    column->spacing = 10;
    column->childControlHeight = true;
    column->childForceExpandHeight = false;
    column->childControlWidth = true;
    for (int i = 0; i < 2; ++i) CreateUIObject("row" + std::to_string(i), colObj)->AddComponent<LayoutElement>()->preferredHeight = 40;
    ui.world.Step();

    // Three 100-wide columns fit in 330 - 5 padding; the fourth cell starts row two.
    const Rect gr = RT(gridObj)->rect();
    // Corner 1 is the top left. World y grows upwards, so offsets down from a group's corner come
    // out negative.
    auto topLeft = [](SceneObject* o) {
        Vector3 w[4];
        RT(o)->GetWorldCorners(w);
        return Vector2(w[1].x, w[1].y);
    };
    const Vector2 g0 = topLeft(gridObj);
    EXPECT_EQ(topLeft(gridObj->GetChild(0)) - g0, Vector2(5, -7));
    // Two cells and two gaps in: 5 + 2 * (100 + 10) = 225. The three columns take 320 of the 325
    // left after padding, and the fourth cell drops by 7 + 50 + 5 = 62.
    EXPECT_EQ(topLeft(gridObj->GetChild(2)) - g0, Vector2(225, -7));
    EXPECT_EQ(topLeft(gridObj->GetChild(3)) - g0, Vector2(5, -62));
    EXPECT_FLOAT_EQ(grid->PreferredSize(*RT(gridObj), 1), 7 + 50 + 5 + 50);
    (void)gr;
    const Vector2 c0 = topLeft(colObj);
    EXPECT_EQ(topLeft(colObj->GetChild(1)) - c0, Vector2(0, -50));
    EXPECT_FLOAT_EQ(RT(colObj->GetChild(1))->rect().width, 200);
    EXPECT_FLOAT_EQ(RT(colObj->GetChild(1))->rect().height, 40);
}

// Matching by width gives screen width / 720, by height screen height / 1280. In the last case
// these are 1 and 2; blending their logarithms evenly gives 2^0.5 = 1.414, where a plain average
// would give 1.5.
TEST(Layout, ScalerMatchesWidthOrHeight) {
    CanvasScaler s;
    s.uiScaleMode = ScaleMode::ScaleWithScreenSize;
    s.referenceResolution = {720, 1280};
    struct Case {
        float w, h, match, expected;
    } cases[] = {
        {1080, 1920, 0, 1.5f},   // same shape: either way
        {1080, 1920, 1, 1.5f},
        {1440, 1920, 0, 2.0f},   // a wide ("fat") screen matched by width...
        {1440, 1920, 1, 1.5f},   // ...and by height
        {720, 2560, 0.5f, std::sqrt(2.0f)},  // halfway blends in log space
    };
    for (const Case& c : cases) {
        s.matchWidthOrHeight = c.match;
        EXPECT_NEAR(s.ComputeScaleFactor(c.w, c.h), c.expected, 1e-4f) << c.w << "x" << c.h << " match " << c.match;
    }
}

// At scale 1080 / 720 = 1.5 the image's 20 to 120 reference units cover pixels 30 to 180 on both
// axes, so 29 misses while 31 and 179 hit.
TEST(Layout, ScaledCanvasMapsReferencePixelsToTheScreen) {
    UIScene ui(1080, 1920);
    Canvas* canvas = ui.MakeCanvas("C");
    auto* scaler = canvas->sceneObject()->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {720, 1280};
    auto* img = ui.MakeImage("corner", canvas->sceneObject(), 0, 0, 100, 100);
    auto* rt = img->rectTransform();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetAnchoredPosition({20, 20});
    ui.world.Step();
    EXPECT_FLOAT_EQ(canvas->scaleFactor, 1.5f);
    EXPECT_FLOAT_EQ(RT(canvas->sceneObject())->rect().width, 720);
    EXPECT_EQ(ui.HitAt({31, 31}), "corner");
    EXPECT_EQ(ui.HitAt({29, 29}), "");
    EXPECT_EQ(ui.HitAt({179, 179}), "corner");
    Vector2 local;
    // The point is 75 and 15 pixels from the image's lower left corner, which is also its pivot;
    // divided by 1.5 that is (50, 10) in local units.
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, {30 + 75, 30 + 15}, local));
    EXPECT_NEAR(local.x, 50, 1e-3f);
    EXPECT_NEAR(local.y, 10, 1e-3f);
}

}  // namespace
}  // namespace ash::test
