// LuaBehaviour's presentation operations: particle effects over widgets, tweens of named
// children, a growing number, colour and grey setters, forwarding to the colour components, and
// sprite setters through the sprite registry.

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/util.h"
#include "effects/color_effects.h"
#include "effects/material_effects.h"
#include "engine/assets/template_asset.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/particles/particle_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "resources/resource_manager.h"
#include "resources/sprite_manager.h"
#include "ui/lua_behaviour.h"

namespace Ashframe {
namespace {

// Plays effects, tweens and per-frame tasks on child objects, found by name or passed in directly,
// and a missing object usually ends a call early. Local move, local scale and image colour tweens
// are kept in three maps keyed by object id, so a new one replaces the old; the other tweens are
// started and not recorded. Work that finishes later, such as hiding an effect, restoring a shaken
// object or sizing a sprite, goes through handles, since its target may be destroyed in the
// meantime. Effects stay as inactive children after playing and are found again by object name.
std::string Lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Visits the object itself first, then each subtree in child order. The callable is passed down as
// an lvalue, so one instance sees the whole tree. The object must not be null.
template <class F>
void WalkAll(ash::SceneObject* obj, F&& f) {
    f(obj);
    for (int i = 0; i < obj->childCount(); ++i) WalkAll(obj->GetChild(i), f);
}

// Dereferences the object, so callers rule out null first. The maps hold this id and no object
// pointer.
uint64_t Key(const ash::SceneObject* o) { return o->Id().Packed(); }

// Replaces the tracked tween of `obj` in `map`: the old one is killed without completing.
void Track(std::map<uint64_t, ash::Tween>& map, ash::SceneObject* obj, ash::Tween t) {
    auto it = map.find(Key(obj));
    if (it != map.end()) {
        // Kill has to come before the overwrite: the map entry is how the old tween is reached,
        // and left running it would keep writing the same property as the new one.
        it->second.Kill();
        it->second = t;
    } else {
        map.emplace(Key(obj), t);
    }
}

// The completion of a tracked tween: forget the entry (if it is still this tween), then call back.
std::function<void()> Untrack(ash::Handle<LuaBehaviour> self, std::map<uint64_t, ash::Tween> LuaBehaviour::*map,
                              uint64_t key, std::shared_ptr<ash::Tween> tween, std::function<void()> callBack) {
    // The lambda holds a handle to the behaviour, so it can run after the behaviour is gone; the
    // map step is then skipped and the callback still runs.
    return [self, map, key, tween, callBack] {
        if (LuaBehaviour* b = self.Get()) {
            auto& m = b->*map;
            // The comparison protects a newer tween stored under the same key: only the entry that
            // still equals the finished tween is erased.
            if (auto it = m.find(key); it != m.end() && it->second == *tween) m.erase(it);
        }
        // Runs after the erase, so a callback that starts another tween on the same object finds
        // no stale entry to kill.
        if (callBack) callBack();
    };
}

}  // namespace

// ---- effects ---------------------------------------------------------------------------------

void LuaBehaviour::SetEffectRenderers(ash::SceneObject* effect, bool setLayer, bool activeOnly) {
    // The lookup flag is the inverse of activeOnly. Every renderer found gets the same order, one
    // above the panel: with a panel order of 10 they all become 11.
    for (ash::RenderComponent* r : effect->GetComponentsInChildren<ash::RenderComponent>(!activeOnly)) {
        if (setLayer) r->SetSortingLayerName("UI");
        r->sortingOrder = SortingOrder() + 1;
    }
}

// Resolves the child and hands over to the object overload; the lookup is done here so that the
// log can carry the name that failed.
void LuaBehaviour::PlayEffectOnUI(const std::string& name, const std::string& effectType, const std::string& effetName,
                                  float playTime, const std::function<void(ash::SceneObject*)>& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) {
        Util::LogError(kEffectTargetMissing + name);
        return;
    }
    PlayEffectOnUI(go, effectType, effetName, playTime, callBack);
}

// First looks for a reusable direct child, otherwise loads and instantiates a template under the
// target. Both paths meet at the end, where the hide timer is started and the callback receives
// the effect. On an early return the callback is not run.
void LuaBehaviour::PlayEffectOnUI(ash::SceneObject* go, const std::string& effectType, const std::string& effetName,
                                  float playTime, const std::function<void(ash::SceneObject*)>& callBack) {
    if (!go) {
        Util::LogError(kEffectTargetMissing);
        return;
    }
    ash::SceneObject* effect = nullptr;
    // Reuse an inactive copy, or any copy when the effect plays for good.
    for (int i = 0; i < go->childCount() && !effect; ++i) {
        ash::SceneObject* c = go->GetChild(i);
        if (c->GetName() != effetName) continue;
        // The first match ends the loop. For a finite play time a copy that is still active is
        // passed over, so overlapping plays get separate children; an endless play takes the
        // active copy and so does not stack up more.
        if (!c->activeSelf() || playTime >= kEndlessEffect) effect = c;
    }
    if (effect) {
        effect->SetActive(true);
        // Zero or less asks for the effect's own length. It must be resolved before the comparison
        // with kEndlessEffect below, which decides whether a hide is scheduled.
        if (playTime <= 0) playTime = ash::LongestParticleDuration(*effect);
        // The layer is left as it is on a reused copy, but the order is written again because the
        // panel's own order may have changed since the last play.
        SetEffectRenderers(effect, false, true);
    } else {
        ResourceManager* rm = ResMgr();
        // Only the bundle name is lowercased, so "Effect_UI" loads from "effect_ui.cask3d" while
        // the effect name keeps its case. Without a resource manager the result is nullopt and the
        // next check returns.
        auto assets = rm ? rm->LoadAssets(Lower(effectType) + ".cask3d", {effetName}, false, "") : std::nullopt;
        if (!assets || assets->empty() || !assets->front()) return;  // the resource manager has reported it
        // The asset list is not specific to templates, so the type is checked before
        // instantiating.
        auto tmpl = std::dynamic_pointer_cast<ash::TemplateAsset>(assets->front());
        if (!tmpl) {
            Util::LogError(kEffectNotFound + effetName);
            return;
        }
        effect = tmpl->Instantiate(go);
        if (!effect) return;
        // The name is what the reuse scan above and the hide and sorting methods below compare, so
        // it must be exactly the requested effect name.
        effect->SetName(effetName);
        // Position and scale are reset relative to the target, overriding what the template
        // stored; rotation is left as instantiated.
        effect->transform()->SetLocalPosition({0, 0, 0});
        effect->transform()->SetLocalScale({1, 1, 1});
        SetEffectRenderers(effect, true, true);
        if (playTime <= 0) playTime = ash::LongestParticleDuration(*effect);
    }
    // An endless effect gets no timer and stays active until something else hides it. The task
    // receives a handle because the effect may be destroyed during the wait.
    if (playTime < kEndlessEffect) StartTask(HideEffectAfter(ash::Handle<ash::SceneObject>(effect), playTime));
    if (callBack) callBack(effect);
}

// Deactivates instead of destroying, which leaves the copy for the reuse scan in PlayEffectOnUI.
// The handle is taken by value so that it lives in the coroutine across the wait.
ash::Task LuaBehaviour::HideEffectAfter(ash::Handle<ash::SceneObject> effect, float playTime) {
    co_await ash::Seconds(playTime);
    if (ash::SceneObject* e = effect.Get()) e->SetActive(false);
}

// Goes through all direct children without stopping at the first match, since overlapping plays
// can leave several active copies with one name. Deeper descendants are not searched.
void LuaBehaviour::HideEffectOnUI(const std::string& name, const std::string& effetName) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    for (int i = 0; i < go->childCount(); ++i) {
        ash::SceneObject* c = go->GetChild(i);
        if (c->activeSelf() && c->GetName() == effetName) c->SetActive(false);
    }
}

// Unlike HideEffectOnUI, this searches the whole subtree, the named node included, for several
// names at once. The walk continues below an object it has just hidden, so nested matches are
// switched off as well.
void LuaBehaviour::ForceHideEffect(const std::string& name, const std::vector<std::string>& effectName) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    WalkAll(go, [&](ash::SceneObject* o) {
        if (o->activeSelf() && std::find(effectName.begin(), effectName.end(), o->GetName()) != effectName.end())
            o->SetActive(false);
    });
}

// Covers every direct child with the name and its inactive renderers too. The order is relative to
// the panel: 10 with offset 3 gives 13. A later PlayEffectOnUI that reuses the copy puts its
// active renderers back to the panel order plus one.
void LuaBehaviour::SetEffectSortingOrder(const std::string& name, const std::string& effectName, int32_t offset) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    for (int i = 0; i < go->childCount(); ++i) {
        ash::SceneObject* c = go->GetChild(i);
        if (c->GetName() != effectName) continue;
        for (ash::RenderComponent* r : c->GetComponentsInChildren<ash::RenderComponent>(true)) {
            r->SetSortingLayerName("UI");
            r->sortingOrder = SortingOrder() + offset;
        }
    }
}

void LuaBehaviour::SetCanvasSoringOrder(const std::string& name, int32_t offset) {
    ash::SceneObject* go = GetChildObjectByName(name);
    auto* own = GetComponent<ash::Canvas>();
    if (!go) return;
    auto* canvas = go->GetComponent<ash::Canvas>();
    // The canvas is added on the first call and found again on later ones, so repeated calls only
    // update its order.
    if (!canvas) canvas = go->AddComponent<ash::Canvas>();
    canvas->overrideSorting = true;
    canvas->SetSortingLayerName("UI");
    // The behaviour's own canvas is the base when it has one, otherwise SortingOrder(). The sum
    // starts from that base each time, so repeated calls do not accumulate: 20 with offset 5 stays
    // 25.
    canvas->sortingOrder = (own ? own->sortingOrder : SortingOrder()) + offset;
}

// ---- tweens ------------------------------------------------------------------------------------

void LuaBehaviour::DoMove(ash::SceneObject* go, ash::Vector3 begin, ash::Vector3 end, float duration, const DoneFn& callBack) {
    if (!go) return;
    // The tween is given only the end point, so the start is applied here first. This works in
    // world space and is not recorded in a map, so StopTween does not reach it.
    go->transform()->SetPosition(begin);
    auto t = ash::tween::Move(go->transform(), end, duration);
    if (callBack) t.OnComplete(callBack);
}

// The recorded counterpart of DoMove, in local space: a second call for the same object replaces
// the first, and StopTween can end it.
void LuaBehaviour::DOLocalMove(const std::string& name, ash::Vector3 begin, ash::Vector3 end, float duration, int easeType,
                               const DoneFn& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    go->transform()->SetLocalPosition(begin);
    // Shared ownership lets the completion lambda keep the tween after this method returns, to
    // compare it with the map entry.
    auto holder = std::make_shared<ash::Tween>();
    *holder = ash::tween::LocalMove(go->transform(), end, duration).SetEase(easeType);
    // Recorded before the completion is attached, so the entry is already there when Untrack's
    // lambda looks for it.
    Track(moveObj2Tweener, go, *holder);
    holder->OnComplete(Untrack(this, &LuaBehaviour::moveObj2Tweener, Key(go), holder, callBack));
}

// Ends only a DOLocalMove tween; scale and colour tweens live in other maps. The object stays
// where the move left it. The callback passed here runs at once, whether or not a child or a tween
// was found.
void LuaBehaviour::StopTween(const std::string& name, const DoneFn& callBack) {
    if (ash::SceneObject* go = GetChildObjectByName(name)) {
        if (auto it = moveObj2Tweener.find(Key(go)); it != moveObj2Tweener.end()) {
            it->second.Kill();
            moveObj2Tweener.erase(it);
        }
    }
    if (callBack) callBack();
}

// Works like DOLocalMove but records in its own map, so a move and a scale can run on one object
// together without replacing each other.
void LuaBehaviour::DOLocalScale(const std::string& name, ash::Vector3 begin, ash::Vector3 end, float duration, int ease,
                                const DoneFn& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    go->transform()->SetLocalScale(begin);
    auto holder = std::make_shared<ash::Tween>();
    *holder = ash::tween::Scale(go->transform(), end, duration).SetEase(ease);
    Track(sacleObj2Tweener, go, *holder);
    holder->OnComplete(Untrack(this, &LuaBehaviour::sacleObj2Tweener, Key(go), holder, callBack));
}

void LuaBehaviour::DoImageColor(const std::string& name, ash::Color begin, ash::Color end, float duration, int easeType,
                                const DoneFn& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    ash::Graphic* g = go ? go->GetComponent<ash::Graphic>() : nullptr;
    if (!g) return;
    // With no duration the colour is set directly and the callback runs before this method
    // returns. A recorded tween is killed first, as it would otherwise go on writing over the end
    // colour.
    if (duration <= 0) {
        if (auto it = grapchicObj2Tweener.find(Key(go)); it != grapchicObj2Tweener.end()) {
            it->second.Kill();
            grapchicObj2Tweener.erase(it);
        }
        g->color = end;
        if (callBack) callBack();
        return;
    }
    g->color = begin;
    auto holder = std::make_shared<ash::Tween>();
    *holder = ash::tween::Color(g, end, duration).SetEase(easeType);
    // Replaces an earlier colour tween of this object, so only the latest recorded one drives the
    // graphic.
    Track(grapchicObj2Tweener, go, *holder);
    holder->OnComplete(Untrack(this, &LuaBehaviour::grapchicObj2Tweener, Key(go), holder, callBack));
}

void LuaBehaviour::CanvasGroupDoAlpah(ash::SceneObject* go, float from, float end, float time, const DoneFn& callBack) {
    auto* group = go ? go->GetComponent<ash::CanvasGroup>() : nullptr;
    if (!group) return;
    // With no time to fade, the end alpha is applied directly and no tween is created.
    if (time <= 0) {
        group->alpha = end;
        return;
    }
    group->alpha = from;
    auto t = ash::tween::Fade(group, end, time).SetEase(ash::Ease::InSine);
    if (callBack) t.OnComplete(callBack);
}

void LuaBehaviour::DoImageFillAmounr(ash::SceneObject* go, float from, float end, float time, int easeType) {
    auto* img = go ? go->GetComponent<ash::Image>() : nullptr;
    if (!img) return;
    // Exactly -1 means keep the current fill and animate from there: an image at 0.4 with end 1
    // runs from 0.4 to 1. Other values are applied before the tween starts.
    if (from != -1) img->SetFillAmount(from);
    ash::tween::FillAmount(img, end, time).SetEase(easeType);
}

void LuaBehaviour::DoLocalRoate(const std::string& name, ash::Vector3 from, ash::Vector3 target, float time,
                                const DoneFn& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    // The start angles are applied first because the tween receives only the target. Both are
    // local Euler angles.
    go->transform()->SetLocalEulerAngles(from);
    auto t = ash::tween::LocalRotate(go->transform(), target, time, ash::RotateMode::Fast);
    if (callBack) t.OnComplete(callBack);
}

void LuaBehaviour::DOShakeRotation(const std::string& name, float duration, float strength, int vibrato, float randomness,
                                   const DoneFn& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    // The world rotation is taken before the shake starts and written back when it completes, so
    // the object ends exactly as it began wherever the last swing left it.
    const ash::Quaternion held = go->transform()->rotation();
    ash::Handle<ash::SceneObject> h(go);
    ash::tween::ShakeRotation(go->transform(), duration, {strength, strength, strength}, vibrato, randomness)
        .OnComplete([h, held, callBack] {
            // If the object was destroyed during the shake, only the restore is skipped and the
            // callback still runs.
            if (ash::SceneObject* o = h.Get()) o->transform()->SetRotation(held);
            if (callBack) callBack();
        });
}

void LuaBehaviour::DoShakePosition(const std::string& name, float duration, float strength, int vibrato, float randomness,
                                   const DoneFn& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    // This is the world position at the start. A move made by other code during the shake is
    // undone when the shake completes.
    const ash::Vector3 held = go->transform()->position();
    ash::Handle<ash::SceneObject> h(go);
    ash::tween::ShakePosition(go->transform(), duration, {strength, strength, strength}, vibrato, randomness)
        .OnComplete([h, held, callBack] {
            if (ash::SceneObject* o = h.Get()) o->transform()->SetPosition(held);
            if (callBack) callBack();
        });
}

void LuaBehaviour::DoAnchorPostion(const std::string& name, ash::Vector2 begin, ash::Vector2 end, float duration,
                                   const std::string& curveKey, const DoneFn& callBack) {
    StartTask(AnchorMove(name, begin, end, duration, curveKey, callBack));
}

// The strings and the callback are taken by value because the coroutine outlives the call that
// started it; references to the caller's arguments would dangle after the first suspension.
ash::Task LuaBehaviour::AnchorMove(std::string name, ash::Vector2 begin, ash::Vector2 end, float duration,
                                   std::string curveKey, DoneFn callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    // A missing child or a plain transform gives an empty handle. The task then still waits out
    // the duration and runs the callback, it just moves nothing.
    ash::Handle<ash::RectTransform> rect(go ? dynamic_cast<ash::RectTransform*>(go->transform()) : nullptr);
    // The first pass runs at t = 0 and so places the object at begin. With duration 1 and frames
    // of 0.25 the steps are 0, 0.25, 0.5 and 0.75. A duration of zero or less skips the loop, so
    // the division is never by zero.
    for (float t = 0; t < duration; t += ash::Time::deltaTime()) {
        float p = t / duration;
        float curved = p;
        // The curve value is used only when a key is given, a lookup is installed and the lookup
        // succeeds; otherwise progress stays linear.
        if (!curveKey.empty() && curveLookup && curveLookup(curveKey, p, curved)) p = curved;
        // Keeps the position between begin and end even if a curve overshoots: 1.1 becomes 1.
        p = std::clamp(p, 0.0f, 1.0f);
        if (ash::RectTransform* r = rect.Get()) r->SetAnchoredPosition(begin + (end - begin) * p);
        co_await ash::NextFrame();
    }
    // The loop stops before progress is guaranteed to reach 1, so the exact end position is
    // written here.
    if (ash::RectTransform* r = rect.Get()) r->SetAnchoredPosition(end);
    if (callBack) callBack();
}

// A missing child ends the call without the callback. A child without a Text still runs the full
// count and then the callback.
void LuaBehaviour::SetNumberGrown(const std::string& name, int32_t begin, int32_t end, float duration, const DoneFn& callBack) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    StartTask(NumberGrow(ash::Handle<ash::SceneObject>(go), begin, end, duration, callBack));
}

ash::Task LuaBehaviour::NumberGrow(ash::Handle<ash::SceneObject> target, int32_t begin, int32_t end, float duration,
                                   DoneFn callBack) {
    // Looks up the object and its Text on every step, since either may disappear between frames.
    // Capturing by reference works because target lives in the coroutine frame.
    auto show = [&](int64_t v) {
        ash::SceneObject* o = target.Get();
        if (auto* text = o ? o->GetComponent<ash::Text>() : nullptr) text->text = std::to_string(v);
    };
    show(begin);
    for (float t = 0; t < duration; t += ash::Time::deltaTime()) {
        // The arithmetic is in double because the difference of two int32 values can exceed int32,
        // as from -2000000000 to 2000000000. Floor rounds down in both directions: at an eighth of
        // the time, 0 to 100 shows 12 and 100 to 0 shows 87.
        show(static_cast<int64_t>(std::floor(double(begin) + (double(end) - double(begin)) * double(t / duration))));
        co_await ash::NextFrame();
    }
    // Shows the exact final number, and also covers a duration of zero, where the loop does not
    // run.
    show(end);
    if (callBack) callBack();
}

// ---- colour and material setters -------------------------------------------------------------------

void LuaBehaviour::SetGraphicColor(const std::string& name, const std::vector<float>& color) {
    ash::SceneObject* go = GetChildObjectByName(name);
    auto* g = go ? go->GetComponent<ash::Graphic>() : nullptr;
    // Fewer than four components leave the colour untouched; extra ones are ignored.
    if (!g || color.size() < 4) return;
    g->color = ash::Color(color[0], color[1], color[2], color[3]);
}

// An empty name selects the behaviour's own object. Inactive graphics are included, so parts shown
// later already have the right look.
void LuaBehaviour::SetNodeBW(const std::string& name, bool bw) {
    ash::SceneObject* target = name.empty() ? sceneObject() : GetChildObjectByName(name);
    if (!target) return;
    for (ash::Graphic* g : target->GetComponentsInChildren<ash::Graphic>(true)) {
        // Each graphic's object gets one modifier, added on first use and reused to switch back
        // and forth.
        auto* m = g->GetComponent<BWMaterialModifier>();
        if (!m) m = g->sceneObject()->AddComponent<BWMaterialModifier>();
        m->Use(bw);
    }
}

// Affects only the graphic on the target itself, not its children, and does nothing when the
// target has none.
void LuaBehaviour::SetGraphicBW(const std::string& name, bool bw) {
    ash::SceneObject* target = name.empty() ? sceneObject() : GetChildObjectByName(name);
    if (!target || !target->GetComponent<ash::Graphic>()) return;
    auto* m = target->GetComponent<BWMaterialModifier>();
    if (!m) m = target->AddComponent<BWMaterialModifier>();
    m->Use(bw);
}

// The forwarders need the component on the named child; without it they do nothing (logged).
namespace {
// Returns null with the same warning whether the child or only its component is missing. T must
// provide kTypeName for that message.
template <class T>
T* Forward(LuaBehaviour& b, const std::string& name) {
    ash::SceneObject* go = b.GetChildObjectByName(name);
    T* c = go ? go->GetComponent<T>() : nullptr;
    if (!c) ash::Log::Warning("LuaBehaviour: " + name + " has no " + T::kTypeName);
    return c;
}
}  // namespace

void LuaBehaviour::SetGraphicLoopColor(const std::string& name, ash::Color from, ash::Color to) {
    if (auto* c = Forward<UIGraphicColorLoop>(*this, name)) c->SetColor(from, to);
}
void LuaBehaviour::DoLoopGraphicColor(const std::string& name, const DoneFn& callBack) {
    if (auto* c = Forward<UIGraphicColorLoop>(*this, name)) c->StartLoopColor(callBack);
}
void LuaBehaviour::StopLoopGraphicColor(const std::string& name) {
    if (auto* c = Forward<UIGraphicColorLoop>(*this, name)) c->StopLoopColor();
}
void LuaBehaviour::UIGraphicLoopChangeColor(const std::string& name, const DoneFn& callBack) {
    // The leading :: is needed because inside this class the plain name finds the method of the
    // same name, not the component type.
    if (auto* c = Forward<::UIGraphicLoopChangeColor>(*this, name)) c->StartLoopChangeGraphicColor(callBack);
}
void LuaBehaviour::StopUIGraphicChangeColor(const std::string& name) {
    if (auto* c = Forward<::UIGraphicLoopChangeColor>(*this, name)) c->StopLoopChangeGraphicColorColor();
}

// Unlike the forwarders above, this adds the component when it is missing, so the child needs no
// preparation.
void LuaBehaviour::SetMatFloatArgs(const std::string& name, const std::string& param, float from, float to, float time) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    auto* m = go->GetComponent<MaterialParamModifyer>();
    if (!m) m = go->AddComponent<MaterialParamModifyer>();
    m->SetMatFloatArgs(param, from, to, time);
}

void LuaBehaviour::BindGraphicGroupColor(const std::string& name, ash::Color color, const std::vector<std::string>& notBindNames) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (!go) return;
    auto* c = go->GetComponent<GraphicGroupColorChanger>();
    if (!c) c = go->AddComponent<GraphicGroupColorChanger>();
    c->BindColor(color, notBindNames);
}

// Does not add a component: without one, no colour was bound through BindGraphicGroupColor and
// there is nothing to revert.
void LuaBehaviour::RevertGraphicGounpColor(const std::string& name) {
    ash::SceneObject* go = GetChildObjectByName(name);
    if (auto* c = go ? go->GetComponent<GraphicGroupColorChanger>() : nullptr) c->RevertColor();
}

// ---- sprites -------------------------------------------------------------------------------------------

void LuaBehaviour::SetSpriteName(ash::SceneObject* go, const std::string& spriteName, bool /*includeMat*/) {
    // A null object or an object without an Image ends the call quietly, which lets the name
    // overload pass its lookup result unchecked.
    auto* img = go ? go->GetComponent<ash::Image>() : nullptr;
    if (!img || !SpriteManager::Instance) return;
    SpriteManager::Instance->SetSprite(spriteName, img, static_cast<ash::SpriteRenderer*>(nullptr), nullptr);
}

void LuaBehaviour::SetSpriteName(const std::string& name, const std::string& spriteName) {
    SetSpriteName(GetChildObjectByName(name), spriteName);
}

void LuaBehaviour::SetSpriteNameWithNativeSize(const std::string& name, const std::string& spriteName) {
    ash::SceneObject* go = GetChildObjectByName(name);
    auto* img = go ? go->GetComponent<ash::Image>() : nullptr;
    if (!img || !SpriteManager::Instance) return;
    // The callback may run after the image is destroyed, so it holds a handle and checks it before
    // resizing.
    ash::Handle<ash::Image> h(img);
    SpriteManager::Instance->SetSprite(spriteName, img, static_cast<ash::SpriteRenderer*>(nullptr),
                                       [h](std::shared_ptr<ash::Sprite>, std::shared_ptr<ash::Material>) {
                                           if (ash::Image* i = h.Get()) i->SetNativeSize();
                                       });
}

void LuaBehaviour::SetSpriteNameAutuoSizeByWidth(const std::string& name, const std::string& spriteName, float width) {
    ash::SceneObject* go = GetChildObjectByName(name);
    auto* img = go ? go->GetComponent<ash::Image>() : nullptr;
    if (!img || !SpriteManager::Instance) return;
    ash::Handle<ash::Image> h(img);
    SpriteManager::Instance->SetSprite(
        spriteName, img, static_cast<ash::SpriteRenderer*>(nullptr), [h, width](std::shared_ptr<ash::Sprite> s, std::shared_ptr<ash::Material>) {
            ash::Image* i = h.Get();
            // A missing sprite leaves the size alone, and the width check prevents a division by
            // zero below.
            if (!i || !s || s->rect().width <= 0) return;
            // Keeps the sprite's proportions at the requested width: a 200 by 100 sprite with
            // width 300 gets a height of 150.
            if (auto* rt = i->rectTransform()) rt->SetSizeDelta({width, s->rect().height * width / s->rect().width});
            i->transform()->SetLocalScale({1, 1, 0});
        });
}

}  // namespace Ashframe
