/*
 * Checks the start-up logo sequence: the first state after Init, the fade of picture and caption,
 * and the single callback at its end. The tests step the virtual clock by set amounts and compare
 * alpha values and callback counts, which must also hold when the panel is destroyed or the
 * animation restarted midway.
 */
#include <gtest/gtest.h>

#include "panels/logo_helper.h"
#include "panels_fixture.h"

namespace paneltest {
namespace {

class LogoTest : public PanelScene {
protected:
    void SetUp() override {
        panel = Builtin("ConstUI/Logo", "Logo");
        ASSERT_NE(panel, nullptr);
        logo = panel->GetComponent<LogoHelper>();
        ASSERT_NE(logo, nullptr);
    }
    float PictureAlpha() const { return logo->orvelImage.Get()->color.a; }
    float CaptionAlpha() const { return logo->orvelLogoImage.Get()->color.a; }

    ash::SceneObject* panel = nullptr;
    LogoHelper* logo = nullptr;
};

TEST_F(LogoTest, InitShowsOnlyTheMakersLogo) {
    ASSERT_NE(logo->orvelLogoBtn.Get(), nullptr);
    ASSERT_NE(logo->logoBtn.Get(), nullptr);
    ASSERT_NE(logo->phoneBtn.Get(), nullptr);
    logo->Init();
    EXPECT_TRUE(Active(logo->orvelLogoBtn.Get()->sceneObject()));
    EXPECT_FALSE(Active(logo->logoBtn.Get()->sceneObject()));
    EXPECT_FALSE(Active(logo->phoneBtn.Get()->sceneObject()));
    ASSERT_NE(logo->orvelImage.Get()->sprite, nullptr) << "the template's logo picture";
}

TEST_F(LogoTest, FadesInHoldsFadesOutAndReportsOnceAfterThreeSeconds) {
    logo->Init();
    int done = 0;
    double doneAt = -1;
    logo->StartLogoAnimation([&] {
        ++done;
        doneAt = ash::Time::timeAsDouble();
    });
    const double start = ash::Time::timeAsDouble();
    EXPECT_EQ(PictureAlpha(), 0.0f);
    Seconds(0.5);
    EXPECT_NEAR(PictureAlpha(), 0.5f, 0.1f);
    EXPECT_EQ(PictureAlpha(), CaptionAlpha()) << "faded together";
    Seconds(1.0);  // 1.5 s
    EXPECT_FLOAT_EQ(PictureAlpha(), 1.0f);
    EXPECT_EQ(done, 0);
    Seconds(1.0);  // 2.5 s
    EXPECT_NEAR(PictureAlpha(), 0.5f, 0.1f);
    EXPECT_EQ(done, 0);
    Seconds(1.0);  // 3.5 s
    EXPECT_EQ(done, 1);
    EXPECT_NEAR(doneAt - start, 3.0, 0.1);
    EXPECT_EQ(PictureAlpha(), 0.0f);
    EXPECT_EQ(CaptionAlpha(), 0.0f);
    EXPECT_EQ(logo->logoImage.Get()->color, (ash::Color{1, 1, 1, 0}));
    // Waits another full run's length, so an animation that looped would report again.
    Seconds(3.0);
    EXPECT_EQ(done, 1);
}

TEST_F(LogoTest, DestroyedLogoNeverReports) {
    int done = 0;
    logo->StartLogoAnimation([&] { ++done; });
    Seconds(1.0);
    ash::Destroy(panel);
    Seconds(3.0);
    EXPECT_EQ(done, 0);
}

TEST_F(LogoTest, RestartRunsTheNewActionOnly) {
    int first = 0, second = 0;
    logo->StartLogoAnimation([&] { ++first; });
    Seconds(2.0);
    logo->StartLogoAnimation([&] { ++second; });
    // Four seconds after the first start and two after the second: the first run would have
    // reported at 3 s had it not been replaced, and the second is due at 5 s.
    Seconds(2.0);
    EXPECT_EQ(first + second, 0);
    Seconds(1.2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace paneltest
