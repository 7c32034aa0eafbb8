#pragma once
// The device side of audio: what a backend is told when sources start, stop and change.
//
// AudioSource components keep the authoritative playback state (position, pause, end) on the main
// thread, advanced once per frame by the AudioSystem; a backend only renders what it is told. Each
// start of a clip on a source (and each one-shot) is one voice with its own id. Backends:
// NullAudioBackend (records an exact timeline; the default, used headless and in tests) and
// SdlAudioBackend (mixes into an SDL2 audio device).
//
// Threading: every call comes from the main thread.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/object.h"

namespace ash {

class AudioClip;

/// Identifies one playing clip (a source's play, or a one-shot). 0 is never used.
using VoiceId = uint64_t;

/// What a voice sounds like right now.
struct VoiceParams {
    float volume = 1;  ///< 0..1, mute and one-shot scale applied
    float pitch = 1;   ///< playback speed factor
    float pan = 0;     ///< -1 left .. 1 right
    bool loop = false;
};

/// A voice being started.
struct VoiceStart {
    VoiceId voice = 0;
    std::shared_ptr<AudioClip> clip;  ///< never null; decoded when the backend wants PCM
    ObjectId source;                  ///< the AudioSource that plays it
    std::string sourceName;           ///< its scene object's name (for timelines and logs)
    double offset = 0;                ///< seconds into the clip
    bool oneShot = false;
    VoiceParams params;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual const char* Name() const = 0;
    /// True when voices need decoded PCM (sources decode clips before starting them).
    virtual bool WantsPcm() const { return false; }

    virtual void Play(const VoiceStart& start) = 0;
    /// Ends a voice; `ended` is true when it played to its end rather than being stopped.
    virtual void Stop(VoiceId voice, bool ended) = 0;
    virtual void Pause(VoiceId voice) = 0;
    virtual void Resume(VoiceId voice) = 0;
    virtual void SetParams(VoiceId voice, const VoiceParams& params) = 0;
    /// Moves a voice to `seconds` into its clip.
    virtual void Seek(VoiceId voice, double seconds) = 0;
    /// Once per frame, after the sources have advanced (main-thread housekeeping).
    virtual void Update() {}
};

}  // namespace ash
