#pragma once
// AudioSource: a component that plays audio clips.
//
// State: stopped, scheduled (PlayDelayed waiting), playing or paused. The position advances once
// per frame by the frame's unscaled time (times the pitch) in the AudioSystem's step of the
// LateUpdate phase; a clip started during a frame first advances in the next one. A clip that is
// not looping stops by itself at its end. Disabling the component or deactivating its object stops
// it; enabling it plays the clip when playOnAwake is set.
//
// Spatial settings (spatial blend, roll-off, distances, doppler, spread, priority) are kept for
// scripts and templates; sound is rendered as 2D, panned by panStereo.
//
// Threading: main thread only.

#include <memory>
#include <vector>

#include "engine/audio/audio_backend.h"
#include "engine/core/component.h"

namespace ash {

class AudioClip;

enum class AudioRolloffMode : uint8_t { Logarithmic, Linear, Custom };

class AudioSource : public Behaviour {
    ASH_COMPONENT(AudioSource)

public:
    enum class State : uint8_t { Stopped, Scheduled, Playing, Paused };

    AudioSource() = default;
    ~AudioSource() override;

    /// The clip; shared with whoever loaded it. Changing it stops the source.
    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    void SetClip(std::shared_ptr<AudioClip> clip);

    float volume() const { return volume_; }
    /// Volume 0..1 (clamped).
    void SetVolume(float v);
    float pitch() const { return pitch_; }
    /// Playback speed factor, 0..3 (clamped).
    void SetPitch(float p);
    bool loop() const { return loop_; }
    void SetLoop(bool loop);
    bool mute() const { return mute_; }
    void SetMute(bool mute);
    float panStereo() const { return panStereo_; }
    /// -1 (left) .. 1 (right), clamped.
    void SetPanStereo(float pan);

    /// Plays the clip from the start (restarting it when already playing).
    void Play();
    /// Plays the clip from the start after `seconds` (unscaled). Counts as playing meanwhile.
    void PlayDelayed(float seconds);
    /// Stops the clip and every one-shot; the position goes back to 0.
    void Stop();
    /// Holds the clip where it is.
    void Pause();
    /// Goes on after Pause.
    void UnPause();
    /// Plays `clip` once beside the main clip, at volume × `volumeScale`; Stop ends it too.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);

    /// True while the main clip plays or waits for its delay (not while paused).
    bool isPlaying() const { return state_ == State::Playing || state_ == State::Scheduled; }
    State state() const { return state_; }
    /// Seconds into the clip.
    float time() const { return static_cast<float>(position_); }
    /// Moves to `seconds` into the clip (clamped to its length).
    void SetTime(float seconds);
    /// One-shots still sounding.
    size_t oneShotCount() const { return oneShots_.size(); }

    // Stored settings (see the top of this file).
    bool playOnAwake = true;
    bool bypassListenerEffects = false;
    float spatialBlend = 0;
    int priority = 128;
    float dopplerLevel = 1;
    float spread = 0;
    float minDistance = 1;
    float maxDistance = 500;
    AudioRolloffMode rolloffMode = AudioRolloffMode::Logarithmic;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AudioSystem;
    struct OneShot {
        VoiceId voice;
        std::shared_ptr<AudioClip> clip;
        double position;
        float scale;
        uint64_t startFrame;
    };

    VoiceParams Params(float scale = 1) const;
    void StartVoice(double offset);
    void EndVoice(bool ended);
    void PushParams();
    /// Advances by `dt` seconds; called by the AudioSystem once per frame.
    void Advance(double dt, uint64_t frame);
    bool PrepareClip(const std::shared_ptr<AudioClip>& clip) const;

    std::shared_ptr<AudioClip> clip_;
    std::vector<OneShot> oneShots_;
    float volume_ = 1, pitch_ = 1, panStereo_ = 0;
    bool loop_ = false, mute_ = false;
    State state_ = State::Stopped;
    double position_ = 0;
    double delayLeft_ = 0;
    VoiceId voice_ = 0;
    uint64_t startFrame_ = 0;
    bool registered_ = false;
};

/// Registers AudioSource with the component registry (its settings as template fields).
void RegisterAudioComponents();

}  // namespace ash
