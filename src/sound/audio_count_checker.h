#pragma once
// Components placed on effect objects that carry an audio source.
//
// AudioCountChecker limits how many copies of one sound start together: each time its object is
// enabled it silences its source, waits a frame, and plays it only if it is near the dungeon map
// camera and among the first `maxCount` copies of the same clip enabled within 0.08 s.
// AudioClipVolume scales its source by the sound manager's effect volume each time it is enabled.
//
// Threading: main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/task/task.h"

class AudioCountChecker : public ash::Behaviour {
    ASH_COMPONENT(AudioCountChecker)
public:
    /// Where the dungeon map camera is, or nothing when there is none. The map camera installs it;
    /// while it is unset no checker plays.
    static std::function<std::optional<ash::Vector3>()> mapCameraPosition;
    /// How far (in world units, per axis) from the camera a checker may still play.
    static constexpr float kHearingRange = 7;
    /// How long a started copy counts against the limit, in seconds.
    static constexpr float kCheckWindow = 0.08f;

    std::string id;        ///< the name of the source's clip
    int32_t maxCount = 1;  ///< copies allowed within one window (template setting)
    int32_t index = -1;    ///< place among the active checkers of `id`; -1 when none
    ash::Handle<ash::AudioSource> mAudioSource;
    bool canPlay = true;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    ash::Task Check();
    void Unregister();
    ash::TaskId task_ = 0;
    bool registered_ = false;
};

class AudioClipVolume : public ash::Behaviour {
    ASH_COMPONENT(AudioClipVolume)
public:
    float customVolume = 1;  ///< the source's own volume as authored

    void Awake() override;
    void OnEnable() override;
};

/// Registers AudioCountChecker and AudioClipVolume (and AudioSource) with the component registry.
void RegisterSoundComponents();
