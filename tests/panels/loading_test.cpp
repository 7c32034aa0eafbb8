/*
 * Checks the loading screen built from its template: which widgets are wired, what each setter
 * shows or hides, how a fraction becomes percent text, and where the background picture comes
 * from. SetUp instantiates the template under the tool root and keeps raw pointers to the panel
 * and its Loading component. Most tests call a setter and read the widgets straight back without
 * stepping the world, because the setters act at once. The last test swaps in the software
 * renderer, steps two frames and samples pixels of the result.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/assets/texture.h"
#include "engine/render/software_renderer.h"
#include "panels/loading.h"
#include "panels_fixture.h"
#include "resources/sprite_manager.h"

namespace paneltest {
namespace {

class LoadingTest : public PanelScene {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use loading
    // without checking it again.
    void SetUp() override {
        panel = Builtin("ConstUI/Tools_Loading", "Tools_Loading");
        ASSERT_NE(panel, nullptr);
        loading = panel->GetComponent<Loading>();
        ASSERT_NE(loading, nullptr);
    }
    ash::SceneObject* Child(const std::string& path) const { return panel->FindChild(path); }
    std::string TextOf(const ash::Handle<ash::Text>& t) const { return t.Get() ? t.Get()->text : "<none>"; }
    /// Names of the status labels shown, in order.
    std::vector<std::string> ShownLabels() const {
        // Looks at each child's own switch and not at the hierarchy, so labels count as shown even
        // while the screen above them is hidden.
        std::vector<std::string> out;
        ash::SceneObject* node = loading->uiNode.Get();
        for (int i = 0; i < node->childCount(); ++i)
            if (node->GetChild(i)->activeSelf()) out.push_back(node->GetChild(i)->GetName());
        return out;
    }
    bool DownloadItemsShown() const {
        return loading->downTextImage.Get()->sceneObject()->activeSelf() &&
               loading->downTextPrpgress.Get()->sceneObject()->activeSelf() &&
               loading->downTextSpeed.Get()->sceneObject()->activeSelf();
    }

    ash::SceneObject* panel = nullptr;
    Loading* loading = nullptr;
};

TEST_F(LoadingTest, TemplateWiresEveryWidgetAndStartsHidden) {
    EXPECT_NE(loading->loadingProgressImage.Get(), nullptr);
    EXPECT_NE(loading->loadingProgressText.Get(), nullptr);
    EXPECT_NE(loading->loadingTips.Get(), nullptr);
    EXPECT_NE(loading->mazeName.Get(), nullptr);
    EXPECT_NE(loading->mazeNameBG.Get(), nullptr);
    EXPECT_NE(loading->downloadTips.Get(), nullptr);
    ASSERT_NE(loading->uiNode.Get(), nullptr);
    // The status keys double as child names under uiNode; a label renamed in the template would no
    // longer be found by its key.
    for (const char* key : {Loading::kIsLoading, Loading::kLoadingRs, Loading::kExtractResource, Loading::kDownLoadingRs})
        EXPECT_NE(loading->uiNode.Get()->FindChild(key), nullptr) << key;
    ASSERT_NE(loading->LoadingBG.Get(), nullptr);
    EXPECT_FALSE(loading->LoadingBG.Get()->sceneObject()->activeSelf()) << "created hidden";
    loading->EnableLoading(true);
    EXPECT_TRUE(Active(loading->LoadingBG.Get()->sceneObject()));
    loading->EnableLoading(false);
    EXPECT_FALSE(Active(loading->LoadingBG.Get()->sceneObject()));
}

TEST(LoadingPercent, RoundsHalvesToEven) {
    const std::pair<float, const char*> cases[] = {
        {0.125f, "12%"}, {0.375f, "38%"}, {0.5f, "50%"}, {0.0f, "0%"}, {1.0f, "100%"}, {0.994f, "99%"}, {0.996f, "100%"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(Loading::PercentText(v), text) << v;
}

TEST_F(LoadingTest, PlainProgressShowsTheDefaultLabelAndLeavesTheLastChildAlone) {
    ash::SceneObject* node = loading->uiNode.Get();
    ash::SceneObject* last = node->GetChild(node->childCount() - 1);
    // Switched off by hand so that a progress call which turned the last child back on would be
    // noticed.
    last->SetActive(false);
    // Brings up the download items first, so the plain progress call below has something to hide.
    loading->SetDownLoadingInfo("x", 0.1f, "1MB");
    loading->SetLoadingProgress(0.375f);
    EXPECT_FLOAT_EQ(loading->loadingProgressImage.Get()->fillAmount(), 0.375f);
    EXPECT_EQ(TextOf(loading->loadingProgressText), "38%");
    EXPECT_EQ(ShownLabels(), std::vector<std::string>{"IsLoading"});
    EXPECT_FALSE(last->activeSelf()) << "the last child is never switched";
    EXPECT_FALSE(loading->downTextImage.Get()->sceneObject()->activeSelf());
    EXPECT_FALSE(loading->downTextPrpgress.Get()->sceneObject()->activeSelf());
    EXPECT_FALSE(loading->downTextSpeed.Get()->sceneObject()->activeSelf());
}

TEST_F(LoadingTest, KeyedProgressShowsThatLabelAndTheNoticeExceptDuringDownloads) {
    loading->SetLoadingProgress(Loading::kDownLoadingRs, 0.5f, "");
    EXPECT_FALSE(loading->downloadTips.Get()->activeSelf());
    EXPECT_EQ(ShownLabels(), (std::vector<std::string>{"downLoadingRs", "Underline"}));
    EXPECT_EQ(TextOf(loading->loadingProgressText), "50%");

    // The third argument is appended as it stands, so it must bring its own leading space: 12.5
    // percent rounds to "12%", and the result is "12% (3/24)".
    loading->SetLoadingProgress(Loading::kExtractResource, 0.125f, " (3/24)");
    EXPECT_TRUE(loading->downloadTips.Get()->activeSelf());
    EXPECT_EQ(ShownLabels(), (std::vector<std::string>{"ExtractResource", "Underline"}));
    EXPECT_EQ(TextOf(loading->loadingProgressText), "12% (3/24)");
    EXPECT_FLOAT_EQ(loading->loadingProgressImage.Get()->fillAmount(), 0.125f);
}

TEST_F(LoadingTest, DownloadInfoShowsItsItemsAndHidesEveryLabel) {
    loading->SetDownLoadingInfo(Loading::kDownLoadingRs, 0.25f, " (1.5MB/6MB   133kb/s)");
    EXPECT_TRUE(DownloadItemsShown());
    // Underline is off here too, whereas after a keyed progress call it shows beside the chosen
    // label.
    EXPECT_TRUE(ShownLabels().empty());
    EXPECT_FALSE(loading->downloadTips.Get()->activeSelf());
    EXPECT_FLOAT_EQ(loading->loadingProgressImage.Get()->fillAmount(), 0.25f);
    EXPECT_EQ(TextOf(loading->downTextPrpgress), "25%");
    EXPECT_EQ(TextOf(loading->downTextSpeed), " (1.5MB/6MB   133kb/s)");
    // The notice follows the key and not the setter: the download key hides it in both calls, and
    // other keys show it in both.
    loading->SetDownLoadingInfo(Loading::kLoadingRs, 0.3f, "");
    EXPECT_TRUE(loading->downloadTips.Get()->activeSelf());
}

TEST_F(LoadingTest, BaseInfoShowsTheDungeonNameBackingOnlyWithAName) {
    loading->SetLoadingBaseInfo("小心陷阱", "第一层");
    EXPECT_EQ(TextOf(loading->loadingTips), "小心陷阱");
    EXPECT_EQ(TextOf(loading->mazeName), "第一层");
    EXPECT_TRUE(loading->mazeNameBG.Get()->activeSelf());
    // An empty name clears the text as well as hiding the backing, so nothing from the previous
    // dungeon stays behind.
    loading->SetLoadingBaseInfo("", "");
    EXPECT_EQ(TextOf(loading->mazeName), "");
    EXPECT_FALSE(loading->mazeNameBG.Get()->activeSelf());
}

TEST_F(LoadingTest, FontGoesToTheFiveTexts) {
    auto font = std::make_shared<ash::Font>();
    loading->SetFont(font);
    for (const auto* t : {&loading->loadingProgressText, &loading->loadingTips, &loading->mazeName,
                          &loading->downTextPrpgress, &loading->downTextSpeed})
        EXPECT_EQ(t->Get()->font, font);
}

TEST_F(LoadingTest, EmptyBackgroundIsTheBuiltInLoginPictureInFullColour) {
    ash::Image* bg = loading->LoadingBG.Get();
    // Tinted dark beforehand, so the white expected below proves that the call resets the colour
    // and does not merely leave it.
    bg->color = {0.2f, 0.2f, 0.2f, 1};
    loading->SetLoadingBG("");
    ASSERT_NE(bg->sprite, nullptr);
    EXPECT_EQ(bg->sprite->GetName(), "LoginBG");
    EXPECT_EQ(bg->color, ash::Color::white());
}

TEST_F(LoadingTest, OtherBackgroundsComeFromTheSpriteRegistryDarkened) {
    auto* sprites = ash::SceneObject::Create("Sprites")->AddComponent<SpriteManager>();
    auto tex = std::make_shared<ash::Texture>(4, 4);
    auto city = ash::Sprite::Create(tex);
    city->SetName("CityBG");
    // The registry is marked ready and given one sprite directly, so the lookup succeeds without
    // loading an atlas.
    sprites->initialized = true;
    sprites->mSpriteMap["CityBG"] = city;

    ash::Image* bg = loading->LoadingBG.Get();
    loading->SetLoadingBG("CityBG");
    EXPECT_EQ(bg->sprite, city);
    EXPECT_EQ(bg->color, (ash::Color{0.55f, 0.55f, 0.55f, 1}));

    // A name no atlas has leaves the picture and its tint alone.
    loading->SetLoadingBG("Nowhere");
    EXPECT_EQ(bg->sprite, city);
    // Going back to the login picture by name must also undo the 0.55 tint left by the city
    // picture.
    loading->SetLoadingBG("LoginBG");
    EXPECT_EQ(bg->sprite->GetName(), "LoginBG");
    EXPECT_EQ(bg->color, ash::Color::white());
}

TEST_F(LoadingTest, SoftwareRendererDrawsTheScreenWithItsBarFilled) {
    render.SetRenderer(std::make_unique<ash::SoftwareRenderer>());
    loading->EnableLoading(true);
    loading->SetLoadingBG("");
    loading->SetLoadingBaseInfo("正在前往古墓", "");
    loading->SetLoadingProgress(Loading::kLoadingRs, 0.5f, "");
    Frames(2);
    const ash::Texture* shot = render.renderer().frameTexture();
    ASSERT_NE(shot, nullptr);
    // The sample points below are fixed pixels, so they mean something only at this width.
    ASSERT_EQ(shot->width(), 720);
    // The bar (580 wide, centred, 186 px above the bottom): gold left of the middle, dark right.
    auto px = [&](int x, int y) { return shot->GetPixel(x, y); };
    // The centred bar runs from (720 - 580) / 2 = 70 to 650, with its middle at 360. At half
    // progress x = 200 falls in the filled part and x = 560 in the empty part. Here y counts up
    // from the bottom.
    const ash::Color filled = px(200, 186), empty = px(560, 186);
    EXPECT_GT(filled.r, 0.8f);
    EXPECT_GT(filled.g, 0.6f);
    EXPECT_LT(empty.r, 0.2f);
    // The login picture covers the screen: the top is its dark sky, not the clear colour.
    const ash::Color sky = px(360, 1270);
    EXPECT_GT(sky.b, 0.15f);
}

}  // namespace
}  // namespace paneltest
