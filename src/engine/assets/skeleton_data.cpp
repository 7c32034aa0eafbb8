/*
 * Builds an armature and its animations from JSON, checking each part as it is read. Bones come
 * first, then slots, then animations, because the later parts name bones that are resolved to
 * indices in the list built so far. The small readers at the top supply defaults for absent keys
 * and report wrong types through Bad, whose exception ends the whole load, so a caller never
 * receives half-built data. Events and bone keys are held to the animation's duration and sorted
 * by time.
 */
#include "engine/assets/skeleton_data.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "engine/assets/asset_json.h"

namespace ash {
namespace {

using nlohmann::json;

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument("skeleton data: " + what); }

// Only an absent key gives the default; a null value is present but not a number, so it throws.
float Num(const json& j, const char* key, float def) {
    auto it = j.find(key);
    if (it == j.end()) return def;
    if (!it->is_number()) Bad(std::string("\"") + key + "\" must be a number");
    return it->get<float>();
}

// Unlike in Num, null counts as absent here. An empty string passes even when the key is required,
// and for an optional key the caller can't tell it from a missing one.
std::string Str(const json& j, const char* key, bool required) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        if (required) Bad(std::string("\"") + key + "\" is missing");
        return {};
    }
    if (!it->is_string()) Bad(std::string("\"") + key + "\" must be text");
    return it->get<std::string>();
}

// Returns a reference into j, so j must outlive its use. The empty list is static so that the
// reference for an absent key stays valid after the return.
const json& Arr(const json& j, const char* key) {
    static const json kEmpty = json::array();
    auto it = j.find(key);
    if (it == j.end()) return kEmpty;
    if (!it->is_array()) Bad(std::string("\"") + key + "\" must be a list");
    return *it;
}

BonePose Pose(const json& j, float defScale) {
    if (!j.is_object()) return {0, 0, 0, defScale, defScale};
    return {Num(j, "x", 0), Num(j, "y", 0), Num(j, "rotation", 0), Num(j, "scaleX", defScale), Num(j, "scaleY", defScale)};
}

// The name and duration of `a` must already be set, as both are read here. Both ends are allowed:
// with a duration of 2, events at 0 and 2 pass and one at 2.1 throws.
std::vector<SkeletonEvent> Events(const json& list, const char* nameKey, const SkeletonAnimation& a) {
    std::vector<SkeletonEvent> out;
    for (const auto& e : list) {
        if (!e.is_object()) Bad("an event of \"" + a.name + "\" is not an object");
        SkeletonEvent ev{Num(e, "time", 0), Str(e, nameKey, true)};
        if (ev.time < 0 || ev.time > a.duration)
            Bad("the event \"" + ev.name + "\" of \"" + a.name + "\" lies outside the animation");
        out.push_back(std::move(ev));
    }
    // The stable sort keeps events of equal time in the order of the file.
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.time < y.time; });
    return out;
}

}  // namespace

std::shared_ptr<SkeletonData> SkeletonData::Parse(std::string_view text) {
    json j;
    try {
        j = ParseContentJson(text);
    } catch (const std::invalid_argument& e) {
        Bad(e.what());
    }
    // Called outside the try block, so that its own errors don't get the "skeleton data: " prefix
    // a second time.
    return FromJson(j);
}

std::shared_ptr<SkeletonData> SkeletonData::FromJson(const json& j) {
    if (!j.is_object()) Bad("the top level must be an object");
    auto d = std::make_shared<SkeletonData>();
    d->frameRate_ = Num(j, "frameRate", 24);
    if (d->frameRate_ <= 0) Bad("\"frameRate\" must be positive");
    auto arm = j.find("armature");
    if (arm == j.end() || !arm->is_object()) Bad("\"armature\" is missing");
    d->armature_ = Str(*arm, "name", true);
    // An absent, null or empty top-level name falls back to the armature's name.
    d->SetName(Str(j, "name", false).empty() ? d->armature_ : Str(j, "name", false));

    for (const auto& b : Arr(*arm, "bones")) {
        if (!b.is_object()) Bad("a bone is not an object");
        SkeletonBone bone;
        bone.name = Str(b, "name", true);
        if (d->FindBone(bone.name) >= 0) Bad("two bones are named \"" + bone.name + "\"");
        std::string parent = Str(b, "parent", false);
        if (!parent.empty()) {
            // Only bones already stored can be found, so a parent's index is always lower than its
            // child's, and a bone can't be its own parent or part of a cycle.
            bone.parent = d->FindBone(parent);
            if (bone.parent < 0) Bad("the parent \"" + parent + "\" of bone \"" + bone.name + "\" is not listed before it");
        }
        // Without a "transform" the null default is passed on, and Pose turns it into zero offsets
        // with a scale of 1.
        bone.pose = Pose(b.value("transform", json()), 1);
        bone.length = Num(b, "length", 0);
        d->bones_.push_back(std::move(bone));
    }
    std::set<std::string> slotNames;
    for (const auto& s : Arr(*arm, "slots")) {
        if (!s.is_object()) Bad("a slot is not an object");
        SkeletonSlot slot;
        slot.name = Str(s, "name", true);
        if (!slotNames.insert(slot.name).second) Bad("two slots are named \"" + slot.name + "\"");
        std::string bone = Str(s, "bone", true);
        slot.bone = d->FindBone(bone);
        if (slot.bone < 0) Bad("the slot \"" + slot.name + "\" hangs on the missing bone \"" + bone + "\"");
        // Without a "z" the slot takes its place in the list, so the third slot gets 2 and the
        // slots draw in file order.
        slot.z = static_cast<int>(Num(s, "z", static_cast<float>(d->slots_.size())));
        for (const auto& img : Arr(s, "images")) {
            if (!img.is_string()) Bad("an image of slot \"" + slot.name + "\" is not text");
            slot.images.push_back(img.get<std::string>());
        }
        // The size is cast to int in the check below because -1 compared with an unsigned size
        // would become huge and be refused. With two images, -1, 0 and 1 pass and 2 throws.
        slot.displayIndex = static_cast<int>(Num(s, "displayIndex", slot.images.empty() ? -1 : 0));
        if (slot.displayIndex >= static_cast<int>(slot.images.size()) || slot.displayIndex < -1)
            Bad("the display index of slot \"" + slot.name + "\" names no image");
        d->slots_.push_back(std::move(slot));
    }
    for (const auto& a : Arr(*arm, "animations")) {
        if (!a.is_object()) Bad("an animation is not an object");
        SkeletonAnimation anim;
        anim.name = Str(a, "name", true);
        if (d->FindAnimation(anim.name)) Bad("two animations are named \"" + anim.name + "\"");
        anim.duration = Num(a, "duration", 0);
        if (anim.duration < 0) Bad("the animation \"" + anim.name + "\" has a negative duration");
        // Checked as a float, before the cast: -0.5 would otherwise be cut to 0 and pass.
        float times = Num(a, "playTimes", 1);
        if (times < 0) Bad("the animation \"" + anim.name + "\" has a negative play count");
        anim.playTimes = static_cast<int>(times);
        // Must follow the reading of the duration, which defaults to 0 and then admits only events
        // at time 0.
        anim.frameEvents = Events(Arr(a, "events"), "name", anim);
        anim.soundEvents = Events(Arr(a, "sounds"), "sound", anim);
        for (const auto& t : Arr(a, "bones")) {
            if (!t.is_object()) Bad("a bone timeline of \"" + anim.name + "\" is not an object");
            BoneTimeline tl;
            std::string bone = Str(t, "bone", true);
            tl.bone = d->FindBone(bone);
            if (tl.bone < 0) Bad("the animation \"" + anim.name + "\" moves the missing bone \"" + bone + "\"");
            for (const auto& k : Arr(t, "keys")) {
                // The pose values sit beside "time" in the key object itself. A missing scale
                // becomes 1 and a missing offset 0, so what a key leaves out does not change the
                // rest pose.
                BoneKey key{Num(k, "time", 0), Pose(k, 1)};
                if (key.time < 0 || key.time > anim.duration)
                    Bad("a key of bone \"" + bone + "\" in \"" + anim.name + "\" lies outside the animation");
                tl.keys.push_back(key);
            }
            std::stable_sort(tl.keys.begin(), tl.keys.end(), [](const auto& x, const auto& y) { return x.time < y.time; });
            anim.bones.push_back(std::move(tl));
        }
        d->animations_.push_back(std::move(anim));
    }
    return d;
}

// The pointer leads into animations_ and lives only as long as this object. FromJson uses it just
// as a test for duplicates, since its next push_back may move the elements.
const SkeletonAnimation* SkeletonData::FindAnimation(std::string_view name) const {
    for (const auto& a : animations_)
        if (a.name == name) return &a;
    return nullptr;
}

// A linear search whose result is the index that parents, slots and timelines store; callers test
// for a negative value.
int SkeletonData::FindBone(std::string_view name) const {
    for (size_t i = 0; i < bones_.size(); ++i)
        if (bones_[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace ash
