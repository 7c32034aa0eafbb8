/*
 * Keeps a map of live voices and a log of events, and produces no sound. Each control call finds
 * its voice by id, updates the map and appends an event through Record, which stamps it with the
 * current game time and frame. Calls for an id that is not in the map are ignored and leave no
 * event. The queries read the log or the map and change neither.
 */
#include "engine/audio/null/null_audio_backend.h"

#include "engine/assets/audio_clip.h"
#include "engine/core/time.h"

namespace ash {

const char* AudioEventKindName(AudioEvent::Kind k) {
    switch (k) {
        case AudioEvent::Kind::Play: return "Play";
        case AudioEvent::Kind::Stop: return "Stop";
        case AudioEvent::Kind::End: return "End";
        case AudioEvent::Kind::Pause: return "Pause";
        case AudioEvent::Kind::Resume: return "Resume";
        case AudioEvent::Kind::Volume: return "Volume";
        case AudioEvent::Kind::Pitch: return "Pitch";
        case AudioEvent::Kind::Loop: return "Loop";
        case AudioEvent::Kind::Seek: return "Seek";
    }
    return "?";
}

// Volume and loop are read from the voice, so callers change its parameters before recording.
void NullAudioBackend::Record(AudioEvent::Kind kind, VoiceId id, const Voice& v, double offset) {
    events_.push_back({kind, id, v.clip, v.source, Time::timeAsDouble(), Time::frameCount(), v.params.volume,
                       v.params.loop, offset, v.oneShot});
}

void NullAudioBackend::Play(const VoiceStart& s) {
    Voice v{s.clip->GetName(), s.sourceName, s.params, false, s.oneShot};
    // Recorded before the move below, which would leave the name strings in v unspecified.
    Record(AudioEvent::Kind::Play, s.voice, v, s.offset);
    voices_[s.voice] = std::move(v);
}

void NullAudioBackend::Stop(VoiceId voice, bool ended) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return;
    // The event copies the voice's names and parameters, so it must be recorded before the erase
    // destroys them.
    Record(ended ? AudioEvent::Kind::End : AudioEvent::Kind::Stop, voice, it->second);
    voices_.erase(it);
}

void NullAudioBackend::Pause(VoiceId voice) {
    auto it = voices_.find(voice);
    // Pausing an already paused voice adds no second event.
    if (it == voices_.end() || it->second.paused) return;
    it->second.paused = true;
    Record(AudioEvent::Kind::Pause, voice, it->second);
}

void NullAudioBackend::Resume(VoiceId voice) {
    auto it = voices_.find(voice);
    if (it == voices_.end() || !it->second.paused) return;
    it->second.paused = false;
    Record(AudioEvent::Kind::Resume, voice, it->second);
}

void NullAudioBackend::SetParams(VoiceId voice, const VoiceParams& p) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return;
    Voice& v = it->second;
    // The old values are kept for comparison while the new ones go in first, so events carry the
    // new volume and loop. One call can add up to three events, in the order volume, pitch, loop.
    const VoiceParams old = v.params;
    v.params = p;
    if (old.volume != p.volume) Record(AudioEvent::Kind::Volume, voice, v);
    if (old.pitch != p.pitch) Record(AudioEvent::Kind::Pitch, voice, v);
    if (old.loop != p.loop) Record(AudioEvent::Kind::Loop, voice, v);
}

void NullAudioBackend::Seek(VoiceId voice, double seconds) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return;
    // No position is kept per voice; the target survives only as the event's offset.
    Record(AudioEvent::Kind::Seek, voice, it->second, seconds);
}

std::vector<AudioEvent> NullAudioBackend::EventsOf(const std::string& clip) const {
    std::vector<AudioEvent> out;
    for (const AudioEvent& e : events_)
        if (e.clip == clip) out.push_back(e);
    return out;
}

std::vector<AudioEvent> NullAudioBackend::EventsOf(AudioEvent::Kind kind) const {
    std::vector<AudioEvent> out;
    for (const AudioEvent& e : events_)
        if (e.kind == kind) out.push_back(e);
    return out;
}

std::vector<std::string> NullAudioBackend::SoundingClips() const {
    std::vector<std::string> out;
    for (const auto& [id, v] : voices_)
        if (!v.paused) out.push_back(v.clip);
    return out;
}

float NullAudioBackend::VoiceVolume(VoiceId voice) const {
    auto it = voices_.find(voice);
    return it == voices_.end() ? -1.0f : it->second.params.volume;
}

VoiceId NullAudioBackend::VoiceOf(const std::string& clip) const {
    VoiceId found = 0;
    // The map runs in ascending id order and AudioSystem::NewVoice counts upwards, so the last
    // match is the newest: ids 3 and 7 give 7.
    for (const auto& [id, v] : voices_)
        if (v.clip == clip) found = id;
    return found;
}

}  // namespace ash
