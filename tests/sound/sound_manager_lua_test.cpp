/*
 * Runs Lua chunks against a live sound manager to check that its methods, fields, callbacks and
 * clips work from script. The fixture writes short silent WAV files to a temporary data folder,
 * boots the manager in a small world and publishes it as the Lua global `sound`. Test code passes
 * chunks to Exec, advances the world between them so that timed callbacks can fire, and finally
 * looks at the null audio backend to see that the calls reached it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/silent_wav.h"
#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/null/null_audio_backend.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "script/bind/bind.h"
#include "sound/sound_manager.h"

ASH_BIND_DECLARE_MODULE(SoundManager);
ASH_BIND_DECLARE_MODULE(Manager);
ASH_BIND_DECLARE_MODULE(EngineObject);
ASH_BIND_DECLARE_MODULE(EngineComponent);
ASH_BIND_DECLARE_MODULE(EngineMath);
ASH_BIND_DECLARE_MODULE(EngineSceneObject);

namespace soundtest {
namespace {

// Keeps the binding modules of the static library in the program.
[[maybe_unused]] const void* const kModules[] = {
    reinterpret_cast<const void*>(&AshBindModule_SoundManager), reinterpret_cast<const void*>(&AshBindModule_Manager),
    reinterpret_cast<const void*>(&AshBindModule_EngineObject), reinterpret_cast<const void*>(&AshBindModule_EngineComponent),
    reinterpret_cast<const void*>(&AshBindModule_EngineMath), reinterpret_cast<const void*>(&AshBindModule_EngineSceneObject)};

using ashtest::SilentWav;

class SoundLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ash-soundlua-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        std::filesystem::create_directories(dir + "/Audio");
        // Only the first element spells out std::pair; it fixes the element type, and the later
        // braces convert to it. Each temporary stream closes at the end of its statement, so the
        // file is complete before anything loads it.
        for (auto [name, seconds] : {std::pair{"OutWolrd_BGM", 1.0f}, {"Music_Boss", 4.0f}, {"UI_Click", 0.5f}})
            std::ofstream(dir + "/Audio/" + name + ".wav", std::ios::binary) << SilentWav(seconds);
        saved = ash::Paths::dataPath;
        ash::Paths::dataPath = dir;
        Ashframe::AppFacade::Reset();
        ash::SceneObject::Create("GameManager");
        sound = Ashframe::AppFacade::Instance().AddManager<Ashframe::SoundManager>(Ashframe::ManagerName::Sound);
        // The first frame has to run before scripts use the manager, because its audio sources are
        // built then.
        world.Step();
        L = luaL_newstate();
        luaL_openlibs(L);
        ash::bind::OpenModules(L);
        ash::bind::Push(L, sound);
        lua_setglobal(L, "sound");
    }
    void TearDown() override {
        lua_close(L);
        ash::Paths::dataPath = saved;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Returns an empty string on success, otherwise the Lua message. Loading and running both
    // leave one error value on the stack, which is popped so that later chunks start balanced.
    // Locals die with their chunk; only globals such as `done` carry over to the next call.
    std::string Exec(const std::string& code) {
        std::string err;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0)) {
            err = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error)";
            lua_pop(L, 1);
        }
        return err;
    }

    std::string dir, saved;
    ash::ScopedDevice device;
    ash::World world;
    Ashframe::SoundManager* sound = nullptr;
    lua_State* L = nullptr;
};

TEST_F(SoundLuaTest, ScriptsDriveMusicEffectsVolumesAndClips) {
    ASSERT_EQ(Exec(R"(
        done = 0
        sound:PlayBackgroundMusic("OutWolrd_BGM", false, function() done = done + 1 end)
        assert(sound.currentMusicName == "OutWolrd_BGM" and sound.previousMusicName == nil)
        assert(sound.mBackgroundMusicAudioSource.isPlaying)
        local key = sound:PlayEffect("Music_Boss", CaskEngine.Vector3(1, 2, 3), true, 0)
        assert(type(key) == "number" and key >= 0)
        assert(sound.mUsingMap[key].loop == true)
        assert(sound:PlayEffect("Missing") == -1)
        sound:OnNotifyMusicVolumeChange(0.5)
        assert(sound.musisVolume == 0.5)
        local click = sound:PlayEffect("UI_Click")
        assert(math.abs(sound.mUsingMap[click].volume - 0.5) < 1e-6)
        sound:AddBeLongBgmList("UI_Click")
        local list = sound.beLongBgmList
        assert(list[#list] == "UI_Click" and #list == 23)
        local clip = sound:GetAudioClip("UI_Click")
        assert(math.abs(clip.length - 0.5) < 1e-6)
        sound.mUsingMap[key]:PlayOneShot(clip, 0.5)
        sound:StopEffect(key)
        assert(not sound.mUsingMap[key].isPlaying)
    )"), "");
    // A frame lasts 1/30 s, so 30 frames cover the 1 s of OutWolrd_BGM, after which its callback
    // is due.
    for (int i = 0; i < 30; ++i) world.Step();
    ASSERT_EQ(Exec(R"(
        assert(done == 1, "the end-of-music callback runs once after the clip's length")
        sound:StopBackgroundMusic(true)
        assert(sound.currentMusicName == nil)
        sound:StopBackgroundMusic()
    )"), "");
    auto* null = ash::AudioSystem::Current()->nullBackend();
    EXPECT_FALSE(null->EventsOf("UI_Click").empty());
}

}  // namespace
}  // namespace soundtest
