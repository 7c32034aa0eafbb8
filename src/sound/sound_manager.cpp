/*
 * Plays one background track and a pool of effects, finds their clips and hands out start places
 * to AudioCountChecker. Start sets up the volumes, the container and the sources that the play
 * methods rely on. Both kinds of sound get their clips through GetAudioClip, which consults
 * updateDic first and the built-in cache next. Delayed music work runs as tasks whose ids are kept
 * in members, so that a later call can cancel it before it touches the source again. Sources are
 * held by handle and looked up when needed, since one may be destroyed in between.
 */
#include "sound/sound_manager.h"

#include <algorithm>
#include <cmath>

#include "base/util.h"
#include "base/app_const.h"
#include "engine/assets/asset.h"
#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/file_util.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/device/paths.h"
#include "sound/audio_count_checker.h"

namespace Ashframe {

namespace {

SoundManager::BundleLoader& BundleHook() {
    static SoundManager::BundleLoader loader;
    return loader;
}

SoundManager::BuiltinLoader& BuiltinHook() {
    static SoundManager::BuiltinLoader loader;
    return loader;
}

// Matched exactly against clip names, not paths. An effect whose clip is listed follows the music
// volume instead of the effect volume.
const char* const kBgmNames[] = {
    "Music_Animation_2", "OutWolrd_BGM",          "Music_Dungeons_Forest", "Music_Title",
    "Music_Dungeons_Desert", "Music_Animation_1", "Music_Dungeons_Stone",  "Music_Dungeons_Ice",
    "Music_Dungeons_Volcano", "Music_Boss_Intro", "Music_Boss",            "Music_Dungeons_Water",
    "OutWorld_HeiShiM",  "Music_PVP_Fight",       "OutWorld_WaiChuMaoXian", "OutWorld_ChaGuanM",
    "OutWorld_JuDian",   "OutWorld_ChangKu",      "Music_BossCloseUp",     "UI_MazeClear_Loop",
    "UI_MazeFail_Loop",  "Music_PlayerDie",
};

// A negative stored value gives full volume; 0 is kept.
float StoredVolume(const char* key) {
    const float v = Util::GetValueFloat(key);
    return v < 0 ? 1.0f : v;
}

// A resource path stays below its folder: no absolute paths, no ".." segments, no empty names.
bool SafeResourcePath(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    // Compares whole segments, split at either slash: "UI/../x" is refused for its middle segment,
    // while "a..b" passes.
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find_first_of("/\\", begin);
        if (end == std::string::npos) end = path.size();
        if (path.compare(begin, end - begin, "..") == 0) return false;
        begin = end + 1;
    }
    // An embedded NUL would end the name early in C-style file calls and drop the extension added
    // later.
    return path.find('\0') == std::string::npos;
}

std::string FileStem(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void SoundManager::SetBundleLoader(BundleLoader loader) { BundleHook() = std::move(loader); }
void SoundManager::SetBuiltinLoader(BuiltinLoader loader) { BuiltinHook() = std::move(loader); }

std::shared_ptr<ash::Asset> SoundManager::LoadBuiltinFile(const std::string& path) {
    if (!SafeResourcePath(path)) {
        ash::Log::Warning("audio: refused a built-in resource path outside the data folder: " + path);
        return nullptr;
    }
    // The .wav file is tried first, so it wins when both exist.
    for (const char* ext : {".wav", ".ogg"}) {
        const std::string file = ash::Paths::dataPath + "/" + path + ext;
        if (auto bytes = ash::ReadFile(file)) {
            auto clip = std::make_shared<ash::AudioClip>(std::move(*bytes));
            clip->SetName(FileStem(path));
            return clip;
        }
    }
    return nullptr;
}

// ---- start-up ------------------------------------------------------------------------------------

void SoundManager::Start() {
    // Empties the list that LoadUpdateAudioFromAb fills, so that call must come after Start or its
    // names are lost.
    updateDic.clear();
    beLongBgmList.assign(std::begin(kBgmNames), std::end(kBgmNames));
    // Read before the sources are made, because the music source takes backgroundVolume below.
    backgroundVolume = StoredVolume("BGMVolume");
    musisVolume = StoredVolume("MusicVolume");

    ash::SceneObject* container = ash::SceneObject::Create("AudioDefaultContainer", sceneObject());
    container->transform()->SetLocalPosition({});
    container->transform()->SetLocalScale({1, 1, 1});
    container->transform()->SetLocalRotation(ash::Quaternion::identity());
    // Set before the first CreateSource, which would otherwise make a container of its own.
    mDefaultContainer = container;

    CreateEffectSources(kInitialEffectSources);
    ash::AudioSource* music = CreateSource("BackgroundMusic");
    music->SetVolume(backgroundVolume);
    music->spatialBlend = 0;
    music->priority = 0;
    mBackgroundMusicAudioSource = music;
}

ash::AudioSource* SoundManager::CreateSource(const std::string& name) {
    ash::SceneObject* parent = mDefaultContainer.Get();
    if (!parent) {
        // The container was destroyed behind our back: make a new one rather than fail.
        parent = ash::SceneObject::Create("AudioDefaultContainer", sceneObject());
        mDefaultContainer = parent;
    }
    ash::SceneObject* o = ash::SceneObject::Create(name, parent);
    o->transform()->SetLocalPosition({});
    o->transform()->SetLocalScale({1, 1, 1});
    o->transform()->SetLocalRotation(ash::Quaternion::identity());
    auto* s = o->AddComponent<ash::AudioSource>();
    s->playOnAwake = false;
    s->bypassListenerEffects = false;
    s->rolloffMode = ash::AudioRolloffMode::Logarithmic;
    s->minDistance = 4;
    s->maxDistance = 500;
    s->dopplerLevel = 1;
    s->spatialBlend = 1;
    s->SetPanStereo(0);
    s->spread = 360;
    return s;
}

void SoundManager::CreateEffectSources(int n) {
    for (int i = 0; i < n; ++i) {
        mUnusedList.emplace_back(CreateSource("AudioEffectSource"));
        ++effectSources_;
    }
}

ash::AudioSource* SoundManager::Music() const { return mBackgroundMusicAudioSource.Get(); }

int32_t SoundManager::KeyOf(const ash::AudioSource* s) { return static_cast<int32_t>(s->Id().index); }

bool SoundManager::IsBgmClip(const std::string& name) const {
    return std::find(beLongBgmList.begin(), beLongBgmList.end(), name) != beLongBgmList.end();
}

// ---- clips -----------------------------------------------------------------------------------------

std::shared_ptr<ash::AudioClip> SoundManager::GetAudioClip(const std::string& path) {
    std::shared_ptr<ash::Asset> asset;
    // A listed name is looked for in its bundle alone: with no loader or no asset there the result
    // is nullptr, without trying the built-in folder.
    if (updateDic.count(path)) {
        if (const BundleLoader& load = BundleHook()) asset = load("audio/" + path + AppConst::ExtName, path, ash::AudioClip::kTypeName);
    } else if (auto it = builtinCache_.find(path); it != builtinCache_.end()) {
        return it->second;
    } else {
        const BuiltinLoader& load = BuiltinHook();
        asset = load ? load("Audio/" + path) : LoadBuiltinFile("Audio/" + path);
    }
    if (!asset) {
        ash::Log::Error(path + "  not  find");
        return nullptr;
    }
    auto clip = std::dynamic_pointer_cast<ash::AudioClip>(asset);
    if (!clip) return nullptr;
    if (clip->GetName().empty()) clip->SetName(FileStem(path));
    // Bundle clips are requested from the loader each time, and failures are not remembered. A
    // built-in clip cached earlier gives way once updateDic gains its name, because that is tested
    // first.
    if (!updateDic.count(path)) builtinCache_[path] = clip;
    return clip;
}

// Splits the text at each '|' and adds the names to updateDic, leaving earlier entries in place:
// "a||b|" adds a and b, since empty pieces are skipped. A missing or non-text asset changes
// nothing.
void SoundManager::LoadUpdateAudioFromAb() {
    const BundleLoader& load = BundleHook();
    std::shared_ptr<ash::Asset> asset = load ? load("update_audio.cask3d", "update_audio", ash::TextAsset::kTypeName) : nullptr;
    auto text = std::dynamic_pointer_cast<ash::TextAsset>(asset);
    if (!text) return;
    const std::string& s = text->text();
    size_t begin = 0;
    while (begin <= s.size()) {
        size_t end = s.find('|', begin);
        if (end == std::string::npos) end = s.size();
        if (end > begin) updateDic.emplace(s.substr(begin, end - begin), 0);
        begin = end + 1;
    }
}

// ---- music -----------------------------------------------------------------------------------------

void SoundManager::StopMusicTasks() {
    // Cancels the pending end-of-track callback and the soft stops, one of which could otherwise
    // halt the track about to start.
    if (waitTask_) StopTask(std::exchange(waitTask_, 0));
    for (ash::TaskId id : stopTasks_) StopTask(id);
    stopTasks_.clear();
}

void SoundManager::PlayBackgroundMusic(std::string path, bool loop, std::function<void()> cb) {
    // By value: callers may pass previousMusicName or currentMusicName, which this overwrites.
    previousMusicName = currentMusicName;
    // Copied, not moved, since path is still needed for the lookup. Both names change even when
    // the clip turns out to be missing.
    currentMusicName = path;
    StopMusicTasks();
    ash::AudioSource* music = Music();
    if (!music) return;
    // A soft stop leaves the source at a lowered volume, so it is set back here.
    music->SetVolume(backgroundVolume);
    std::shared_ptr<ash::AudioClip> clip = GetAudioClip(path);
    music->SetClip(clip);
    music->SetLoop(loop);
    if (!clip) return;
    music->Play();
    // Replaces the former callback, even with an empty one. A looping track stores its callback
    // but starts no wait for it.
    callBack = std::move(cb);
    waitPlayTime = clip->length();
    if (callBack && !loop) waitTask_ = StartTask(WaitMusicEnd(waitPlayTime));
}

ash::Task SoundManager::WaitMusicEnd(float seconds) {
    co_await ash::Seconds(seconds);
    // Cleared before the callback, which may start new music: StopMusicTasks would then try to
    // stop the very task it is called from.
    waitTask_ = 0;
    // Called through a copy, because a callback that starts new music assigns callBack while it is
    // still running.
    if (std::function<void()> cb = callBack) cb();
}

// Starting the previous track makes the current one previous, so repeated calls alternate between
// two tracks. The first track started after StopBackgroundMusic has no previous one.
void SoundManager::PlayPreviousBGMusic() {
    if (previousMusicName) PlayBackgroundMusic(*previousMusicName);
}

void SoundManager::StopBackgroundMusic(bool im) {
    currentMusicName.reset();
    if (waitTask_) StopTask(std::exchange(waitTask_, 0));
    if (im) {
        if (ash::AudioSource* music = Music()) {
            music->Stop();
            music->SetClip(nullptr);
        }
        return;
    }
    // The id is kept so that PlayBackgroundMusic can cancel this stop when a new track begins
    // during it.
    stopTasks_.push_back(StartTask(SoftStop()));
}

ash::Task SoundManager::SoftStop() {
    float t = 0;
    // The factor falls only to about 0.9 in 0.2 s: with backgroundVolume 0.8 the source reaches
    // about 0.72 and is then stopped. The clamp keeps a very long frame from giving a negative
    // volume.
    while (t < kSoftStopSeconds) {
        t += ash::Time::deltaTime();
        if (ash::AudioSource* music = Music())
            music->SetVolume(std::clamp(backgroundVolume * (1 - 0.5f * t), 0.0f, backgroundVolume));
        co_await ash::NextFrame();
    }
    if (ash::AudioSource* music = Music()) {
        music->Stop();
        music->SetClip(nullptr);
    }
}

void SoundManager::ChangeBackgroundMusicVolume(float volume, float fadeTime) {
    // Scales the user volume, not the current one, so repeated calls do not compound: 0.8 times
    // 0.5 gives 0.4 each time. backgroundVolume stays as it is, and the next PlayBackgroundMusic
    // sets the source back to it.
    const float target = backgroundVolume * volume;
    // A fade still running would overwrite the new volume on its next frame.
    if (volumeTask_) StopTask(std::exchange(volumeTask_, 0));
    if (fadeTime == 0) {
        if (ash::AudioSource* music = Music()) music->SetVolume(target);
        return;
    }
    volumeTask_ = StartTask(FadeVolume(target, fadeTime));
}

ash::Task SoundManager::FadeVolume(float target, float fadeTime) {
    ash::AudioSource* music = Music();
    if (!music) co_return;
    // Starting from the current volume lets a new fade carry on where a cancelled one stood.
    const float begin = music->volume();
    float t = 0;
    music->SetVolume(begin);
    while (true) {
        t += ash::Time::deltaTime();
        music = Music();
        if (!music) co_return;
        // The end value is set directly, because interpolating on a late frame would overshoot the
        // target.
        if (t >= fadeTime) {
            music->SetVolume(target);
            break;
        }
        // Linear: from 0.8 to 0.4 over 2 s, t = 0.5 gives 0.8 - 0.4 * 0.25 = 0.7.
        music->SetVolume(begin + (target - begin) * (t / fadeTime));
        co_await ash::NextFrame();
    }
    volumeTask_ = 0;
}

void SoundManager::MuteOrPlayBGVolume(bool mute) {
    if (ash::AudioSource* music = Music()) music->SetMute(mute);
}

// Counts for effects started and volume changes made afterwards; adding a name does not touch
// sources already playing. Start refills the list, dropping names added before it.
void SoundManager::AddBeLongBgmList(const std::string& audName) {
    if (!IsBgmClip(audName)) beLongBgmList.push_back(audName);
}

void SoundManager::RemoveBeLongBgmList(const std::string& audName) {
    beLongBgmList.erase(std::remove(beLongBgmList.begin(), beLongBgmList.end(), audName), beLongBgmList.end());
}

// ---- effects ---------------------------------------------------------------------------------------

int32_t SoundManager::PlayEffect(const std::string& path, ash::Vector3 position, bool loop, float delayTime) {
    // Sources destroyed from outside are forgotten rather than handed out.
    std::erase_if(mUnusedList, [](const ash::Handle<ash::AudioSource>& h) { return !h; });
    // Finished sources are collected only when none is free. Finished means not playing but
    // holding a clip, so one prepared with delayTime -1 and not yet started qualifies too.
    if (mUnusedList.empty()) {
        for (auto it = mUsingMap.begin(); it != mUsingMap.end();) {
            ash::AudioSource* s = it->second.Get();
            if (!s) {
                it = mUsingMap.erase(it);
            } else if (!s->isPlaying() && s->clip()) {
                mUnusedList.push_back(it->second);
                it = mUsingMap.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (mUnusedList.empty()) CreateEffectSources(kEffectSourceGrowth);
    // Cannot be null: dead handles were dropped above, and an empty list has just been refilled.
    ash::AudioSource* s = mUnusedList.front().Get();
    std::shared_ptr<ash::AudioClip> clip = GetAudioClip(path);
    if (!clip) return -1;  // the source stays free: a missing clip must not use up the pool
    mUnusedList.erase(mUnusedList.begin());
    const int32_t key = KeyOf(s);
    mUsingMap[key] = s;
    s->SetClip(nullptr);
    s->transform()->SetPosition(position);
    s->SetClip(clip);
    s->SetLoop(loop);
    s->spatialBlend = 0;
    // Chosen by clip name at the start; later changes reach the source through the two OnNotify
    // methods while it plays.
    s->SetVolume(IsBgmClip(clip->GetName()) ? backgroundVolume : musisVolume);
    if (delayTime != -1) s->PlayDelayed(delayTime);
    return key;
}

// Gives nullptr for an unknown key and for a destroyed source, so pausing or stopping by such a
// key does nothing. A stopped effect keeps its key until PlayEffect reclaims the source.
ash::AudioSource* SoundManager::GetEffectSource(int32_t key) const {
    auto it = mUsingMap.find(key);
    return it == mUsingMap.end() ? nullptr : it->second.Get();
}

void SoundManager::PauseEffect(int32_t key) {
    if (ash::AudioSource* s = GetEffectSource(key)) s->Pause();
}

void SoundManager::StopEffect(int32_t key) {
    if (ash::AudioSource* s = GetEffectSource(key)) s->Stop();
}

void SoundManager::StopAllEffect() {
    for (auto& [key, h] : mUsingMap)
        if (ash::AudioSource* s = h.Get()) s->Stop();
}

// ---- volumes ---------------------------------------------------------------------------------------

void SoundManager::OnNotifyBgmVolumeChange(float value) {
    backgroundVolume = value;
    // Sets the plain user volume, replacing any factor applied by ChangeBackgroundMusicVolume.
    if (ash::AudioSource* music = Music()) music->SetVolume(value);
    // Sources that are not playing are skipped; PlayEffect sets the volume again when it reuses
    // one.
    for (auto& [key, h] : mUsingMap)
        if (ash::AudioSource* s = h.Get(); s && s->isPlaying() && s->clip() && IsBgmClip(s->clip()->GetName()))
            s->SetVolume(value);
}

void SoundManager::OnNotifyMusicVolumeChange(float value) {
    musisVolume = value;
    // With the name test reversed, a playing effect follows exactly one of the two volumes.
    // AudioClipVolume picks up the new value at its next OnEnable.
    for (auto& [key, h] : mUsingMap)
        if (ash::AudioSource* s = h.Get(); s && s->isPlaying() && s->clip() && !IsBgmClip(s->clip()->GetName()))
            s->SetVolume(value);
}

// ---- checkers --------------------------------------------------------------------------------------

void SoundManager::AddAudioCountChecker(const std::string& id, AudioCountChecker* checker) {
    if (!checker) return;
    // Without an id the checker keeps index -1 and so stays silent.
    if (id.empty()) {
        ash::Log::Error("Audio Checker的id配置错误");
        return;
    }
    auto it = mAudioCountCheckerMap.find(id);
    if (it == mAudioCountCheckerMap.end()) {
        // A checker that may not play takes no place, so distant copies do not use up the limit.
        if (!checker->canPlay) return;
        checker->index = 1;
        mAudioCountCheckerMap[id].emplace_back(checker);
        return;
    }
    if (!checker->canPlay) return;
    // One more than the number now registered, silent copies included: with maxCount 2 a third
    // copy gets 3 and does not play. The map keeps an id whose list has emptied, and counting then
    // restarts at 1.
    checker->index = static_cast<int32_t>(it->second.size()) + 1;
    it->second.emplace_back(checker);
}

void SoundManager::RemoveAudioCountChecker(const std::string& id, AudioCountChecker* checker) {
    auto it = mAudioCountCheckerMap.find(id);
    if (it == mAudioCountCheckerMap.end()) return;
    auto& list = it->second;
    auto pos = std::find(list.begin(), list.end(), ash::Handle<AudioCountChecker>(checker));
    // The remaining checkers keep the index they were given; only the count for later ones drops.
    if (pos != list.end()) list.erase(pos);
}

}  // namespace Ashframe
