#pragma once
// The tool panel scene with a script host, for driving the tip and dialog panels from Lua, and
// a golden-image check of the software-rendered frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/assets/texture.h"
#include "engine/render/font_cache.h"
#include "engine/render/software_renderer.h"
#include "engine/ui/graphic.h"
#include "panels_fixture.h"
#include "script/bind/lua_ref.h"
#include "script/lua_manager.h"
#include "support/golden.h"

namespace paneltest {

class ScriptedPanelScene : public PanelScene {
protected:
    void SetUp() override {
        Ashframe::AppFacade::Reset();
        ash::SceneObject::Create("GameManager");
        host = Ashframe::AppFacade::Instance().AddManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override { Ashframe::AppFacade::Reset(); }
    void Run(const std::string& code) {
        try {
            host->DoString(code, "=test");
        } catch (const std::exception& e) {
            ADD_FAILURE() << code << "\n" << e.what();
        }
    }
    template <class T> T Eval(const std::string& expr) {
        auto r = host->DoString("return " + expr, "=test");
        return r.at(0).As<T>();
    }

    /// Renders one frame in software and compares it with tests/panels/golden/<name>.png
    /// (ASH_UPDATE_GOLDEN=1 writes it; look at it before committing).
    void Golden(const std::string& name) {
        namespace fs = std::filesystem;
        if (!ash::FontCache::Instance().DefaultFont()) GTEST_SKIP() << "no default font installed";
        // A mid-tone backdrop under the panels, so dark boxes show their edges.
        ash::SceneObject* backdrop = ash::CreateUIObject("Backdrop", toolRoot);
        auto* rt = dynamic_cast<ash::RectTransform*>(backdrop->transform());
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({1, 1});
        rt->SetSizeDelta({0, 0});
        backdrop->AddComponent<ash::Image>()->color = ash::Color(0.32f, 0.42f, 0.5f, 1);
        backdrop->SetAsFirstSibling();
        render.SetRenderer(std::make_unique<ash::SoftwareRenderer>());
        world.Step();
        const ash::Texture* frame = render.renderer().frameTexture();
        ASSERT_NE(frame, nullptr);
        const ash::test::GoldenCheck check =
            ash::test::CompareWithGolden(*frame, "tests/panels/golden/" + name + ".png", frame->pixels().size() / 500);
        if (!check.updated) {
            EXPECT_TRUE(check.result) << name;
        }
    }

    Ashframe::LuaManager* host = nullptr;
};

}  // namespace paneltest
