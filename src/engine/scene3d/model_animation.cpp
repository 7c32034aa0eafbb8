/*
 * Samples keyed channels, stores clips as JSON, and plays them on a tree of objects. Each frame
 * ModelAnimator::Update advances the clock, wraps or clamps it to the clip length, and calls
 * Sample, which evaluates each channel and writes the value to the local transform of the object
 * at the channel's path. Sampling relies on key times in order and on a value count that fits
 * them; Decode enforces both, and clips built in code must keep to them.
 */
#include "engine/scene3d/model_animation.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_ref.h"
#include "engine/core/component_registry.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace ash {
namespace {
using nlohmann::json;
// These spellings are what Decode compares against, so both must change together.
const char* PropertyName(ModelAnimation::Property p) {
    switch (p) {
        case ModelAnimation::Property::Translation: return "translation";
        case ModelAnimation::Property::Rotation: return "rotation";
        default: return "scale";
    }
}
}  // namespace

// Values lie flat, `w` floats per key: key 2 of a rotation starts at values[8], of a translation
// at values[6]. A channel without keys gives a default Vector4.
Vector4 ModelAnimation::Sample(const Channel& c, float time) {
    const size_t w = c.property == Property::Rotation ? 4 : 3;
    const size_t n = c.times.size();
    auto key = [&](size_t i) {
        const float* v = &c.values[i * w];
        return Vector4{v[0], v[1], v[2], w == 4 ? v[3] : 0};
    };
    if (n == 0) return {};
    // The two end checks leave a time strictly between the first and last key, so the search below
    // finds a `hi` from 1 to n - 1 and `lo` is valid.
    if (time <= c.times.front() || n == 1) return key(0);
    if (time >= c.times.back()) return key(n - 1);
    // Finds the first key later than `time`. Where keys share a time the last of them becomes
    // `lo`: with times 0, 1, 1, 2, sampling at 1 gives lo = 2, hi = 3, which makes an instant jump
    // possible.
    const size_t hi = size_t(std::upper_bound(c.times.begin(), c.times.end(), time) - c.times.begin());
    const size_t lo = hi - 1;
    if (c.step) return key(lo);
    const float span = c.times[hi] - c.times[lo];
    // Keys at 1 s and 3 s sampled at 1.5 s give 0.5 / 2 = 0.25.
    const float f = span > 0 ? (time - c.times[lo]) / span : 0;
    const Vector4 a = key(lo), b = key(hi);
    // Rotations go through Slerp, since blending the four components one by one would not keep a
    // unit quaternion.
    if (w == 4) {
        const Quaternion q = Quaternion::Slerp({a.x, a.y, a.z, a.w}, {b.x, b.y, b.z, b.w}, f);
        return {q.x, q.y, q.z, q.w};
    }
    return a + (b - a) * f;
}

std::string ModelAnimation::Encode() const {
    json ch = json::array();
    for (const auto& c : channels)
        ch.push_back({{"path", c.path}, {"property", PropertyName(c.property)}, {"interpolation", c.step ? "STEP" : "LINEAR"},
                      {"times", c.times}, {"values", c.values}});
    return json{{"name", clipName}, {"length", length}, {"channels", ch}}.dump();
}

// Missing members, wrong types and the checks below all throw, and the catch turns them into
// nullptr with the reason. "name", "length" and "interpolation" may be absent; any interpolation
// other than "STEP" is read as linear.
std::shared_ptr<ModelAnimation> ModelAnimation::Decode(std::string_view bytes, std::string* error) {
    try {
        json j = json::parse(bytes);
        if (!j.is_object()) throw std::invalid_argument("a model animation must be a JSON object");
        auto a = std::make_shared<ModelAnimation>();
        a->clipName = j.value("name", "");
        for (const auto& c : j.at("channels")) {
            Channel ch;
            ch.path = c.at("path").get<std::string>();
            const std::string p = c.at("property").get<std::string>();
            if (p == "translation") ch.property = Property::Translation;
            else if (p == "rotation") ch.property = Property::Rotation;
            else if (p == "scale") ch.property = Property::Scale;
            else throw std::invalid_argument("unknown animated property \"" + p + "\"");
            ch.step = c.value("interpolation", "LINEAR") == "STEP";
            ch.times = c.at("times").get<std::vector<float>>();
            ch.values = c.at("values").get<std::vector<float>>();
            const size_t w = ch.property == Property::Rotation ? 4 : 3;
            if (ch.values.size() != ch.times.size() * w) throw std::invalid_argument("the keys of \"" + ch.path + "\" do not match their times");
            // Equal neighbouring times are accepted; only a step backwards is refused.
            for (size_t i = 1; i < ch.times.size(); ++i)
                if (!(ch.times[i] >= ch.times[i - 1])) throw std::invalid_argument("the key times of \"" + ch.path + "\" go backwards");
            if (!ch.times.empty()) a->length = std::max(a->length, ch.times.back());
            a->channels.push_back(std::move(ch));
        }
        // The stored length can extend the clip but not cut off keys: a last key at 1.5 gives 2
        // with a stored 2, and 1.5 with a stored 1.
        a->length = std::max(a->length, j.value("length", 0.0f));
        return a;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
}

// The first match in list order wins, by clip name or asset name. An unknown name leaves the
// current clip running.
bool ModelAnimator::Play(const std::string& name) {
    for (const auto& c : clips)
        if (c && (c->clipName == name || c->GetName() == name)) {
            current_ = c.get();
            time_ = 0;
            // Poses the objects at once, so the old pose does not stay until the next Update.
            Sample(0);
            return true;
        }
    return false;
}

// The objects keep their last pose and time() its last value.
void ModelAnimator::Stop() { current_ = nullptr; }

// The static empty string gives the returned reference something lasting to refer to when no clip
// plays.
const std::string& ModelAnimator::currentClip() const {
    static const std::string kNone;
    return current_ ? current_->clipName : kNone;
}

void ModelAnimator::Sample(float t) {
    if (!current_) return;
    for (const auto& ch : current_->channels) {
        // Paths are resolved on each call, so renamed or added objects are picked up; a channel
        // whose object is not found is skipped and the rest still apply.
        SceneObject* target = ch.path.empty() ? sceneObject() : sceneObject()->FindChild(ch.path);
        if (!target) continue;
        const Vector4 v = ModelAnimation::Sample(ch, t);
        Transform* tr = target->transform();
        switch (ch.property) {
            case ModelAnimation::Property::Translation: tr->SetLocalPosition({v.x, v.y, v.z}); break;
            // Step and end keys come back exactly as stored, and Decode does not check their
            // length, so the quaternion is normalized here.
            case ModelAnimation::Property::Rotation: tr->SetLocalRotation(Quaternion{v.x, v.y, v.z, v.w}.normalized()); break;
            case ModelAnimation::Property::Scale: tr->SetLocalScale({v.x, v.y, v.z}); break;
        }
    }
}

void ModelAnimator::Start() {
    if (!playOnStart.empty()) Play(playOnStart);
}

void ModelAnimator::Update() {
    if (!current_) return;
    time_ += Time::deltaTime() * speed;
    const float len = current_->length;
    if (time_ > len) {
        // The remainder keeps the overshoot, so loops stay in time: 2.3 s in a 2 s clip continues
        // at 0.3 s. A zero length must not reach fmod, which would return NaN.
        if (loop && len > 0) time_ = std::fmod(time_, len);
        else time_ = len;
    }
    Sample(time_);
}

void RegisterModelAnimationComponents() {
    ComponentRegistry::Instance()
        .Register<ModelAnimator>()
        .Field("clips", &ModelAnimator::clips)
        .Field("playOnStart", &ModelAnimator::playOnStart)
        .Field("loop", &ModelAnimator::loop)
        .Field("speed", &ModelAnimator::speed);
}

}  // namespace ash
