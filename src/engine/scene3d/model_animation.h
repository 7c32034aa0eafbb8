#pragma once
// Node animations of 3D models: clips that move, turn and scale named objects of a model, and
// the component that plays them by name.
//
//   auto* anim = model->GetComponent<ash::ModelAnimator>();
//   anim->Play("Wave");              // loops by default
//
// A clip's channels address objects by their path below the animator's object ("Arm/Lower"; ""
// is the object itself). Stored as JSON (docs/formats.md, "Model animations"). Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace ash {

class ModelAnimation : public Asset {
    ASH_ASSET(ModelAnimation)
public:
    enum class Property { Translation, Rotation, Scale };
    struct Channel {
        std::string path;
        Property property = Property::Translation;
        bool step = false;           ///< hold each key until the next (else linear / slerp)
        std::vector<float> times;    ///< seconds, increasing
        std::vector<float> values;   ///< 3 (translation, scale) or 4 (rotation x, y, z, w) per key
    };
    std::string clipName;
    float length = 0;
    std::vector<Channel> channels;

    /// The value of a channel at `time` (clamped to the keys): xyz in a Vector4 for translation
    /// and scale, a quaternion's xyzw for rotation.
    static Vector4 Sample(const Channel& c, float time);

    std::string Encode() const;
    /// nullptr with the reason when the JSON is malformed or the keys disagree.
    static std::shared_ptr<ModelAnimation> Decode(std::string_view bytes, std::string* error);
};

class ModelAnimator : public Behaviour {
    ASH_COMPONENT(ModelAnimator)
public:
    std::vector<std::shared_ptr<ModelAnimation>> clips;
    /// Clip started on the first frame ("" for none).
    std::string playOnStart;
    bool loop = true;
    float speed = 1;

    /// Starts the clip of that name from its beginning; false when there is none.
    bool Play(const std::string& name);
    void Stop();
    bool isPlaying() const { return current_ != nullptr; }
    const std::string& currentClip() const;
    float time() const { return time_; }
    /// Poses the objects as the current clip has them at `t` seconds.
    void Sample(float t);

    void Start() override;
    void Update() override;

private:
    const ModelAnimation* current_ = nullptr;
    float time_ = 0;
};

void RegisterModelAnimationComponents();

}  // namespace ash
