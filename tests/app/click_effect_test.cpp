// The click effect: after the boot flow has loaded "click_effect" from "UI.cask3d" (the sample
// game's own template), a touch plays its particle burst where the finger went down, on the
// sorting layer "UI", and the copy is gone half a second later.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "boot_fixture.h"
#include "engine/particles/particle_system.h"
#include "engine/render/render_system.h"
#include "engine/render/software_renderer.h"

namespace boottest {
namespace {

std::string SampleClickEffect() {
    std::ifstream in(std::string(ASH_SOURCE_DIR) + "/content/sample/bundles/UI/click_effect.template.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A soft white dot, as the sample's content script draws it.
std::string SparkPng() {
    ash::Texture t(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float d = std::hypot(x + 0.5f - 8, y + 0.5f - 8) / 8;
            t.SetPixel(x, y, ash::Color(1, 1, 1, std::max(0.0f, 1 - d)));
        }
    return t.EncodePng();
}

TEST_F(BootFixture, ATouchPlaysTheClickEffectWhereTheFingerWentDown) {
    NoNetwork();
    const std::string effect = SampleClickEffect();
    ASSERT_FALSE(effect.empty());
    WritePackage(Content("packaged", {{"ui.cask3d", bundletest::Bundle({{"click_effect", "Template", effect},
                                                                           {"spark", "Texture", SparkPng()},
                                                                           {"spark", "Sprite", R"({"texture": "spark"})"}})}}));
    ash::RenderSystem render(*world, std::make_unique<ash::SoftwareRenderer>());
    Start();
    ASSERT_TRUE(StepUntil([this] { return Booted(); }));
    ASSERT_NE(game->effectGo, nullptr) << "the click effect was not loaded";

    const ash::Vector2 tap{200, 900};
    input->InjectTouch(0, ash::TouchPhase::Began, tap);
    Frames(1);  // the copy is made and started; it simulates from the next frame
    input->InjectTouch(0, ash::TouchPhase::Ended, tap);
    Frames(1);
    ash::SceneObject* ugui = ash::SceneObject::Find("GameManager/UGUI");
    ASSERT_NE(ugui, nullptr);
    auto systems = ugui->GetComponentsInChildren<ash::ParticleSystem>();
    ASSERT_EQ(systems.size(), 2u) << "the burst and its flash";
    EXPECT_TRUE(systems[0]->isPlaying());
    EXPECT_EQ(systems[0]->particleCount(), 14);
    EXPECT_EQ(systems[1]->particleCount(), 1) << "the child plays with it";
    for (auto* r : ugui->GetComponentsInChildren<ash::ParticleSystemRenderer>()) EXPECT_EQ(r->sortingLayerName(), "UI");
    Frames(3);
    // The burst is drawn around the tap (touches and the draw list both count y from the bottom).
    int near = 0;
    for (const ash::DrawCommand& c : render.lastFrame().commands) {
        if (c.blend != ash::BlendMode::Additive) continue;
        const ash::Vector2 centre = (c.quad[0] + c.quad[2]) * 0.5f;
        if (std::fabs(centre.x - tap.x) < 80 && std::fabs(centre.y - tap.y) < 80) ++near;
    }
    EXPECT_GE(near, 10) << render.lastFrame().commands.size() << " draws";
    if (const char* out = std::getenv("ASH_CLICK_SHOT")) ash::RenderSystem::WriteScreenshot(out);
    Frames(15);
    EXPECT_TRUE(ugui->GetComponentsInChildren<ash::ParticleSystem>().empty()) << "destroyed after 0.5 s";
}

}  // namespace
}  // namespace boottest
