/*
 * Checks how link markup becomes coloured labels, where each label lies and which address a tap
 * opens. Make creates a text of a given width and replaces the static OpenURL hook with one that
 * records addresses in opened. Tests call RebuildOutput to fill the output text and link list,
 * then compare vertex ranges, probe boxes with HitTest or tap a box's centre.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/rect_transform.h"
#include "panels/hyperlink_text.h"
#include "panels_fixture.h"

namespace paneltest {
namespace {

class HyperlinkTest : public PanelScene {
protected:
    // The width decides where the text wraps, and so how many boxes a link gets.
    HyperlinkText* Make(const std::string& s, float width, float height = 200) {
        ash::SceneObject* o = ash::CreateUIObject("Agreement", toolRoot);
        auto* rt = dynamic_cast<ash::RectTransform*>(o->transform());
        rt->SetSizeDelta({width, height});
        auto* t = o->AddComponent<HyperlinkText>();
        t->text = s;
        t->fontSize = 24;
        t->raycastTarget = true;
        HyperlinkText::OpenURL = [this](const std::string& a) { opened.push_back(a); };
        return t;
    }
    // The hook is static and its function captures this fixture, so it must not outlive the test.
    void TearDown() override { HyperlinkText::OpenURL = nullptr; }
    /// Screen point of a local point of `t`.
    ash::Vector2 ScreenOf(HyperlinkText* t, ash::Vector2 local) {
        // Boxes are in the text's local space but taps take screen points, so the point goes
        // through the world matrix and then the overlay projection.
        const ash::Vector3 w = t->transform()->localToWorldMatrix().MultiplyPoint3x4({local.x, local.y, 0});
        const ash::Vector3 s = ash::ScreenProjector::Overlay().Project(w);
        return {s.x, s.y};
    }

    std::vector<std::string> opened;
};

TEST_F(HyperlinkTest, LinkTagsBecomeColouredLabelsWithTheirVertexRanges) {
    HyperlinkText* t = Make("Read <a href=https://x.test/terms>the terms</a> and <a href=X>this</a>.", 600);
    t->RebuildOutput();
    EXPECT_EQ(t->m_OutputText, "Read <color=#31848C>the terms</color> and <color=#31848C>this</color>.");
    ASSERT_EQ(t->m_HrefInfos.size(), 2u);
    EXPECT_EQ(t->m_HrefInfos[0].name, "https://x.test/terms");
    // Each character takes four vertices, and spaces count while tags do not. "Read " is 5
    // characters, so the label starts at vertex 20; its 9 characters end at 14 * 4 - 1 = 55,
    // inclusive. " and " adds 5 more, so the next label starts at 19 * 4 = 76.
    EXPECT_EQ(t->m_HrefInfos[0].startIndex, 5 * 4);
    EXPECT_EQ(t->m_HrefInfos[0].endIndex, (5 + 9) * 4 - 1);
    EXPECT_EQ(t->m_HrefInfos[1].name, "X");
    EXPECT_EQ(t->m_HrefInfos[1].startIndex, (5 + 9 + 5) * 4);
    EXPECT_EQ(t->m_HrefInfos[0].boxes.size(), 1u);
}

TEST_F(HyperlinkTest, TextWithoutLinksIsShownAsItIs) {
    HyperlinkText* t = Make("plain <b>words</b>", 600);
    t->RebuildOutput();
    EXPECT_EQ(t->m_OutputText, "plain <b>words</b>");
    EXPECT_TRUE(t->m_HrefInfos.empty());
    // An empty string is the answer for a point on no link.
    EXPECT_EQ(t->HitTest({0, 0}), "");
}

TEST_F(HyperlinkTest, TapOnTheLabelOpensItsAddressAndTapsElsewhereDoNothing) {
    HyperlinkText* t = Make("<a href=https://x.test/terms>terms</a> and more words here", 600, 60);
    Frames(1);
    t->RebuildOutput();
    ASSERT_EQ(t->m_HrefInfos.size(), 1u);
    ASSERT_EQ(t->m_HrefInfos[0].boxes.size(), 1u);
    const ash::Rect box = t->m_HrefInfos[0].boxes[0];
    ash::LogCapture log;
    Tap(ScreenOf(t, box.center()));
    EXPECT_EQ(opened, std::vector<std::string>{"https://x.test/terms"});
    EXPECT_TRUE(log.Contains("超链接信息：https://x.test/terms"));

    opened.clear();
    Tap(ScreenOf(t, {box.xMax() + 200, box.center().y}));  // on "more words"
    EXPECT_TRUE(opened.empty());
}

TEST_F(HyperlinkTest, WrappedLabelIsHitOnBothLines) {
    // A narrow text: the label's words wrap onto a second line.
    HyperlinkText* t = Make("Go <a href=https://x.test/long>read these rather long terms</a> now", 180, 200);
    t->RebuildOutput();
    ASSERT_EQ(t->m_HrefInfos.size(), 1u);
    const auto& boxes = t->m_HrefInfos[0].boxes;
    ASSERT_GE(boxes.size(), 2u);
    // Local y grows upwards, so a smaller yMax means a lower line.
    EXPECT_LT(boxes[1].yMax(), boxes[0].yMax()) << "the second box is on a lower line";
    for (const ash::Rect& b : boxes) EXPECT_EQ(t->HitTest(b.center()), "https://x.test/long");
    EXPECT_EQ(t->HitTest({boxes[0].xMin() - 30, boxes[0].center().y}), "") << "\"Go\" is not part of the link";
}

TEST_F(HyperlinkTest, LinkBeyondTheMeshGetsNoBox) {
    // An empty label at the very end starts past the last glyph: it has no quads.
    HyperlinkText* t = Make("tail<a href=E></a>", 600);
    t->RebuildOutput();
    ASSERT_EQ(t->m_HrefInfos.size(), 1u);
    // The link is still listed, but without a box no point can hit it.
    EXPECT_TRUE(t->m_HrefInfos[0].boxes.empty());
}

TEST_F(HyperlinkTest, DisabledTextOpensNothing) {
    HyperlinkText* t = Make("<a href=Z>zed</a>", 600, 60);
    Frames(1);
    t->RebuildOutput();
    // The point is computed while the text is still enabled, so the tap lands on the label itself
    // and only the disabled state can stop it.
    const ash::Vector2 p = ScreenOf(t, t->m_HrefInfos[0].boxes[0].center());
    t->SetEnabled(false);
    Tap(p);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace paneltest
