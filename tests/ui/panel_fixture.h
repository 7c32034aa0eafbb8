#pragma once
// A started client core for panel tests: a World on a virtual clock, the null device, a temporary
// data folder with bundles packed by the test, a built-in resource folder, "GameManager" with
// its "UGUI" layout, and the script host, panel, sound and resource managers registered on it.
// Tests drive the panels from Lua, as game scripts do.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "support/silent_wav.h"
#include "app/wiring.h"
#include "base/facade.h"
#include "base/main_settings.h"
#include "base/manager_name.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "resources/resource_manager.h"
#include "script/lua_manager.h"
#include "sound/sound_manager.h"
#include "ui/lua_behaviour.h"
#include "ui/panel_manager.h"
#include "ui/ui_layout.h"

namespace uitest {

using nlohmann::json;

/// A scene-object template: {"name": name, "children": [...], "components": [...]}.
inline json Obj(const std::string& name, std::vector<json> children = {}, std::vector<json> components = {}) {
    json o{{"name", name}};
    if (!children.empty()) o["children"] = children;
    if (!components.empty()) o["components"] = components;
    return o;
}

/// A component entry of a template.
inline json Comp(const std::string& type, json fields = json::object()) {
    return json{{"type", type}, {"fields", std::move(fields)}};
}

using ashtest::SilentWav;

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ash-ui-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        savedPersistent = ash::Paths::persistentDataPath;
        savedData = ash::Paths::dataPath;
        ash::Paths::persistentDataPath = dir + "/persistent";
        ash::Paths::dataPath = dir + "/builtin";
        ash::BuiltinResources::Instance().SetRoot(dir + "/builtin");
        savedRatio = Ashframe::MainSettings::deviceScrrenRatio;
        Write("builtin/Audio/UI_Click.wav", SilentWav(0.2f));
        previousDevice = ash::Device::SetCurrent(ash::Device::CreateNull(dir + "/device"));
        world = std::make_unique<ash::World>(std::make_unique<ash::VirtualClock>());
        Ashframe::WireClient();
        Ashframe::AppFacade::Reset();
        Ashframe::RegisterPanelManagerComponents();
        gameManager = ash::SceneObject::Create("GameManager");
        Ashframe::BuildUiLayout(gameManager);
        auto& f = Ashframe::AppFacade::Instance();
        host = f.AddManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
        ASSERT_NE(host, nullptr);
        // The guide scripts' entry points record their calls.
        Run(R"lua(
            guide = {}
            local function record(kind)
                return function(...)
                    local parts = {}
                    for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                    guide[#guide + 1] = kind .. "(" .. table.concat(parts, ",") .. ")"
                end
            end
            GuideManager = { UITryStartGuideFromC = record("start"), UITryFinishStepGuideFromC = record("step") }
            function guideCalls() local s = table.concat(guide, " "); guide = {}; return s end
        )lua");
    }

    void TearDown() override {
        Ashframe::PanelManager::StartChannelSdk = nullptr;
        Ashframe::PanelManager::OpenAnalytics = nullptr;
        Ashframe::AppFacade::Reset();
        world.reset();
        ash::Device::SetCurrent(std::move(previousDevice));
        ash::BuiltinResources::Instance().SetRoot("");
        ash::Paths::persistentDataPath = savedPersistent;
        ash::Paths::dataPath = savedData;
        Ashframe::MainSettings::deviceScrrenRatio = savedRatio;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    /// Adds the panel, sound and resource managers (in the start-up order) and runs their first
    /// frame. With `hasEnter` the stored agreement skips the agreement panel.
    void AddManagers(bool hasEnter = true) {
        if (hasEnter) ash::Device::Current().Prefs().SetString("hasEnter", "true");
        auto& f = Ashframe::AppFacade::Instance();
        panels = f.AddManager<Ashframe::PanelManager>(Ashframe::ManagerName::Panel);
        sound = f.AddManager<Ashframe::SoundManager>(Ashframe::ManagerName::Sound);
        res = f.AddManager<Ashframe::ResourceManager>(Ashframe::ManagerName::Resource);
        ASSERT_TRUE(panels && sound && res);
        panels->OnInit();
    }

    /// Writes `bytes` to `rel` under the temporary folder (creating folders); returns the path.
    std::string Write(const std::string& rel, const std::string& bytes) {
        std::filesystem::path p = std::filesystem::path(dir) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    /// One bundle of the data folder and its assets.
    struct Pack {
        std::string path;
        std::vector<bundletest::Item> items;
    };
    /// A bundle holding one template, named after its root.
    static Pack Tmpl(const std::string& path, const json& tree) {
        return {path, {{tree.at("name").get<std::string>(), "Template", tree.dump()}}};
    }
    /// Writes the bundles and their manifest, and initialises the resource manager from it.
    void Bundles(const std::vector<Pack>& packs) {
        std::vector<std::pair<std::string, std::vector<std::string>>> manifest;
        for (const Pack& p : packs) {
            manifest.push_back({p.path, {}});
            WriteData(p.path, bundletest::Bundle(p.items));
        }
        WriteData("StreamingAssets", bundletest::ManifestBundle(manifest));
        ASSERT_TRUE(res->Initialize("StreamingAssets", nullptr));
    }
    void WriteData(const std::string& rel, const std::string& bytes) { Write("persistent/ashframe/" + rel, bytes); }
    /// A built-in template ("ConstUI/Logo" is written to builtin/ConstUI/Logo.template.json).
    void Builtin(const std::string& path, const json& tree) {
        Write("builtin/" + path + ".template.json", tree.dump());
        ash::BuiltinResources::Instance().Clear();
    }

    /// Runs Lua source in the host's state; fails the test on a script error.
    void Run(const std::string& code) {
        try {
            host->DoString(code, "=test");
        } catch (const std::exception& e) {
            ADD_FAILURE() << code << "\n" << e.what();
        }
    }
    template <class T>
    T Eval(const std::string& expr) {
        try {
            std::vector<ash::bind::LuaRef> r = host->DoString("return " + expr, "=test");
            if (r.empty()) {
                ADD_FAILURE() << expr << " returned nothing";
                return T{};
            }
            return r[0].As<T>();
        } catch (const std::exception& e) {
            ADD_FAILURE() << expr << "\n" << e.what();
            return T{};
        }
    }
    /// The guide hook calls since the last call, as "start(A,1) step(A,@btn,3) ...".
    std::string GuideCalls() { return Eval<std::string>("guideCalls()"); }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) world->Step();
    }

    /// The direct child of `parent` named `name`, or nullptr.
    static ash::SceneObject* Child(ash::SceneObject* parent, const std::string& name) {
        for (int i = 0; parent && i < parent->childCount(); ++i)
            if (parent->GetChild(i)->GetName() == name && !parent->GetChild(i)->isDestroying()) return parent->GetChild(i);
        return nullptr;
    }
    /// Names of the panel root's children in sibling order, inactive ones in brackets.
    std::string Stack() {
        std::string s;
        ash::SceneObject* root = panels->Parent();
        for (int i = 0; i < root->childCount(); ++i) {
            ash::SceneObject* c = root->GetChild(i);
            if (c->isDestroying()) continue;
            if (!s.empty()) s += " ";
            s += c->activeSelf() ? c->GetName() : "[" + c->GetName() + "]";
        }
        return s;
    }

    std::string dir, savedPersistent, savedData;
    Ashframe::ScreenRatio savedRatio{};
    std::unique_ptr<ash::Device> previousDevice;
    std::unique_ptr<ash::World> world;
    ash::SceneObject* gameManager = nullptr;
    Ashframe::LuaManager* host = nullptr;
    Ashframe::PanelManager* panels = nullptr;
    Ashframe::SoundManager* sound = nullptr;
    Ashframe::ResourceManager* res = nullptr;
};

}  // namespace uitest
