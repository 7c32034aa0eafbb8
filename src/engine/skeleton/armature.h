#pragma once
// The skeletal animation runtime: an Armature poses one armature of a SkeletonData from its
// animation states (several at once, with weights, layers and fades), fires the animations'
// events, and keeps the pose (bone matrices, slot displays and colours, draw order, skinned mesh
// vertices) in the data's own space (pixels, y down). ArmatureComponent draws it in a scene.
//
//   Armature a(data, "hero");
//   a.Play("walk");            // the clip's own play count
//   a.Advance(1 / 30.0f);      // time, events, pose
//   a.boneMatrix(a.data().FindBone("arm"));
//
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/skeleton/skeleton_data.h"

namespace ash {

class Armature;

/// What the listeners hear. Types: "start", "loopComplete", "complete", "frameEvent",
/// "soundEvent", "fadeInComplete", "fadeOutComplete".
struct ArmatureEvent {
    std::string type;
    std::string name;           ///< the event's or sound's name (empty for the play notices)
    std::string animationName;
    std::string boneName;
    const SkEventData* data = nullptr;  ///< frame events: ints, floats, strings
    Armature* armature = nullptr;
};
using ArmatureListener = std::function<void(const ArmatureEvent&)>;

/// One animation playing (or held) on an armature. An engine Object, so scripts hold it by a
/// checked handle: it is gone once its armature replaces or fades it out.
class AnimationState : public Object {
public:
    static constexpr const char* kTypeName = "AnimationState";
    const char* TypeName() const override { return kTypeName; }
    const std::string& name() const { return animation_->name; }
    const SkAnimation& animation() const { return *animation_; }
    /// Time within the current pass, seconds (0..totalTime).
    float currentTime() const { return time_; }
    float totalTime() const { return animation_->duration; }
    /// 0 plays forever.
    int playTimes() const { return playTimes_; }
    int currentPlayTimes() const { return passes_; }
    bool isPlaying() const { return playing_ && !completed_; }
    bool isCompleted() const { return completed_; }
    bool isFadingOut() const { return fadingOut_; }
    /// Sets the time within the pass (clamped); events between are not fired.
    void SetCurrentTime(float t);
    void Play() { playing_ = true; }
    void Stop() { playing_ = false; }

    float timeScale = 1;  ///< negative plays backward (down to the start)
    float weight = 1;
    int layer = 0;
    /// The weight the fade leaves: 0..1.
    float fadeWeight() const { return fade_; }

private:
    friend class Armature;
    const SkAnimation* animation_ = nullptr;
    int index_ = 0;
    float time_ = 0;
    int playTimes_ = 1, passes_ = 0;
    bool playing_ = true, completed_ = false, started_ = false, passStart_ = true;
    float fade_ = 1, fadeTime_ = 0, fadeElapsed_ = 0;
    bool fadingIn_ = false, fadingOut_ = false;
};

class Armature {
public:
    /// Builds the armature `armatureName` of `data` (the first one when empty). Throws
    /// std::invalid_argument when the data has no such armature.
    Armature(std::shared_ptr<const SkeletonData> data, const std::string& armatureName = "");
    ~Armature();
    Armature(const Armature&) = delete;
    Armature& operator=(const Armature&) = delete;

    const SkeletonData& skeleton() const { return *data_; }
    const std::shared_ptr<const SkeletonData>& skeletonPtr() const { return data_; }
    const SkArmature& data() const { return *arm_; }
    const std::string& name() const { return arm_->name; }
    bool HasAnimation(const std::string& name) const { return arm_->FindAnimation(name) != nullptr; }
    std::vector<std::string> animationNames() const;

    /// Plays `name` from its start, replacing the states of its layer (fading them out over the
    /// clip's fadeInTime, if it has one). playTimes -1: the clip's own count; 0: forever.
    /// Null when there is no such animation.
    AnimationState* Play(const std::string& name, int playTimes = -1);
    /// Plays `name` fading in over `fadeTime` seconds on `layer`, fading out the layer's others.
    AnimationState* FadeIn(const std::string& name, float fadeTime, int playTimes = -1, int layer = 0);
    /// Plays `name` from `time` seconds (no fade).
    AnimationState* GotoAndPlayByTime(const std::string& name, float time, int playTimes = -1);
    /// Shows `name` at `time` seconds and holds there.
    AnimationState* GotoAndStopByTime(const std::string& name, float time);
    /// Stops the state of that name, or every state when `name` is empty. The pose holds.
    void Stop(const std::string& name = "");
    bool IsPlaying() const;
    /// Any state of that name.
    AnimationState* GetState(const std::string& name) const;
    const std::vector<std::unique_ptr<AnimationState>>& states() const { return states_; }
    /// The last animation started through Play and friends, and its state (null once gone).
    const std::string& lastAnimationName() const { return lastName_; }
    AnimationState* lastAnimationState() const { return GetState(lastName_); }

    /// Overall time scale (multiplies every state's).
    float timeScale = 1;
    /// Samples each animation at this rate and reuses the pose of each sampled frame (shared by
    /// every armature of the same data). 0 samples live every frame.
    void SetCacheFrameRate(float fps) { cacheRate_ = fps < 0 ? 0 : fps; }
    float cacheFrameRate() const { return cacheRate_; }

    /// Moves time on by `dt` seconds: times, passes, fades, events; then poses. Listeners are
    /// called after the pose is up to date.
    void Advance(float dt);
    /// Recomputes the pose from the states as they are (after GotoAndStop, in tests).
    void UpdatePose();

    int AddEventListener(const std::string& type, ArmatureListener fn);
    void RemoveEventListener(int id);
    /// Removes every listener of that type.
    void RemoveEventListeners(const std::string& type);
    bool HasEventListener(const std::string& type) const;

    // The pose, in data space.
    const Affine2D& boneMatrix(int bone) const { return global_[size_t(bone)]; }
    const std::vector<Affine2D>& boneMatrices() const { return global_; }
    int displayIndex(int slot) const { return display_[size_t(slot)]; }
    /// The display shown by the slot, or null.
    const SkDisplay* shownDisplay(int slot) const;
    const SkColor& slotColor(int slot) const { return color_[size_t(slot)]; }
    /// Slot indices in draw order (first drawn first).
    const std::vector<int>& drawOrder() const { return order_; }
    /// The slot's mesh vertices (x, y pairs in armature space), empty when it shows no mesh.
    const std::vector<float>& meshVertices(int slot) const { return meshes_[size_t(slot)]; }
    /// The child armature a slot shows, or null.
    Armature* childArmature(int slot) const { return children_[size_t(slot)].get(); }
    /// Replaces the displays with those of a named skin (empty: the default skin).
    bool SetSkin(const std::string& skin);

    /// Lets a caller (the frame cache benchmark) count live samplings.
    uint64_t liveSamples() const { return liveSamples_; }

private:
    struct Listener {
        int id;
        std::string type;
        ArmatureListener fn;
    };
    AnimationState* Start(const std::string& name, int playTimes, int layer, float fade, bool replaceLayer);
    void AdvanceState(AnimationState& s, float dt);
    void Fire(std::string type, const AnimationState& s, const std::string& name = "", const std::string& bone = "",
              const SkEventData* data = nullptr);
    void FireActions(const AnimationState& s, float lo, float hi, bool loInclusive, bool hiInclusive);
    void SampleLive();
    void ComputeGlobals();
    void ApplyIk();
    void ComputeMeshes();
    bool CacheUsable(const AnimationState*& only) const;

    std::shared_ptr<const SkeletonData> data_;
    const SkArmature* arm_;
    const std::vector<SkSkinSlot>* skin_;
    std::vector<std::unique_ptr<AnimationState>> states_;
    std::string lastName_;
    float cacheRate_ = 0;
    uint64_t liveSamples_ = 0;

    std::vector<SkTransform> local_;
    std::vector<Affine2D> global_;
    std::vector<int> display_;
    std::vector<SkColor> color_;
    std::vector<int> order_;
    std::vector<std::vector<float>> deform_;  ///< per slot, for the shown mesh; empty: none
    std::vector<std::vector<float>> meshes_;
    std::vector<std::unique_ptr<Armature>> children_;

    std::vector<Listener> listeners_;
    int nextListener_ = 1;
    std::vector<ArmatureEvent> pending_;
};

}  // namespace ash
