// Typewriter text driven from scripts: timing per character and per line, the ten-line limit,
// skipping to the end and the callback after the reading time.

#include <gtest/gtest.h>

#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/text_mesh.h"
#include "engine/ui/graphic.h"
#include "panels/tv_text_helper.h"
#include "tips_fixture.h"

namespace paneltest {
namespace {

// Puts the helper on the same object as the Text it types into. Tests read the label in C++, while
// callbacks count in the Lua global `calls`, set to 0 for each test.
class TVTextTest : public ScriptedPanelScene {
protected:
    void SetUp() override {
        ScriptedPanelScene::SetUp();
        ash::SceneObject* o = ash::CreateUIObject("Caption", toolRoot);
        text = o->AddComponent<ash::Text>();
        tv = o->AddComponent<TVTextHelper>();
        Run("tv = CaskEngine.GameObject.Find('Caption'):GetComponent('TVTextHelper') calls = 0");
    }
    ash::Text* text = nullptr;
    TVTextHelper* tv = nullptr;
};

// The first character comes at 0 s and the twentieth at 19 x 0.05 = 0.95 s, so with 0.5 s of
// reading time the callback is due at about 1.45 s. The checks at 1.02 s and 1.52 s lie on either
// side of it.
TEST_F(TVTextTest, TypesACharacterPerIntervalAndCallsBackAfterTheReadingTime) {
    Run("tv.interval = 0.05 tv:ShowText('一二三四五六七八九十abcdefghij', 0.5, function() calls = calls + 1 end)");
    EXPECT_EQ(text->text, "一") << "the first character at once";
    Seconds(0.5);
    // size() counts bytes: each of the ten Chinese characters takes 3 in UTF-8 and each letter 1.
    // Nine characters make 27 bytes; eleven, the count due at 0.5 s, make 10 x 3 + 1 = 31.
    EXPECT_GE(text->text.size(), 3u * 9) << "about ten characters after 0.5 s";
    EXPECT_LE(text->text.size(), 3u * 10 + 1);
    Seconds(0.52);
    EXPECT_EQ(text->text, "一二三四五六七八九十abcdefghij") << "twenty characters in about a second";
    EXPECT_EQ(Eval<int>("calls"), 0);
    Seconds(0.5);
    EXPECT_EQ(Eval<int>("calls"), 1) << "waitTime after the last character";
}

// The last two arguments append to what is kept and show the line without typing. Eleven lines
// less the dropped first one leave ten, beginning with L2.
TEST_F(TVTextTest, AppendedLinesKeepTenAndTheEleventhDropsTheFirst) {
    // Each line is shown at once and kept; each gets its frame.
    for (int i = 1; i <= 11; ++i) {
        tv->ShowText("L" + std::to_string(i) + "\n", 0, nullptr, true, true);
        Frames(1);
    }
    EXPECT_EQ(tv->cacheString.size(), 10u);
    EXPECT_EQ(tv->cacheString.front(), "L2\n");
    tv->ShowText("end", 0, nullptr, true, true);
    // rfind with position 0 matches only at the very start, so this is a prefix test. No frame
    // runs in between: ShowText updates the label within the call.
    EXPECT_EQ(text->text.rfind("L2\n", 0), 0u) << "the first line is gone from the display";
}

// Stopping a typed line completes it at once, takes the kept lines off the display and calls back
// without the reading time. The kept list itself is untouched.
TEST_F(TVTextTest, StopShowsTheLineAloneAndCallsBackOnce) {
    Run("tv:ShowText('kept\\n', 0, nil, false, true)");
    Frames(1);
    Run("tv.interval = 0.1 tv:ShowText('abcdef', 1, function() calls = calls + 1 end, true)");
    // At 0.1 s a character, 'a' comes at 0 s, 'b' at 0.1 s and 'c' not before 0.2 s, so 0.15 s
    // falls between two steps.
    Seconds(0.15);
    EXPECT_EQ(text->text, "kept\nab");
    Run("tv:StopTvShow()");
    EXPECT_EQ(text->text, "abcdef") << "the current line alone";
    EXPECT_EQ(Eval<int>("calls"), 1);
    // Longer than the typing and the 1 s wait that were cut off, so a second callback from the
    // stopped line would show up here.
    Seconds(2);
    EXPECT_EQ(Eval<int>("calls"), 1);
    EXPECT_EQ(tv->cacheString.size(), 1u) << "a stopped line is not kept";
    // noScroll shows at once and still waits before the callback.
    Run("tv:ShowText('now', 0.3, function() calls = calls + 10 end, false, true)");
    EXPECT_EQ(text->text, "now");
    Seconds(0.2);
    EXPECT_EQ(Eval<int>("calls"), 1);
    Seconds(0.2);
    EXPECT_EQ(Eval<int>("calls"), 11);
    Run("tv:ClearText()");
    EXPECT_EQ(text->text, "");
}

// The twin on a world-space text: the same timing, written to the TextMesh that the renderers
// draw.
TEST_F(TVTextTest, TheMeshTwinTypesIntoAWorldSpaceText) {
    ash::SceneObject* camObj = ash::SceneObject::Create("Main Camera");
    camObj->transform()->SetPosition({0, 0, -10});
    auto* cam = camObj->AddComponent<ash::Camera>();
    cam->orthographic = true;
    // The size is half the view height, so 12.8 units cover 1280 pixels. With characterSize 0.1
    // this draws font size 48 at 48 pixels, which the check on pixelSize relies on.
    cam->orthographicSize = 6.4f;  // 100 pixels per unit on the 720 x 1280 screen
    ash::SceneObject* o = ash::SceneObject::Create("Sign");
    o->transform()->SetPosition({-3, 2, 0});
    auto* mesh = o->AddComponent<ash::TextMesh>();
    mesh->characterSize = 0.1f;
    mesh->fontSize = 48;
    mesh->color = ash::Color(1, 0.9f, 0.5f);
    o->AddComponent<TVTextMeshHelper>();
    Run(R"lua(
        sign = CaskEngine.GameObject.Find('Sign'):GetComponent('TVTextMeshHelper')
        meshCalls = 0
        sign.interval = 0.05
        sign:ShowText('The tomb opens.', 0.5, function() meshCalls = meshCalls + 1 end)
    )lua");
    EXPECT_EQ(mesh->text, "T");
    EXPECT_EQ(o->GetComponent<TVTextMeshHelper>()->text(), mesh) << "the helper's text is the TextMesh";
    // Nine characters are due at 0.4 s; the bounds allow one frame step either way. The fifteenth
    // comes at 0.7 s and the callback 0.5 s later, at about 1.2 s.
    Seconds(0.4);
    EXPECT_GE(mesh->text.size(), 8u);
    EXPECT_LE(mesh->text.size(), 10u);
    Seconds(0.4);
    EXPECT_EQ(mesh->text, "The tomb opens.") << "fifteen characters in 0.75 s";
    EXPECT_EQ(Eval<int>("meshCalls"), 0);
    Seconds(0.5);
    EXPECT_EQ(Eval<int>("meshCalls"), 1);
    // An appended line, typed half way, is what the frame draws.
    Run("sign:ShowText('\\nStep in.', 0, nil, true)");
    EXPECT_EQ(mesh->text, "The tomb opens.\n");
    Seconds(0.2);
    const ash::RenderFrame& frame = render.BuildFrame();
    // Points into frame.commands, so it is good only as long as that list is left alone.
    const ash::DrawCommand* drawn = nullptr;
    for (const ash::DrawCommand& c : frame.commands)
        if (c.source == mesh->Id()) drawn = &c;
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->text.text->rfind("The tomb opens.\nSt", 0), 0u) << *drawn->text.text;
    EXPECT_LT(drawn->text.text->size(), std::string("The tomb opens.\nStep in.").size());
    EXPECT_NEAR(drawn->text.pixelSize, 48, 0.01f);
    // The line is shown alone here too, with its leading line break kept.
    Run("sign:StopTvShow()");
    EXPECT_EQ(mesh->text, "\nStep in.");
}

}  // namespace
}  // namespace paneltest
