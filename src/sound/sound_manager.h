#pragma once
// The sound manager ("SoundManager"): background music and sound effects with the two stored user
// volumes, clips from the update bundles or the built-in "Audio/" folder, music fades and stops as
// timed tasks, and the per-sound start limits of AudioCountChecker.
//
// Sources: one music source on the child "AudioDefaultContainer/BackgroundMusic" and a pool of
// effect sources ("AudioEffectSource") that only grows: 15 at start, 4 more whenever a new effect
// finds none free after reclaiming the finished ones. Effects are keyed by their source's instance
// id, so a reclaimed source's key is handed out again later.
//
// Clip lookup for a name: a name the update list provides comes from the bundle
// "audio/<name>.cask3d" through the bundle loader; any other from the built-in loader, which by
// default reads <Paths::dataPath>/Audio/<name>.wav or .ogg. Both loaders are process-wide hooks.
//
// Threading: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/manager.h"
#include "engine/core/math.h"
#include "engine/task/task.h"

namespace ash {
class Asset;
class AudioClip;
class AudioSource;
class SceneObject;
}  // namespace ash

class AudioCountChecker;

namespace Ashframe {

class SoundManager : public Manager {
    ASH_COMPONENT(SoundManager)
public:
    /// Loads asset `asset` of type `type` ("AudioClip" for a clip, "TextAsset" for the update-audio
    /// list) from the update bundle `bundle` (a path such as "audio/ui_click.cask3d"); nullptr when
    /// there is none. The wiring installs it.
    using BundleLoader = std::function<std::shared_ptr<ash::Asset>(const std::string& bundle, const std::string& asset,
                                                                   const std::string& type)>;
    /// Loads the built-in resource at `path` (such as "Audio/UI_Click"); nullptr when there is none.
    using BuiltinLoader = std::function<std::shared_ptr<ash::Asset>(const std::string& path)>;

    static void SetBundleLoader(BundleLoader loader);
    /// Replaces the built-in loader; nullptr restores the default folder reader.
    static void SetBuiltinLoader(BuiltinLoader loader);
    /// The default built-in loader: a .wav or .ogg file under Paths::dataPath. Refuses paths that
    /// would leave that folder.
    static std::shared_ptr<ash::Asset> LoadBuiltinFile(const std::string& path);

    /// Effect sources made at start, and how many more each time the pool runs dry.
    static constexpr int kInitialEffectSources = 15;
    static constexpr int kEffectSourceGrowth = 4;
    /// Length of the soft music stop, in seconds.
    static constexpr float kSoftStopSeconds = 0.2f;

    /// First frame: fills beLongBgmList, reads the stored volumes and creates the sources.
    void Start() override;

    // ---- music ---------------------------------------------------------------------------------
    void PlayBackgroundMusic(std::string path) { PlayBackgroundMusic(std::move(path), false, nullptr); }
    /// Plays `path` on the music source; with `loop` false, `callBack` (if any) is called once the
    /// clip's length has passed. A clip that cannot be found plays nothing and never calls back.
    void PlayBackgroundMusic(std::string path, bool loop, std::function<void()> callBack);
    /// Plays previousMusicName once, if there is one.
    void PlayPreviousBGMusic();
    /// Stops the music with a 0.2 s dip, or at once with `im`.
    void StopBackgroundMusic(bool im = false);
    /// Music volume = backgroundVolume × `volume`, at once (fadeTime 0) or over `fadeTime` seconds.
    void ChangeBackgroundMusicVolume(float volume, float fadeTime);
    void MuteOrPlayBGVolume(bool mute);
    void AddBeLongBgmList(const std::string& audName);
    void RemoveBeLongBgmList(const std::string& audName);

    // ---- effects -------------------------------------------------------------------------------
    /// Plays `path` on a free effect source and returns its key. `delayTime` -1 only prepares the
    /// source (the clip is set, nothing plays). Returns -1, using no source, when the clip cannot
    /// be found.
    int32_t PlayEffect(const std::string& path, ash::Vector3 position = {}, bool loop = false, float delayTime = 0);
    void PauseEffect(int32_t key);
    void StopEffect(int32_t key);
    /// Stops every source in use; they stay in use until reclaimed.
    void StopAllEffect();

    // ---- volumes -------------------------------------------------------------------------------
    void OnNotifyBgmVolumeChange(float value);
    void OnNotifyMusicVolumeChange(float value);

    // ---- clips and checkers --------------------------------------------------------------------
    /// The clip for `path`, or nullptr (logging path + "  not  find").
    std::shared_ptr<ash::AudioClip> GetAudioClip(const std::string& path);
    /// Reads the update list "update_audio" from the bundle "update_audio.cask3d" into updateDic.
    void LoadUpdateAudioFromAb();
    void AddAudioCountChecker(const std::string& id, AudioCountChecker* checker);
    void RemoveAudioCountChecker(const std::string& id, AudioCountChecker* checker);

    /// The effect source handed out under `key`, or nullptr.
    ash::AudioSource* GetEffectSource(int32_t key) const;
    /// Every effect source, free or in use.
    int effectSourceCount() const { return effectSources_; }
    bool IsBgmClip(const std::string& name) const;

    // ---- state (names as scripts see them) -----------------------------------------------------
    float backgroundVolume = 1;
    float musisVolume = 1;
    float usingEffectVolume = 1;
    std::vector<std::string> beLongBgmList;
    ash::Handle<ash::SceneObject> mDefaultContainer;
    ash::Handle<ash::AudioSource> mBackgroundMusicAudioSource;
    std::map<int32_t, ash::Handle<ash::AudioSource>> mUsingMap;
    std::vector<ash::Handle<ash::AudioSource>> mUnusedList;
    std::function<void()> callBack;
    float waitPlayTime = 0;
    std::map<std::string, std::vector<ash::Handle<AudioCountChecker>>> mAudioCountCheckerMap;
    std::map<std::string, int> updateDic;
    std::optional<std::string> previousMusicName;
    std::optional<std::string> currentMusicName;

private:
    ash::AudioSource* CreateSource(const std::string& name);
    void CreateEffectSources(int n);
    ash::AudioSource* Music() const;
    void StopMusicTasks();
    static int32_t KeyOf(const ash::AudioSource* s);

    ash::Task WaitMusicEnd(float seconds);
    ash::Task SoftStop();
    ash::Task FadeVolume(float target, float fadeTime);

    ash::TaskId waitTask_ = 0;
    ash::TaskId volumeTask_ = 0;
    std::vector<ash::TaskId> stopTasks_;
    std::map<std::string, std::shared_ptr<ash::AudioClip>> builtinCache_;
    int effectSources_ = 0;
};

}  // namespace Ashframe
