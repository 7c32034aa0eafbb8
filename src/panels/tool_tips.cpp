/*
 * Shows short tips in a few reusable slots and event tips in one separate object. Each accepted
 * call queues an item and starts a task; the task waits for its turn, takes the front of the queue
 * and runs fade in, hold and fade out. Update meanwhile slides the visible slots up into the
 * places of tips that have ended. Event tips take precedence: while EventBusy() is true, running
 * tips cut their fade in and hold short and fade out faster. Collect must have found the slots
 * before a task uses them, so each public show call runs it first.
 */
#include "panels/tool_tips.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "resources/sprite_manager.h"

namespace {

ash::RectTransform* Rect(ash::SceneObject* o) { return o ? dynamic_cast<ash::RectTransform*>(o->transform()) : nullptr; }

// Reads the anchored position for UI objects and the local position for others, matching SetY, so
// a value read here can be written back there. A null object gives 0.
float YOf(ash::SceneObject* o) {
    ash::RectTransform* rt = Rect(o);
    return rt ? rt->anchoredPosition().y : (o ? o->transform()->localPosition().y : 0.0f);
}

void SetY(ash::SceneObject* o, float y) {
    if (ash::RectTransform* rt = Rect(o)) {
        rt->SetAnchoredPosition({rt->anchoredPosition().x, y});
    } else if (o) {
        ash::Vector3 p = o->transform()->localPosition();
        p.y = y;
        o->transform()->SetLocalPosition(p);
    }
}

// An object without a CanvasGroup is left as it is: it appears and vanishes with SetActive instead
// of fading.
void SetAlpha(ash::SceneObject* o, float a) {
    if (!o) return;
    if (auto* g = o->GetComponent<ash::CanvasGroup>()) g->alpha = a;
}

// A missing root, path or component gives an empty handle, so a slot may lack a part; users of the
// handle check it.
template <class T> ash::Handle<T> Part(ash::SceneObject* root, const char* path) {
    ash::SceneObject* o = root ? root->FindChild(path) : nullptr;
    return ash::Handle<T>(o ? o->GetComponent<T>() : nullptr);
}

void Activate(const ash::Handle<ash::SceneObject>& h, bool on) {
    if (auto* o = h.Get()) o->SetActive(on);
}

}  // namespace

void ToolTips::Awake() { Collect(); }

// Runs once, from Awake or from the first show call, whichever comes first. A second run would
// append the same slots again.
void ToolTips::Collect() {
    if (collected_) return;
    collected_ = true;
    ash::SceneObject* self = sceneObject();
    if (ash::SceneObject* container = self->FindChild("Container")) {
        container->SetActive(true);
        // mTipsObject, mControls and mTipsY grow together, so one index means the same slot in all
        // three. The child order also sets the order of the resting heights, which Update expects
        // to run from top to bottom.
        for (int i = 0; i < container->childCount(); ++i) {
            ash::SceneObject* slot = container->GetChild(i);
            Control c;
            c.type1 = slot->FindChild("type1");
            c.type2 = slot->FindChild("type2");
            c.type3 = slot->FindChild("type3");
            c.type1Text = Part<ash::Text>(c.type1.Get(), "Background/Text");
            c.type2Text = Part<ash::Text>(c.type2.Get(), "Text");
            c.type3Text = Part<ash::Text>(c.type3.Get(), "Background/Text");
            c.qualityImage = Part<ash::Image>(c.type2.Get(), "Quality");
            c.iconImage = Part<ash::Image>(c.type2.Get(), "Quality/Icon");
            mTipsObject.emplace_back(slot);
            mControls.push_back(c);
            slot->SetActive(true);
            mTipsY.push_back(YOf(slot));
            slot->SetActive(false);
        }
    }
    if (ash::SceneObject* event = self->FindChild("EventTip")) {
        event->SetActive(true);
        if (ash::SceneObject* one = event->FindChild("1")) {
            mEventTipsObject = one;
            mEventControls.type1Text = Part<ash::Text>(one, "Background/Text");
            one->SetActive(true);
            mEventTipsY = YOf(one);
            one->SetActive(false);
        }
    }
}

void ToolTips::Show(const std::string& text, float time) {
    // A plain tip is dropped, not delayed, while an event tip runs.
    if (text.empty() || EventBusy()) return;
    Collect();
    mCacheText.push_back(Item{1, "", "", text, time});
    StartTask(TipTask());
}

void ToolTips::Show(const std::string& text, const std::string& icon, float time) {
    // Needs both text and icon. Unlike the plain form it is still queued while an event tip runs.
    if (text.empty() || icon.empty()) return;
    Collect();
    mCacheText.push_back(Item{2, "", icon, text, time});
    StartTask(TipTask());
}

void ToolTips::EventShow(const std::string& text, float time) {
    if (text.empty()) return;
    Collect();
    mCacheEventText.push_back(Item{0, "", "", text, time});
    StartTask(EventTask());
}

void ToolTips::SetContainerY(float y) {
    if (ash::RectTransform* rt = Rect(sceneObject()->FindChild("Container"))) rt->SetAnchoredPosition({0, y});
}

void ToolTips::Update() {
    // The speed comes from the distance between the first two heights, so fewer than two slots
    // means no sliding.
    if (mCacheObject.empty() || mTipsY.size() < 2) return;
    // One slot distance takes a quarter of a second: with heights 0 and -60 the speed is -4 * -60
    // = 240 units per second. The minus sign makes it positive for slots laid out downwards.
    const float speed = -4.0f * (mTipsY[1] - mTipsY[0]);
    for (size_t k = 0; k < mCacheObject.size() && k < 3 && k < mTipsY.size(); ++k) {
        ash::SceneObject* o = mCacheObject[k].Get();
        if (!o) continue;
        const float y = YOf(o);
        // Tips move up only, and min stops them exactly at their place. Index k is the tip's rank
        // among those showing, not the slot's own index.
        if (y < mTipsY[k]) SetY(o, std::min(mTipsY[k], y + ash::Time::deltaTime() * speed));
    }
}

ash::Task ToolTips::TipTask() {
    int active = 0, free = -1;
    for (;;) {
        active = 0;
        free = -1;
        // Counts the slots in use and keeps the last free one. Which object is used does not
        // matter, because its height is set from the active count below.
        for (size_t i = 0; i < mTipsObject.size(); ++i) {
            ash::SceneObject* o = mTipsObject[i].Get();
            if (o && o->activeSelf())
                ++active;
            else if (o)
                free = int(i);
        }
        if (free >= 0) break;
        // Without slots the wait would never end.
        if (mTipsObject.empty()) co_return;
        co_await ash::NextFrame();
    }
    if (mCacheText.empty()) {
        ash::Log::Info("UIToolTip cache text == 0");
        co_return;
    }
    // Copied before the pop, because the text and time are needed across the waits below. Tasks
    // take the front item, so tips appear in queue order whichever task gets a slot first.
    const Item item = mCacheText.front();
    mCacheText.pop_front();
    const Control& c = mControls[size_t(free)];
    // The text is shown by type1 for both kinds; type2 adds the icon on top of it.
    Activate(c.type1, true);
    Activate(c.type2, item.type == 2);
    Activate(c.type3, false);
    if (auto* t = c.type1Text.Get()) t->text = item.text;
    if (item.type == 2 && SpriteManager::Instance)
        SpriteManager::Instance->SetSprite<ash::Image, ash::Image>(item.icon, c.iconImage.Get(), nullptr, {});
    // Moves the whole container, so other visible tips shift too. A time of 2 gives 300, a time of
    // 2.5 gives 420.
    SetContainerY(item.animationTime > 2 ? 420.0f : 300.0f);

    ash::Handle<ash::SceneObject> slot = mTipsObject[size_t(free)];
    slot.Get()->SetActive(true);
    SetAlpha(slot.Get(), 0);
    mCacheObject.push_back(slot);
    // With two slots active the new tip starts at the third height; the clamp keeps the index
    // inside the array.
    SetY(slot.Get(), mTipsY[std::min<size_t>(size_t(active), mTipsY.size() - 1)]);
    auto* group = slot.Get()->GetComponent<ash::CanvasGroup>();
    auto alpha = [&] { return group ? group->alpha : 1.0f; };

    // Fade in; an event tip stops it where it is and skips the hold.
    bool cut = false;
    for (float t = 0; t < 0.25f; t += ash::Time::deltaTime()) {
        if (EventBusy()) {
            cut = true;
            break;
        }
        // Opacity reaches 1 after 0.25 seconds; at t = 0.1 it is 0.4.
        SetAlpha(slot.Get(), 4 * t);
        co_await ash::NextFrame();
    }
    if (!cut) {
        SetAlpha(slot.Get(), 1);
        for (float t = 0; t < item.animationTime && !EventBusy(); t += ash::Time::deltaTime()) co_await ash::NextFrame();
    }
    // Fade out; quicker from the current opacity while an event tip runs.
    for (float t = 0; t < 0.25f; t += ash::Time::deltaTime()) {
        if (EventBusy()) {
            // t grows while the opacity already falls, so the steps get larger. From 1 with frames
            // of 0.05 s: 1, 0.8, 0.4, then below 0, which ends the loop early.
            const float next = alpha() - 4 * t;
            if (next < 0) break;
            SetAlpha(slot.Get(), next);
        } else {
            // min keeps a tip that was already dimmed from brightening again.
            SetAlpha(slot.Get(), std::min(alpha(), 1 - 4 * t));
        }
        co_await ash::NextFrame();
    }
    SetAlpha(slot.Get(), 0);
    // Leaving this list lets the tips below slide up at once. The slot itself stays active, and so
    // cannot be reused, until the pause below is over.
    std::erase_if(mCacheObject, [&](const ash::Handle<ash::SceneObject>& h) { return h.Get() == slot.Get(); });
    SetContainerY(300);
    co_await ash::Seconds(0.25f);
    if (auto* o = slot.Get()) o->SetActive(false);
}

ash::Task ToolTips::EventTask() {
    while (mEventTipState != Idle) {
        // Asks the event tip on screen to end its hold. One still fading in is left until it
        // reaches ShowIng, so a newer event replaces an older one without a jump in opacity.
        if (mEventTipState == ShowIng) mEventTipState = ToHide;
        co_await ash::NextFrame();
    }
    if (mCacheEventText.empty()) {
        ash::Log::Info("UIToolTip cache event text == 0");
        co_return;
    }
    const Item item = mCacheEventText.front();
    mCacheEventText.pop_front();
    ash::SceneObject* tip = mEventTipsObject.Get();
    if (!tip) co_return;
    if (auto* t = mEventControls.type1Text.Get()) t->text = item.text;
    tip->SetActive(true);
    SetAlpha(tip, 0);
    // No wait lies between seeing Idle and setting this, so two waiting tasks cannot both start.
    mEventTipState = ToShow;
    for (float t = 0; t < 0.25f; t += ash::Time::deltaTime()) {
        // Scales the fade to the configured opacity: with mEventTipsAlpha at 0.8, t = 0.125 gives
        // 0.4.
        SetAlpha(tip, mEventTipsAlpha * 4 * t);
        co_await ash::NextFrame();
    }
    SetAlpha(tip, mEventTipsAlpha);
    mEventTipState = ShowIng;
    for (float t = 0; t < item.animationTime && mEventTipState == ShowIng; t += ash::Time::deltaTime())
        co_await ash::NextFrame();
    mEventTipState = ToHide;
    for (float t = 0; t < 0.25f; t += ash::Time::deltaTime()) {
        SetAlpha(tip, mEventTipsAlpha * (1 - 4 * t));
        co_await ash::NextFrame();
    }
    SetAlpha(tip, 0);
    co_await ash::Seconds(0.25f);
    if (auto* o = mEventTipsObject.Get()) o->SetActive(false);
    // Set last, after the object is inactive, because a waiting task may activate it again as soon
    // as it sees Idle.
    mEventTipState = Idle;
}
