/*
 * Shows and hides a waiting indicator with delays, driven by one counter. Show and Hide change
 * refCount, and when the count calls for it they cancel the pending delayed task, start the
 * opposite one and switch the blocker at once. Spin runs separately and is ended by DelayedHide,
 * so the image keeps turning while the indicator lingers.
 */
#include "panels/waiting.h"

#include "engine/core/time.h"
#include "engine/task/task.h"

void Waiting::Init() {
    ash::SceneObject* self = sceneObject();
    ash::SceneObject* r = self->FindChild("Root");
    root = r;
    background = self->FindChild("Background");
    ash::SceneObject* image = r ? r->FindChild("Image") : nullptr;
    animaitonTransfrom = image ? image->transform() : nullptr;
    if (auto* o = root.Get()) o->SetActive(false);
    if (auto* o = background.Get()) o->SetActive(false);
}

void Waiting::Show() { Show(kDefaultDelay); }

void Waiting::Show(float delayTime) {
    refCount += 1;
    // After one surplus hide the count is -1: the next show brings it to 0 and displays nothing,
    // and the one after that reaches 1 and does.
    if (refCount <= 0) return;  // earlier surplus hides swallow this show
    // Each counted show restarts the delay: shows at 0 s and 1.5 s with a delay of 2 make the
    // indicator appear at 3.5 s.
    StopPending();
    showTask_ = StartTask(DelayedShow(delayTime));
    if (auto* o = background.Get()) o->SetActive(true);
    if (spinTask_) StopTask(spinTask_);
    spinTask_ = StartTask(Spin());
}

void Waiting::Hide() {
    refCount -= 1;
    if (refCount >= 1) return;  // other shows are outstanding
    // Cancelling a pending show means that a wait shorter than its delay never displays the
    // indicator.
    StopPending();
    hideTask_ = StartTask(DelayedHide());
    if (auto* o = background.Get()) o->SetActive(false);
}

void Waiting::StopPending() {
    if (showTask_) StopTask(showTask_);
    if (hideTask_) StopTask(hideTask_);
    showTask_ = hideTask_ = 0;
}

ash::Task Waiting::DelayedShow(float delay) {
    co_await ash::Seconds(delay);
    showTask_ = 0;
    if (auto* o = root.Get()) o->SetActive(true);
}

ash::Task Waiting::DelayedHide() {
    co_await ash::Seconds(kHideDelay);
    hideTask_ = 0;
    if (spinTask_) StopTask(spinTask_);
    spinTask_ = 0;
    if (auto* o = root.Get()) o->SetActive(false);
}

ash::Task Waiting::Spin() {
    // 0 to -359 degrees about the view axis in one second, linearly, restarting every second.
    float elapsed = 0;
    for (;;) {
        if (auto* t = animaitonTransfrom.Get()) t->SetLocalEulerAngles({0, 0, -359.0f * elapsed});
        co_await ash::NextFrame();
        elapsed += ash::Time::deltaTime();
        while (elapsed >= 1.0f) elapsed -= 1.0f;
    }
}
