/*
 * Changes materials and transforms at run time and registers the effect components for templates.
 * The material parts either write parameters into a material they hold (a timed float, a clip
 * rectangle) or substitute a grey one when asked. The binder parts recompute their node's
 * transform in every Update and look their targets up again when they have none.
 * RegisterEffectComponents ties template field names to members and has to run before templates
 * that use these components are loaded.
 */
#include "effects/material_effects.h"

#include <algorithm>

#include "base/util.h"
#include "effects/color_effects.h"
#include "effects/curve_manager.h"
#include "effects/map_view_mask_effect.h"
#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/particles/particle_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "resources/material_manager.h"

// ---- MaterialParamModifyer ------------------------------------------------------------------

using Ashframe::Util;

// Looks for the image once and keeps the result, even when it is null, so an image or material
// assigned after the first call is not picked up. The shared pointer keeps the material alive
// while a tween runs.
ash::Material* MaterialParamModifyer::material() {
    if (!looked_) {
        looked_ = true;
        if (auto* img = GetComponent<ash::Image>()) mat_ = img->material;
    }
    return mat_.get();
}

void MaterialParamModifyer::SetMatFloatArgs(const std::string& param, float from, float to, float time) {
    ash::Material* m = material();
    if (!m) {
        Util::LogError(kNoMaterial);
        return;
    }
    // Run's loop would not execute even once for a time of zero or less, so the value is set
    // directly here.
    if (time <= 0) {
        m->SetFloat(param, to);
        return;
    }
    StartTask(Run(param, from, to, time));
}

void MaterialParamModifyer::SetMatColorArgs(const std::string&, ash::Color, ash::Color, float) {
    if (!material()) Util::LogError(kNoMaterial);
}

// The name is taken by value because the coroutine goes on after SetMatFloatArgs has returned,
// when a reference to the caller's string could be gone. Each frame writes a linear mix: from 2 to
// 6 over 2 seconds, at t = 0.5, gives 2 + 4 * 0.25 = 3.
ash::Task MaterialParamModifyer::Run(std::string param, float from, float to, float time) {
    for (float t = 0; t < time; t += ash::Time::deltaTime()) {
        if (!mat_) co_return;
        mat_->SetFloat(param, from + (to - from) * (t / time));
        co_await ash::NextFrame();
    }
}

// ---- ParticleMask ---------------------------------------------------------------------------------

void ParticleMask::Awake() {
    if (auto* r = GetComponent<ash::ParticleSystemRenderer>()) {
        r->material();  // its own copy, so the clip stays with this effect
        // Read after the call above, so that mt is the renderer's own copy and not the material it
        // had before.
        mt = r->sharedMaterial;
    }
    // A mask named in the template wins; the search upward runs only without one. If the mask
    // found has no RectTransform, the handle stays empty and SetClipRect does nothing.
    if (!mask) {
        if (auto* m = sceneObject()->GetComponentInParent<ash::RectMask2D>(true))
            mask = ash::Handle<ash::RectTransform>(dynamic_cast<ash::RectTransform*>(m->transform()));
    }
    if (auto* scroll = sceneObject()->GetComponentInParent<ash::ScrollRect>(true)) {
        scroll_ = ash::Handle<ash::ScrollRect>(scroll);
        // The listener holds a handle instead of `this`, so a scroll event that arrives after this
        // component is gone finds null and is ignored.
        ash::Handle<ParticleMask> self(this);
        listener_ = scroll->onValueChanged.AddListener([self](ash::Vector2) {
            if (ParticleMask* m = self.Get()) m->SetClipRect();
        });
    }
    SetClipRect();
}

void ParticleMask::OnDestroy() {
    // The scroll view may be destroyed first, in which case the handle gives null and there is
    // nothing to remove. A listener_ of 0 means none was added.
    if (ash::ScrollRect* s = scroll_.Get(); s && listener_) s->onValueChanged.RemoveListener(listener_);
}

void ParticleMask::SetClipRect() {
    ash::RectTransform* m = mask.Get();
    // Returning quietly lets Awake and the scroll listener call this without checking whether a
    // mask and a material were found.
    if (!m || !mt) return;
    ash::Vector3 c[4];
    m->GetWorldCorners(c);
    // Opposite corners are enough for an upright rectangle: a mask from (1, 2) to (5, 4) gives (1,
    // 2, 5, 4). The values are a snapshot, so they must be written again whenever the mask moves.
    mt->SetVector("_ClipRect", {c[0].x, c[0].y, c[2].x, c[2].y});
    mt->SetFloat("_UseClipRect", 1);
}

// ---- BWMaterialModifier ------------------------------------------------------------------------

std::shared_ptr<ash::Material> BWMaterialModifier::GetModifiedMaterial(const std::shared_ptr<ash::Material>& baseMaterial) {
    // The base material is passed through untouched while the switch is off or the object is
    // inactive.
    if (!use || !sceneObject()->activeInHierarchy()) return baseMaterial;
    // The stencil value goes along with the request so that the grey material can match the base's
    // masking; a null base counts as 0.
    const int stencil = baseMaterial ? baseMaterial->GetInt("_Stencil") : 0;
    if (MaterialManager* mm = MaterialManager::Instance()) return mm->GetBWMaterial(baseMaterial, stencil);
    // No material manager (a bare scene): a plain grey material still draws grey.
    static const auto grey = std::make_shared<ash::Material>(MaterialManager::kGreyShader);
    // One instance, made on first use, serves all callers that get here, so its parameters must
    // not be changed for a single graphic.
    return grey;
}

// ---- binders ------------------------------------------------------------------------------------------

void AutoRoateHelper::Update() {
    ash::Transform* t = transform();
    if (useRoate) {
        const ash::Vector3 axis = rotateAxis * roateSpeed;  // degrees about each own axis
        // Multiplying on the right turns the node about its own axes, on top of the rotation it
        // has. With axis (0, 0, 1) and roateSpeed 3, that is 3 degrees per frame, or 180 degrees a
        // second at 60 frames.
        t->SetLocalRotation(t->localRotation() * ash::Quaternion::Euler(axis));
    }
    // The direction is turned by the local rotation, which already includes this frame's spin.
    // After a quarter turn about z, a moveDir of (1, 0, 0) moves the node along y, so a node that
    // both spins and moves follows a curved path.
    if (useMove) t->SetLocalPosition(t->localPosition() + t->localRotation() * (moveDir * moveSpeed));
    // The growth is added, not multiplied, and has no limit: scale 1 with steps of 0.01 goes 1.01,
    // 1.02, 1.03.
    if (useScale) t->SetLocalScale(t->localScale() + scaleOffset * scaleSpeed);
}

// The source is resolved again each frame, so a changed target or a new parent takes effect at
// once. The local scale is copied, not the scale in the world.
void BindEffectScale::Update() {
    ash::SceneObject* node = parentTransform.Get();
    if (!node) node = sceneObject()->parent();
    if (node) transform()->SetLocalScale(node->transform()->localScale());
}

// Needs two levels above the node; with fewer, the target is left as it was.
void TorchPostionBinder::Find() {
    ash::SceneObject* p = sceneObject()->parent();
    ash::SceneObject* pp = p ? p->parent() : nullptr;
    if (pp) targetPostion = ash::Handle<ash::SceneObject>(pp->FindChild("bind_joint"));
}

void TorchPostionBinder::Start() { Find(); }

void TorchPostionBinder::Update() {
    // Searches again in each frame without a target, so the joint may appear after this component
    // has started.
    if (!targetPostion) Find();
    // The offset is added as it is and does not turn with the joint.
    if (ash::SceneObject* t = targetPostion.Get()) transform()->SetPosition(t->transform()->position() + offset);
}

// ---- registration -------------------------------------------------------------------------------

void RegisterEffectComponents() {
    // The strings are the keys that templates use, so renaming a member must not change them.
    // Values that the components work out themselves, such as ParticleMask's mt, are not listed.
    auto& reg = ash::ComponentRegistry::Instance();
    RegisterCurveManager();
    // The key "auto" maps to autoLoop because auto is a reserved word in C++.
    reg.Register<UIGraphicColorLoop>()
        .Field("graphic", &UIGraphicColorLoop::graphic)
        .Field("from", &UIGraphicColorLoop::from)
        .Field("to", &UIGraphicColorLoop::to)
        .Field("loopTime", &UIGraphicColorLoop::loopTime)
        .Field("toFromTime", &UIGraphicColorLoop::toFromTime)
        .Field("toToTime", &UIGraphicColorLoop::toToTime)
        .Field("auto", &UIGraphicColorLoop::autoLoop);
    reg.Register<UIGraphicLoopChangeColor>()
        .Field("graphic", &UIGraphicLoopChangeColor::graphic)
        .Field("from", &UIGraphicLoopChangeColor::from)
        .Field("to", &UIGraphicLoopChangeColor::to)
        .Field("loopTime", &UIGraphicLoopChangeColor::loopTime)
        .Field("keepFromTime", &UIGraphicLoopChangeColor::keepFromTime)
        .Field("keepToTime", &UIGraphicLoopChangeColor::keepToTime);
    reg.Register<SpriteRendererColorLooper>()
        .Field("mFromColor", &SpriteRendererColorLooper::mFromColor)
        .Field("mToColor", &SpriteRendererColorLooper::mToColor)
        .Field("mToToTime", &SpriteRendererColorLooper::mToToTime)
        .Field("mToFromTime", &SpriteRendererColorLooper::mToFromTime)
        .Field("mLoopTime", &SpriteRendererColorLooper::mLoopTime);
    // Templates name the kind by text, so a new enumerator needs its own pair here.
    reg.Register<DoColorHelper>()
        .Enum("doColorType", &DoColorHelper::doColorType,
              {{"SpriteRender", DoColorHelper::DoColorType::SpriteRender},
               {"Image", DoColorHelper::DoColorType::Image},
               {"MeshRenderer", DoColorHelper::DoColorType::MeshRenderer}})
        .Field("spriteRender", &DoColorHelper::spriteRender)
        .Field("image", &DoColorHelper::image)
        .Field("fromColor", &DoColorHelper::fromColor)
        .Field("targetColor", &DoColorHelper::targetColor)
        .Field("Time", &DoColorHelper::Time)
        .Field("ImageLoopTimes", &DoColorHelper::ImageLoopTimes);
    reg.Register<MaterialParamModifyer>();
    reg.Register<GraphicGroupColorChanger>();
    reg.Register<GraphicAnimation>().Field("graphic", &GraphicAnimation::graphic);
    reg.Register<ParticleMask>().Field("mask", &ParticleMask::mask);
    reg.Register<BWMaterialModifier>().Field("use", &BWMaterialModifier::use);
    reg.Register<DBElementColorKeeper>()
        .Field("mColor", &DBElementColorKeeper::mColor)
        .Field("isBind", &DBElementColorKeeper::isBind);
    reg.Register<HighLightColor>()
        .Field("color", &HighLightColor::color)
        .Field("needColor", &HighLightColor::needColor);
    reg.Register<AutoRoateHelper>()
        .Field("useRoate", &AutoRoateHelper::useRoate)
        .Field("rotateAxis", &AutoRoateHelper::rotateAxis)
        .Field("roateSpeed", &AutoRoateHelper::roateSpeed)
        .Field("useMove", &AutoRoateHelper::useMove)
        .Field("moveDir", &AutoRoateHelper::moveDir)
        .Field("moveSpeed", &AutoRoateHelper::moveSpeed)
        .Field("useScale", &AutoRoateHelper::useScale)
        .Field("scaleOffset", &AutoRoateHelper::scaleOffset)
        .Field("scaleSpeed", &AutoRoateHelper::scaleSpeed);
    reg.Register<BindEffectScale>().Field("parentTransform", &BindEffectScale::parentTransform);
    reg.Register<TorchPostionBinder>()
        .Field("targetPostion", &TorchPostionBinder::targetPostion)
        .Field("offset", &TorchPostionBinder::offset);
    // The active pair lightColorBegin and lightColorEnd is left out, since Start overwrites it
    // with the red pair. Templates set the red and green pairs instead.
    reg.Register<MapViewMaskEffect>()
        .Field("oldFilmShader", &MapViewMaskEffect::oldFilmShader)
        .Field("OldFilmEffectAmount", &MapViewMaskEffect::OldFilmEffectAmount)
        .Field("sepiaColor", &MapViewMaskEffect::sepiaColor)
        .Field("vignetteTexture", &MapViewMaskEffect::vignetteTexture)
        .Field("vignetteTexture1", &MapViewMaskEffect::vignetteTexture1)
        .Field("viewSpeed", &MapViewMaskEffect::viewSpeed)
        .Field("viewCurve", &MapViewMaskEffect::viewCurve)
        .Field("vignetteAmount", &MapViewMaskEffect::vignetteAmount)
        .Field("lightColorBegin_Red", &MapViewMaskEffect::lightColorBegin_Red)
        .Field("lightColorEnd_Red", &MapViewMaskEffect::lightColorEnd_Red)
        .Field("lightColorBegin_Green", &MapViewMaskEffect::lightColorBegin_Green)
        .Field("lightColorEnd_Green", &MapViewMaskEffect::lightColorEnd_Green)
        .Field("lerpValue", &MapViewMaskEffect::lerpValue);
    // raycastTarget is inherited, so the type of its member pointer names a base class and not
    // RaycastTrigger; the value type is spelled out for that reason.
    reg.Register<RaycastTrigger>()
        .Field("test", &RaycastTrigger::test)
        .Field<bool>("raycastTarget", &RaycastTrigger::raycastTarget);
}
