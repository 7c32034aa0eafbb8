#pragma once
// The AudioSystem: the backend of the current World and the per-frame advance of its sources.
//
// Created on first use for the current World and destroyed with it; it hooks itself into the
// World's LateUpdate phase, where it advances every enabled AudioSource and then lets the backend
// do its housekeeping. The backend is a NullAudioBackend unless a default factory was set (the
// windowed executable installs the SDL2 one) or SetBackend replaces it.
//
// Threading: main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "engine/audio/audio_backend.h"

namespace ash {

class AudioSource;
class NullAudioBackend;
class World;

class AudioSystem {
public:
    using BackendFactory = std::function<std::unique_ptr<AudioBackend>()>;

    /// The current World's system, created on first use; nullptr without a World.
    static AudioSystem* Current();
    /// The current World's system if it exists (never creates one).
    static AudioSystem* Find();
    /// How systems created from now on make their backend (null: a NullAudioBackend). A factory
    /// that returns nullptr also falls back to the null backend.
    static void SetDefaultBackendFactory(BackendFactory factory);

    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    AudioBackend& backend() { return *backend_; }
    /// The backend when it is the null one (tests read its timeline), else nullptr.
    NullAudioBackend* nullBackend();
    /// Replaces the backend; every source is stopped first. nullptr installs a null backend.
    void SetBackend(std::unique_ptr<AudioBackend> backend);

    /// A fresh voice id.
    VoiceId NewVoice() { return nextVoice_++; }
    /// Advances every enabled source by `dt` seconds; the LateUpdate hook calls this.
    void Update(double dt);
    /// Enabled sources (for tests and diagnostics).
    size_t sourceCount() const { return sources_.size(); }

private:
    friend class AudioSource;
    AudioSystem();
    void Register(AudioSource* s);
    void Unregister(AudioSource* s);

    std::unique_ptr<AudioBackend> backend_;
    std::vector<AudioSource*> sources_;
    VoiceId nextVoice_ = 1;
};

}  // namespace ash
