/*
 * Runs the playback state of a source and mirrors it to the audio backend. Play, PlayDelayed,
 * Pause and Stop move the main clip between Stopped, Scheduled, Playing and Paused, while
 * one-shots live in a separate list with their own voices. Advance moves positions by frame time
 * and decides when a clip ends; the backend is told but not asked. voice_ is nonzero only while
 * the main clip has a backend voice, which tells a paused clip from a paused delay.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_system.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"

namespace ash {

namespace {
// Summed frame deltas carry float error; an end that is this close counts as reached.
constexpr double kEps = 1e-6;

// Null when there is no current audio system, so callers check the result.
AudioBackend* Backend() {
    AudioSystem* s = AudioSystem::Current();
    return s ? &s->backend() : nullptr;
}
}  // namespace

AudioSource::~AudioSource() {
    // Covers a source destroyed while still registered; OnDisable clears the flag.
    if (registered_)
        if (AudioSystem* s = AudioSystem::Find()) s->Unregister(this);
}

VoiceParams AudioSource::Params(float scale) const {
    VoiceParams p;
    // Volume 0.8 with scale 0.5 gives 0.4. A scale above 1 can raise a quiet source, but the
    // result stops at 1.
    p.volume = mute_ ? 0.0f : std::clamp(volume_ * scale, 0.0f, 1.0f);
    p.pitch = pitch_;
    p.pan = panStereo_;
    p.loop = loop_;
    return p;
}

// Needs a non-null clip. A true result also means that an audio system exists, which PlayOneShot
// relies on.
bool AudioSource::PrepareClip(const std::shared_ptr<AudioClip>& clip) const {
    AudioBackend* b = Backend();
    if (!b) return false;
    // A backend that does not want PCM never causes a decode here.
    if (b->WantsPcm() && !clip->decoded()) {
        std::string error;
        if (!clip->Decode(&error)) {
            Log::Error("audio: cannot decode clip " + clip->GetName() + ": " + error);
            return false;
        }
    }
    return true;
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    // Setting the same clip again leaves playback undisturbed.
    if (clip == clip_) return;
    if (state_ != State::Stopped) EndVoice(false);
    clip_ = std::move(clip);
    position_ = 0;
}

void AudioSource::SetVolume(float v) {
    volume_ = std::clamp(v, 0.0f, 1.0f);
    PushParams();
}
void AudioSource::SetPitch(float p) {
    pitch_ = std::clamp(p, 0.0f, 3.0f);
    PushParams();
}
void AudioSource::SetLoop(bool loop) {
    loop_ = loop;
    PushParams();
}
void AudioSource::SetMute(bool mute) {
    mute_ = mute;
    PushParams();
}
void AudioSource::SetPanStereo(float pan) {
    panStereo_ = std::clamp(pan, -1.0f, 1.0f);
    PushParams();
}

void AudioSource::PushParams() {
    // Looks up the backend only when a voice exists. Changes made while stopped or scheduled are
    // picked up by StartVoice through Params.
    AudioBackend* b = voice_ || !oneShots_.empty() ? Backend() : nullptr;
    if (!b) return;
    if (voice_) b->SetParams(voice_, Params());
    for (const OneShot& o : oneShots_) {
        VoiceParams p = Params(o.scale);
        // One-shots play once even when the source loops.
        p.loop = false;
        b->SetParams(o.voice, p);
    }
}

// Expects clip_ to be set and prepared. Also used by Advance when a delay runs out, then with a
// nonzero offset.
void AudioSource::StartVoice(double offset) {
    AudioSystem* sys = AudioSystem::Current();
    if (!sys) return;
    VoiceStart s;
    s.voice = voice_ = sys->NewVoice();
    s.clip = clip_;
    s.source = sceneObject()->Id();
    s.sourceName = sceneObject()->GetName();
    s.offset = offset;
    s.params = Params();
    state_ = State::Playing;
    position_ = offset;
    // Advance skips this frame, whose delta covers time before the start.
    startFrame_ = Time::frameCount();
    sys->backend().Play(s);
}

void AudioSource::EndVoice(bool ended) {
    AudioBackend* b = Backend();
    // A scheduled source has no voice yet, so the backend hears nothing. One-shots are left alone.
    if (voice_ && b) b->Stop(voice_, ended);
    voice_ = 0;
    state_ = State::Stopped;
    position_ = 0;
    delayLeft_ = 0;
}

void AudioSource::Play() {
    if (!clip_) {
        Log::Warning("audio: " + sceneObject()->GetName() + " has no clip to play");
        return;
    }
    if (!isActiveAndEnabled()) return;
    // Playing again restarts from 0, also from a pause; UnPause is the way to continue.
    if (state_ != State::Stopped) EndVoice(false);
    if (!PrepareClip(clip_)) return;
    StartVoice(0);
}

void AudioSource::PlayDelayed(float seconds) {
    if (seconds <= 0) return Play();
    if (!clip_ || !isActiveAndEnabled()) return;
    if (state_ != State::Stopped) EndVoice(false);
    // Prepared now rather than when the delay ends, so a decode does not fall on the moment of
    // starting.
    if (!PrepareClip(clip_)) return;
    state_ = State::Scheduled;
    delayLeft_ = seconds;
    startFrame_ = Time::frameCount();
}

void AudioSource::Stop() {
    if (state_ != State::Stopped) EndVoice(false);
    // One-shots are stopped too, and the list is emptied even without a backend.
    if (AudioBackend* b = oneShots_.empty() ? nullptr : Backend())
        for (const OneShot& o : oneShots_) b->Stop(o.voice, false);
    oneShots_.clear();
}

void AudioSource::Pause() {
    // Affects just the main clip; one-shots play on.
    if (state_ == State::Playing) {
        if (AudioBackend* b = Backend()) b->Pause(voice_);
        state_ = State::Paused;
    } else if (state_ == State::Scheduled) {
        // delayLeft_ is kept, as Advance does not count it down while paused.
        state_ = State::Paused;  // resumes its wait on UnPause
    }
}

void AudioSource::UnPause() {
    if (state_ != State::Paused) return;
    // A voice means the clip had started; without one, the pause interrupted a delay.
    if (voice_) {
        if (AudioBackend* b = Backend()) b->Resume(voice_);
        state_ = State::Playing;
    } else {
        state_ = State::Scheduled;
    }
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
    if (!clip || !isActiveAndEnabled() || !PrepareClip(clip)) return;
    // Not checked for null because PrepareClip has already failed without a system.
    AudioSystem* sys = AudioSystem::Current();
    VoiceStart s;
    s.voice = sys->NewVoice();
    s.clip = clip;
    s.source = sceneObject()->Id();
    s.sourceName = sceneObject()->GetName();
    s.oneShot = true;
    s.params = Params(volumeScale);
    s.params.loop = false;
    // The clip is moved only after s.clip took its copy. The list keeps it alive, since Advance
    // reads its length.
    oneShots_.push_back({s.voice, std::move(clip), 0, volumeScale, Time::frameCount()});
    sys->backend().Play(s);
}

void AudioSource::SetTime(float seconds) {
    // Without a clip the length is 0, so the position becomes 0.
    const double len = clip_ ? clip_->length() : 0;
    position_ = std::clamp<double>(seconds, 0, len);
    // Holds for playing and paused clips. On a stopped source the position is merely stored, and
    // the next StartVoice replaces it.
    if (voice_)
        if (AudioBackend* b = Backend()) b->Seek(voice_, position_);
}

void AudioSource::OnEnable() {
    if (AudioSystem* s = AudioSystem::Current(); s && !registered_) {
        s->Register(this);
        registered_ = true;
    }
    // Runs at each enabling, not just the first, and after registration.
    if (playOnAwake && clip_) Play();
}

void AudioSource::OnDisable() {
    // Ends the voices before the source leaves the system.
    Stop();
    if (registered_) {
        if (AudioSystem* s = AudioSystem::Find()) s->Unregister(this);
        registered_ = false;
    }
}

void AudioSource::Advance(double dt, uint64_t frame) {
    AudioBackend* b = Backend();
    if (!b) return;
    if (state_ == State::Scheduled && frame != startFrame_) {
        // A delay of 0.05 s at 0.02 s per frame goes 0.03, 0.01, -0.01; the clip then starts 0.01
        // s in.
        delayLeft_ -= dt;
        if (delayLeft_ <= kEps) {
            const double late = std::max(0.0, -delayLeft_);
            delayLeft_ = 0;
            // The part of this frame past the delay counts as played.
            StartVoice(late > kEps ? late : 0);
        }
    } else if (state_ == State::Playing && frame != startFrame_) {
        const double len = clip_->length();
        // Pitch scales clip time: at pitch 2, a frame of 0.02 s advances 0.04 s.
        position_ += dt * pitch_;
        // The tolerance matters because ten steps of 0.1 add up to slightly less than 1.0. An
        // empty clip ends even when looping.
        if (len <= 0 || position_ + kEps >= len) {
            if (loop_ && len > 0)
                position_ = std::fmod(position_ + kEps, len);
            else
                EndVoice(true);
        }
    }
    for (size_t i = 0; i < oneShots_.size();) {
        OneShot& o = oneShots_[i];
        if (o.startFrame != frame) o.position += dt * pitch_;
        if (o.position + kEps >= o.clip->length()) {
            // Must precede the erase, which invalidates `o`. The index then stays put, because the
            // next entry moves into this slot.
            b->Stop(o.voice, true);
            oneShots_.erase(oneShots_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void RegisterAudioComponents() {
    auto& reg = ComponentRegistry::Instance();
    // Makes repeated calls harmless: the type is registered once.
    if (reg.Find(AudioSource::kTypeName)) return;
    reg.Register<AudioSource>()
        .Property<float>("volume", &AudioSource::volume, &AudioSource::SetVolume)
        .Property<float>("pitch", &AudioSource::pitch, &AudioSource::SetPitch)
        .Property<bool>("loop", &AudioSource::loop, &AudioSource::SetLoop)
        .Property<bool>("mute", &AudioSource::mute, &AudioSource::SetMute)
        .Property<float>("panStereo", &AudioSource::panStereo, &AudioSource::SetPanStereo)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("bypassListenerEffects", &AudioSource::bypassListenerEffects)
        .Field("spatialBlend", &AudioSource::spatialBlend)
        .Field("priority", &AudioSource::priority)
        .Field("dopplerLevel", &AudioSource::dopplerLevel)
        .Field("spread", &AudioSource::spread)
        .Field("minDistance", &AudioSource::minDistance)
        .Field("maxDistance", &AudioSource::maxDistance)
        .Enum("rolloffMode", &AudioSource::rolloffMode,
              {{"Logarithmic", AudioRolloffMode::Logarithmic},
               {"Linear", AudioRolloffMode::Linear},
               {"Custom", AudioRolloffMode::Custom}});
}

}  // namespace ash
