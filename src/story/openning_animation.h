#pragma once
// A scripted UI animation of one story page, or of a panel part (OpenningAnimation): steps in
// order, each starting move, scale and colour tweens on its targets and an optional sound, then
// waiting its own time before the next step; a completion action after the last one.
//
//   {"type": "OpenningAnimation", "fields": {"animationItems": [
//       {"animationTime": 0.5, "animationParamSet": [
//           {"action": 2, "param": {"tagetGameObject": {"path": "pic"}, "actionTime": 0.4,
//                                   "animationEase": 27, "fromPos": [0, -200, 0], "targetPos": [0, 0, 0]}}],
//        "animationAudio": {"audioName": "page_turn", "delayPlay": 0.1}}]}}
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/task/task.h"
#include "engine/tween/tween.h"

namespace ash {
class AudioSource;
class SceneObject;
}  // namespace ash

/// Only doMove, doSale (scale) and doColor have an effect.
enum class AnimationAction : int32_t { none = 0, doPlayAnimation = 1, doMove = 2, doSale = 3, doColor = 4, doPlayUIAnimation = 5 };

struct AnimationParam {
    ash::Handle<ash::SceneObject> tagetGameObject;
    float actionTime = 0;
    int32_t animationEase = 0;  ///< ease code; 0 plays linear
    ash::Vector3 fromScale{1, 1, 1}, targetScale{1, 1, 1};
    ash::Color fromColor = ash::Color::white(), targetColor = ash::Color::white();
    std::string targetAnimationName;  ///< not read
    ash::Vector3 fromPos, targetPos;  ///< local positions
    ash::Vector3 targetRotation;      ///< not read
};

struct ActionParamSet {
    AnimationAction action = AnimationAction::none;
    AnimationParam param;
};

struct AnimationAudio {
    std::string audioName;  ///< "" for none; the built-in clip "Audio/<name>"
    float delayPlay = 0;
};

struct AnimationItem {
    int32_t animationItemIndex = 0;
    std::string animationItemName;
    float animationTime = 0;  ///< seconds until the next step
    std::vector<ActionParamSet> animationParamSet;
    AnimationAudio animationAudio;
};

class OpenningAnimation : public ash::Behaviour {
    ASH_COMPONENT(OpenningAnimation)
public:
    std::vector<AnimationItem> animationItems;
    AnimationAudio animationAudio;  ///< the page's own sound
    bool canotSkip = false;

    /// Story use: tells the story player a page is playing, then plays (see FromUI).
    void StartOpeningAnimation(std::function<void()> callBack);
    /// Panel use: plays the steps; `callBack` runs once the last step's time has passed.
    void StartOpeningAnimationFromUI(std::function<void()> callBack);
    /// Stops the steps, kills the tweens and puts every target at its end value. The completion
    /// action is not run.
    void FastFinishOpenningAnimation();
    /// Stops the page's current sound and forgets it.
    void StopStoryAudio();

    bool isPlaying() const { return playing_; }
    bool fastFinished() const { return fastFinished_; }
    /// Set by the story player so a page start reaches it (StartOpeningAnimation).
    static inline std::function<void()> markStoryPlaying;

private:
    ash::Task Play(std::function<void()> callBack);
    ash::Task PlaySound(AnimationAudio audio);
    void StartSound(const AnimationAudio& audio);

    std::vector<ash::Tween> tweens_;
    ash::TaskId task_ = 0;
    ash::Handle<ash::AudioSource> current_;
    bool fastFinished_ = false, playing_ = false;
    uint32_t run_ = 0;  ///< counts plays, so a late sound of an earlier one stays quiet
};

/// Registers OpenningAnimation and its step records with the component registry.
void RegisterStoryComponents();
