#pragma once
// Skeletal-animation data: one armature (bones, slots with their images) and its named
// animations, read from the JSON format in docs/formats.md ("Skeletal-animation data").

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset.h"

namespace ash {

/// A bone's rest pose relative to its parent: position in pixels, rotation in degrees
/// (counter-clockwise), scale.
struct BonePose {
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SkeletonBone {
    std::string name;
    int parent = -1;  ///< index of the parent bone (always earlier in the list); -1 for a root
    BonePose pose;
    float length = 0;  ///< pixels
};

struct SkeletonSlot {
    std::string name;
    int bone = 0;          ///< index of the bone the slot hangs on
    int z = 0;             ///< draw order within the armature (lower draws first)
    std::vector<std::string> images;  ///< sprite names the slot can show
    int displayIndex = 0;  ///< image shown at rest; -1 for none
};

/// A key of a bone timeline: the pose change from rest at `time` (seconds).
struct BoneKey {
    float time = 0;
    BonePose pose;  ///< offsets added to the rest pose (scale multiplies)
};

struct BoneTimeline {
    int bone = 0;
    std::vector<BoneKey> keys;  ///< sorted by time
};

/// A named moment of an animation: a frame event ("attack_hit") or a sound to play.
struct SkeletonEvent {
    float time = 0;  ///< seconds from the start of the animation
    std::string name;
};

struct SkeletonAnimation {
    std::string name;
    float duration = 0;   ///< seconds
    int playTimes = 1;    ///< how often it plays; 0 loops for ever
    std::vector<SkeletonEvent> frameEvents;  ///< sorted by time
    std::vector<SkeletonEvent> soundEvents;  ///< sorted by time
    std::vector<BoneTimeline> bones;
};

/// The data an armature is built from. Immutable once read; shared by every armature built from
/// it (so any thread may read it, main thread in practice).
class SkeletonData : public Asset {
    ASH_ASSET(SkeletonData)
public:
    /// Reads the JSON format. Throws std::invalid_argument naming the fault (unknown parent
    /// bone, slot on a missing bone, duplicate names, an event outside the animation, ...).
    static std::shared_ptr<SkeletonData> FromJson(const nlohmann::json& j);
    static std::shared_ptr<SkeletonData> Parse(std::string_view text);

    const std::string& armatureName() const { return armature_; }
    float frameRate() const { return frameRate_; }
    const std::vector<SkeletonBone>& bones() const { return bones_; }
    const std::vector<SkeletonSlot>& slots() const { return slots_; }
    const std::vector<SkeletonAnimation>& animations() const { return animations_; }
    /// The animation of that name, or nullptr.
    const SkeletonAnimation* FindAnimation(std::string_view name) const;
    int FindBone(std::string_view name) const;

private:
    std::string armature_;
    float frameRate_ = 24;
    std::vector<SkeletonBone> bones_;
    std::vector<SkeletonSlot> slots_;
    std::vector<SkeletonAnimation> animations_;
};

}  // namespace ash
