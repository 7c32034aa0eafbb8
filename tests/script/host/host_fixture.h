#pragma once
// A started client core for script-host tests: a World on a virtual clock, the null device, a
// temporary data folder, the "GameManager" object and the script host registered on it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "script/lua_manager.h"

namespace hosttest {

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ash-host-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ash::Paths::persistentDataPath = dir;
        previousDevice = ash::Device::SetCurrent(ash::Device::CreateNull(dir));
        world = std::make_unique<ash::World>(std::make_unique<ash::VirtualClock>());
        Ashframe::AppFacade::Reset();
        gameManager = ash::SceneObject::Create("GameManager");
        host = Ashframe::AppFacade::Instance().AddManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->state(), nullptr);
    }
    void TearDown() override {
        Ashframe::LuaManager::bundleOpener = Ashframe::LuaManager::DefaultBundleOpener();
        Ashframe::LuaManager::encryptBundleName = Ashframe::LuaManager::DefaultBundleNames();
        Ashframe::AppFacade::Reset();
        world.reset();
        ash::Device::SetCurrent(std::move(previousDevice));
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    /// Writes `text` to `rel` under the temporary folder (creating folders); returns the path.
    std::string Write(const std::string& rel, const std::string& text) {
        std::filesystem::path p = std::filesystem::path(dir) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    /// Runs Lua source in the host's state; fails the test on a script error.
    void Run(const std::string& code) {
        try {
            host->DoString(code, "=test");
        } catch (const std::exception& e) {
            ADD_FAILURE() << code << "\n" << e.what();
        }
    }
    /// The script error `code` raises ("" when it runs cleanly).
    std::string ErrorOf(const std::string& code) {
        try {
            host->DoString(code, "=test");
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    /// The first result of `return <expr>` converted to T.
    template <class T>
    T Eval(const std::string& expr) {
        std::vector<ash::bind::LuaRef> r = host->DoString("return " + expr, "=test");
        if (r.empty()) {
            ADD_FAILURE() << expr << " returned nothing";
            return T{};
        }
        return r[0].As<T>();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world->Step();
    }

    std::string dir;
    std::unique_ptr<ash::Device> previousDevice;
    std::unique_ptr<ash::World> world;
    ash::SceneObject* gameManager = nullptr;
    Ashframe::LuaManager* host = nullptr;
};

}  // namespace hosttest
