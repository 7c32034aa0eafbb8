/*
 * Plays the logo fade as a coroutine that starts tweens and waits by its own timers, then calls
 * the completion action. StartLogoAnimation may be called again at any point, as it stops the old
 * run first.
 */
#include "panels/logo_helper.h"

#include "engine/core/scene_object.h"
#include "engine/task/task.h"

namespace {

ash::Color Transparent() { return ash::Color{1, 1, 1, 0}; }

}  // namespace

void LogoHelper::Init() {
    if (ash::Button* b = orvelLogoBtn.Get()) b->sceneObject()->SetActive(true);
    if (ash::Button* b = logoBtn.Get()) b->sceneObject()->SetActive(false);
    if (ash::Button* b = phoneBtn.Get()) b->sceneObject()->SetActive(false);
}

void LogoHelper::StartLogoAnimation(std::function<void()> callBack) {
    mCallBack = std::move(callBack);
    // The old task must stop first, or it would reach Finish early and use up the new action.
    if (task_) StopTask(task_);
    currentTweener.Kill();
    task_ = StartTask(Sequence());
}

void LogoHelper::SetAlpha(float a) {
    if (ash::Image* i = orvelImage.Get()) i->color = ash::Color{1, 1, 1, a};
    if (ash::Text* t = orvelLogoImage.Get()) t->color = ash::Color{1, 1, 1, a};
}

ash::Task LogoHelper::Sequence() {
    // The picture and the caption fade as one: one tween drives both.
    ash::Handle<LogoHelper> self(this);
    // The tween holds a handle, so it stops writing once the component is gone.
    auto fade = [self](float from, float to) {
        return ash::tween::To([from] { return from; },
                              [self](float a) {
                                  if (LogoHelper* h = self.Get()) h->SetAlpha(a);
                              },
                              to, kFadeTime)
            .SetEase(ash::Ease::Linear)
            .SetTarget(self.Id());
    };
    SetAlpha(0);
    currentTweener = fade(0, 1);
    co_await ash::Seconds(2.0f);
    // Sets full alpha exactly, wherever the first tween ended, before fading out from 1.
    SetAlpha(1);
    currentTweener = fade(1, 0);
    co_await ash::Seconds(1.0f);
    Finish();
}

void LogoHelper::Finish() {
    // Cleared before the action runs, so an action that starts a new sequence does not stop this
    // finishing task.
    task_ = 0;
    currentTweener.Kill();
    if (ash::Image* i = orvelImage.Get()) i->color = Transparent();
    if (ash::Text* t = orvelLogoImage.Get()) t->color = Transparent();
    if (ash::Text* t = logoImage.Get()) t->color = Transparent();
    // Runs once: a later sequence needs a new action.
    std::function<void()> done = std::move(mCallBack);
    mCallBack = nullptr;
    if (done) done();
}
