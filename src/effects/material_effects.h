#pragma once
// Material, highlight and hit-area components placed in templates: a tweened material parameter,
// particle clipping inside scroll views, the grey (black-and-white) material swap of UI
// graphics, the city's constant outline colour and an invisible touch area.
// Threading: main thread only.

#include <memory>
#include <string>

#include "engine/assets/material.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/image_effects.h"
#include "engine/task/task.h"
#include "engine/ui/graphic.h"
#include "engine/ui/material_modifier.h"

namespace ash {
class RectTransform;
class ScrollRect;
}  // namespace ash

/// Tweens one float parameter of the material of the image on its own object.
class MaterialParamModifyer : public ash::Behaviour {
    ASH_COMPONENT(MaterialParamModifyer)
public:
    static constexpr const char* kNoMaterial = "材质是空";
    /// `time` <= 0 sets `to` at once; otherwise `param` runs from `from` to `to` over `time` seconds.
    void SetMatFloatArgs(const std::string& param, float from, float to, float time);
    /// Checks the material only (logs when there is none).
    void SetMatColorArgs(const std::string& pram, ash::Color from, ash::Color to, float time);
    ash::Material* material();

private:
    ash::Task Run(std::string param, float from, float to, float time);
    std::shared_ptr<ash::Material> mat_;
    bool looked_ = false;
};

/// Clips the particles of the particle renderer on its own object to the nearest rectangle mask
/// above, following the nearest scroll view's scrolling.
class ParticleMask : public ash::Behaviour {
    ASH_COMPONENT(ParticleMask)
public:
    ash::Handle<ash::RectTransform> mask;
    std::shared_ptr<ash::Material> mt;

    /// Sets "_ClipRect" to the mask's lower-left and upper-right world corners and "_UseClipRect" to 1.
    void SetClipRect();
    void Awake() override;
    void OnDestroy() override;

private:
    ash::Handle<ash::ScrollRect> scroll_;
    uint64_t listener_ = 0;
};

/// Draws its graphic with the grey material while `use` is set.
class BWMaterialModifier : public ash::Behaviour, public ash::MaterialModifier {
    ASH_COMPONENT(BWMaterialModifier)
public:
    bool use = false;
    void Use(bool u) { use = u; }
    std::shared_ptr<ash::Material> GetModifiedMaterial(const std::shared_ptr<ash::Material>& baseMaterial) override;
};

/// The city's highlight: a constant outline of `color`, switched on and off at once.
class HighLightColor : public ash::HighlightableObject {
    ASH_COMPONENT(HighLightColor)
public:
    ash::Color color = ash::Color(1, 0, 0, 1);
    bool needColor = false;
    void SetColor(ash::Color c, bool need) { color = c, needColor = need; }
    void OnColor() {
        if (needColor) ConstantOnImmediate(color);
    }
    void OffColor() {
        if (needColor) ConstantOffImmediate();
    }
};

/// An invisible UI area that catches touches inside its rectangle and draws nothing.
class RaycastTrigger : public ash::Graphic {
    ASH_COMPONENT(RaycastTrigger)
public:
    bool test = false;
    bool PrepareDraw(ash::DrawCommand&) const override { return false; }
    bool draws() const override { return false; }
};

/// Spins, moves and grows its node by fixed amounts every frame (per frame, not per second).
class AutoRoateHelper : public ash::Behaviour {
    ASH_COMPONENT(AutoRoateHelper)
public:
    bool useRoate = false;
    ash::Vector3 rotateAxis{0, 0, 1};
    float roateSpeed = 0;
    bool useMove = false;
    ash::Vector3 moveDir{0, 0, 0};
    float moveSpeed = 0;
    bool useScale = false;
    ash::Vector3 scaleOffset{0, 0, 0};
    float scaleSpeed = 0;
    void Update() override;
};

/// Copies a node's local scale every frame (its parent's when none is set).
class BindEffectScale : public ash::Behaviour {
    ASH_COMPONENT(BindEffectScale)
public:
    ash::Handle<ash::SceneObject> parentTransform;
    void SetParent(ash::SceneObject* node) { parentTransform = ash::Handle<ash::SceneObject>(node); }
    void Update() override;
};

/// Keeps a torch effect at the figure's "bind_joint" (a child of its parent's parent) plus `offset`.
class TorchPostionBinder : public ash::Behaviour {
    ASH_COMPONENT(TorchPostionBinder)
public:
    ash::Handle<ash::SceneObject> targetPostion;
    ash::Vector3 offset{0, 0, 0};
    void Start() override;
    void Update() override;

private:
    void Find();
};

/// Registers every colour and material effect component with the component registry.
void RegisterEffectComponents();
