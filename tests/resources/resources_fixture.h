/*
 * Gives each test a data folder, world and ResourceManager of its own, and restores the
 * process-wide settings and paths that it redirects. SetUp changes those globals before it creates
 * the manager. A test then calls Init for the manifest, Put for the bundle files, and loads
 * through rm.
 */
#pragma once
// A data folder in a temporary directory, a World with "GameManager" and its ResourceManager,
// and the bundle cipher settings.

#include <gtest/gtest.h>

#include "app/wiring.h"
#include "base/settings.h"
#include "base/util.h"
#include "engine/assets/builtin_resources.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/paths.h"
#include "resources/bundle_aes.h"
#include "resources/bundle_names.h"
#include "resources/resource_manager.h"
#include "script/lua_manager.h"

namespace restest {

using namespace bundletest;

// Tests that seal bundles and the manager that opens them both take their key from these settings,
// so the two sides agree.
inline Ashframe::Settings CipherSettings() {
    Ashframe::Settings s;
    s.bundlePassPhrase = "vErX7IZvm";
    s.bundleSalt = "ZASA/ouNVQYAR15SRP9oAw==";
    s.bundleIv = "Onn0HVAZMOUT8JzFQ2mR1g==";
    return s;
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Ashframe::WireClient();
        // The old values are saved before anything is overwritten, because TearDown puts them back
        // for later tests in the same process.
        savedSettings_ = Ashframe::Settings::Current();
        savedPath_ = ash::Paths::persistentDataPath;
        Ashframe::Settings::SetCurrent(CipherSettings());
        ash::Paths::persistentDataPath = dir.path();
        ash::BuiltinResources::Instance().SetRoot(dir / "builtin");
        Ashframe::LuaManager::encryptBundleName = Ashframe::LuaManager::DefaultBundleNames();
        gm = ash::SceneObject::Create("GameManager");
        rm = gm->AddComponent<Ashframe::ResourceManager>();
    }
    void TearDown() override {
        Ashframe::Settings::SetCurrent(savedSettings_);
        ash::Paths::persistentDataPath = savedPath_;
        ash::BuiltinResources::Instance().SetRoot("");
    }
    /// Writes a file of the data folder.
    std::string Put(const std::string& path, const std::string& bytes) { return dir.Write("ashframe/" + path, bytes); }
    void Remove(const std::string& path) { std::filesystem::remove(dir / ("ashframe/" + path)); }
    /// Writes the manifest bundle and initialises the manager from it.
    void Init(const std::vector<std::pair<std::string, std::vector<std::string>>>& bundles) {
        Put("StreamingAssets", ManifestBundle(bundles));
        // A failed ASSERT returns from Init only; the calling test goes on with a manager that is
        // not initialised.
        ASSERT_TRUE(rm->Initialize("StreamingAssets", nullptr));
    }

    // Declared before the world, so it is destroyed after it and the folder outlives the scene
    // objects.
    TempDir dir;
    ash::World world;
    ash::SceneObject* gm = nullptr;
    Ashframe::ResourceManager* rm = nullptr;

private:
    Ashframe::Settings savedSettings_;
    std::string savedPath_;
};

}  // namespace restest
