/*
 * Fills and places the information boxes and runs the speech bubble as a coroutine. Awake has to
 * run first: it publishes the instance, finds missing parts by name and hides the children. The
 * Show methods for the boxes activate a box, fill it and position it at once. ShowTalkText instead
 * ends the current bubble, stores the callback and starts Talk, which fades and moves the bubble
 * over many frames. Whether a bubble runs out or is stopped by StopTalkText, it finishes in
 * EndTalk, which calls the callback once.
 */
#include "panels/bubble_tips_helper.h"

#include <algorithm>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/tween/ease.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "resources/sprite_manager.h"
#include "sound/sound_manager.h"

namespace {

ash::Handle<BubbleTipsHelper> gInstance;

// Gives null for a null object and also for one whose transform is not a RectTransform, so lookups
// can be chained and tested once at the end.
ash::RectTransform* Rect(ash::SceneObject* o) { return o ? dynamic_cast<ash::RectTransform*>(o->transform()) : nullptr; }

// The pointer is dereferenced without a test, so callers check it first.
ash::Vector2 SizeOf(const ash::RectTransform* rt) {
    const ash::Rect r = rt->rect();
    return {r.width, r.height};
}

void Activate(ash::SceneObject* o, bool on) {
    if (o) o->SetActive(on);
}

// With no image or no SpriteManager the call does nothing and the image keeps its former sprite.
void SetSprite(ash::Image* image, const std::string& name) {
    if (image && SpriteManager::Instance) SpriteManager::Instance->SetSprite<ash::Image, ash::Image>(name, image, nullptr, {});
}

/// Forwards clicks on the talk object and the bubble background to StopTalkText.
class TalkClickRelay : public ash::Behaviour, public ash::IPointerClickHandler {
    ASH_COMPONENT(TalkClickRelay)
public:
    ash::Handle<BubbleTipsHelper> owner;
    void OnPointerClick(ash::PointerEventData&) override {
        // Passes its own object along, which lets StopTalkText tell a click on the talk object
        // from one on the bubble background. The handle is tested because the helper may be gone
        // when a click arrives.
        if (auto* o = owner.Get()) o->StopTalkText(sceneObject());
    }
};

// A missing object or component is skipped, so templates without layout components still work.
template <class T> void Enable(ash::SceneObject* o, bool on) {
    if (!o) return;
    if (auto* c = o->GetComponent<T>()) c->SetEnabled(on);
}

}  // namespace

BubbleTipsHelper* BubbleTipsHelper::Instance() { return gInstance.Get(); }

ash::Camera* BubbleTipsHelper::uiCamera() const {
    ash::SceneObject* o = ash::SceneObject::Find("GameManager/UGUI/uicamera");
    return o ? o->GetComponent<ash::Camera>() : nullptr;
}

void BubbleTipsHelper::CollectByName() {
    // Templates that name no parts get them by the usual child names.
    ash::SceneObject* self = sceneObject();
    // Fills a handle only while it is empty: parts set by the template win, and of two names tried
    // for one handle the first found wins.
    auto obj = [&](ash::Handle<ash::SceneObject>& h, const char* path) {
        if (!h.Get()) h = self->FindChild(path);
    };
    // Tried before "talkObject". The name found here matters later, since StopTalkText treats
    // clicks on an object called "TalkInfo" specially.
    obj(talkObject, "TalkInfo");
    obj(talkObject, "talkObject");
    obj(propertyObject, "propertyObject");
    obj(groundObject, "groundObject");
    obj(skillObj, "skillObj");
    obj(buffObj, "buffObj");
    if (ash::SceneObject* t = talkObject.Get()) {
        if (!talkTextBG.Get()) talkTextBG = Rect(t->FindChild("talkTextBG"));
        if (!talkText.Get())
            if (ash::SceneObject* tt = t->FindChild("talkTextBG/talkText")) talkText = tt->GetComponent<ash::Text>();
        // Stops at the first missing number: with Arrow0, Arrow1 and Arrow3 present the list holds
        // two entries. A child without a RectTransform still takes its slot, which keeps the index
        // equal to the arrow type.
        if (TalkArrows.empty())
            for (int i = 0;; ++i) {
                ash::SceneObject* a = t->FindChild("Arrow" + std::to_string(i));
                if (!a) break;
                TalkArrows.emplace_back(Rect(a));
            }
    }
    if (ash::SceneObject* p = propertyObject.Get()) {
        if (!propertyObjectAble.Get()) propertyObjectAble = Rect(p->FindChild("propertyObjectAble"));
        if (!propertyText.Get())
            if (ash::SceneObject* tt = p->FindChild("propertyObjectAble/propertyText")) propertyText = tt->GetComponent<ash::Text>();
    }
}

void BubbleTipsHelper::Awake() {
    gInstance = this;
    clickScreenStop = false;
    CollectByName();
    ash::SceneObject* self = sceneObject();
    for (int i = 0; i < self->childCount(); ++i) self->GetChild(i)->SetActive(false);
    isShowGroundObject = false;
    // Both objects need a relay. An existing one is reused, because a second relay on the same
    // object would report each click twice.
    for (ash::SceneObject* o : {talkObject.Get(), talkTextBG.Get() ? talkTextBG.Get()->sceneObject() : nullptr}) {
        if (!o) continue;
        auto* relay = o->GetComponent<TalkClickRelay>();
        if (!relay) relay = o->AddComponent<TalkClickRelay>();
        relay->owner = this;
    }
}

void BubbleTipsHelper::OnDestroy() {
    // Clears the pointer only if it still refers to this object; a newer instance that has already
    // replaced it stays published.
    if (gInstance.Get() == this) gInstance = nullptr;
}

ash::Vector2 BubbleTipsHelper::LocalPoint(ash::Vector3 world, ash::RectTransform* in) const {
    ash::Camera* cam = uiCamera();
    const ash::Vector2 screen = ash::RectTransformUtility::WorldToScreenPoint(cam, world);
    ash::Vector2 local{0, 0};
    // Without a rectangle the result stays at the origin.
    if (in) ash::RectTransformUtility::ScreenPointToLocalPointInRectangle(*in, screen, local);
    return local;
}

// Moves the box onto the target in world space first and then raises it in anchored units, so the
// anchored position must be read after SetPosition. A target that lands at anchored (40, 100) with
// a raise of 180 puts the box at (40, 280).
void BubbleTipsHelper::MoveAbove(ash::SceneObject* box, ash::SceneObject* target, float raise) {
    ash::RectTransform* rt = Rect(box);
    if (!rt) return;
    if (target) rt->SetPosition(target->transform()->position());
    rt->SetAnchoredPosition(rt->anchoredPosition() + ash::Vector2{0, raise});
}

void BubbleTipsHelper::ShowSkillInfo(const std::string& icon, const std::string& text, const std::string& name,
                                     int /*skillLevel*/, int skillCost, ash::SceneObject* attatchGo) {
    ash::SceneObject* box = skillObj.Get();
    Activate(box, true);
    SetSprite(skillIcon.Get(), icon);
    if (auto* t = skillText.Get()) t->text = text;
    if (auto* t = skillName.Get()) t->text = name;
    // Lights as many of the first ten children as the cost: a cost of 3 shows children 0 to 2 and
    // hides the others up to index 9. Further children are left alone.
    if (ash::SceneObject* cost = costNode.Get())
        for (int i = 0; i < 10 && i < cost->childCount(); ++i) cost->GetChild(i)->SetActive(i < skillCost);
    MoveAbove(box, attatchGo, 180);
}

void BubbleTipsHelper::HideSkillInfo() { Activate(skillObj.Get(), false); }

void BubbleTipsHelper::ShowBuffInfo(const std::string& memberIcon, const std::string& styleIcon,
                                    const std::string& typeIcon, const std::string& text, ash::SceneObject* attatchGo) {
    ash::SceneObject* box = buffObj.Get();
    Activate(box, true);
    SetSprite(buffMemberIcon.Get(), memberIcon);
    SetSprite(buffStypeIcon.Get(), styleIcon);
    // "hide" is a reserved value, not a sprite name: it turns the type icon's object off.
    if (typeIcon == "hide") {
        Activate(buffTypeObj.Get(), false);
    } else {
        Activate(buffTypeObj.Get(), true);
        SetSprite(buffTypeIcon.Get(), typeIcon);
    }
    if (auto* t = buffText.Get()) t->text = text;
    MoveAbove(box, attatchGo, 120);
}

void BubbleTipsHelper::HideBuffInfo() { Activate(buffObj.Get(), false); }

void BubbleTipsHelper::ShowGrondInfo(const std::string& text, ash::Vector2 pressPostion) {
    isShowGroundObject = true;
    ash::SceneObject* area = groundObject.Get();
    Activate(area, true);
    ash::Vector2 p{0, 0};
    if (ash::RectTransform* rt = Rect(area))
        ash::RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, pressPostion, p);
    if (auto* t = goundIntroText.Get()) t->text = text;
    ash::RectTransform* box = groundObjectMoveAble.Get();
    if (!box) return;
    const ash::Vector2 size = SizeOf(box);
    // Half the free width of the 720-unit screen, so a box 400 wide may move 160 to either side.
    // The lower bound of 0 centers a box wider than the screen and keeps the limits given to
    // std::clamp in order.
    const float limit = std::max(0.0f, (720 - size.x) / 2);
    p.x = std::clamp(p.x, -limit, limit);
    // The box opens upward from 80 above the press while there is room, otherwise downward from 80
    // below. At a height of 120 the switch is at 510: a press at 500 puts the bottom edge at 580,
    // a press at 520 puts the top edge at 440.
    if (p.y <= 630 - size.y) {
        box->SetPivot({0.5f, 0});
        box->SetLocalPosition({p.x, p.y + 80, 0});
    } else {
        box->SetPivot({0.5f, 1});
        box->SetLocalPosition({p.x, p.y - 80, 0});
    }
}

void BubbleTipsHelper::HideGroundInfo() {
    isShowGroundObject = false;
    Activate(groundObject.Get(), false);
}

void BubbleTipsHelper::ShowPropertyInfo(const std::string& text, ash::SceneObject* attachedGameObject) {
    Activate(propertyObject.Get(), true);
    ash::Vector2 p{0, 0};
    if (attachedGameObject)
        p = LocalPoint(attachedGameObject->transform()->position(), Rect(talkObject.Get() ? talkObject.Get() : propertyObject.Get()));
    ash::Vector2 size{400, 120};
    if (auto* box = propertyObjectAble.Get()) size = SizeOf(box);
    const float limit = std::max(0.0f, (720 - size.x) / 2);
    p.x = std::clamp(p.x, -limit, limit);
    // Same rule as for the ground box but without the 80-unit gap: the pivot moves to the top
    // edge, so the box hangs down, once it would rise above 630.
    const ash::Vector2 pivot = (630 - size.y < p.y) ? ash::Vector2{0.5f, 1} : ash::Vector2{0.5f, 0};
    ShowPropertyInfo(text, {400, 120}, p, pivot);
}

void BubbleTipsHelper::ShowPropertyInfo(const std::string& text, ash::Vector2 textBoxSize, ash::Vector2 textBoxAnchor,
                                        ash::Vector2 textBoxPivot) {
    Activate(propertyObject.Get(), true);
    if (auto* t = propertyText.Get()) t->text = text;
    if (auto* box = propertyObjectAble.Get()) {
        box->SetSizeDelta(textBoxSize);
        box->SetPivot(textBoxPivot);
        box->SetLocalPosition({textBoxAnchor.x, textBoxAnchor.y, 0});
    }
}

void BubbleTipsHelper::HidePropertyInfo() { Activate(propertyObject.Get(), false); }

void BubbleTipsHelper::ShowTalkText(const std::string& text, ash::SceneObject* attachedGameObject, ash::Vector2 offset,
                                    float delayHideTime, int direction, bool stopOnTouch,
                                    std::function<void()> cb) {
    clickScreenStop = stopOnTouch;
    // The talk object's image catches touches only when a touch should end the bubble; otherwise
    // it does not block what lies beneath it.
    if (ash::SceneObject* t = talkObject.Get())
        if (auto* g = t->GetComponent<ash::Image>()) g->raycastTarget = stopOnTouch;
    // Must come before the new callback is stored, because ending the old bubble calls and clears
    // whatever callBack holds. Null skips the click test in StopTalkText, so the old bubble ends
    // even if touches may not end it.
    StopTalkText(nullptr);
    callBack = std::move(cb);
    if (attachedGameObject && attachedGameObject->GetName().find("_N") != std::string::npos) offset.y -= 15;
    talkTask_ = StartTask(Talk(text, attachedGameObject, offset, delayHideTime, direction));
}

void BubbleTipsHelper::StopTalkText(ash::SceneObject* go) {
    // With no bubble running there is no callback to call, so repeated stops are harmless.
    if (!isTalking) return;
    // Only a click on "TalkInfo" itself is filtered by clickScreenStop. A click on the bubble
    // background arrives with a different object and ends the bubble either way.
    if (go && go == talkObject.Get() && go->GetName() == "TalkInfo" && !clickScreenStop) return;
    if (talkTask_) StopTask(talkTask_);
    // Cleared before EndTalk, whose callback may start another bubble and store a new task id
    // here.
    talkTask_ = 0;
    if (ash::SceneObject* t = talkObject.Get()) {
        if (auto* g = t->GetComponent<ash::CanvasGroup>()) g->alpha = 0;
        t->SetActive(false);
    }
    EndTalk();
}

void BubbleTipsHelper::EndTalk() {
    // The flag is lowered and the callback moved out of the member before the call. The callback
    // may then call ShowTalkText: the nested stop returns early, and the new callback is not
    // overwritten afterwards.
    isTalking = false;
    std::function<void()> cb = std::move(callBack);
    callBack = nullptr;
    if (cb) cb();
}

void BubbleTipsHelper::FitTextToContent() {
    // A following bubble is as large as its text, up to a few words short of the screen width.
    ash::Text* t = talkText.Get();
    ash::RectTransform* rt = t ? t->rectTransform() : nullptr;
    if (!rt) return;
    rt->SetAnchorMin({0.5f, 0.5f});
    rt->SetAnchorMax({0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchoredPosition({0, 0});
    // Width goes first because the height of wrapped text depends on it. Text that prefers 620 is
    // cut to 500 and then measured for height; the font size is the least height, which covers
    // empty text.
    rt->SetSizeDelta({std::min(t->preferredWidth(), kMaxTextWidth), rt->sizeDelta().y});
    rt->SetSizeDelta({rt->sizeDelta().x, std::max(t->preferredHeight(), float(t->fontSize))});
}

// The target must not be null. Runs again on each frame of a following bubble, so it recomputes
// everything from the target's current position.
void BubbleTipsHelper::PlaceBubble(ash::SceneObject* target, ash::Vector2 offset, int arrow) {
    ash::RectTransform* area = Rect(talkObject.Get());
    const ash::Vector2 p = LocalPoint(target->transform()->position(), area);
    ash::Vector2 textSize{0, 0};
    if (auto* t = talkText.Get())
        if (auto* rt = t->rectTransform()) textSize = SizeOf(rt);
    const ash::Vector2 wh = textSize + ash::Vector2{100, 30};
    if (auto* bg = talkTextBG.Get()) {
        // A background with a ContentSizeFitter is sized by its layout; others get the text size
        // plus 100 by 30 of padding.
        if (!bg->sceneObject()->GetComponent<ash::ContentSizeFitter>()) bg->SetSizeDelta(wh);
        // Text 400 wide makes a bubble of 500 and a limit of 100 to either side. The offset is
        // added after clamping, so it can still push the bubble past that limit.
        const float limit = std::max(0.0f, (700 - wh.x) / 2);
        bg->SetAnchoredPosition({std::clamp(p.x, -limit, limit) + offset.x, p.y + offset.y});
    }
    if (arrow >= 0 && size_t(arrow) < TalkArrows.size())
        if (auto* a = TalkArrows[size_t(arrow)].Get()) {
            const ash::Vector2 as = SizeOf(a);
            // Arrow 0 sits above the bubble's center, other types below. With a padded height of
            // 70 and an arrow 20 high, arrow 0 is at 45 - 12 = 33 and the others at -45 + 13 =
            // -32.
            const float s = arrow == 0 ? 0.5f : -0.5f, d = arrow == 0 ? -12.0f : 13.0f;
            ash::Vector2 pos = p + offset + ash::Vector2{0, (wh.y + as.y) * s + d};
            const float limit = std::max(0.0f, (560 - as.x) / 2);
            pos.x = std::clamp(pos.x, -limit, limit);
            a->SetAnchoredPosition(pos);
        }
}

// Text is taken by value and the target as a handle because the coroutine outlives the call that
// started it, and the target may be destroyed between frames.
ash::Task BubbleTipsHelper::Talk(std::string text, ash::Handle<ash::SceneObject> target, ash::Vector2 offset,
                                 float delayHideTime, int arrow) {
    isTalking = true;
    if (auto* t = talkText.Get()) t->text = text;
    const float fade = 0.5f;
    for (auto& a : TalkArrows)
        if (auto* r = a.Get()) r->sceneObject()->SetActive(false);
    ash::SceneObject* talk = talkObject.Get();
    if (!talk) {
        // Ends through EndTalk even with nothing to show, so a caller waiting for the callback is
        // not left hanging.
        EndTalk();
        co_return;
    }
    auto* group = talk->GetComponent<ash::CanvasGroup>();
    auto setAlpha = [&](float a) {
        if (group) group->alpha = a;
    };
    ash::SceneObject* bgObj = talkTextBG.Get() ? talkTextBG.Get()->sceneObject() : nullptr;
    // Decided once: a bubble that starts with a target stays in following mode even if the target
    // disappears.
    const bool follows = target.Get() != nullptr;
    if (!follows) {
        talk->SetActive(true);
        float arrowH = 0;
        if (!TalkArrows.empty())
            if (auto* a = TalkArrows[0].Get()) {
                a->sceneObject()->SetActive(true);
                arrowH = a->rect().height;
                a->SetAnchoredPosition(defaultTalkBGPos + ash::Vector2{0, 150 * 0.5f + arrowH * 0.5f - 10} + offset);
            }
        if (auto* bg = talkTextBG.Get()) {
            bg->SetAnchoredPosition(defaultTalkBGPos + offset);
            bg->SetSizeDelta(defaultTalkBGSize);
        }
        Enable<ash::VerticalLayoutGroup>(bgObj, true);
        // The fitter is switched off so the background keeps the fixed default size; the following
        // mode switches it on again.
        Enable<ash::ContentSizeFitter>(bgObj, false);
        if (auto* t = talkText.Get())
            if (auto* rt = t->rectTransform()) {
                rt->SetPivot({0.5f, 0.5f});
                rt->SetAnchorMin({0.5f, 0.5f});
                rt->SetAnchorMax({0.5f, 0.5f});
                rt->SetAnchoredPosition({0, 0});
            }
        for (float t = 0; t < fade; t += ash::Time::deltaTime()) {
            setAlpha(t / fade);
            co_await ash::NextFrame();
        }
        setAlpha(1);
        // The delay here counts from the end of the fade-in, so a delay of 2 shows the bubble for
        // about 0.5 + 2 + 0.5 = 3 seconds.
        co_await ash::Seconds(delayHideTime);
        if (group) ash::tween::Fade(group, 0, fade).SetEase(ash::Ease::InSine);
        co_await ash::Seconds(fade);
        talk->SetActive(false);
        talkTask_ = 0;
        EndTalk();
        co_return;
    }
    if (auto* sound = Ashframe::AppFacade::Instance().GetManager<Ashframe::SoundManager>(Ashframe::ManagerName::Sound))
        sound->PlayEffect("UI_HeroTalk");
    if (arrow >= 0 && size_t(arrow) < TalkArrows.size())
        if (auto* a = TalkArrows[size_t(arrow)].Get()) a->sceneObject()->SetActive(true);
    Enable<ash::VerticalLayoutGroup>(bgObj, true);
    Enable<ash::ContentSizeFitter>(bgObj, true);
    talk->SetActive(true);
    // Made active but transparent, so the text can be measured and the bubble placed before the
    // player sees it.
    setAlpha(0);
    FitTextToContent();
    PlaceBubble(target.Get(), offset, arrow);
    co_await ash::Seconds(0.05f);
    // The delay here includes the fade-in. With a delay of 2 the alpha rises until 0.5, stays at 1
    // until 2 and falls to 0 at 2.5.
    for (float t = 0;; t += ash::Time::deltaTime()) {
        if (t <= fade)
            setAlpha(t / fade);
        else if (t <= delayHideTime)
            setAlpha(1);
        else if (t <= delayHideTime + fade)
            setAlpha(1 - (t - delayHideTime) / fade);
        else
            break;
        // If the target is gone the bubble stays at its last place and finishes its fade.
        if (ash::SceneObject* o = target.Get()) PlaceBubble(o, offset, arrow);
        co_await ash::NextFrame();
    }
    setAlpha(0);
    talk->SetActive(false);
    talkTask_ = 0;
    EndTalk();
}
