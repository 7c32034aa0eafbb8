/*
 * Animates and tints the colours of UI graphics, sprites and renderer materials. The two UI loops
 * and the fading move are coroutines that advance once per frame, the sprite looper counts time in
 * Update, and DoColorHelper hands its fades to tweens. Targets are mostly held as handles and
 * resolved again before use, because they may be destroyed while an effect runs. The group changer
 * and the colour keeper have no timing: they store colours and reapply them.
 */
#include "effects/color_effects.h"

#include <algorithm>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/sprite_renderer.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_tweens.h"

using ash::Color;

void SetRendererColor(ash::RenderComponent& renderer, Color color) { renderer.material()->SetColor("_Color", color); }

// White stands in when the material has no "_Color".
Color RendererColor(ash::RenderComponent& renderer) { return renderer.material()->GetColor("_Color", Color::white()); }

// ---- UIGraphicColorLoop ------------------------------------------------------------------

void UIGraphicColorLoop::Awake() {
    // A graphic assigned beforehand wins; otherwise the one on the same object is used.
    if (!graphic) graphic = ash::Handle<ash::Graphic>(GetComponent<ash::Graphic>());
}

void UIGraphicColorLoop::OnEnable() {
    if (autoLoop) StartLoopColor(nullptr);
}

void UIGraphicColorLoop::OnDisable() {
    if (autoLoop) StopLoopColor();
}

void UIGraphicColorLoop::StartLoopColor(std::function<void()> cb) {
    callback = std::move(cb);
    // Stops the running loop first, or two coroutines would write the same colour in turn.
    if (task_) StopTask(task_);
    task_ = StartTask(Loop());
}

// Puts `from` back and doesn't invoke the callback, which is kept for loops that run to their end.
void UIGraphicColorLoop::StopLoopColor() {
    if (task_) StopTask(task_);
    task_ = 0;
    if (ash::Graphic* g = graphic.Get()) g->color = from;
}

ash::Task UIGraphicColorLoop::Loop() {
    float t = 0;
    int i = 0;
    if (loopTime <= 0) {
        if (callback) callback();
        co_return;
    }
    for (;;) {
        ash::Graphic* g = graphic.Get();
        // A full cycle is over. This frame shows `from`, and the next one starts again at t = 0.
        if (t > toFromTime + toToTime) {
            t = 0;
            if (g) g->color = from;
            // loopTime is a float compared with a whole count, so 1.5 gives two loops.
            if (++i >= loopTime) {
                // Cleared before the callback, so the id of a finishing task isn't left behind for
                // a later stop.
                task_ = 0;
                if (callback) callback();
                co_return;
            }
        } else {
            if (g) {
                // The first leg, `from` to `to`, lasts toFromTime and the way back toToTime. With
                // 0.5 s each, t = 0.25 is halfway to `to` and t = 0.75 halfway back. A leg of zero
                // length uses factor 1 to avoid dividing by zero.
                g->color = t < toFromTime ? Color::Lerp(from, to, toFromTime > 0 ? t / toFromTime : 1)
                                          : Color::Lerp(to, from, toToTime > 0 ? (t - toFromTime) / toToTime : 1);
            }
            t += ash::Time::deltaTime();
        }
        co_await ash::NextFrame();
    }
}

// ---- UIGraphicLoopChangeColor -----------------------------------------------------------------

void UIGraphicLoopChangeColor::Awake() {
    if (!graphic) graphic = ash::Handle<ash::Graphic>(GetComponent<ash::Graphic>());
}

void UIGraphicLoopChangeColor::StartLoopChangeGraphicColor(std::function<void()> cb) {
    callback = std::move(cb);
    if (task_) StopTask(task_);
    task_ = StartTask(Loop());
}

void UIGraphicLoopChangeColor::StopLoopChangeGraphicColorColor() {
    if (task_) StopTask(task_);
    task_ = 0;
    if (ash::Graphic* g = graphic.Get()) g->color = from;
}

// Same cycle and ending as UIGraphicColorLoop::Loop, but the colour jumps instead of blending.
// With the default times `from` shows until t reaches 0.5 and `to` until t passes 1. If the
// graphic is gone, the count still runs on and the callback still comes.
ash::Task UIGraphicLoopChangeColor::Loop() {
    float t = 0;
    int i = 0;
    if (loopTime <= 0) {
        if (callback) callback();
        co_return;
    }
    for (;;) {
        ash::Graphic* g = graphic.Get();
        if (t > keepFromTime + keepToTime) {
            t = 0;
            if (g) g->color = from;
            if (++i >= loopTime) {
                task_ = 0;
                if (callback) callback();
                co_return;
            }
        } else {
            if (g) g->color = t < keepFromTime ? from : to;
            t += ash::Time::deltaTime();
        }
        co_await ash::NextFrame();
    }
}

// ---- SpriteRendererColorLooper --------------------------------------------------------------

void SpriteRendererColorLooper::Reset() {
    t_ = 0;
    loops_ = 0;
    towardsTo_ = true;
    sprite_ = GetComponent<ash::SpriteRenderer>();
    if (sprite_) sprite_->color = mFromColor;
}

void SpriteRendererColorLooper::OnEnable() { Reset(); }

void SpriteRendererColorLooper::SetColor(Color from, Color to, float toToTime, float toFromTime, int time) {
    mFromColor = from;
    mToColor = to;
    mToToTime = toToTime;
    mToFromTime = toFromTime;
    mLoopTime = time;
    Reset();
}

void SpriteRendererColorLooper::Update() {
    if (mLoopTime > 0 && loops_ >= mLoopTime) return;
    if (!sprite_) return;
    // Each leg has its own length and endpoints, chosen by direction; t_ counts within the current
    // leg only.
    const float len = towardsTo_ ? mToToTime : mToFromTime;
    const Color a = towardsTo_ ? mFromColor : mToColor, b = towardsTo_ ? mToColor : mFromColor;
    sprite_->color = Color::Lerp(a, b, len > 0 ? std::min(1.0f, t_ / len) : 1);
    t_ += ash::Time::deltaTime();
    // Snaps to the exact end colour, since a frame rarely lands on it. Time beyond the leg is
    // dropped, so long frames stretch the cycle slightly.
    if (t_ >= len) {
        sprite_->color = b;
        t_ = 0;
        // A loop counts once the way back is done, so a limited run comes to rest on mFromColor.
        if (!towardsTo_) ++loops_;
        towardsTo_ = !towardsTo_;
    }
}

// ---- DoColorHelper ----------------------------------------------------------------------------

void DoColorHelper::Awake() {
    switch (doColorType) {
        case DoColorType::SpriteRender: {
            // The ping-pong starts from the sprite's current colour and takes one second per leg;
            // fromColor and Time play no part in this mode.
            if (!spriteRender) spriteRender = ash::Handle<ash::SpriteRenderer>(GetComponent<ash::SpriteRenderer>());
            if (ash::SpriteRenderer* sr = spriteRender.Get())
                ash::tween::Color(sr, targetColor, 1).SetEase(ash::Ease::Linear).SetLoops(-1, ash::LoopType::Yoyo);
            break;
        }
        case DoColorType::Image:
            if (!image) image = ash::Handle<ash::Image>(GetComponent<ash::Image>());
            // Only sets the start colour; the fade itself begins in OnEnable, so it replays
            // whenever the component is enabled.
            if (ash::Image* img = image.Get()) img->color = fromColor;
            break;
        case DoColorType::MeshRenderer: break;
    }
}

void DoColorHelper::OnEnable() {
    if (doColorType != DoColorType::Image) return;
    if (ash::Image* img = image.Get()) {
        img->color = fromColor;
        ash::tween::Color(img, targetColor, Time).SetEase(ash::Ease::Linear);
    }
}

void DoColorHelper::MeshRendererStartDoColor(Color from, Color to, int shakeTime) {
    loopCount = shakeTime;
    std::vector<ash::RenderComponent*> renderers = sceneObject()->GetComponentsInChildren<ash::RenderComponent>(false);
    for (size_t i = 0; i < renderers.size(); ++i) {
        SetRendererColor(*renderers[i], from);
        // Renderers flicker in separate tween chains but share loopCount. Only the first one
        // counts it down, otherwise three renderers would use up three steps at a time.
        MeshStep(ash::Handle<ash::RenderComponent>(renderers[i]), i == 0, true, from, to);
    }
}

void DoColorHelper::MeshStep(ash::Handle<ash::RenderComponent> r, bool first, bool towardsTo, Color from, Color to) {
    ash::RenderComponent* rc = r.Get();
    if (!rc) return;
    // The callbacks may run after this component or the renderer is destroyed, so they capture
    // handles and test them instead of using `this`.
    ash::Handle<DoColorHelper> self(this);
    ash::tween::To([r] { return r ? RendererColor(*r.Get()) : Color::white(); },
                   [r](Color c) {
                       if (ash::RenderComponent* x = r.Get()) SetRendererColor(*x, c);
                   },
                   towardsTo ? to : from, kStepTime)
        .SetEase(ash::Ease::Linear)
        .SetTarget(rc->Id())
        .OnComplete([self, r, first, towardsTo, from, to] {
            DoColorHelper* h = self.Get();
            if (!h) return;
            if (first) --h->loopCount;
            // Chains the next step in the opposite direction. A count of 3 runs to `to`, back to
            // `from` and to `to` again, 0.24 s in all; an even count ends on `from`.
            if (h->loopCount > 0) h->MeshStep(r, first, !towardsTo, from, to);
        });
}

// ---- GraphicGroupColorChanger ---------------------------------------------------------------------

void GraphicGroupColorChanger::Awake() {
    // The snapshot is taken here, so graphics added to the subtree later are neither tinted nor
    // reverted.
    graphics_.clear();
    for (ash::Graphic* g : sceneObject()->GetComponentsInChildren<ash::Graphic>(true))
        graphics_.push_back({ash::Handle<ash::Graphic>(g), g->color});
}

void GraphicGroupColorChanger::BindColor(Color color, const std::vector<std::string>& notBindNames) {
    for (const Remembered& r : graphics_) {
        ash::Graphic* g = r.graphic.Get();
        if (!g) continue;
        // Exclusion goes by the exact name of the graphic's own object; excluding a parent doesn't
        // exclude its children.
        if (std::find(notBindNames.begin(), notBindNames.end(), g->sceneObject()->GetName()) != notBindNames.end()) continue;
        g->color = color;
    }
}

// Restores the remembered graphics, including those BindColor left out, so other colour changes
// made since Awake are lost too.
void GraphicGroupColorChanger::RevertColor() {
    for (const Remembered& r : graphics_)
        if (ash::Graphic* g = r.graphic.Get()) g->color = r.color;
}

// ---- GraphicAnimation ---------------------------------------------------------------------------------

void GraphicAnimation::StartAnimation(ash::Vector3 beginPos, ash::Vector3 endPos, float lastTime) {
    graphic = ash::Handle<ash::Graphic>(GetComponent<ash::Graphic>());
    ash::Graphic* g = graphic.Get();
    if (!g) return;
    // Shown before the task starts, because an earlier run ends by hiding the object.
    g->sceneObject()->SetActive(true);
    StartTask(Animate(beginPos, endPos, lastTime));
}

ash::Task GraphicAnimation::Animate(ash::Vector3 beginPos, ash::Vector3 endPos, float lastTime) {
    float t = 0;
    for (;;) {
        ash::Graphic* g = graphic.Get();
        if (!g) co_return;
        // Lands exactly on endPos, as the last step before this may have stopped short of it.
        if (t > lastTime) {
            transform()->SetLocalPosition(endPos);
            g->sceneObject()->SetActive(false);
            co_return;
        }
        // k is the share of the time gone by: with lastTime 2 and t 0.5 it is 0.25 and alpha is
        // 0.75. The first frame has k 0 for a positive lastTime, which brings back full alpha
        // after an earlier fade.
        const float k = lastTime > 0 ? t / lastTime : 1;
        transform()->SetLocalPosition(beginPos + (endPos - beginPos) * k);
        g->color.a = 1 - k;
        t += ash::Time::deltaTime();
        co_await ash::NextFrame();
    }
}

// ---- DBElementColorKeeper -----------------------------------------------------------------------------

void DBElementColorKeeper::BindColor(Color color) {
    mColor = color;
    isBind = true;
    Apply();
}

void DBElementColorKeeper::OnEnable() {
    // Until BindColor has been called, the material keeps its own colour instead of getting the
    // default white.
    if (isBind) Apply();
}

void DBElementColorKeeper::Apply() {
    if (auto* r = GetComponent<ash::RenderComponent>()) SetRendererColor(*r, mColor);
}
