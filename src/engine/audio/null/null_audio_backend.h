#pragma once
// The null audio backend: plays nothing and records everything, so tests can read exactly which
// clip started, stopped, paused or changed volume, when and how.
//
// Times are the World's game time (Time::timeAsDouble) and frame count at the moment of the call.
// Volume, pitch and loop changes are recorded only when the value actually changes.

#include <map>
#include <string>
#include <vector>

#include "engine/audio/audio_backend.h"

namespace ash {

struct AudioEvent {
    enum class Kind : uint8_t { Play, Stop, End, Pause, Resume, Volume, Pitch, Loop, Seek };
    Kind kind;
    VoiceId voice;
    std::string clip;    ///< clip name
    std::string source;  ///< the source's scene object name
    double time;         ///< game seconds
    uint64_t frame;
    float volume;        ///< the voice's volume after the event
    bool loop;
    double offset;       ///< Play and Seek: seconds into the clip
    bool oneShot;
};

const char* AudioEventKindName(AudioEvent::Kind k);

class NullAudioBackend final : public AudioBackend {
public:
    const char* Name() const override { return "null"; }
    void Play(const VoiceStart& start) override;
    void Stop(VoiceId voice, bool ended) override;
    void Pause(VoiceId voice) override;
    void Resume(VoiceId voice) override;
    void SetParams(VoiceId voice, const VoiceParams& params) override;
    void Seek(VoiceId voice, double seconds) override;

    /// Everything recorded, in order.
    const std::vector<AudioEvent>& Events() const { return events_; }
    /// The events of one clip (by name), in order.
    std::vector<AudioEvent> EventsOf(const std::string& clip) const;
    /// The events of one kind, in order.
    std::vector<AudioEvent> EventsOf(AudioEvent::Kind kind) const;
    void ClearEvents() { events_.clear(); }

    /// Voices started and not yet stopped or ended (paused ones included).
    size_t VoiceCount() const { return voices_.size(); }
    /// Names of the clips currently sounding (not paused), one entry per voice, in start order.
    std::vector<std::string> SoundingClips() const;
    /// The current volume of a live voice, or -1.
    float VoiceVolume(VoiceId voice) const;
    /// The live voice playing `clip` most recently started, or 0.
    VoiceId VoiceOf(const std::string& clip) const;

private:
    struct Voice {
        std::string clip, source;
        VoiceParams params;
        bool paused = false;
        bool oneShot = false;
    };
    void Record(AudioEvent::Kind kind, VoiceId id, const Voice& v, double offset = 0);

    std::map<VoiceId, Voice> voices_;
    std::vector<AudioEvent> events_;
};

}  // namespace ash
