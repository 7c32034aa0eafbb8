/*
 * Loads scripted page animations from JSON and plays them. The FieldTraits specialisations turn
 * the nested step records into JSON and back, and RegisterStoryComponents names the component's
 * top-level fields. Play is a coroutine that walks the steps, starting tweens and sounds and then
 * waiting; FastFinishOpenningAnimation cuts it short by jumping to the end values. Sounds run as
 * separate tasks that outlive a stopped Play, so they compare run_ and check fastFinished_ when
 * their delay is over. current_ holds the source that was started last.
 */
#include "story/openning_animation.h"

#include <stdexcept>

#include "engine/assets/builtin_resources.h"
#include "engine/assets/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_tweens.h"

namespace ash {
namespace {
// Reads one optional field. A missing key leaves v as it was, so a freshly built record keeps its
// default from the struct: a step without "animationTime" stays at 0 and the next one follows
// without a pause.
template <class T>
void ReadIf(T& v, const nlohmann::json& j, const char* key, const FieldRefs& refs) {
    if (auto it = j.find(key); it != j.end()) FieldTraits<T>::Read(v, *it, refs);
}
// Needed before the ReadIf calls, because looking up a key in a JSON value that is not an object
// just finds nothing, and a malformed record would pass as one full of defaults. `what` ends up in
// the message, as in "expected an object (a step)".
void NeedObject(const nlohmann::json& j, const char* what) {
    if (!j.is_object()) throw std::invalid_argument(std::string("expected an object (") + what + ")");
}
}  // namespace

template <>
struct FieldTraits<AnimationAudio> {
    // False here, as a sound holds just a name and a delay. The three records below are true: each
    // has a scene object handle, directly or in a nested record.
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const AnimationAudio& v, const FieldRefs&) {
        return {{"audioName", v.audioName}, {"delayPlay", v.delayPlay}};
    }
    static void Read(AnimationAudio& v, const nlohmann::json& j, const FieldRefs& refs) {
        NeedObject(j, "a sound");
        ReadIf(v.audioName, j, "audioName", refs);
        ReadIf(v.delayPlay, j, "delayPlay", refs);
    }
};

template <>
struct FieldTraits<AnimationParam> {
    static constexpr bool kIsRef = true;
    static nlohmann::json Write(const AnimationParam& v, const FieldRefs& refs) {
        // Picks the traits by the value's own type. x arrives as a const reference, so decay_t has
        // to strip that before the specialisation can match. Plain numbers and strings skip this
        // and convert to JSON directly.
        auto w = [&](const auto& x) { return FieldTraits<std::decay_t<decltype(x)>>::Write(x, refs); };
        return {{"tagetGameObject", w(v.tagetGameObject)}, {"actionTime", v.actionTime}, {"animationEase", v.animationEase},
                {"fromScale", w(v.fromScale)},             {"targetScale", w(v.targetScale)},
                {"fromColor", w(v.fromColor)},             {"targetColor", w(v.targetColor)},
                {"targetAnimationName", v.targetAnimationName},
                {"fromPos", w(v.fromPos)},                 {"targetPos", w(v.targetPos)},
                {"targetRotation", w(v.targetRotation)}};
    }
    static void Read(AnimationParam& v, const nlohmann::json& j, const FieldRefs& refs) {
        NeedObject(j, "an action's settings");
        ReadIf(v.tagetGameObject, j, "tagetGameObject", refs);
        ReadIf(v.actionTime, j, "actionTime", refs);
        ReadIf(v.animationEase, j, "animationEase", refs);
        ReadIf(v.fromScale, j, "fromScale", refs);
        ReadIf(v.targetScale, j, "targetScale", refs);
        ReadIf(v.fromColor, j, "fromColor", refs);
        ReadIf(v.targetColor, j, "targetColor", refs);
        ReadIf(v.targetAnimationName, j, "targetAnimationName", refs);
        ReadIf(v.fromPos, j, "fromPos", refs);
        ReadIf(v.targetPos, j, "targetPos", refs);
        ReadIf(v.targetRotation, j, "targetRotation", refs);
    }
};

template <>
struct FieldTraits<ActionParamSet> {
    static constexpr bool kIsRef = true;
    static nlohmann::json Write(const ActionParamSet& v, const FieldRefs& refs) {
        // The action is stored as its number, so doMove is written as 2. Renumbering the enum
        // would change the meaning of existing data.
        return {{"action", int32_t(v.action)}, {"param", FieldTraits<AnimationParam>::Write(v.param, refs)}};
    }
    static void Read(ActionParamSet& v, const nlohmann::json& j, const FieldRefs& refs) {
        NeedObject(j, "an action");
        ReadIf(v.action, j, "action", refs);
        ReadIf(v.param, j, "param", refs);
    }
};

template <>
struct FieldTraits<AnimationItem> {
    static constexpr bool kIsRef = true;
    static nlohmann::json Write(const AnimationItem& v, const FieldRefs& refs) {
        return {{"animationItemIndex", v.animationItemIndex},
                {"animationItemName", v.animationItemName},
                {"animationTime", v.animationTime},
                {"animationParamSet", FieldTraits<std::vector<ActionParamSet>>::Write(v.animationParamSet, refs)},
                {"animationAudio", FieldTraits<AnimationAudio>::Write(v.animationAudio, refs)}};
    }
    static void Read(AnimationItem& v, const nlohmann::json& j, const FieldRefs& refs) {
        NeedObject(j, "a step");
        ReadIf(v.animationItemIndex, j, "animationItemIndex", refs);
        ReadIf(v.animationItemName, j, "animationItemName", refs);
        ReadIf(v.animationTime, j, "animationTime", refs);
        // The vector's traits read the list, and each element comes back to the ActionParamSet
        // traits above.
        ReadIf(v.animationParamSet, j, "animationParamSet", refs);
        ReadIf(v.animationAudio, j, "animationAudio", refs);
    }
};
}  // namespace ash

void OpenningAnimation::StartOpeningAnimation(std::function<void()> callBack) {
    // The hook is static and may be unset, and calling an empty std::function would throw. It runs
    // before the play starts, so the story player knows of the page by the first step.
    if (markStoryPlaying) markStoryPlaying();
    StartOpeningAnimationFromUI(std::move(callBack));
}

// Starting again replaces a running play. The stopped coroutine does not reach its end, so the
// callBack given to the earlier start is dropped without being run.
void OpenningAnimation::StartOpeningAnimationFromUI(std::function<void()> callBack) {
    if (task_) StopTask(task_);
    task_ = StartTask(Play(std::move(callBack)));
}

ash::Task OpenningAnimation::Play(std::function<void()> callBack) {
    tweens_.clear();
    fastFinished_ = false;
    playing_ = true;
    // This and the reset of fastFinished_ must come before the first StartSound, since PlaySound
    // checks both. With a sound of run 1 waiting 3 s and a restart after 1 s, run_ is 2 when it
    // wakes, and 1 != 2 keeps it quiet.
    ++run_;
    StartSound(animationAudio);
    // The loop holds references into animationItems across its waits, so the list must not be
    // changed while a play is running.
    for (const AnimationItem& item : animationItems) {
        StartSound(item.animationAudio);
        for (const ActionParamSet& set : item.animationParamSet) {
            const AnimationParam& p = set.param;
            ash::SceneObject* target = p.tagetGameObject.Get();
            // A missing target skips its action, but the step still waits its full time, which
            // keeps the later steps on schedule.
            if (!target) continue;
            // Code 0, the default, is passed on as 1 to play linear; other codes, such as 27, go
            // through unchanged.
            const int ease = p.animationEase == 0 ? 1 : p.animationEase;
            switch (set.action) {
                case AnimationAction::doMove:
                    // The tween is given just the end value, so the start value is put on the
                    // target first. Scale and colour do the same.
                    target->transform()->SetLocalPosition(p.fromPos);
                    tweens_.push_back(ash::tween::LocalMove(target->transform(), p.targetPos, p.actionTime).SetEase(ease));
                    break;
                case AnimationAction::doSale:
                    target->transform()->SetLocalScale(p.fromScale);
                    tweens_.push_back(ash::tween::Scale(target->transform(), p.targetScale, p.actionTime).SetEase(ease));
                    break;
                case AnimationAction::doColor:
                    if (auto* g = target->GetComponent<ash::Graphic>()) {
                        g->color = p.fromColor;
                        tweens_.push_back(ash::tween::Color(g, p.targetColor, p.actionTime).SetEase(ease));
                    }
                    break;
                default: break;
            }
        }
        // The wait does not depend on the tweens' length. A 0.4 s move in a 0.5 s step leaves 0.1
        // s of rest, while a 1 s move would run 0.5 s into the next step.
        co_await ash::Seconds(item.animationTime);
    }
    // The state is reset before the callback runs, so the callback sees isPlaying() as false and
    // can start a new play without StopTask hitting this very coroutine. Nothing of the component
    // is touched after the call.
    playing_ = false;
    task_ = 0;
    if (callBack) callBack();
}

void OpenningAnimation::FastFinishOpenningAnimation() {
    if (task_) StopTask(task_);
    task_ = 0;
    playing_ = false;
    // The tweens go before the end values are set, or they would go on moving the targets away
    // from them.
    for (ash::Tween& t : tweens_) t.Kill();
    tweens_.clear();
    // Covers steps that had not started yet as well. Going in step order matters when a target
    // appears twice: the last step's value stays, as it would after a full play.
    for (const AnimationItem& item : animationItems)
        for (const ActionParamSet& set : item.animationParamSet) {
            ash::SceneObject* target = set.param.tagetGameObject.Get();
            if (!target) continue;
            if (set.action == AnimationAction::doMove) target->transform()->SetLocalPosition(set.param.targetPos);
            else if (set.action == AnimationAction::doSale) target->transform()->SetLocalScale(set.param.targetScale);
            else if (set.action == AnimationAction::doColor)
                if (auto* g = target->GetComponent<ash::Graphic>()) g->color = set.param.targetColor;
        }
    // Keeps sounds still in their delay from starting. One already playing goes on until
    // StopStoryAudio.
    fastFinished_ = true;
}

void OpenningAnimation::StartSound(const AnimationAudio& audio) {
    // A step without a sound leaves the current one playing.
    if (audio.audioName.empty()) return;
    // The old sound stops at once, not when the new one begins, so a delayPlay of 0.5 gives half a
    // second of silence.
    if (ash::AudioSource* s = current_.Get(); s && s->isPlaying()) s->Stop();
    StartTask(PlaySound(audio));
}

// The record is taken by value because the coroutine goes on after StartSound has returned.
ash::Task OpenningAnimation::PlaySound(AnimationAudio audio) {
    // Remembered before the wait, to be compared with the count after it.
    const uint32_t run = run_;
    co_await ash::Seconds(audio.delayPlay);
    if (fastFinished_ || run != run_) co_return;
    auto clip = ash::BuiltinResources::Instance().Load<ash::AudioClip>("Audio/" + audio.audioName);
    if (!clip) co_return;
    ash::AudioSource* source = nullptr;
    // A source without a clip counts as free. Stopping leaves the clip in place, so a source is
    // free again once StopStoryAudio has cleared it.
    for (ash::AudioSource* s : sceneObject()->GetComponents<ash::AudioSource>())
        if (!s->clip()) {
            source = s;
            break;
        }
    if (!source) source = sceneObject()->AddComponent<ash::AudioSource>();
    source->SetClip(clip);
    source->SetLoop(false);
    source->Play();
    // Kept as a handle, so that a source destroyed in the meantime reads as null in StartSound and
    // StopStoryAudio.
    current_ = ash::Handle<ash::AudioSource>(source);
}

void OpenningAnimation::StopStoryAudio() {
    if (ash::AudioSource* s = current_.Get()) {
        if (s->isPlaying()) s->Stop();
        // Taking the clip away is what lets PlaySound reuse this source.
        s->SetClip(nullptr);
    }
    current_ = {};
}

// The strings are the keys of the component's "fields" object in the data. The types inside the
// two animation fields are read and written by the FieldTraits above.
void RegisterStoryComponents() {
    ash::ComponentRegistry::Instance()
        .Register<OpenningAnimation>()
        .Field("animationItems", &OpenningAnimation::animationItems)
        .Field("animationAudio", &OpenningAnimation::animationAudio)
        .Field("canotSkip", &OpenningAnimation::canotSkip);
}
