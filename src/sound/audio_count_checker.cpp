/*
 * Limits how many copies of a sound start together and scales authored source volumes. Each
 * enabling of a checker starts the Check task, which waits a frame, tests the distance to the map
 * camera, takes a place from SoundManager and gives it back when the window ends or OnDisable cuts
 * it short. registered_ records whether a place is held, so it is returned once.
 */
#include "sound/audio_count_checker.h"

#include <cmath>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/assets/audio_clip.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "sound/sound_manager.h"

std::function<std::optional<ash::Vector3>()> AudioCountChecker::mapCameraPosition;

namespace {
Ashframe::SoundManager* Sound() {
    return Ashframe::AppFacade::Instance().GetManager<Ashframe::SoundManager>(Ashframe::ManagerName::Sound);
}
}  // namespace

void AudioCountChecker::Awake() { mAudioSource = GetComponent<ash::AudioSource>(); }

void AudioCountChecker::OnEnable() {
    index = -1;
    canPlay = true;
    ash::AudioSource* src = mAudioSource.Get();
    if (src) src->Stop();
    // Overwrites any id set on the component. Without a clip it is empty, and AddAudioCountChecker
    // then gives no place.
    id = src && src->clip() ? src->clip()->GetName() : std::string();
    task_ = StartTask(Check());
}

void AudioCountChecker::OnDisable() {
    // A window interrupted by deactivation must not resume later beside a new one.
    if (task_) StopTask(std::exchange(task_, 0));
    Unregister();
}

void AudioCountChecker::Unregister() {
    if (!registered_) return;
    registered_ = false;
    if (Ashframe::SoundManager* sound = Sound()) sound->RemoveAudioCountChecker(id, this);
}

ash::Task AudioCountChecker::Check() {
    co_await ash::NextFrame();
    const std::optional<ash::Vector3> cam = mapCameraPosition ? mapCameraPosition() : std::nullopt;
    if (cam) {
        const ash::Vector3 own = transform()->position();
        const float dx = cam->x - own.x;
        const float dy = std::nearbyint(cam->y - own.y);  // halves to even
        // Only the y distance is rounded: 6.5 becomes 6 and passes, 6.6 becomes 7 and fails, while
        // an x distance of 6.9 passes.
        if (!(std::fabs(dx) < kHearingRange && std::fabs(dy) < kHearingRange)) canPlay = false;
    } else {
        canPlay = false;
    }
    Ashframe::SoundManager* sound = Sound();
    if (sound) {
        sound->AddAudioCountChecker(id, this);
        registered_ = index > 0;
    }
    // A copy past maxCount is registered too and counts against later ones until its window ends.
    if (index > 0 && index <= maxCount)
        if (ash::AudioSource* src = mAudioSource.Get()) src->Play();
    co_await ash::Seconds(kCheckWindow);
    // The task is about to end, so OnDisable must find no id to stop.
    task_ = 0;
    Unregister();
}

void AudioClipVolume::Awake() {
    // Keeps the unscaled volume, so repeated enabling does not compound: 0.8 with musisVolume 0.5
    // gives 0.4 each time.
    if (auto* src = GetComponent<ash::AudioSource>()) customVolume = src->volume();
}

void AudioClipVolume::OnEnable() {
    auto* src = GetComponent<ash::AudioSource>();
    Ashframe::SoundManager* sound = Sound();
    if (src && sound) src->SetVolume(sound->musisVolume * customVolume);
}

void RegisterSoundComponents() {
    ash::RegisterAudioComponents();
    auto& reg = ash::ComponentRegistry::Instance();
    reg.Register<AudioCountChecker>().Field("maxCount", &AudioCountChecker::maxCount).Field("id", &AudioCountChecker::id);
    reg.Register<AudioClipVolume>().Field("customVolume", &AudioClipVolume::customVolume);
}
