// Script binding of the engine's audio folder (engine/audio) and of the audio clip asset:
// CaskEngine.AudioClip and CaskEngine.AudioSource. New engine/audio types are bound here.

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/null/null_audio_backend.h"
#include "engine/audio/clip_share.h"
#include "engine/core/log.h"
#include "script/bind/bind.h"

namespace {

// A clip a script hands back, with its owner; clips no loader recorded are refused.
std::shared_ptr<ash::AudioClip> FromScript(ash::AudioClip* c) {
    if (!c) return nullptr;
    std::shared_ptr<ash::AudioClip> p = ash::SharedClip(c);
    if (!p) ash::Log::Warning("audio: the clip " + c->GetName() + " was not loaded for scripts and cannot be played");
    return p;
}

struct AudioSystemApi {};

// The clips started so far (plays and one-shots, in order) when the run has no sound device;
// empty on a device backend. For probes and tests of what a game sounds like.
std::vector<std::string> PlayedClips() {
    std::vector<std::string> out;
    ash::AudioSystem* system = ash::AudioSystem::Find();
    ash::NullAudioBackend* null = system ? system->nullBackend() : nullptr;
    if (!null) return out;
    for (const ash::AudioEvent& e : null->EventsOf(ash::AudioEvent::Kind::Play)) out.push_back(e.clip);
    return out;
}

}  // namespace

// Sorts just before "SoundManager", where these classes were registered before.
ASH_BIND_MODULE(SoundAudio) {
    using ash::AudioClip;
    using ash::AudioSource;
    using ash::bind::Scope;

    reg.Class<AudioClip, ash::Object>("CaskEngine.AudioClip", Scope::NamespaceOnly)
        .Property("length", &AudioClip::length)
        .Property("samples", &AudioClip::samples)
        .Property("channels", &AudioClip::channels)
        .Property("frequency", &AudioClip::frequency);

    reg.Class<AudioSource, ash::Behaviour>("CaskEngine.AudioSource", Scope::NamespaceOnly)
        .Property("clip",
                  [](const AudioSource& s) {
                      ash::ShareClip(s.clip());
                      return s.clip().get();
                  },
                  [](AudioSource& s, AudioClip* c) {
                      if (!c) return s.SetClip(nullptr);
                      if (auto p = FromScript(c)) s.SetClip(std::move(p));
                  })
        .Property("volume", &AudioSource::volume, &AudioSource::SetVolume)
        .Property("pitch", &AudioSource::pitch, &AudioSource::SetPitch)
        .Property("loop", &AudioSource::loop, &AudioSource::SetLoop)
        .Property("mute", &AudioSource::mute, &AudioSource::SetMute)
        .Property("panStereo", &AudioSource::panStereo, &AudioSource::SetPanStereo)
        .Property("time", &AudioSource::time, &AudioSource::SetTime)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("spatialBlend", &AudioSource::spatialBlend)
        .Field("priority", &AudioSource::priority)
        .Field("spread", &AudioSource::spread)
        .Field("dopplerLevel", &AudioSource::dopplerLevel)
        .Field("minDistance", &AudioSource::minDistance)
        .Field("maxDistance", &AudioSource::maxDistance)
        .Method("Play", &AudioSource::Play)
        .Method("PlayDelayed", &AudioSource::PlayDelayed)
        .Method("Stop", &AudioSource::Stop)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause)
        .Method("PlayOneShot", [](AudioSource& s, AudioClip* c) { s.PlayOneShot(FromScript(c)); })
        .Method("PlayOneShot", [](AudioSource& s, AudioClip* c, float scale) { s.PlayOneShot(FromScript(c), scale); });

    reg.Class<AudioSystemApi>("CaskEngine.AudioSystem", Scope::NamespaceOnly)
        .Static("Backend", [] {
            ash::AudioSystem* system = ash::AudioSystem::Current();
            return std::string(system ? system->backend().Name() : "none");
        })
        .Static("PlayedClips", &PlayedClips);
}
