/*
 * Draws and runs a tutorial overlay. The hole in the mask comes from guideArea's live rectangle:
 * HoleFraction converts it to fractions of the mask, AppendPieces draws the strips around it, and
 * IsRaycastLocationValid lets touches through it. Scripts place the widgets by calling
 * GuideHelper, and clicks hooked in Awake go back to them through OnClicked. The shrinking
 * highlight and the delayed auto finish run as tasks, each tracked by an id that is 0 when none is
 * pending.
 */
#include "panels/guide_helper.h"

#include <algorithm>

#include "base/util.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "panels/bubble_tips_helper.h"
#include "resources/sprite_manager.h"
#include "script/util_call.h"

namespace {

ash::Handle<GuideHelper> gInstance;

ash::RectTransform* RectOf(ash::SceneObject* o) {
    return o ? dynamic_cast<ash::RectTransform*>(o->transform()) : nullptr;
}
// For handles to components. Handles to a SceneObject, such as guideButton, are passed as h.Get()
// instead, which picks the pointer overload above.
template <class C> ash::RectTransform* RectOf(const ash::Handle<C>& h) {
    if (auto* c = h.Get()) return RectOf(c->sceneObject());
    return nullptr;
}
template <class C> ash::SceneObject* ObjectOf(const ash::Handle<C>& h) {
    if constexpr (std::is_same_v<C, ash::SceneObject>) {
        return h.Get();
    } else {
        auto* c = h.Get();
        return c ? c->sceneObject() : nullptr;
    }
}
// Does nothing for an empty handle, so callers need not check whether the template set a widget.
template <class C> void Show(const ash::Handle<C>& h, bool on) {
    if (ash::SceneObject* o = ObjectOf(h)) o->SetActive(on);
}

/// Clicks on `obj`: its button's click, or an event trigger's when it has no button.
void HookClick(ash::SceneObject* obj, ash::Component* owner, std::function<void()> fn) {
    if (!obj) return;
    if (auto* b = obj->GetComponent<ash::Button>()) {
        b->onClick.AddListener(owner, std::move(fn));
        // Only one of the two hooks is installed, so one click is not reported twice; fn has also
        // been moved from by now.
        return;
    }
    auto* trigger = obj->GetComponent<ash::EventTrigger>();
    if (!trigger) trigger = obj->AddComponent<ash::EventTrigger>();
    trigger->onClick.AddListener(owner, [fn = std::move(fn)](ash::PointerEventData&) { fn(); });
}

}  // namespace

// ---- the mask ---------------------------------------------------------------------------------

ash::Rect GuideHighlightMask::HoleFraction() const {
    // Converts the area's world corners to the mask's local space, so the two may have different
    // parents, pivots or scales. With a mask from x = -500, 1000 wide, and an area from -100 to
    // 140, u0 is 0.4 and u1 is 0.64, giving a hole width of 0.24.
    ash::RectTransform* self = rectTransform();
    ash::RectTransform* area = guideArea.Get();
    if (!self || !area) return {};
    const ash::Rect own = self->rect();
    if (own.width <= 0 || own.height <= 0) return {};
    ash::Vector3 w[4];
    area->GetWorldCorners(w);
    // Starting from inverted extremes makes the first corner replace them. All four corners count
    // because a rotated area can have its extremes at any of them; the hole is then its bounding
    // box.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const ash::Vector3& c : w) {
        const ash::Vector3 l = self->InverseTransformPoint(c);
        x0 = std::min(x0, l.x), x1 = std::max(x1, l.x);
        y0 = std::min(y0, l.y), y1 = std::max(y1, l.y);
    }
    const float u0 = std::clamp((x0 - own.x) / own.width, 0.0f, 1.0f), u1 = std::clamp((x1 - own.x) / own.width, 0.0f, 1.0f);
    const float v0 = std::clamp((y0 - own.y) / own.height, 0.0f, 1.0f), v1 = std::clamp((y1 - own.y) / own.height, 0.0f, 1.0f);
    // An area wholly outside the mask has both edges clamped to the same side, so it ends up here
    // as no hole.
    if (u1 - u0 <= 0 || v1 - v0 <= 0) return {};
    return {u0, v0, u1 - u0, v1 - v0};
}

bool GuideHighlightMask::PrepareDraw(ash::DrawCommand& cmd) const {
    cmd.kind = ash::DrawKind::Image;
    return true;
}

// False leaves the command as a single quad, true replaces it with the pieces in out. A hole as
// large as the mask yields true with no pieces, so nothing is drawn.
bool GuideHighlightMask::AppendPieces(const ash::DrawCommand& cmd, std::vector<ash::DrawCommand>& out) const {
    const ash::Rect hole = HoleFraction();
    if (hole.width <= 0 || hole.height <= 0) return false;  // nothing open: one quad
    // A point of the mask at fractions (u, v) of its rectangle, on the screen.
    const ash::Vector2* q = cmd.quad;  // bl, tl, tr, br
    // Interpolates along the bottom and top edges, then between them, so the pieces also fit a
    // mask whose quad is rotated on screen.
    auto at = [q](float u, float v) {
        const ash::Vector2 bottom = q[0] + (q[3] - q[0]) * u, top = q[1] + (q[2] - q[1]) * u;
        return bottom + (top - bottom) * v;
    };
    auto piece = [&](float u0, float v0, float u1, float v1) {
        if (u1 - u0 <= 0 || v1 - v0 <= 0) return;
        ash::DrawCommand c = cmd;
        c.quad[0] = at(u0, v0), c.quad[1] = at(u0, v1), c.quad[2] = at(u1, v1), c.quad[3] = at(u1, v0);
        out.push_back(c);
    };
    // Below and above the hole across the whole width, then left and right of it.
    piece(0, 0, 1, hole.yMin());
    piece(0, hole.yMax(), 1, 1);
    // The side pieces span only the hole's height. If they overlapped the strips below and above,
    // a translucent mask would be darker there. For a hole {0.4, 0.3, 0.24, 0.2} the left piece
    // covers u 0 to 0.4 and the right one u 0.64 to 1, both at v 0.3 to 0.5.
    piece(0, hole.yMin(), hole.xMin(), hole.yMax());
    piece(hole.xMax(), hole.yMin(), 1, hole.yMax());
    return true;
}

// True means the mask takes the touch. With no area, an inactive one or one of size 0, it
// therefore blocks everywhere.
bool GuideHighlightMask::IsRaycastLocationValid(ash::Vector2 screen) const {
    ash::RectTransform* area = guideArea.Get();
    if (!area || !area->sceneObject()->activeInHierarchy()) return true;
    const ash::Rect r = area->rect();
    if (r.width <= 0 || r.height <= 0) return true;
    // Inside the open rectangle the mask does not take the touch.
    return !ash::RectTransformUtility::RectangleContainsScreenPoint(*area, screen);
}

void GuideHighlightMask::LateUpdate() {
    ash::RectTransform* area = guideArea.Get();
    if (!area) return;
    const ash::Vector2 pos = area->anchoredPosition(), sz = area->sizeDelta();
    // size and center serve only to detect a change; HoleFraction reads the area itself.
    if (pos == center && sz == size) return;
    center = pos;
    size = sz;
    ++redraws;  // the hole is drawn from the area's rectangle on the next frame
}

// ---- the helper -------------------------------------------------------------------------------

GuideHelper* GuideHelper::Instance() { return gInstance.Get(); }

void GuideHelper::Awake() {
    gInstance = ash::Handle<GuideHelper>(this);
    HookClick(ObjectOf(guideButton), this, [this] { OnClicked("guideTipsButton", 2); });
    HookClick(ObjectOf(guideTriggerArea), this, [this] { OnClicked("guideTriggerArea", 1); });
}

void GuideHelper::OnDestroy() {
    // When a newer instance has already replaced this one in Awake, the newer one must stay
    // registered.
    if (gInstance.Get() == this) gInstance = {};
}

void GuideHelper::OnClicked(const char* control, int kind) {
    // Stopped before the script call, since the script may start the next step's highlight during
    // it and a later stop would cancel that one.
    StopAnimation();
    Ashframe::Util::CallMethod("GuideManager", "UITryFinishStepGuideFromC", std::string("GuideUI"),
                               std::string(control), kind);
}

void GuideHelper::ShowGuide(ash::Color guideMakColor) {
    if (GuideHighlightMask* m = guideMask.Get()) {
        m->color = guideMakColor;
        m->sceneObject()->SetActive(true);
    }
}

void GuideHelper::HideGuide() {
    // Must come first: stopping a running animation shows guideArea again, which the lines below
    // then hide.
    StopAnimation();
    Show(guideMask, false);
    Show(guideArea, false);
    Show(guideAreaAnimation, false);
    Show(guideTextBG, false);
    Show(guideButton, false);
    Show(picture, false);
    Show(guideTriggerArea, false);
}

void GuideHelper::SetPromptBoxType_box(ash::Vector2 anchoredPosition, ash::Vector2 size, bool guideAreaRayCast) {
    ash::Image* area = guideArea.Get();
    if (!area) return;
    area->sceneObject()->SetActive(true);
    if (ash::RectTransform* rt = RectOf(guideArea)) {
        rt->SetAnchoredPosition(anchoredPosition);
        rt->SetSizeDelta(size);
    }
    area->raycastTarget = guideAreaRayCast;
}

// The area stays active but has no size, so the mask is drawn whole and blocks every touch.
void GuideHelper::ClearGuideArea() {
    if (!guideArea.Get()) return;
    guideArea.Get()->sceneObject()->SetActive(true);
    if (ash::RectTransform* rt = RectOf(guideArea)) rt->SetSizeDelta({0, 0});
}

void GuideHelper::StopAnimation() {
    // With nothing running the widgets are left as they are, so a hidden guideArea is not shown by
    // accident.
    if (!animTask_) return;
    StopTask(animTask_);
    animTask_ = 0;
    // The highlight ends where it would have: the area shown, its copy hidden.
    Show(guideAreaAnimation, false);
    Show(guideArea, true);
}

void GuideHelper::SetGuideAreaScaleAnimation() {
    ash::RectTransform* area = RectOf(guideArea);
    ash::RectTransform* anim = RectOf(guideAreaAnimation);
    if (!area || !anim) return;
    // Has to precede the two Show calls, because stopping an earlier run sets the opposite
    // visibility.
    StopAnimation();
    Show(guideArea, false);
    Show(guideAreaAnimation, true);
    anim->SetAnchoredPosition(area->anchoredPosition());
    anim->SetSizeDelta(area->sizeDelta() * 3.0f);
    animTask_ = StartTask(ScaleAnimation(area->sizeDelta()));
}

// Shrinks linearly by elapsed time, not by frame count. For a target width of 240 the start is
// 720, and after 0.15 s t is 0.5 and the width 480. The widget is looked up again each frame
// because it may be destroyed while the task waits.
ash::Task GuideHelper::ScaleAnimation(ash::Vector2 target) {
    const ash::Vector2 start = target * 3.0f;
    const double begin = ash::Time::timeAsDouble();
    for (;;) {
        const float t = float(ash::Time::timeAsDouble() - begin) / kScaleAnimationTime;
        if (t >= 1) break;
        if (ash::RectTransform* anim = RectOf(guideAreaAnimation)) anim->SetSizeDelta(start + (target - start) * t);
        co_await ash::NextFrame();
    }
    // The loop ends without drawing t = 1, so the exact final size is set here.
    if (ash::RectTransform* anim = RectOf(guideAreaAnimation)) anim->SetSizeDelta(target);
    animTask_ = 0;
    Show(guideArea, true);
    Show(guideAreaAnimation, false);
}

void GuideHelper::SetGuideText(const std::string& text, ash::Vector2 anchoredPosition, ash::Vector2 size) {
    Show(guideTextBG, true);
    if (ash::RectTransform* rt = RectOf(guideTextBG.Get())) {
        rt->SetAnchoredPosition(anchoredPosition);
        rt->SetSizeDelta(size);
    }
    if (ash::Text* t = guideText.Get()) t->text = text;
}

void GuideHelper::ShowGuideButton(ash::Vector2 anchoredPosition) {
    Show(guideButton, true);
    if (ash::RectTransform* rt = RectOf(guideButton.Get())) rt->SetAnchoredPosition(anchoredPosition);
}

void GuideHelper::SetGuidePicture(const std::string& res, ash::Vector2 anchoredPosition) {
    ash::Image* img = picture.Get();
    if (!img) return;
    img->sceneObject()->SetActive(true);
    if (ash::RectTransform* rt = RectOf(picture)) rt->SetAnchoredPosition(anchoredPosition);
    if (SpriteManager::Instance) SpriteManager::Instance->SetSprite<ash::Image, ash::Image>(res, img, nullptr, {});
}

void GuideHelper::ShowGuideTriggerArea() { Show(guideTriggerArea, true); }
void GuideHelper::HideGuideTriggerArea() { Show(guideTriggerArea, false); }

void GuideHelper::SetAutoFinishStepGuide(float time) {
    if (autoTask_) StopTask(autoTask_);
    autoTask_ = StartTask(AutoFinish(time));
}

ash::Task GuideHelper::AutoFinish(float time) {
    co_await ash::Seconds(time);
    // Cleared before the call: if the script schedules another auto finish from inside it,
    // SetAutoFinishStepGuide must not stop this task, and the new id must not be overwritten.
    autoTask_ = 0;
    Ashframe::Util::CallMethod("GuideManager", "TryAutoFinishGuide");
}

// Chooses by a substring of the object's name: one containing "@roleImage1_N" gets arrow 2 and
// height 238. Any other name, including the empty one used for a null object, gets arrow 3 and
// height 368.
void GuideHelper::TalkPlacement(const std::string& name, int& arrow, ash::Vector2& offset) {
    if (name.find("@roleIcon_N") != std::string::npos) {
        arrow = 1, offset = {0, 135};
    } else if (name.find("@roleImage1_N") != std::string::npos) {
        arrow = 2, offset = {0, 238};
    } else {
        arrow = 3, offset = {0, 368};
    }
}

void GuideHelper::SetPromptBoxType_talk(const std::string& text, ash::SceneObject* attachedGameObject,
                                        std::function<void()> callBack) {
    // Only the colour changes. The mask stays active if it was, with the same touch rule, and
    // remains transparent until a colour is set again, for example by ShowGuide.
    if (GuideHighlightMask* m = guideMask.Get()) m->color = ash::Color(0, 0, 0, 0);
    int arrow = 3;
    ash::Vector2 offset;
    TalkPlacement(attachedGameObject ? attachedGameObject->GetName() : std::string(), arrow, offset);
    BubbleTipsHelper* bubbles = BubbleTipsHelper::Instance();
    if (!bubbles) {
        ash::Log::Warning("GuideHelper: no bubble tips for the guide's speech bubble");
        // callBack is not called on this path.
        return;
    }
    bubbles->ShowTalkText(text, attachedGameObject, offset, 1.5f, arrow, false, std::move(callBack));
}

void GuideHelper::SetSpriteName(ash::SceneObject* go, const std::string& spriteName) {
    if (!go) return;
    ash::Image* img = go->GetComponent<ash::Image>();
    if (img && SpriteManager::Instance) SpriteManager::Instance->SetSprite<ash::Image, ash::Image>(spriteName, img, nullptr, {});
}
