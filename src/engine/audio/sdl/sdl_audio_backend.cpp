/*
 * Passes voice calls from the engine to the mixer, while SDL pulls the mixed samples through
 * Callback. Open starts the audio subsystem and the device, and Close undoes whichever of the two
 * is still held. Without SDL2 support Open always fails, so Create returns nullptr.
 */
#include "engine/audio/sdl/sdl_audio_backend.h"

#include "engine/core/log.h"

#if defined(ASH_HAVE_SDL2)
#include <SDL2/SDL.h>
#endif

namespace ash {

// Closing here ends the callback before the mixer member it uses is destroyed.
SdlAudioBackend::~SdlAudioBackend() { Close(); }

void SdlAudioBackend::Play(const VoiceStart& s) { mixer_.Play(s.voice, s.clip, s.offset, s.params); }

void SdlAudioBackend::Stop(VoiceId voice, bool /*ended*/) { mixer_.Stop(voice); }

void SdlAudioBackend::Callback(void* self, uint8_t* stream, int len) {
    auto* b = static_cast<SdlAudioBackend*>(self);
    // SDL gives the length in bytes: 8192 bytes of stereo float are 8192 / 4 / 2 = 1024 frames.
    const int frames = len / static_cast<int>(sizeof(float)) / b->channels_;
    b->mixer_.Mix(reinterpret_cast<float*>(stream), frames, b->channels_, b->rate_);
}

std::unique_ptr<AudioBackend> SdlAudioBackend::Create() {
    auto b = std::make_unique<SdlAudioBackend>();
    std::string error;
    if (!b->Open(&error)) {
        Log::Warning("audio: no sound device (" + error + "); sound is off");
        // AudioSystem's constructor replaces a null result with a NullAudioBackend.
        return nullptr;
    }
    return b;
}

#if defined(ASH_HAVE_SDL2)

bool SdlAudioBackend::Open(std::string* error, int sampleRate) {
    // An open device is kept as it is, even if another sample rate is asked for.
    if (device_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = sampleRate > 0 ? sampleRate : 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlAudioBackend::Callback;
    want.userdata = this;
    // The format stays float (SDL converts if the device needs); rate and channels may follow the
    // device, and the mixer adapts to whatever it got.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(
        nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (dev == 0) {
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
        return false;
    }
    device_ = dev;
    // SDL opens the device paused, so these are set before the unpause below lets Callback run and
    // divide by channels_.
    rate_ = have.freq;
    channels_ = have.channels;
    SDL_PauseAudioDevice(dev, 0);
    return true;
}

// Can be called repeatedly: the device id and the flag are cleared once released, so neither is
// released twice.
void SdlAudioBackend::Close() {
    if (device_) {
        // Waits for a running callback to return.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
    mixer_.Collect();
}

#else

bool SdlAudioBackend::Open(std::string* error, int /*sampleRate*/) {
    if (error) *error = "this build has no SDL2 audio support";
    return false;
}

void SdlAudioBackend::Close() { mixer_.Collect(); }

#endif

}  // namespace ash
