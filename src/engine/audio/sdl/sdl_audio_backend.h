#pragma once
// The SDL2 audio backend: opens the default output device and mixes every voice into it with an
// AudioMixer (linear-interpolation resampling, float samples). Built with SDL2 when the build
// defines ASH_HAVE_SDL2; otherwise Open always fails with a clear reason and the client keeps the
// null backend.
//
// Threading: the backend calls come from the main thread; SDL runs the mix on its audio thread,
// and the mixer's lock keeps the two apart.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/audio_backend.h"
#include "engine/audio/audio_mixer.h"

namespace ash {

class SdlAudioBackend final : public AudioBackend {
public:
    SdlAudioBackend() = default;
    ~SdlAudioBackend() override;

    /// Opens the device (`sampleRate` Hz stereo, the device may choose another rate). False, with
    /// the reason in `error`, when there is no device or SDL2 support was not built in.
    bool Open(std::string* error = nullptr, int sampleRate = 48000);
    void Close();
    bool isOpen() const { return device_ != 0; }
    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }

    /// A backend with the device opened, or nullptr (the reason is logged as a warning). For
    /// AudioSystem::SetDefaultBackendFactory.
    static std::unique_ptr<AudioBackend> Create();

    const char* Name() const override { return "sdl"; }
    bool WantsPcm() const override { return true; }
    void Play(const VoiceStart& start) override;
    void Stop(VoiceId voice, bool ended) override;
    void Pause(VoiceId voice) override { mixer_.Pause(voice); }
    void Resume(VoiceId voice) override { mixer_.Resume(voice); }
    void SetParams(VoiceId voice, const VoiceParams& params) override { mixer_.SetParams(voice, params); }
    void Seek(VoiceId voice, double seconds) override { mixer_.Seek(voice, seconds); }
    void Update() override { mixer_.Collect(); }

    AudioMixer& mixer() { return mixer_; }

private:
    static void Callback(void* self, uint8_t* stream, int len);

    AudioMixer mixer_;
    uint32_t device_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    bool subsystem_ = false;
};

}  // namespace ash
