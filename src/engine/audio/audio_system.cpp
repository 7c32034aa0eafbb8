#include "engine/audio/audio_system.h"

#include <algorithm>

#include "engine/audio/audio_source.h"
#include "engine/audio/null/null_audio_backend.h"
#include "engine/core/time.h"
#include "engine/core/world.h"

namespace ash {

namespace {
// Worlds never overlap, so one pointer pair is enough (see TweenManager).
AudioSystem* g_system = nullptr;
World* g_systemWorld = nullptr;

AudioSystem::BackendFactory& DefaultFactory() {
    static AudioSystem::BackendFactory f;
    return f;
}
}  // namespace

void AudioSystem::SetDefaultBackendFactory(BackendFactory factory) { DefaultFactory() = std::move(factory); }

AudioSystem* AudioSystem::Find() {
    World* w = World::Current();
    return w && w == g_systemWorld ? g_system : nullptr;
}

AudioSystem* AudioSystem::Current() {
    World* w = World::Current();
    if (!w) return nullptr;
    if (w == g_systemWorld && g_system) return g_system;
    std::shared_ptr<AudioSystem> s(new AudioSystem());
    g_system = s.get();
    g_systemWorld = w;
    // The hook owns the system, so the World's teardown destroys it with the hooks, after every
    // component (and so every source) is gone.
    w->AddPhaseHook(Phase::LateUpdate, [s] { s->Update(Time::unscaledDeltaTime()); });
    return g_system;
}

AudioSystem::AudioSystem() {
    if (DefaultFactory()) backend_ = DefaultFactory()();
    if (!backend_) backend_ = std::make_unique<NullAudioBackend>();
}

AudioSystem::~AudioSystem() {
    if (g_system == this) {
        g_system = nullptr;
        g_systemWorld = nullptr;
    }
    for (AudioSource* s : sources_) s->registered_ = false;
}

NullAudioBackend* AudioSystem::nullBackend() { return dynamic_cast<NullAudioBackend*>(backend_.get()); }

void AudioSystem::SetBackend(std::unique_ptr<AudioBackend> backend) {
    for (AudioSource* s : std::vector<AudioSource*>(sources_)) s->Stop();
    backend_ = backend ? std::move(backend) : std::make_unique<NullAudioBackend>();
}

void AudioSystem::Register(AudioSource* s) { sources_.push_back(s); }

void AudioSystem::Unregister(AudioSource* s) {
    auto it = std::find(sources_.begin(), sources_.end(), s);
    if (it != sources_.end()) sources_.erase(it);
}

void AudioSystem::Update(double dt) {
    const uint64_t frame = Time::frameCount();
    // Sources cannot enable or disable each other from Advance, but copy anyway: a backend
    // callback is free to do anything.
    for (size_t i = 0; i < sources_.size(); ++i) sources_[i]->Advance(dt, frame);
    backend_->Update();
}

}  // namespace ash
