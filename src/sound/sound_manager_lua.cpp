// Script binding of the sound manager (Ashframe.SoundManager, also the global SoundManager) and
// of its two template components. The engine's audio types it hands to scripts
// (CaskEngine.AudioSource and CaskEngine.AudioClip) are bound in script/engine/audio_lua.cpp.
//
//   local sound = LuaHelper.GetSoundManager()
//   sound:PlayBackgroundMusic("Music_Title", true, nil)
//   local key = sound:PlayEffect("UI_Click")
//   sound:StopEffect(key)

#include <memory>
#include <string>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/clip_share.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/math.h"
#include "script/bind/bind.h"
#include "sound/audio_count_checker.h"
#include "sound/sound_manager.h"

// Publishes the sound manager and its two template components to scripts under fixed string names.
// Calls that take fewer arguments are separate lambdas registered again under the same method
// name, each forwarding just the arguments it was given, so the manager's own C++ overloads or
// defaults fill in the rest. Plain data goes out through member pointers, internal state through
// getters, and clips through a lambda that deals with their ownership before handing out a raw
// pointer.
ASH_BIND_MODULE(SoundManager) {
    using ash::AudioClip;
    using ash::AudioSource;
    using ash::Vector3;
    using ash::bind::Scope;
    using Ashframe::SoundManager;
    using Callback = std::function<void()>;

    // The quoted names are what scripts use and are independent of the C++ members. Renaming a
    // member leaves scripts working as long as its string stays.
    reg.Class<AudioCountChecker, ash::Behaviour>("AudioCountChecker")
        .Field("id", &AudioCountChecker::id)
        .Field("maxCount", &AudioCountChecker::maxCount)
        .Field("index", &AudioCountChecker::index)
        .Field("canPlay", &AudioCountChecker::canPlay)
        .Field("mAudioSource", &AudioCountChecker::mAudioSource);
    reg.Class<AudioClipVolume, ash::Behaviour>("AudioClipVolume").Field("customVolume", &AudioClipVolume::customVolume);

    // The Field entries bind the member itself. The Property entries use lambdas that return by
    // value, so a script gets a copy of what the member holds at that moment. Adding to a
    // container read that way would not change the manager's own one.
    reg.Class<SoundManager, Ashframe::Manager>("Ashframe.SoundManager")
        .Field("backgroundVolume", &SoundManager::backgroundVolume)
        .Field("musisVolume", &SoundManager::musisVolume)
        .Field("usingEffectVolume", &SoundManager::usingEffectVolume)
        .Field("beLongBgmList", &SoundManager::beLongBgmList)
        .Field("waitPlayTime", &SoundManager::waitPlayTime)
        .Field("previousMusicName", &SoundManager::previousMusicName)
        .Field("currentMusicName", &SoundManager::currentMusicName)
        .Field("updateDic", &SoundManager::updateDic)
        .Property("mDefaultContainer", [](const SoundManager& s) { return s.mDefaultContainer; })
        .Property("mBackgroundMusicAudioSource", [](const SoundManager& s) { return s.mBackgroundMusicAudioSource; })
        .Property("mUsingMap", [](const SoundManager& s) { return s.mUsingMap; })
        .Property("mUnusedList", [](const SoundManager& s) { return s.mUnusedList; })
        .Method("PlayBackgroundMusic", [](SoundManager& s, std::string path) { s.PlayBackgroundMusic(std::move(path)); })
        .Method("PlayBackgroundMusic", [](SoundManager& s, std::string path, bool loop, Callback cb) {
            // The path and the callback are by-value parameters of the lambda, so both can be
            // moved on without a further copy.
            s.PlayBackgroundMusic(std::move(path), loop, std::move(cb));
        })
        .Method("PlayPreviousBGMusic", &SoundManager::PlayPreviousBGMusic)
        .Method("StopBackgroundMusic", [](SoundManager& s) { s.StopBackgroundMusic(false); })
        .Method("StopBackgroundMusic", [](SoundManager& s, bool im) { s.StopBackgroundMusic(im); })
        .Method("ChangeBackgroundMusicVolume", &SoundManager::ChangeBackgroundMusicVolume)
        .Method("MuteOrPlayBGVolume", &SoundManager::MuteOrPlayBGVolume)
        .Method("AddBeLongBgmList", &SoundManager::AddBeLongBgmList)
        .Method("RemoveBeLongBgmList", &SoundManager::RemoveBeLongBgmList)
        .Method("PlayEffect", [](SoundManager& s, const std::string& path) { return s.PlayEffect(path); })
        .Method("PlayEffect", [](SoundManager& s, const std::string& path, Vector3 pos) { return s.PlayEffect(path, pos); })
        .Method("PlayEffect", [](SoundManager& s, const std::string& path, Vector3 pos, bool loop) {
            // With the two shorter forms above and the one below, scripts can leave out arguments
            // from the right: a looping effect needs a position, and a delayed one needs a
            // position and a loop flag too.
            return s.PlayEffect(path, pos, loop);
        })
        .Method("PlayEffect", [](SoundManager& s, const std::string& path, Vector3 pos, bool loop, float delay) {
            return s.PlayEffect(path, pos, loop, delay);
        })
        .Method("PauseEffect", &SoundManager::PauseEffect)
        .Method("StopEffect", &SoundManager::StopEffect)
        .Method("StopAllEffect", &SoundManager::StopAllEffect)
        .Method("OnNotifyBgmVolumeChange", &SoundManager::OnNotifyBgmVolumeChange)
        .Method("OnNotifyMusicVolumeChange", &SoundManager::OnNotifyMusicVolumeChange)
        .Method("GetAudioClip", [](SoundManager& s, const std::string& path) {
            // The local shared_ptr ends with this lambda while the script receives a bare pointer
            // that owns nothing. The clip therefore has to pass through ShareClip while this share
            // still exists.
            std::shared_ptr<AudioClip> clip = s.GetAudioClip(path);
            ash::ShareClip(clip);
            // An empty share gives a null pointer here.
            return clip.get();
        })
        .Method("LoadUpdateAudioFromAb", &SoundManager::LoadUpdateAudioFromAb)
        .Method("AddAudioCountChecker", &SoundManager::AddAudioCountChecker)
        .Method("RemoveAudioCountChecker", &SoundManager::RemoveAudioCountChecker);
}
