/*
 * Tests the sound manager, and the components that limit or scale effects, against a null audio
 * backend that records events instead of making sound. The fixture writes silent WAV files of
 * known length into a temporary data folder; Boot then creates the manager and runs its first
 * frame. Tests advance the world in frames of 1/30 s, so clip lengths, delays and fades turn into
 * exact frame counts, and then compare recorded events and source state. Stored volumes must be
 * set before Boot, which is when the manager picks them up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/facade.h"
#include "base/manager_name.h"
#include "base/util.h"
#include "engine/assets/asset.h"
#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/null/null_audio_backend.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/device/paths.h"
#include "sound/audio_count_checker.h"
#include "sound/sound_manager.h"

namespace soundtest {
namespace {

using ash::AudioEvent;
using Ashframe::SoundManager;
using Kind = AudioEvent::Kind;

// A silent 16-bit mono WAV file of `seconds` at 8000 Hz.
std::string Wav(float seconds) {
    // For 0.5 s this gives 4000 frames and 8000 bytes, two bytes per mono sample.
    const uint32_t rate = 8000, frames = static_cast<uint32_t>(seconds * rate), bytes = frames * 2;
    std::string s;
    // Appends the value's bytes in host order, which matches the little-endian WAV format only on
    // a little-endian machine.
    auto u32 = [&](uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    s += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus the samples.
    u32(36 + bytes);
    s += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    s += "data";
    u32(bytes);
    s.append(bytes, '\0');
    return s;
}

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ash-sound-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and `tmpl` holds the real folder name only afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The Ui sub-folder must exist before the loop below, since an ofstream does not create
        // folders and "Ui/Tab" is written there.
        std::filesystem::create_directories(dir + "/Audio/Ui");
        for (auto [name, seconds] : std::vector<std::pair<const char*, float>>{
                 {"Music_Title", 2}, {"Music_Boss", 5}, {"OutWolrd_BGM", 3}, {"UI_Click", 0.5f},
                 {"Hit", 0.3f}, {"LongFx", 10}, {"Ui/Tab", 0.2f}})
            std::ofstream(dir + "/Audio/" + name + ".wav", std::ios::binary) << Wav(seconds);
        savedDataPath = ash::Paths::dataPath;
        ash::Paths::dataPath = dir;
        Ashframe::AppFacade::Reset();
        // The loaders and the camera hook are static and outlive a test, so each test starts by
        // clearing them.
        SoundManager::SetBundleLoader(nullptr);
        SoundManager::SetBuiltinLoader(nullptr);
        AudioCountChecker::mapCameraPosition = nullptr;
    }
    void TearDown() override {
        // A loader may capture locals of the test body by reference. Clearing it here keeps a
        // later test from calling into variables that are gone, even when the body returned early.
        SoundManager::SetBundleLoader(nullptr);
        AudioCountChecker::mapCameraPosition = nullptr;
        ash::Paths::dataPath = savedDataPath;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    /// Creates "GameManager" with the sound manager and runs its first frame.
    SoundManager* Boot() {
        // The manager's source container becomes a child of this object, so it has to exist first.
        ash::SceneObject::Create("GameManager");
        sound = Ashframe::AppFacade::Instance().AddManager<SoundManager>(Ashframe::ManagerName::Sound);
        null = ash::AudioSystem::Current()->nullBackend();
        world.Step();
        return sound;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }
    // The kinds of the events recorded for one clip, in order. Needs Boot, which sets `null`.
    std::vector<Kind> Kinds(const std::string& clip) const {
        std::vector<Kind> k;
        for (const AudioEvent& e : null->EventsOf(clip)) k.push_back(e.kind);
        return k;
    }
    float MusicVolume() const { return sound->mBackgroundMusicAudioSource->volume(); }

    std::string dir, savedDataPath;
    // Members are destroyed in reverse order, so the world and its objects go before the device
    // they run on.
    ash::ScopedDevice device;
    ash::World world;
    SoundManager* sound = nullptr;
    ash::NullAudioBackend* null = nullptr;
};

// The stored key "MusicVolume" feeds musisVolume, the volume of effects, while "BGMVolume" feeds
// the background music. Zero is a valid stored value and stays muted; only a missing or negative
// one becomes 1.
TEST(SoundManagerVolumes, StoredVolumesDefaultToOneWhenMissingOrNegative) {
    struct Case {
        const char* name;
        float bgm, music;  // stored values; NAN = not stored
        float expectBgm, expectMusic;
    };
    const Case cases[] = {
        {"none stored", NAN, NAN, 1, 1},
        {"bgm -1", -1, NAN, 1, 1},
        {"bgm muted", 0, 0.4f, 0, 0.4f},
        {"negative effect volume", 0.7f, -3, 0.7f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own device and world, so a volume stored by one case does not reach
        // the next. That is why this test does not use the fixture.
        ash::ScopedDevice fresh;
        ash::World w;
        Ashframe::AppFacade::Reset();
        if (!std::isnan(c.bgm)) Ashframe::Util::SetValueFloat("BGMVolume", c.bgm);
        if (!std::isnan(c.music)) Ashframe::Util::SetValueFloat("MusicVolume", c.music);
        ash::SceneObject::Create("GameManager");
        auto* s = Ashframe::AppFacade::Instance().AddManager<SoundManager>(Ashframe::ManagerName::Sound);
        w.Step();
        EXPECT_FLOAT_EQ(s->backgroundVolume, c.expectBgm);
        EXPECT_FLOAT_EQ(s->musisVolume, c.expectMusic);
        EXPECT_FLOAT_EQ(s->mBackgroundMusicAudioSource->volume(), c.expectBgm);
    }
}

TEST_F(SoundManagerTest, StartBuildsTheContainerSourcesAndMusicList) {
    Boot();
    ash::SceneObject* gm = ash::SceneObject::Find("GameManager");
    ash::SceneObject* container = gm->FindChild("AudioDefaultContainer");
    ASSERT_NE(container, nullptr);
    // 15 pooled effect sources and the one for background music.
    EXPECT_EQ(container->childCount(), 16);
    EXPECT_EQ(container->GetChild(0)->GetName(), "AudioEffectSource");
    ash::AudioSource* music = container->FindChild("BackgroundMusic")->GetComponent<ash::AudioSource>();
    EXPECT_EQ(music, sound->mBackgroundMusicAudioSource.Get());
    EXPECT_EQ(music->priority, 0);
    EXPECT_EQ(music->spatialBlend, 0);
    auto* fx = container->GetChild(0)->GetComponent<ash::AudioSource>();
    EXPECT_FALSE(fx->playOnAwake);
    EXPECT_EQ(fx->spatialBlend, 1);
    EXPECT_EQ(fx->minDistance, 4);
    EXPECT_EQ(fx->maxDistance, 500);
    EXPECT_EQ(fx->spread, 360);
    EXPECT_EQ(sound->mUnusedList.size(), 15u);
    EXPECT_EQ(sound->beLongBgmList.size(), 22u);
    EXPECT_TRUE(sound->IsBgmClip("Music_PlayerDie"));
    // Music_Boss is already in the default list and is not added twice, so the two calls raise the
    // count only from 22 to 23.
    sound->AddBeLongBgmList("Music_Boss");
    sound->AddBeLongBgmList("My_Theme");
    EXPECT_EQ(sound->beLongBgmList.size(), 23u);
    sound->RemoveBeLongBgmList("My_Theme");
    EXPECT_FALSE(sound->IsBgmClip("My_Theme"));
}

// A clip whose name is in the music list plays at the background volume even as an effect; other
// clips use the effect volume. Each volume notification must therefore reach only the playing
// effects of its own group.
TEST_F(SoundManagerTest, EffectsUseTheMusicOrEffectVolumeByClipName) {
    Ashframe::Util::SetValueFloat("BGMVolume", 0.6f);
    Ashframe::Util::SetValueFloat("MusicVolume", 0.3f);
    Boot();
    const int32_t boss = sound->PlayEffect("Music_Boss");
    const int32_t click = sound->PlayEffect("UI_Click", {1, 2, 3});
    ASSERT_NE(boss, click);
    EXPECT_FLOAT_EQ(sound->GetEffectSource(boss)->volume(), 0.6f);
    EXPECT_FLOAT_EQ(sound->GetEffectSource(click)->volume(), 0.3f);
    // Pooled sources are built with a spatial blend of 1, but playing this one sets it to 0
    // although a position was passed.
    EXPECT_EQ(sound->GetEffectSource(click)->spatialBlend, 0);
    EXPECT_EQ(sound->GetEffectSource(click)->transform()->position(), ash::Vector3(1, 2, 3));

    sound->OnNotifyBgmVolumeChange(0.2f);
    EXPECT_FLOAT_EQ(sound->GetEffectSource(boss)->volume(), 0.2f);
    EXPECT_FLOAT_EQ(sound->GetEffectSource(click)->volume(), 0.3f);
    EXPECT_FLOAT_EQ(MusicVolume(), 0.2f);
    sound->OnNotifyMusicVolumeChange(0.9f);
    EXPECT_FLOAT_EQ(sound->GetEffectSource(boss)->volume(), 0.2f);
    EXPECT_FLOAT_EQ(sound->GetEffectSource(click)->volume(), 0.9f);

    // Pause and stop by key; unknown keys do nothing.
    sound->PauseEffect(boss);
    EXPECT_EQ(sound->GetEffectSource(boss)->state(), ash::AudioSource::State::Paused);
    sound->StopEffect(click);
    sound->StopEffect(123456);
    sound->PauseEffect(-7);
    // The single Volume event comes from the effect volume change. The background volume change
    // left this clip alone, and its starting volume was set without an event of its own.
    EXPECT_THAT(Kinds("UI_Click"), ::testing::ElementsAre(Kind::Play, Kind::Volume, Kind::Stop));
}

TEST_F(SoundManagerTest, PoolGrowsByFourOnlyWhenNothingCanBeReclaimed) {
    Boot();
    std::vector<int32_t> keys;
    // Takes all 15 sources: three with hits of 9 frames each, twelve with 10 s clips that keep
    // sounding for the whole test.
    for (int i = 0; i < 15; ++i) keys.push_back(sound->PlayEffect(i < 3 ? "Hit" : "LongFx"));
    Steps(10);  // the three 0.3 s hits have finished
    const int32_t reclaimedKey = sound->PlayEffect("UI_Click");
    EXPECT_EQ(sound->effectSourceCount(), 15);
    // Keys are instance ids and come back with their source.
    EXPECT_THAT((std::vector<int32_t>{keys[0], keys[1], keys[2]}), ::testing::Contains(reclaimedKey));
    // All three finished sources were reclaimed together and one went to UI_Click, leaving two.
    EXPECT_EQ(sound->mUnusedList.size(), 2u);
    sound->PlayEffect("LongFx");
    sound->PlayEffect("LongFx");
    EXPECT_EQ(sound->effectSourceCount(), 15);

    sound->PlayEffect("LongFx");  // all 15 busy: four more
    EXPECT_EQ(sound->effectSourceCount(), 19);
    // Of the four new sources one is taken at once, so three stay unused and 16 are in use.
    EXPECT_EQ(sound->mUnusedList.size(), 3u);
    EXPECT_EQ(sound->mUsingMap.size(), 16u);

    sound->StopAllEffect();
    EXPECT_EQ(null->SoundingClips().size(), 0u);
    EXPECT_EQ(sound->mUsingMap.size(), 16u);  // stopped sources stay in use until reclaimed
}

TEST_F(SoundManagerTest, DelayedAndPreparedEffects) {
    Boot();
    // A delay of -1 assigns a source and its clip and returns a valid key, but does not start
    // playback.
    const int32_t prepared = sound->PlayEffect("Hit", {}, false, -1);
    ASSERT_GE(prepared, 0);
    Steps(30);
    EXPECT_TRUE(null->EventsOf("Hit").empty());
    ash::AudioSource* s = sound->GetEffectSource(prepared);
    ASSERT_NE(s->clip(), nullptr);
    s->Play();  // the script resumes it by other means
    EXPECT_EQ(null->EventsOf("Hit").size(), 1u);

    sound->PlayEffect("UI_Click", {}, true, 0.5f);
    // 0.5 s is 15 frames: nothing may sound after 14, and the next frame starts it.
    Steps(14);
    EXPECT_TRUE(null->EventsOf("UI_Click").empty());
    Steps(1);
    ASSERT_EQ(null->EventsOf("UI_Click").size(), 1u);
    EXPECT_TRUE(null->EventsOf("UI_Click")[0].loop);
}

TEST_F(SoundManagerTest, MusicPlaysOnceOrLoopsAndCallsBackOnlyWhenOnce) {
    Boot();
    int calls = 0;
    sound->PlayBackgroundMusic("Music_Title");
    // The 2 s clip lasts 60 frames, so it still plays after 59 and ends by itself on the next one.
    Steps(59);
    EXPECT_TRUE(sound->mBackgroundMusicAudioSource->isPlaying());
    Steps(1);
    EXPECT_FALSE(sound->mBackgroundMusicAudioSource->isPlaying());
    EXPECT_THAT(Kinds("Music_Title"), ::testing::ElementsAre(Kind::Play, Kind::End));

    null->ClearEvents();
    sound->PlayBackgroundMusic("Music_Title", true, [&] { ++calls; });
    // More than three passes of the looping clip; a loop has no end, so its callback is not
    // called.
    Steps(200);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(sound->mBackgroundMusicAudioSource->isPlaying());

    sound->PlayBackgroundMusic("OutWolrd_BGM", false, [&] { ++calls; });
    EXPECT_FLOAT_EQ(sound->waitPlayTime, 3.0f);
    // The wait equals the clip's 3 s, or 90 frames, so the callback is due on the frame after
    // these.
    Steps(89);
    EXPECT_EQ(calls, 0);
    Steps(1);
    EXPECT_EQ(calls, 1);
    Steps(100);
    EXPECT_EQ(calls, 1);

    // A new piece of music replaces the pending wait: the old callback never runs.
    sound->PlayBackgroundMusic("Music_Title", false, [&] { calls += 100; });
    Steps(20);
    sound->PlayBackgroundMusic("Music_Boss");
    // With the 20 frames before, this passes the 60 frames at which the replaced callback was due.
    Steps(120);
    EXPECT_EQ(calls, 1);
}

// A soft stop forgets the current name at once but lowers the volume over a few frames before it
// stops the source and drops its clip. Playing something else during the dip must cancel the
// pending cut and bring back the full volume.
TEST_F(SoundManagerTest, SoftStopDipsThenCutsAndNewMusicCancelsIt) {
    Ashframe::Util::SetValueFloat("BGMVolume", 0.8f);
    Boot();
    sound->PlayBackgroundMusic("Music_Boss", true, nullptr);
    null->ClearEvents();
    sound->StopBackgroundMusic();
    EXPECT_FALSE(sound->currentMusicName.has_value());
    // Six frames are 0.2 s, long enough for the dip and the cut.
    Steps(6);
    EXPECT_EQ(sound->mBackgroundMusicAudioSource->clip(), nullptr);
    std::vector<float> volumes;
    for (const AudioEvent& e : null->EventsOf(Kind::Volume)) volumes.push_back(e.volume);
    ASSERT_FALSE(volumes.empty());
    for (size_t i = 1; i < volumes.size(); ++i) EXPECT_LT(volumes[i], volumes[i - 1]);
    // 0.5 times 0.2 is 0.1, so the last volume before the cut should be near 0.8 * 0.9 = 0.72.
    EXPECT_NEAR(volumes.back(), 0.8f * (1 - 0.5f * 0.2f), 0.02f);  // about a tenth below, then the cut
    EXPECT_EQ(null->EventsOf("Music_Boss").back().kind, Kind::Stop);

    sound->PlayBackgroundMusic("Music_Boss", true, nullptr);
    sound->StopBackgroundMusic();
    // Two frames land in the middle of the dip, while the cut is still pending.
    Steps(2);
    sound->PlayBackgroundMusic("Music_Title", true, nullptr);
    Steps(30);
    EXPECT_TRUE(sound->mBackgroundMusicAudioSource->isPlaying());
    EXPECT_FLOAT_EQ(MusicVolume(), 0.8f);

    // With true the stop takes effect inside the call, so no frame is needed before the checks.
    sound->StopBackgroundMusic(true);
    EXPECT_FALSE(sound->mBackgroundMusicAudioSource->isPlaying());
    EXPECT_EQ(sound->mBackgroundMusicAudioSource->clip(), nullptr);
}

TEST_F(SoundManagerTest, VolumeChangesFadeLinearlyOrApplyAtOnce) {
    Ashframe::Util::SetValueFloat("BGMVolume", 0.5f);
    Boot();
    sound->PlayBackgroundMusic("Music_Boss", true, nullptr);
    null->ClearEvents();
    // The first argument is a factor on the background volume, not an absolute level: 0.2 * 0.5 =
    // 0.1.
    sound->ChangeBackgroundMusicVolume(0.2f, 1.0f);  // to 0.1 over 1 s
    Steps(14);
    // The fade takes its first step inside the call, so 14 frames later 15 of 30 steps are done
    // and the volume is 0.5 - 0.4 * 0.5 = 0.3.
    EXPECT_NEAR(MusicVolume(), 0.5f + (0.1f - 0.5f) * (15 / 30.0f), 1e-3f);
    Steps(20);
    EXPECT_FLOAT_EQ(MusicVolume(), 0.1f);
    const auto ev = null->EventsOf(Kind::Volume);
    ASSERT_GE(ev.size(), 29u);
    EXPECT_NEAR(ev[1].volume - ev[0].volume, (0.1f - 0.5f) / 30, 1e-4f);  // one step per frame

    sound->ChangeBackgroundMusicVolume(1.0f, 2.0f);
    Steps(5);
    sound->ChangeBackgroundMusicVolume(0.5f, 0);  // at once; the running fade does not undo it
    // Had the 2 s fade towards 0.5 gone on, these frames would have moved the volume away from
    // 0.25.
    Steps(10);
    EXPECT_FLOAT_EQ(MusicVolume(), 0.25f);

    sound->MuteOrPlayBGVolume(true);
    // Muting is checked on the backend's voice, which is what would be heard. Unmuting must return
    // to the changed 0.25 and not to the stored 0.5.
    EXPECT_EQ(null->VoiceVolume(null->VoiceOf("Music_Boss")), 0.0f);
    sound->MuteOrPlayBGVolume(false);
    EXPECT_FLOAT_EQ(null->VoiceVolume(null->VoiceOf("Music_Boss")), 0.25f);
}

TEST_F(SoundManagerTest, PreviousMusicIsRememberedUntilAStop) {
    Boot();
    sound->PlayBackgroundMusic("Music_Title", true, nullptr);
    sound->PlayBackgroundMusic("Music_Boss", true, nullptr);
    EXPECT_EQ(sound->previousMusicName, "Music_Title");
    sound->PlayPreviousBGMusic();
    EXPECT_EQ(sound->currentMusicName, "Music_Title");
    EXPECT_FALSE(sound->mBackgroundMusicAudioSource->loop());  // the previous one plays once

    // A stop clears both names, so the music started next has no predecessor, and asking for the
    // previous one does nothing.
    sound->StopBackgroundMusic(true);
    sound->PlayBackgroundMusic("Music_Boss", true, nullptr);
    EXPECT_FALSE(sound->previousMusicName.has_value());
    null->ClearEvents();
    sound->PlayPreviousBGMusic();
    EXPECT_TRUE(null->Events().empty());
}

TEST_F(SoundManagerTest, MissingClipsPlayNothingAndKeepThePool) {
    Boot();
    ash::LogCapture log;
    int calls = 0;
    sound->PlayBackgroundMusic("Nope", false, [&] { ++calls; });
    Steps(100);
    // No clip means no length to wait for, so the end callback must not run either.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(sound->mBackgroundMusicAudioSource->isPlaying());
    EXPECT_TRUE(log.Contains("Nope  not  find"));
    // 40 calls exceed the pool of 15, so a source lost on each failed call would force the pool to
    // grow.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(sound->PlayEffect("Nope"), -1);
    EXPECT_EQ(sound->effectSourceCount(), 15);
    EXPECT_TRUE(sound->mUsingMap.empty());

    // Names never leave the built-in folder.
    std::ofstream(dir + "/Secret.wav", std::ios::binary) << Wav(1);
    for (const char* bad : {"../Secret", "Ui/../../Secret", "/etc/passwd", ""})
        EXPECT_EQ(sound->GetAudioClip(bad), nullptr) << bad;
    EXPECT_TRUE(log.Contains("outside the data folder"));
    auto tab = sound->GetAudioClip("Ui/Tab");  // sub-folders are fine
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->GetName(), "Tab");
    EXPECT_EQ(sound->GetAudioClip("Ui/Tab"), tab);  // loaded once
}

// Clips named in the update list come from a bundle of their own, the others from the built-in
// folder. The loader records each request, so the test can also check which bundles were not asked
// for.
TEST_F(SoundManagerTest, UpdateListRoutesClipsToTheirBundles) {
    std::vector<std::pair<std::string, std::string>> asked;
    std::vector<std::string> types;
    auto bundleClip = std::make_shared<ash::AudioClip>(std::vector<float>(800, 0.0f), 1, 8000);
    bundleClip->SetName("UI_Click");
    SoundManager::SetBundleLoader([&](const std::string& bundle, const std::string& asset,
                                      const std::string& type) -> std::shared_ptr<ash::Asset> {
        asked.emplace_back(bundle, asset);
        types.push_back(type);
        // Empty entries and the repeated UI_Click are dropped, which leaves two names in
        // updateDic.
        if (bundle == "update_audio.cask3d") return std::make_shared<ash::TextAsset>("UI_Click||Music_Title|UI_Click|");
        if (asset == "UI_Click") return bundleClip;
        if (asset == "Music_Title") return std::make_shared<ash::TextAsset>("not a clip");
        return nullptr;
    });
    Boot();
    // Boot does not load the list by itself: the exact record of requests below has room for this
    // one load only.
    sound->LoadUpdateAudioFromAb();
    EXPECT_EQ(sound->updateDic.size(), 2u);
    EXPECT_EQ(sound->GetAudioClip("UI_Click"), bundleClip);
    // Music_Title.wav exists in the built-in folder, yet a listed name does not fall back to it
    // when its bundle holds something other than a clip.
    EXPECT_EQ(sound->GetAudioClip("Music_Title"), nullptr);  // in the list, but not a clip
    EXPECT_NE(sound->GetAudioClip("Hit"), nullptr);          // not listed: built-in
    EXPECT_THAT(asked, ::testing::ElementsAre(::testing::Pair("update_audio.cask3d", "update_audio"),
                                              ::testing::Pair("audio/UI_Click.cask3d", "UI_Click"),
                                              ::testing::Pair("audio/Music_Title.cask3d", "Music_Title")));
    // The list is a text asset, the clips are clips.
    EXPECT_THAT(types, ::testing::ElementsAre("TextAsset", "AudioClip", "AudioClip"));

    SoundManager::SetBundleLoader(nullptr);  // no list bundle: everything comes from the built-ins
    sound->updateDic.clear();
    sound->LoadUpdateAudioFromAb();
    EXPECT_TRUE(sound->updateDic.empty());
}

// ---- checkers --------------------------------------------------------------------------------------

class CheckerTest : public SoundManagerTest {
protected:
    // Builds an object with a source and a checker but leaves it inactive, so that position, clip
    // and maxCount are in place before either component is enabled. The caller activates it, and
    // Boot must have run because the clip comes from the manager.
    ash::SceneObject* HitObject(ash::Vector3 pos, int maxCount, const char* clip = "Hit") {
        ash::SceneObject* o = ash::SceneObject::Create("HitFx");
        o->SetActive(false);
        o->transform()->SetPosition(pos);
        auto* src = o->AddComponent<ash::AudioSource>();
        src->SetClip(sound->GetAudioClip(clip));
        o->AddComponent<AudioCountChecker>()->maxCount = maxCount;
        return o;
    }
    // Counts starts only, including those from playOnAwake that the checker stops again.
    size_t Plays(const char* clip) const {
        size_t n = 0;
        for (const AudioEvent& e : null->EventsOf(clip)) n += e.kind == Kind::Play;
        return n;
    }
};

TEST_F(CheckerTest, OnlyTheFirstCopiesWithinTheWindowPlayNearTheCamera) {
    Boot();
    AudioCountChecker::mapCameraPosition = [] { return ash::Vector3{0, 0, -10}; };
    std::vector<ash::SceneObject*> objs;
    for (int i = 0; i < 3; ++i) objs.push_back(HitObject({1, 1, 0}, 2));
    for (auto* o : objs) o->SetActive(true);
    // playOnAwake starts each source and the checker silences it at once.
    EXPECT_THAT(Kinds("Hit"), ::testing::ElementsAre(Kind::Play, Kind::Stop, Kind::Play, Kind::Stop, Kind::Play, Kind::Stop));
    null->ClearEvents();
    // The checker decides on the next frame, not on enabling: with maxCount 2 the first two copies
    // start and the third, at index 3, stays silent.
    Steps(1);
    EXPECT_EQ(Plays("Hit"), 2u);
    EXPECT_EQ(objs[2]->GetComponent<AudioCountChecker>()->index, 3);
    Steps(3);
    // `at` throws for a missing key, so this line also checks that the "Hit" entry itself is kept.
    EXPECT_TRUE(sound->mAudioCountCheckerMap.at("Hit").empty());  // the empty list stays

    // Enabled 0.1 s apart, every copy plays.
    null->ClearEvents();
    for (auto* o : objs) o->SetActive(false);
    for (auto* o : objs) {
        o->SetActive(true);
        Steps(3);
    }
    EXPECT_EQ(Plays("Hit"), 3u + 3u);  // three playOnAwake starts (silenced) and three real plays
}

// The vertical distance is rounded before it is compared, with halves going to the even number:
// 6.5 becomes 6 and plays, 6.6 becomes 7 and does not. The horizontal one is not rounded, since
// 6.9 plays and 7.0 does not. The near case plays although the camera is 10 away in z.
TEST_F(CheckerTest, DistanceNoCameraAndMisconfiguredIds) {
    Boot();
    ash::LogCapture log;
    struct Case {
        const char* name;
        bool camera;
        ash::Vector3 pos;
        bool plays;
    };
    const Case cases[] = {
        {"near", true, {6.9f, -6.4f, 0}, true},
        {"y 6.6 rounds to 7", true, {0, -6.6f, 0}, false},
        {"too far in x", true, {7.0f, 0, 0}, false},
        {"y 6.5 rounds to 6", true, {0, 6.5f, 0}, true},
        {"y 7.4 rounds to 7", true, {0, 7.4f, 0}, false},
        {"no map camera", false, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioCountChecker::mapCameraPosition = nullptr;
        if (c.camera) AudioCountChecker::mapCameraPosition = [] { return ash::Vector3{0, 0, -10}; };
        ash::SceneObject* o = HitObject(c.pos, 5);
        // Without playOnAwake a recorded start can only come from the checker, and maxCount 5
        // keeps the copy limit out of these cases.
        o->GetComponent<ash::AudioSource>()->playOnAwake = false;
        null->ClearEvents();
        o->SetActive(true);
        Steps(1);
        EXPECT_EQ(Plays("Hit"), c.plays ? 1u : 0u);
        EXPECT_EQ(o->GetComponent<AudioCountChecker>()->canPlay, c.plays);
        ash::Destroy(o);
        // Lets the time window of this copy run out, so that the next case starts with an empty
        // list for "Hit".
        Steps(4);
    }

    // A camera is set here, so the only thing wrong is the missing clip, whose name is the key
    // copies are counted under. The checker logs an error and its index stays -1.
    AudioCountChecker::mapCameraPosition = [] { return ash::Vector3{}; };
    ash::SceneObject* noClip = ash::SceneObject::Create("NoClip");
    noClip->AddComponent<ash::AudioSource>();
    noClip->AddComponent<AudioCountChecker>();
    Steps(1);
    EXPECT_TRUE(log.Contains("Audio Checker的id配置错误"));
    EXPECT_EQ(noClip->GetComponent<AudioCountChecker>()->index, -1);
}

TEST_F(CheckerTest, ClipVolumeFollowsTheEffectVolume) {
    Ashframe::Util::SetValueFloat("MusicVolume", 0.5f);
    Boot();
    ash::SceneObject* o = ash::SceneObject::Create("Fx");
    o->SetActive(false);
    auto* src = o->AddComponent<ash::AudioSource>();
    // Set while the object is inactive, because enabling it captures this value as customVolume
    // and then multiplies it by the effect volume: 0.6 * 0.5 = 0.3.
    src->SetVolume(0.6f);
    auto* cv = o->AddComponent<AudioClipVolume>();
    o->SetActive(true);
    EXPECT_FLOAT_EQ(cv->customVolume, 0.6f);
    EXPECT_FLOAT_EQ(src->volume(), 0.3f);
    sound->OnNotifyMusicVolumeChange(1.0f);
    // Enabling again applies the new effect volume to the value captured first: 0.6 * 1.0 = 0.6.
    // Capturing afresh would start from the scaled 0.3 and end at 0.3.
    o->SetActive(false);
    o->SetActive(true);
    EXPECT_FLOAT_EQ(src->volume(), 0.6f);
}

}  // namespace
}  // namespace soundtest
