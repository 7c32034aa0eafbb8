// Script binding of the skeleton runtime (engine/skeleton): CaskEngine.SkeletonData,
// CaskEngine.ArmatureComponent and CaskEngine.AnimationState.
//
//   local arm = CaskEngine.ArmatureComponent.Build(DBAnimationManager.Instance:Get("hero"), "hero", 0.01)
//   arm:SetFrameCacheRate(30)
//   arm:Play("idle")                       -- the clip's own play count; arm:Play("hit", 1)
//   arm:AddEventListener("frameEvent", function(type, name, animation) ... end)
//   local st = arm:GetState("idle"); st.timeScale = -1; st:Play()
//   if arm:HitTest(CaskEngine.Vector2.New(x, y)) ~= "" then ... end

#include "engine/core/scene_object.h"
#include "engine/skeleton/armature_component.h"
#include "script/bind/bind.h"

namespace {

using ash::AnimationState;
using ash::ArmatureComponent;
using ash::bind::LuaFunction;

// Converts the bare pointer a script holds into the shared pointer that Build and Setup take. It
// points to const data, so an armature built through it cannot change the skeleton data by that
// route.
std::shared_ptr<const ash::SkeletonData> Data(ash::SkeletonData* d) { return ash::SharedAsset(d); }

}  // namespace

// Binds three levels: the loaded data, a playing state and the component on a scene object. Many
// component calls reach through armature(), which can be null, so those lambdas test it first and
// fall back to an empty string, an empty list, 0, false or null. A script can therefore query such
// a component before it has an armature, but has to read these results as "nothing there".
ASH_BIND_MODULE(Skeleton) {
    using ash::bind::Scope;
    reg.Class<ash::SkeletonData, ash::Asset>("CaskEngine.SkeletonData", Scope::NamespaceOnly)
        .Property("armatureName", &ash::SkeletonData::armatureName)
        .Property("armatureNames", [](const ash::SkeletonData& d) {
            // The names are copied into a new list on each read, so a script that needs them often
            // should keep the result.
            std::vector<std::string> out;
            for (const auto& a : d.armatures()) out.push_back(a.name);
            return out;
        })
        .Property("animationNames", [](const ash::SkeletonData& d) {
            std::vector<std::string> out;
            // Only the first armature's clips are listed. If the data holds "hero" with idle and
            // run, then "boss" with roar, the result is idle and run. The emptiness test is
            // required because front() on an empty vector is undefined; without armatures the list
            // is empty.
            if (!d.armatures().empty())
                for (const auto& a : d.armatures().front().animations) out.push_back(a.name);
            return out;
        });
    // Assigning currentTime goes through SetCurrentTime so that the state handles the jump, while
    // timeScale and weight are plain fields. layer can only be read.
    reg.Class<AnimationState, ash::Object>("CaskEngine.AnimationState", Scope::NamespaceOnly)
        .Property("name", [](const AnimationState& s) { return s.name(); })
        .Property("currentTime", &AnimationState::currentTime, [](AnimationState& s, float t) { s.SetCurrentTime(t); })
        .Property("totalTime", &AnimationState::totalTime)
        .Property("playTimes", &AnimationState::playTimes)
        .Property("currentPlayTimes", &AnimationState::currentPlayTimes)
        .Property("isPlaying", &AnimationState::isPlaying)
        .Property("isCompleted", &AnimationState::isCompleted)
        .Field("timeScale", &AnimationState::timeScale)
        .Field("weight", &AnimationState::weight)
        .Property("layer", [](const AnimationState& s) { return s.layer; })
        .Method("Play", &AnimationState::Play)
        .Method("Stop", &AnimationState::Stop);

    // Build exists for two to five arguments, and each shorter form leaves the scale, texture
    // scale or parent to the C++ declaration. Setup has a single form, so its scale must always be
    // given. Both pass their data through Data.
    reg.Class<ArmatureComponent, ash::RenderComponent>("CaskEngine.ArmatureComponent", Scope::NamespaceOnly)
        .Static("Build", [](ash::SkeletonData* d, const std::string& name) { return ArmatureComponent::Build(Data(d), name); })
        .Static("Build", [](ash::SkeletonData* d, const std::string& name, float scale) { return ArmatureComponent::Build(Data(d), name, scale); })
        .Static("Build", [](ash::SkeletonData* d, const std::string& name, float scale, float texScale) {
            return ArmatureComponent::Build(Data(d), name, scale, texScale);
        })
        .Static("Build", [](ash::SkeletonData* d, const std::string& name, float scale, float texScale, ash::SceneObject* parent) {
            return ArmatureComponent::Build(Data(d), name, scale, texScale, parent);
        })
        .Method("Setup", [](ArmatureComponent& c, ash::SkeletonData* d, const std::string& name, float scale) { return c.Setup(Data(d), name, scale); })
        .Property("armatureName", [](const ArmatureComponent& c) { return c.armature() ? c.armature()->name() : std::string(); })
        .Property("animationNames", [](const ArmatureComponent& c) {
            // Without an armature this gives an empty list and not null, so a script can loop over
            // it unchecked.
            return c.armature() ? c.armature()->animationNames() : std::vector<std::string>{};
        })
        .Method("Play", [](ArmatureComponent& c, const std::string& n) { return c.Play(n); })
        .Method("Play", [](ArmatureComponent& c, const std::string& n, int times) { return c.Play(n, times); })
        .Method("FadeIn", [](ArmatureComponent& c, const std::string& n, float fade, int times) {
            // Goes straight to the armature, since the fade is not routed through the component as
            // Play is. The result is null when there is no armature, so check it before using the
            // state.
            return c.armature() ? c.armature()->FadeIn(n, fade, times) : nullptr;
        })
        .Method("GotoAndPlayByTime", [](ArmatureComponent& c, const std::string& n, float t) { return c.GotoAndPlayByTime(n, t); })
        .Method("GotoAndPlayByTime", [](ArmatureComponent& c, const std::string& n, float t, int times) { return c.GotoAndPlayByTime(n, t, times); })
        .Method("GotoAndStopByTime", [](ArmatureComponent& c, const std::string& n, float t) { return c.GotoAndStopByTime(n, t); })
        .Method("Stop", [](ArmatureComponent& c) { c.Stop(); })
        .Method("Stop", [](ArmatureComponent& c, const std::string& n) { c.Stop(n); })
        .Method("IsPlaying", &ArmatureComponent::IsPlaying)
        .Method("HasAnimation", &ArmatureComponent::HasAnimation)
        .Method("GetState", &ArmatureComponent::GetState)
        .Property("lastAnimationName", &ArmatureComponent::lastAnimationName)
        .Property("lastAnimationState", [](const ArmatureComponent& c) { return c.armature() ? c.armature()->lastAnimationState() : nullptr; })
        .Property("timeScale", &ArmatureComponent::timeScale, [](ArmatureComponent& c, float s) { c.SetTimeScale(s); })
        .Property("frameCacheRate", [](const ArmatureComponent& c) { return c.armature() ? c.armature()->cacheFrameRate() : 0.0f; },
                  [](ArmatureComponent& c, float fps) { c.SetFrameCacheRate(fps); })
        .Method("SetFrameCacheRate", &ArmatureComponent::SetFrameCacheRate)
        .Method("SetSkin", [](ArmatureComponent& c, const std::string& skin) { return c.armature() && c.armature()->SetSkin(skin); })
        .Field("flipX", &ArmatureComponent::flipX)
        .Field("flipY", &ArmatureComponent::flipY)
        .Field("color", &ArmatureComponent::color)
        .Method("SetVertexColor", &ArmatureComponent::SetVertexColor)
        .Method("SetSlotVertexColor", [](ArmatureComponent& c, const std::string& slot, ash::Color col) {
            // The slot name is first resolved to what FindSlot returns, and the single colour is
            // wrapped in a one-element list because SetSlotVertexColors takes several. Without an
            // armature the call does nothing, and the script gets no sign of it.
            if (c.armature()) c.SetSlotVertexColors(c.armature()->data().FindSlot(slot), {col});
        })
        .Property("meshSlotNames", [](const ArmatureComponent& c) {
            std::vector<std::string> out;
            // MeshSlots yields indices into the data's slot array, not names. Indices 0 and 3, for
            // example, become the names of slots[0] and slots[3], in that order.
            for (int s : c.MeshSlots()) out.push_back(c.armature()->data().slots[size_t(s)].name);
            return out;
        })
        .Method("HitTest", &ArmatureComponent::HitTest)
        .Method("ContainsPoint", &ArmatureComponent::ContainsPoint)
        // Listeners get (type, event name, animation name); the returned id removes one.
        .Method("AddEventListener", [](ArmatureComponent& c, const std::string& type, LuaFunction fn) -> int {
            // A return of 0 means that no listener was added, either for want of an armature or
            // because no function was passed.
            if (!c.armature() || !fn.IsPresent()) return 0;
            // Must come before the lambda below copies fn, so that the stored copy carries the
            // label. For type "frameEvent" it reads "armature frameEvent listener".
            fn.SetDescription("armature " + type + " listener");
            // fn is captured by value because the parameter is gone once this call returns, while
            // the listener stays registered. It is registered on the armature and not on the
            // component. The script function receives three plain values, never the event object
            // itself, and the id returned here is what RemoveEventListenerById expects.
            return c.armature()->AddEventListener(type, [fn](const ash::ArmatureEvent& e) { fn.Call(e.type, e.name, e.animationName); });
        })
        .Method("RemoveEventListener", [](ArmatureComponent& c, const std::string& type) {
            // Works by type alone, so it is not the way to drop one listener among several of the
            // same type; use the id for that.
            if (c.armature()) c.armature()->RemoveEventListeners(type);
        })
        .Method("RemoveEventListenerById", [](ArmatureComponent& c, int id) {
            // Takes the id handed out by AddEventListener. With no armature there is nothing to
            // remove and the call is ignored.
            if (c.armature()) c.armature()->RemoveEventListener(id);
        })
        .Method("HasEventListener", [](const ArmatureComponent& c, const std::string& type) {
            // The armature test comes first, so the second call is skipped when there is none and
            // the answer is false.
            return c.armature() && c.armature()->HasEventListener(type);
        });
}
