// Script binding of the engine's tween folder (engine/tween): CaskEngine.Tween.
//
//   local t = CaskEngine.Tween.LocalMove(go.transform, CaskEngine.Vector3.New(0, 120, 0), 0.5)
//   t:SetEase(CaskEngine.Tween.OutBack):SetDelay(0.1):SetLoops(2, true):OnComplete(function() ... end)
//   CaskEngine.Tween.Scale(go.transform, CaskEngine.Vector3.New(1.2, 1.2, 1), 0.2)
//   CaskEngine.Tween.Fade(canvasGroup, 0, 0.3)       -- a CanvasGroup's alpha
//   t:Kill() ; t:Kill(true)                          -- stop where it is / jump to the end
//
// Ease codes are the engine's (0 unset, 1 linear, ... see engine/tween/ease.h); the common ones
// are constants of CaskEngine.Tween. A tween on a transform dies with its object.

#include <functional>

#include "engine/core/math.h"
#include "engine/core/transform.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tweens.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(EngineTween) {
    using ash::Tween;
    using ash::Vector3;
    using ash::bind::Scope;
    namespace tw = ash::tween;
    reg.Class<Tween>("CaskEngine.Tween", Scope::NamespaceOnly)
        .Method("IsActive", &Tween::IsActive)
        .Method("IsPlaying", &Tween::IsPlaying)
        .Method("SetEase", [](Tween& t, int code) { return t.SetEase(code); })
        .Method("SetDelay", [](Tween& t, float seconds) { return t.SetDelay(seconds); })
        .Method("SetLoops", [](Tween& t, int loops) { return t.SetLoops(loops); })
        .Method("SetLoops", [](Tween& t, int loops, bool yoyo) {
            return t.SetLoops(loops, yoyo ? ash::LoopType::Yoyo : ash::LoopType::Restart);
        })
        .Method("SetIgnoreTimeScale", [](Tween& t, bool ignore) { return t.SetIgnoreTimeScale(ignore); })
        .Method("OnComplete", [](Tween& t, std::function<void()> fn) { return t.OnComplete(std::move(fn)); })
        .Method("Pause", [](Tween& t) { return t.Pause(); })
        .Method("Play", [](Tween& t) { return t.Play(); })
        .Method("Kill", [](Tween& t) { t.Kill(false); })
        .Method("Kill", [](Tween& t, bool complete) { t.Kill(complete); })
        .Method("Duration", &Tween::Duration)
        .Method("Elapsed", &Tween::Elapsed)
        .Static("Move", [](ash::Transform* t, Vector3 end, float d) { return tw::Move(t, end, d); })
        .Static("LocalMove", [](ash::Transform* t, Vector3 end, float d) { return tw::LocalMove(t, end, d); })
        .Static("Scale", [](ash::Transform* t, Vector3 end, float d) { return tw::Scale(t, end, d); })
        .Static("Rotate", [](ash::Transform* t, Vector3 euler, float d) { return tw::Rotate(t, euler, d); })
        .Static("LocalRotate", [](ash::Transform* t, Vector3 euler, float d) { return tw::LocalRotate(t, euler, d); })
        .Static("ShakePosition", [](ash::Transform* t, float d, Vector3 strength) { return tw::ShakePosition(t, d, strength); })
        // The UI tweens of engine/ui/ui_tweens.h, offered on the same table.
        .Static("Fade", [](ash::CanvasGroup* g, float alpha, float d) { return tw::Fade(g, alpha, d); })
        .Static("FadeGraphic", [](ash::Graphic* g, float alpha, float d) { return tw::Fade(g, alpha, d); })
        .Static("AnchorPos", [](ash::RectTransform* r, ash::Vector2 end, float d) { return tw::AnchorPos(r, end, d); })
        .Static("KillAll", [] { auto* m = ash::TweenManager::Find(); return m ? m->KillAll(false) : 0; })
        .StaticProperty("Linear", [] { return 1; })
        .StaticProperty("OutQuad", [] { return 6; })
        .StaticProperty("InOutQuad", [] { return 7; })
        .StaticProperty("OutCubic", [] { return 9; })
        .StaticProperty("OutBack", [] { return 27; });
}
