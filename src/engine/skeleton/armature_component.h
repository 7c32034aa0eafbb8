#pragma once
// The armature component: shows an Armature on its scene object and plays it on the game clock.
// The data's pixels become local units through the armature scale (0.01: 100 data pixels make
// one unit), y turned upward; flips mirror the armature about its origin. The whole armature
// sorts as one renderer (its sorting layer and order), its slots in their draw order inside.
//
//   auto* arm = ash::ArmatureComponent::Build(data, "hero", 0.01f);   // a new scene object
//   arm->Play("walk");
//   arm->armature()->AddEventListener("frameEvent", [](const ash::ArmatureEvent& e) { ... });
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "engine/render/sprite_renderer.h"
#include "engine/skeleton/armature.h"

namespace ash {

class SceneObject;

class ArmatureComponent : public RenderComponent {
    ASH_COMPONENT(ArmatureComponent)
public:
    /// Builds armature `armatureName` of `data` (empty: its first) on a new scene object named
    /// `objectName` (empty: the armature's name) under `parent`. Null, with the reason logged,
    /// when the data is missing or lacks the armature.
    static ArmatureComponent* Build(std::shared_ptr<const SkeletonData> data, const std::string& armatureName,
                                    float armatureScale = 0.01f, float textureScale = 1.0f, SceneObject* parent = nullptr,
                                    const std::string& objectName = "");
    /// Shows an armature on this object (replacing any). False when the data lacks it.
    bool Setup(std::shared_ptr<const SkeletonData> data, const std::string& armatureName, float armatureScale = 0.01f,
               float textureScale = 1.0f);

    /// Null until Setup succeeded (or, for a component made by a template, until its fields
    /// name data that builds).
    Armature* armature() const;

    // Template fields: what a template-made armature is built from on first use, and the clip it
    // then plays ("" none) with its own play count.
    std::shared_ptr<SkeletonData> skeletonData;
    std::string armatureName;
    float buildScale = 0.01f, buildTextureScale = 1.0f;
    std::string animationName;
    float frameCacheRate = 0;

    // Playing (forwarded to the armature; nothing happens without one).
    AnimationState* Play(const std::string& name, int playTimes = -1);
    AnimationState* GotoAndPlayByTime(const std::string& name, float time, int playTimes = -1);
    AnimationState* GotoAndStopByTime(const std::string& name, float time);
    void Stop(const std::string& name = "");
    bool IsPlaying() const;
    bool HasAnimation(const std::string& name) const;
    std::string lastAnimationName() const;
    AnimationState* GetState(const std::string& name) const;
    float timeScale() const;
    void SetTimeScale(float s);
    void SetFrameCacheRate(float fps);

    bool flipX = false, flipY = false;
    /// Tint multiplied with every slot's colour.
    Color color = Color::white();
    float armatureScale() const { return scale_; }
    float textureScale() const { return texScale_; }

    /// Vertex colours: one colour for every vertex of every slot (meshes and images), or per slot
    /// (one colour, or one per vertex of its mesh). White is the default.
    void SetVertexColor(Color c);
    void SetSlotVertexColors(int slot, std::vector<Color> colors);
    const std::vector<Color>& slotVertexColors(int slot) const;
    /// The slots that show a mesh now.
    std::vector<int> MeshSlots() const;

    /// The slot under a world point: bounding boxes when the armature has any, else the images
    /// and meshes shown, the top-most first. Empty when none is hit.
    std::string HitTest(Vector2 worldPoint) const;
    bool ContainsPoint(Vector2 worldPoint) const { return !HitTest(worldPoint).empty(); }

    /// Data-space point -> world, and back.
    Vector3 DataToWorld(Vector2 p) const;
    Vector2 WorldToData(Vector2 w) const;

    bool GetWorldQuad(WorldQuad&) const override { return false; }
    bool AppendDraws(const Camera& /*camera*/, const ScreenProjector& proj, const DrawCommand& base, RenderFrame& frame) const override;
    void Update() override;

private:
    void AppendArmature(const Armature& a, const Affine2D& prefix, const ScreenProjector& proj, const DrawCommand& base,
                        RenderFrame& frame, bool top) const;
    std::string HitArmature(const Armature& a, const Affine2D& prefix, Vector2 p, bool boxesOnly) const;

    mutable std::unique_ptr<Armature> armature_;
    mutable bool triedFields_ = false;
    float scale_ = 0.01f, texScale_ = 1;
    std::vector<std::vector<Color>> vertexColors_;
};

/// Registers ArmatureComponent with the component registry (idempotent): the template fields
/// above plus flipX, flipY, sortingLayerName and sortingOrder.
void RegisterSkeletonComponents();

}  // namespace ash
