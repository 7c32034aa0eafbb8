// Script binding of the colour and material effect components, under their own names:
//
//   local loop = go:GetComponent("UIGraphicColorLoop")
//   loop:SetColor(CaskEngine.Color.New(1, 1, 1, 1), CaskEngine.Color.New(1, 0, 0, 1))
//   loop:StartLoopColor(function() print("done") end)
//   go:GetComponent("DoColorHelper"):MeshRendererStartDoColor(white, red, 3)
//   house:GetComponent("HighLightColor"):SetColor(red, true) ; ...:OnColor()

#include <string>
#include <vector>

#include "effects/color_effects.h"
#include "effects/curve_manager.h"
#include "effects/map_view_mask_effect.h"
#include "effects/material_effects.h"
#include "engine/core/scene_object.h"
#include "script/bind/bind.h"

// The quoted names are what scripts call, so they must stay put even if a C++ member is renamed.
// Template loading has its own field lists in RegisterEffectComponents and RegisterCurveManager; a
// field added to one list does not appear in the other.
ASH_BIND_MODULE(Effects) {
    using ash::Behaviour;
    using ash::Color;
    using Callback = std::function<void()>;

    // StartLoopColor goes through a lambda that takes the callback by value and moves it on. The
    // "graphic" and "auto" fields are set by templates only and are left out here.
    reg.Class<UIGraphicColorLoop, Behaviour>("UIGraphicColorLoop")
        .Field("from", &UIGraphicColorLoop::from)
        .Field("to", &UIGraphicColorLoop::to)
        .Field("loopTime", &UIGraphicColorLoop::loopTime)
        .Field("toFromTime", &UIGraphicColorLoop::toFromTime)
        .Field("toToTime", &UIGraphicColorLoop::toToTime)
        .Method("SetColor", &UIGraphicColorLoop::SetColor)
        .Method("StartLoopColor", [](UIGraphicColorLoop& c, Callback cb) { c.StartLoopColor(std::move(cb)); })
        .Method("StopLoopColor", &UIGraphicColorLoop::StopLoopColor);
    // Scripts must spell the stop method with its doubled "ColorColor" ending, as the member does.
    reg.Class<UIGraphicLoopChangeColor, Behaviour>("UIGraphicLoopChangeColor")
        .Field("from", &UIGraphicLoopChangeColor::from)
        .Field("to", &UIGraphicLoopChangeColor::to)
        .Field("loopTime", &UIGraphicLoopChangeColor::loopTime)
        .Field("keepFromTime", &UIGraphicLoopChangeColor::keepFromTime)
        .Field("keepToTime", &UIGraphicLoopChangeColor::keepToTime)
        .Method("StartLoopChangeGraphicColor",
                [](UIGraphicLoopChangeColor& c, Callback cb) { c.StartLoopChangeGraphicColor(std::move(cb)); })
        .Method("StopLoopChangeGraphicColorColor", &UIGraphicLoopChangeColor::StopLoopChangeGraphicColorColor);
    // Scripts can change the two colours, while the three times (mToToTime, mToFromTime,
    // mLoopTime) come from the template.
    reg.Class<SpriteRendererColorLooper, Behaviour>("SpriteRendererColorLooper")
        .Field("mFromColor", &SpriteRendererColorLooper::mFromColor)
        .Field("mToColor", &SpriteRendererColorLooper::mToColor)
        .Method("SetColor", &SpriteRendererColorLooper::SetColor);
    // The target kind, the sprite and image references and ImageLoopTimes are template fields
    // only, so a script can change the colours and the time but not what gets coloured.
    reg.Class<DoColorHelper, Behaviour>("DoColorHelper")
        .Field("fromColor", &DoColorHelper::fromColor)
        .Field("targetColor", &DoColorHelper::targetColor)
        .Field("Time", &DoColorHelper::Time)
        .Method("MeshRendererStartDoColor", &DoColorHelper::MeshRendererStartDoColor);
    reg.Class<MaterialParamModifyer, Behaviour>("MaterialParamModifyer")
        .Method("SetMatFloatArgs", &MaterialParamModifyer::SetMatFloatArgs)
        .Method("SetMatColorArgs", &MaterialParamModifyer::SetMatColorArgs);
    reg.Class<GraphicGroupColorChanger, Behaviour>("GraphicGroupColorChanger")
        .Method("BindColor", &GraphicGroupColorChanger::BindColor)
        .Method("RevertColor", &GraphicGroupColorChanger::RevertColor);
    reg.Class<GraphicAnimation, Behaviour>("GraphicAnimation").Method("StartAnimation", &GraphicAnimation::StartAnimation);
    // The component refreshes its clip in Awake and when the scroll view scrolls. A script that
    // moves or resizes the mask in another way calls SetClipRect itself.
    reg.Class<ParticleMask, Behaviour>("ParticleMask").Method("SetClipRect", &ParticleMask::SetClipRect);
    // The field and the method write the same flag. Neither swaps a material: the flag is read
    // when GetModifiedMaterial is next called.
    reg.Class<BWMaterialModifier, Behaviour>("BWMaterialModifier")
        .Field("use", &BWMaterialModifier::use)
        .Method("Use", &BWMaterialModifier::Use);
    reg.Class<DBElementColorKeeper, Behaviour>("DBElementColorKeeper")
        .Field("mColor", &DBElementColorKeeper::mColor)
        .Field("isBind", &DBElementColorKeeper::isBind)
        .Method("BindColor", &DBElementColorKeeper::BindColor);
    // SetColor(c, true) has to come before OnColor, since both OnColor and OffColor do nothing
    // while needColor is false. For the same reason, switch the outline off before clearing
    // needColor.
    reg.Class<HighLightColor, ash::HighlightableObject>("HighLightColor")
        .Field("color", &HighLightColor::color)
        .Field("needColor", &HighLightColor::needColor)
        .Method("SetColor", &HighLightColor::SetColor)
        .Method("OnColor", &HighLightColor::OnColor)
        .Method("OffColor", &HighLightColor::OffColor);
    // The speeds are amounts per Update, not per second: with scaleOffset (1, 0, 0) and scaleSpeed
    // 0.5 the x scale grows by 0.5 each frame.
    reg.Class<AutoRoateHelper, Behaviour>("AutoRoateHelper")
        .Field("useRoate", &AutoRoateHelper::useRoate)
        .Field("rotateAxis", &AutoRoateHelper::rotateAxis)
        .Field("roateSpeed", &AutoRoateHelper::roateSpeed)
        .Field("useMove", &AutoRoateHelper::useMove)
        .Field("moveDir", &AutoRoateHelper::moveDir)
        .Field("moveSpeed", &AutoRoateHelper::moveSpeed)
        .Field("useScale", &AutoRoateHelper::useScale)
        .Field("scaleOffset", &AutoRoateHelper::scaleOffset)
        .Field("scaleSpeed", &AutoRoateHelper::scaleSpeed);
    // Until a script or the template names a node, the scale is copied from the direct parent.
    reg.Class<BindEffectScale, Behaviour>("BindEffectScale").Method("SetParent", &BindEffectScale::SetParent);
    reg.Class<TorchPostionBinder, Behaviour>("TorchPostionBinder").Field("offset", &TorchPostionBinder::offset);
    // Both amounts are clamped by the next Update, so a vignetteAmount of 3 becomes 1. A lerpValue
    // written here lasts only until that Update, which computes it again from the curve.
    reg.Class<MapViewMaskEffect, ash::ImageEffect>("MapViewMaskEffect")
        .Field("OldFilmEffectAmount", &MapViewMaskEffect::OldFilmEffectAmount)
        .Field("vignetteAmount", &MapViewMaskEffect::vignetteAmount)
        .Field("viewSpeed", &MapViewMaskEffect::viewSpeed)
        .Field("lerpValue", &MapViewMaskEffect::lerpValue)
        .Field("sepiaColor", &MapViewMaskEffect::sepiaColor)
        .Method("SetLightColor", &MapViewMaskEffect::SetLightColor);
    reg.Class<RaycastTrigger, ash::Graphic>("RaycastTrigger").Field("test", &RaycastTrigger::test);
    // CurveManager.Instance:Evaluate("overshoot", 0.5); HasCurve tells whether the key exists.
    reg.Class<CurveManager, Behaviour>("CurveManager")
        .StaticProperty("Instance", [] { return CurveManager::Instance; })
        .Property("curveKeys", [](const CurveManager& m) {
            // A new list is built on each read, in item order and with repeated keys kept, so a
            // script that edits it does not change the component.
            std::vector<std::string> out;
            for (const auto& i : m.curveItems) out.push_back(i.key);
            return out;
        })
        .Method("HasCurve", [](const CurveManager& m, const std::string& key) { return m.FindCurve(key) != nullptr; })
        .Method("Evaluate", [](const CurveManager& m, const std::string& key, float t) {
            // GetCurve falls back to the first item, so an unknown key still gives a curved value.
            // Only a manager without items returns t itself: Evaluate("x", 0.5) is then 0.5.
            // Scripts that must tell the cases apart ask HasCurve first.
            const ash::AnimationCurve* c = m.GetCurve(key);
            return c ? c->Evaluate(t) : t;
        });
}
