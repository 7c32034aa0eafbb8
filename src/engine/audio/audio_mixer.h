#pragma once
// AudioMixer: mixes voices (decoded clips) into an interleaved float buffer, resampling each clip
// to the output rate by linear interpolation. The device backends drive it.
//
// Threading: the voice commands (Play, Stop, ...) and Collect come from the main thread; Mix runs
// on the device's audio thread. One mutex guards the voice list. The audio thread never releases
// a clip: voices that end while mixing are only marked, and Collect drops them on the main thread
// (clips are engine objects and must be destroyed there).

#include <memory>
#include <mutex>
#include <vector>

#include "engine/audio/audio_backend.h"

namespace ash {

class AudioMixer {
public:
    /// Starts a voice; `clip` must be decoded (voices of undecoded clips stay silent).
    void Play(VoiceId voice, std::shared_ptr<AudioClip> clip, double offsetSeconds, const VoiceParams& params);
    void Stop(VoiceId voice);
    void Pause(VoiceId voice);
    void Resume(VoiceId voice);
    void SetParams(VoiceId voice, const VoiceParams& params);
    void Seek(VoiceId voice, double seconds);
    /// Drops voices that played to their end. Main thread.
    void Collect();
    /// Voices held (ended ones included until Collect).
    size_t VoiceCount() const;
    /// Overall gain applied after mixing (default 1).
    void SetMasterVolume(float v);

    /// Writes `frames` frames of `channels` interleaved samples at `sampleRate` into `out`,
    /// replacing its content; samples are clamped to -1..1. Any thread.
    void Mix(float* out, int frames, int channels, int sampleRate);

private:
    struct Voice {
        VoiceId id;
        std::shared_ptr<AudioClip> clip;
        const float* pcm = nullptr;  // the clip's samples (kept alive by `clip`)
        int64_t frameCount = 0;
        int clipChannels = 1;
        int clipRate = 0;
        double position = 0;  // in clip frames
        VoiceParams params;
        bool paused = false;
        bool ended = false;
    };
    Voice* FindLocked(VoiceId id);

    mutable std::mutex mutex_;
    std::vector<Voice> voices_;
    float master_ = 1;
};

}  // namespace ash
