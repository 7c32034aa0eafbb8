// Script binding of LuaBehaviour's effect, tween, number, colour and sprite operations:
//
//   lb:PlayEffectOnUI("@btnGo", "effect_ui", "ui_glow", 0, function(fx) end)  -- 0: natural life
//   lb:DOLocalMove("@card", CaskEngine.Vector3.New(0, -200, 0), CaskEngine.Vector3.zero, 0.3, 27, nil)
//   lb:DoImageColor("@hp", CaskEngine.Color.white, CaskEngine.Color.red, 0.2, nil)
//   lb:SetNumberGrown("@gold", 0, 100, 1, function() end)
//   lb:SetNodeBW("", true)                                   -- the whole panel in grey
//   lb:CreateDBOnUI("@flagNode", "sample_flag", "wave", 200, CaskEngine.Vector2.New(0, 0), false, function(arm) end)
//   lb:PlayArmatureAnimation(arm, "hit", 2) ; lb:SetDragonPlaySpeed(arm, 0.5)

#include <functional>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "script/bind/bind.h"
#include "ui/lua_behaviour.h"

// Registers the presentation methods of LuaBehaviour under the names scripts call. A call from
// script passes through a member pointer where the C++ signature fits as it is, or through a small
// lambda that resolves a child name, fills in a default or converts an argument. Several names are
// registered more than once with different parameter lists, so scripts can leave out an ease or a
// callback, or pass an object instead of a name. The lambdas hold no state; the work and the
// checks for missing children happen in LuaBehaviour.
ASH_BIND_MODULE(LuaBehaviourEffects) {
    using Ashframe::LuaBehaviour;
    using ash::Color;
    using ash::SceneObject;
    using ash::Vector2;
    using ash::Vector3;
    using Done = std::function<void()>;
    using ObjectFn = std::function<void(SceneObject*)>;
    using Str = const std::string&;
    using Names = std::vector<std::string>;

    // The three tween properties expose only the number of recorded tweens, not the maps
    // themselves. Lambdas are needed wherever a method is overloaded or has default arguments,
    // because a member pointer would be ambiguous or would lose the defaults. Two conversions
    // further down matter to scripts: SetNodeBW accepts nil as its name and then acts on the whole
    // behaviour, and ShowImageNumber receives a double and drops the fraction, so 12.9 is shown as
    // 12.
    reg.Class<LuaBehaviour, Ashframe::View>("Ashframe.LuaBehaviour")
        .Property("MoveObj2Tweener", [](const LuaBehaviour& b) { return int(b.moveObj2Tweener.size()); })
        .Property("SacleObj2Tweener", [](const LuaBehaviour& b) { return int(b.sacleObj2Tweener.size()); })
        .Property("GrapchicObj2Tweener", [](const LuaBehaviour& b) { return int(b.grapchicObj2Tweener.size()); })
        // effects
        .Method("PlayEffectOnUI", [](LuaBehaviour& b, Str name, Str type, Str fx, float t) { b.PlayEffectOnUI(name, type, fx, t); })
        .Method("PlayEffectOnUI",
                [](LuaBehaviour& b, Str name, Str type, Str fx, float t, ObjectFn cb) { b.PlayEffectOnUI(name, type, fx, t, cb); })
        .Method("PlayEffectOnUI", [](LuaBehaviour& b, SceneObject* go, Str type, Str fx, float t) { b.PlayEffectOnUI(go, type, fx, t); })
        .Method("PlayEffectOnUI", [](LuaBehaviour& b, SceneObject* go, Str type, Str fx, float t, ObjectFn cb) {
            // Passing an object skips the lookup by name. The callback receives the effect object
            // that is now playing, whether it was newly created or reused.
            b.PlayEffectOnUI(go, type, fx, t, cb);
        })
        .Method("HideEffectOnUI", &LuaBehaviour::HideEffectOnUI)
        .Method("ForceHideEffect", &LuaBehaviour::ForceHideEffect)
        .Method("SetEffectSortingOrder", &LuaBehaviour::SetEffectSortingOrder)
        .Method("SetCanvasSoringOrder", &LuaBehaviour::SetCanvasSoringOrder)
        // tweens
        .Method("DoMove", [](LuaBehaviour& b, Str name, Vector3 from, Vector3 to, float d, Done cb) {
            // The C++ method takes only an object, so the name is resolved here. An unknown name
            // gives null, and DoMove then returns without running the callback.
            b.DoMove(b.GetChildObjectByName(name), from, to, d, cb);
        })
        .Method("DoMove", [](LuaBehaviour& b, SceneObject* go, Vector3 from, Vector3 to, float d, Done cb) { b.DoMove(go, from, to, d, cb); })
        .Method("DOLocalMove", [](LuaBehaviour& b, Str name, Vector3 from, Vector3 to, float d, Done cb) {
            // The form without an ease fixes it at 1. DoImageColor's short form does the same,
            // while DOLocalScale's uses 0.
            b.DOLocalMove(name, from, to, d, 1, cb);
        })
        .Method("DOLocalMove", [](LuaBehaviour& b, Str name, Vector3 from, Vector3 to, float d, int ease, Done cb) {
            // The ease comes before the callback, so the sixth argument after the object is a
            // number here and a function in the shorter form when a callback is given.
            b.DOLocalMove(name, from, to, d, ease, cb);
        })
        .Method("StopTween", &LuaBehaviour::StopTween)
        .Method("DOLocalScale", [](LuaBehaviour& b, Str name, Vector3 from, Vector3 to, float d, Done cb) {
            // The default ease here is 0, not the 1 used for moves and colours, so leaving the
            // ease out gives scales a different setting.
            b.DOLocalScale(name, from, to, d, 0, cb);
        })
        .Method("DOLocalScale", [](LuaBehaviour& b, Str name, Vector3 from, Vector3 to, float d, int ease, Done cb) {
            // Replaces a running scale of the same child but leaves its move alone, as the two are
            // recorded separately.
            b.DOLocalScale(name, from, to, d, ease, cb);
        })
        .Method("DoImageColor", [](LuaBehaviour& b, Str name, Color from, Color to, float d, Done cb) {
            // Fills in ease 1. The named child needs a Graphic; without one nothing happens and
            // the callback is not run.
            b.DoImageColor(name, from, to, d, 1, cb);
        })
        .Method("DoImageColor", [](LuaBehaviour& b, Str name, Color from, Color to, float d, int ease, Done cb) {
            // With a duration of zero or less the callback runs before this call returns to the
            // script, so the script must have its state ready beforehand.
            b.DoImageColor(name, from, to, d, ease, cb);
        })
        .Method("CanvasGroupDoAlpah", [](LuaBehaviour& b, Str name, float from, float to, float t) {
            // The null callback is an empty function, which the fade tests before attaching it. An
            // unknown name becomes a null object and is ignored there.
            b.CanvasGroupDoAlpah(b.GetChildObjectByName(name), from, to, t, nullptr);
        })
        .Method("CanvasGroupDoAlpah", [](LuaBehaviour& b, Str name, float from, float to, float t, Done cb) {
            // The name forms resolve the child here because the C++ method takes only an object;
            // the object forms below pass it straight through.
            b.CanvasGroupDoAlpah(b.GetChildObjectByName(name), from, to, t, cb);
        })
        .Method("CanvasGroupDoAlpah",
                [](LuaBehaviour& b, SceneObject* go, float from, float to, float t) { b.CanvasGroupDoAlpah(go, from, to, t, nullptr); })
        .Method("CanvasGroupDoAlpah",
                [](LuaBehaviour& b, SceneObject* go, float from, float to, float t, Done cb) { b.CanvasGroupDoAlpah(go, from, to, t, cb); })
        .Method("DoImageFillAmounr", [](LuaBehaviour& b, SceneObject* go, float from, float to, float t) { b.DoImageFillAmounr(go, from, to, t); })
        .Method("DoImageFillAmounr",
                [](LuaBehaviour& b, SceneObject* go, float from, float to, float t, int ease) { b.DoImageFillAmounr(go, from, to, t, ease); })
        .Method("DoLocalRoate", &LuaBehaviour::DoLocalRoate)
        .Method("DOShakeRotation", &LuaBehaviour::DOShakeRotation)
        .Method("DoShakePosition", &LuaBehaviour::DoShakePosition)
        .Method("DoAnchorPostion", [](LuaBehaviour& b, Str name, Vector2 from, Vector2 to, float d, Done cb) {
            // Scripts that need no easing curve use this form, which has no key parameter.
            b.DoAnchorPostion(name, from, to, d, "", cb);
        })
        .Method("DoAnchorPostion", [](LuaBehaviour& b, Str name, Vector2 from, Vector2 to, float d, Str curve, Done cb) {
            // The key is looked up on every frame of the move. If the lookup does not know it, the
            // move is linear and still ends at the target.
            b.DoAnchorPostion(name, from, to, d, curve, cb);
        })
        .Method("SetNumberGrown", &LuaBehaviour::SetNumberGrown)
        // colour and material setters
        .Method("SetGraphicColor", &LuaBehaviour::SetGraphicColor)
        .Method("SetNodeBW", [](LuaBehaviour& b, std::optional<std::string> name, bool bw) { b.SetNodeBW(name.value_or(""), bw); })
        .Method("SetGraphicBW", &LuaBehaviour::SetGraphicBW)
        .Method("SetGraphicLoopColor", &LuaBehaviour::SetGraphicLoopColor)
        .Method("DoLoopGraphicColor", &LuaBehaviour::DoLoopGraphicColor)
        .Method("StopLoopGraphicColor", &LuaBehaviour::StopLoopGraphicColor)
        .Method("UIGraphicLoopChangeColor", &LuaBehaviour::UIGraphicLoopChangeColor)
        .Method("StopUIGraphicChangeColor", &LuaBehaviour::StopUIGraphicChangeColor)
        .Method("SetMatFloatArgs", &LuaBehaviour::SetMatFloatArgs)
        .Method("BindGraphicGroupColor",
                [](LuaBehaviour& b, Str name, Color c, Names notBind) { b.BindGraphicGroupColor(name, c, notBind); })
        .Method("RevertGraphicGounpColor", &LuaBehaviour::RevertGraphicGounpColor)
        // sprites
        .Method("SetSpriteName", [](LuaBehaviour& b, Str name, Str sprite) { b.SetSpriteName(name, sprite); })
        .Method("SetSpriteName", [](LuaBehaviour& b, SceneObject* go, Str sprite) { b.SetSpriteName(go, sprite); })
        .Method("SetSpriteName", [](LuaBehaviour& b, SceneObject* go, Str sprite, bool mat) { b.SetSpriteName(go, sprite, mat); })
        .Method("SetSpriteNameWithNativeSize", &LuaBehaviour::SetSpriteNameWithNativeSize)
        .Method("SetSpriteNameAutuoSizeByWidth", &LuaBehaviour::SetSpriteNameAutuoSizeByWidth)
        // armatures
        .Method("CreateDBAnimationOnUI", &LuaBehaviour::CreateDBAnimationOnUI)
        .Method("CreateDBOnUI", [](LuaBehaviour& b, Str node, Str db, Str anim, float scale, Vector2 pos, bool flip) {
            // Passes no callback and relies on the default in the method's declaration.
            b.CreateDBOnUI(node, db, anim, scale, pos, flip);
        })
        .Method("CreateDBOnUI", [](LuaBehaviour& b, Str node, Str db, Str anim, float scale, Vector2 pos, bool flip, ObjectFn cb) {
            // The callback takes an object, unlike the tween callbacks, which take no arguments.
            b.CreateDBOnUI(node, db, anim, scale, pos, flip, cb);
        })
        .Method("CreateDBOnUI", [](LuaBehaviour& b, Str node, Str db, Str anim, float scale, Vector3 pos, bool flip) {
            // Accepts a Vector3 for scripts that hold one and drops z: (10, 20, 5) places the
            // armature at (10, 20).
            b.CreateDBOnUI(node, db, anim, scale, {pos.x, pos.y}, flip);
        })
        .Method("CreateDBOnUI", [](LuaBehaviour& b, Str node, Str db, Str anim, float scale, Vector3 pos, bool flip, ObjectFn cb) {
            // Same reduction to x and y as the form above, with the callback passed on.
            b.CreateDBOnUI(node, db, anim, scale, {pos.x, pos.y}, flip, cb);
        })
        .Method("DBPlayUIAnimation", &LuaBehaviour::DBPlayUIAnimation)
        .Method("PlayUIDBAnimation", &LuaBehaviour::PlayUIDBAnimation)
        .Method("PlayArmatureAnimation", &LuaBehaviour::PlayArmatureAnimation)
        .Method("SetDragonPlaySpeed", &LuaBehaviour::SetDragonPlaySpeed)
        // forwarders
        .Method("PlayCustomAnimation", &LuaBehaviour::PlayCustomAnimation)
        .Method("ShowImageNumber", [](LuaBehaviour& b, Str name, bool sign, double n) { b.ShowImageNumber(name, sign, int64_t(n)); })
        .Method("SetChaGuanTalkingIndex", &LuaBehaviour::SetChaGuanTalkingIndex)
        .Method("SetChuanIsShow", &LuaBehaviour::SetChuanIsShow);
}
