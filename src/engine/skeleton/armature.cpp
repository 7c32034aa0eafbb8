/*
 * Plays skeletal animations and works out the pose they give. The play methods put states into
 * states_; Advance moves their clocks, drops those that have faded out, advances child armatures,
 * refreshes the pose and only then delivers the queued events. UpdatePose either copies a cached
 * frame or calls SampleLive, which mixes bone offsets, builds the global matrices, applies IK,
 * picks displays, colours and draw order, and finally deforms the meshes. These steps feed one
 * another through member arrays indexed by bone or slot, so their order matters.
 */
#include "engine/skeleton/armature.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ash {
namespace {

// The key in force at time t and the eased progress towards the next one.
template <class K>
const K* Find(const std::vector<K>& keys, float t, const K** next, float* progress) {
    *next = nullptr;
    *progress = 0;
    // The only case that returns null, so callers that have checked for keys may use the result
    // directly.
    if (keys.empty()) return nullptr;
    // Finds the first key after t, which requires keys sorted by position. A time before the first
    // key uses that key unchanged.
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const K& k) { return v < k.position; });
    if (it == keys.begin()) return &keys.front();
    const K* k = &*(it - 1);
    // Without a next key the caller holds the current value: after the last key, for a zero
    // duration, or with no tween. Otherwise a key at 1 lasting 0.5 gives 0.5 at t = 1.25, before
    // easing.
    if (it != keys.end() && k->duration > 0 && k->tween.kind != SkTween::None) {
        *next = &*it;
        *progress = k->tween.Apply((t - k->position) / k->duration);
    }
    return k;
}

inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// Blending budget of a value over the states: highest layer first; inside a layer the weights
// add up; what a layer leaves goes to the layers below, and the rest to the setup pose.
struct Mix {
    // Share of the value still free for the current layer; Take lowers it only when the layer
    // changes.
    float remaining = 1;
    int layer = 0x7fffffff;
    float layerSum = 0;
    // Must be called with layers in descending order, as SampleLive's sort ensures. With weight
    // 0.25 on layer 1 and 1 on layer 0, the first call returns 0.25 and the second 1 * 0.75.
    // Weights inside a layer are not normalised; if they exceed 1 together, the layers below get
    // nothing.
    float Take(int l, float w) {
        if (l != layer) {
            remaining *= std::max(0.0f, 1 - layerSum);
            layerSum = 0;
            layer = l;
        }
        layerSum += w;
        return w * remaining;
    }
};

}  // namespace

void AnimationState::SetCurrentTime(float t) {
    time_ = std::clamp(t, 0.0f, animation_->duration);
    // At time zero a new pass begins, so events placed at 0 will fire. Jumping to a later time
    // does not fire what was skipped.
    passStart_ = time_ <= 0;
}

// An empty name picks the first armature in the data. Missing data or an unknown name throws, so a
// constructed object has an armature to work with.
Armature::Armature(std::shared_ptr<const SkeletonData> data, const std::string& armatureName) : data_(std::move(data)) {
    if (!data_) throw std::invalid_argument("no skeleton data");
    arm_ = armatureName.empty() ? (data_->armatures().empty() ? nullptr : &data_->armatures().front())
                                : data_->FindArmature(armatureName);
    if (!arm_) throw std::invalid_argument("the skeleton data \"" + data_->dataName() + "\" has no armature \"" + armatureName + "\"");
    skin_ = &arm_->skin;
    // The per-bone and per-slot arrays get their length once, here; the rest of the code indexes
    // them without resizing.
    const size_t nb = arm_->bones.size(), ns = arm_->slots.size();
    local_.resize(nb);
    global_.resize(nb);
    display_.resize(ns);
    color_.resize(ns);
    order_.resize(ns);
    deform_.resize(ns);
    meshes_.resize(ns);
    children_.resize(ns);
    for (size_t i = 0; i < ns; ++i) {
        // A slot gets at most one child, made from the first armature display in the default skin.
        // The child's constructor does the same for its own slots, so nested armatures are built
        // recursively.
        for (const auto& d : (*skin_)[i].displays)
            if (d.type == SkDisplayType::Armature && !children_[i]) {
                children_[i] = std::make_unique<Armature>(data_, data_->armatures()[size_t(d.childArmature)].name);
                if (!children_[i]->data().defaultAnimation.empty()) children_[i]->Play(children_[i]->data().defaultAnimation);
            }
    }
    // Gives the pose getters valid contents before the first Advance.
    UpdatePose();
}

Armature::~Armature() = default;

std::vector<std::string> Armature::animationNames() const {
    std::vector<std::string> out;
    for (const auto& a : arm_->animations) out.push_back(a.name);
    return out;
}

bool Armature::SetSkin(const std::string& skin) {
    // An unknown skin returns false and leaves the current skin and pose as they were.
    if (skin.empty() || skin == "default") skin_ = &arm_->skin;
    else if (auto it = arm_->namedSkins.find(skin); it != arm_->namedSkins.end()) skin_ = &it->second;
    else return false;
    // Display indices are checked against the skin and meshes are built from it, so both have to
    // be worked out again.
    UpdatePose();
    return true;
}

// Null when the slot shows nothing (-1) or the index lies outside the current skin's list.
const SkDisplay* Armature::shownDisplay(int slot) const {
    const int d = display_[size_t(slot)];
    const auto& ds = (*skin_)[size_t(slot)].displays;
    return d >= 0 && size_t(d) < ds.size() ? &ds[size_t(d)] : nullptr;
}

// Shared by the play methods, which differ in layer, fade and start time. An unknown name returns
// null before any running state is touched. The pose is not refreshed here, so callers can adjust
// the new state first.
AnimationState* Armature::Start(const std::string& name, int playTimes, int layer, float fade, bool replaceLayer) {
    const int index = arm_->AnimationIndex(name);
    if (index < 0) return nullptr;
    const SkAnimation& anim = arm_->animations[size_t(index)];
    if (replaceLayer) {
        for (auto it = states_.begin(); it != states_.end();) {
            AnimationState& s = **it;
            if (s.layer != layer) {
                // With a fade, visible states of the layer stay on and fade out beside the new
                // one. Without a fade, or if they are not visible yet, they are destroyed, and
                // pointers handed out for them become invalid.
                ++it;
            } else if (fade > 0 && s.fade_ > 0) {
                s.fadingIn_ = false;
                s.fadingOut_ = true;
                s.fadeTime_ = fade * s.fade_;  // fade out from where it stands
                s.fadeElapsed_ = 0;
                ++it;
            } else {
                it = states_.erase(it);
            }
        }
    }
    auto st = std::make_unique<AnimationState>();
    st->animation_ = &anim;
    st->index_ = index;
    st->layer = layer;
    // A negative count means the animation's own; zero loops without end.
    st->playTimes_ = playTimes < 0 ? anim.playTimes : playTimes;
    if (fade > 0) {
        // Starts with no influence, so the pose doesn't jump; AdvanceState raises it.
        st->fade_ = 0;
        st->fadingIn_ = true;
        st->fadeTime_ = fade;
    }
    states_.push_back(std::move(st));
    lastName_ = name;
    // States are held through unique_ptr, so this pointer survives growth of the list and is valid
    // until the state is removed.
    return states_.back().get();
}

// Looks the animation up first because its own fade-in time is needed for Start. Always uses layer
// 0 and replaces what plays there.
AnimationState* Armature::Play(const std::string& name, int playTimes) {
    const SkAnimation* a = arm_->FindAnimation(name);
    if (!a) return nullptr;
    AnimationState* s = Start(name, playTimes, 0, a->fadeInTime, true);
    UpdatePose();
    return s;
}

AnimationState* Armature::FadeIn(const std::string& name, float fadeTime, int playTimes, int layer) {
    AnimationState* s = Start(name, playTimes, layer, std::max(0.0f, fadeTime), true);
    if (s) UpdatePose();
    return s;
}

AnimationState* Armature::GotoAndPlayByTime(const std::string& name, float time, int playTimes) {
    AnimationState* s = Start(name, playTimes, 0, 0, true);
    if (!s) return nullptr;
    // Set before UpdatePose, so the frame at time zero is never shown.
    s->SetCurrentTime(time);
    UpdatePose();
    return s;
}

AnimationState* Armature::GotoAndStopByTime(const std::string& name, float time) {
    AnimationState* s = Start(name, -1, 0, 0, true);
    if (!s) return nullptr;
    s->SetCurrentTime(time);
    // Counts as started already, so letting the state run later fires no start event.
    s->started_ = true;
    s->playing_ = false;
    UpdatePose();
    return s;
}

// An empty name stops every state. Stopped states stay in the list and keep shaping the pose, and
// their fades go on running.
void Armature::Stop(const std::string& name) {
    for (auto& s : states_)
        if (name.empty() || s->name() == name) s->playing_ = false;
}

// A state on its way out doesn't count, even though its clock may still run.
bool Armature::IsPlaying() const {
    for (const auto& s : states_)
        if (s->isPlaying() && !s->fadingOut_) return true;
    return false;
}

// Searches from the newest, so during a crossfade between two runs of one animation the later one
// is found.
AnimationState* Armature::GetState(const std::string& name) const {
    for (auto it = states_.rbegin(); it != states_.rend(); ++it)
        if ((*it)->name() == name) return it->get();
    return nullptr;
}

int Armature::AddEventListener(const std::string& type, ArmatureListener fn) {
    listeners_.push_back({nextListener_, type, std::move(fn)});
    return nextListener_++;
}

void Armature::RemoveEventListener(int id) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.id == id; }), listeners_.end());
}

void Armature::RemoveEventListeners(const std::string& type) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.type == type; }), listeners_.end());
}

bool Armature::HasEventListener(const std::string& type) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.type == type; });
}

// Only queues the event; Advance delivers it once the pose is up to date. With no listener at all
// nothing is queued, so one added later doesn't hear of earlier events.
void Armature::Fire(std::string type, const AnimationState& s, const std::string& name, const std::string& bone,
                    const SkEventData* data) {
    if (listeners_.empty()) return;
    pending_.push_back({std::move(type), name, s.name(), bone, data, this});
}

// Fires what lies between lo and hi, with each end included or not by its flag. Steps 0 to 0.1 and
// 0.1 to 0.2 share the end 0.1: the first includes it, the second doesn't, so an event there fires
// once.
void Armature::FireActions(const AnimationState& s, float lo, float hi, bool loIn, bool hiIn) {
    for (const auto& f : s.animation_->actions) {
        const float p = f.position;
        if (p < lo || (p == lo && !loIn) || p > hi || (p == hi && !hiIn)) continue;
        for (const auto& e : f.events) Fire("frameEvent", s, e.name, e.bone, &e);
        for (const auto& snd : f.sounds) Fire("soundEvent", s, snd);
    }
}

void Armature::AdvanceState(AnimationState& s, float dt) {
    // Fades run on the armature's clock, whether the state plays or holds.
    if (s.fadingIn_ || s.fadingOut_) {
        // The absolute value lets fades go forward even when time runs backward.
        s.fadeElapsed_ += std::fabs(dt);
        // A fade without duration finishes in its first step.
        const float k = s.fadeTime_ > 0 ? std::min(1.0f, s.fadeElapsed_ / s.fadeTime_) : 1.0f;
        if (s.fadingIn_) {
            s.fade_ = k;
            if (k >= 1) {
                s.fadingIn_ = false;
                Fire("fadeInComplete", s);
            }
        } else {
            // Once this reaches zero, Advance removes the state.
            s.fade_ = 1 - k;
        }
    }
    if (!s.isPlaying()) return;
    const SkAnimation& a = *s.animation_;
    if (!s.started_) {
        s.started_ = true;
        Fire("start", s);
    }
    const float step = dt * s.timeScale * a.scale;
    const float dur = a.duration;
    if (step < 0) {
        // Backward: down to the start, firing what it passes.
        const float from = s.time_;
        // Stops at the start; backward play doesn't wrap round, count passes or complete.
        s.time_ = std::max(0.0f, s.time_ + step);
        // The mirror of the forward case: the time just reached is included, the one left behind
        // is not, since it was dealt with on arrival.
        FireActions(s, s.time_, from, true, false);
        // Back at the start, forward play begins a fresh pass and fires the events at 0 again.
        s.passStart_ = s.time_ <= 0;
        return;
    }
    if (dur <= 0) {
        // A single pose: one pass fires its events; counted passes complete at once.
        if (s.passStart_) FireActions(s, 0, 0, true, true);
        s.passStart_ = false;
        // With an unlimited count a single pose never completes and goes on counting as playing.
        if (s.playTimes_ > 0) {
            s.passes_ = s.playTimes_;
            s.completed_ = true;
            Fire("complete", s);
        }
        return;
    }
    float t = s.time_ + step;
    float prev = s.time_;
    // Each pass fires its events once, however far one step reaches; a step that spans very many
    // passes fires the passes it still reaches after a bound and skips the rest.
    for (int guard = 0;; ++guard) {
        // The step ends inside this pass. With duration 1, time 0.8 and step 0.5, the loop first
        // finishes the pass from 0.8 to 1, then comes here with t = 0.3 and fires from 0 to 0.3.
        if (t < dur) {
            FireActions(s, prev, t, s.passStart_, true);
            s.passStart_ = false;
            s.time_ = t;
            break;
        }
        FireActions(s, prev, dur, s.passStart_, true);
        ++s.passes_;
        // After the last counted pass the time rests exactly on the end, so the final pose holds.
        if (s.playTimes_ > 0 && s.passes_ >= s.playTimes_) {
            s.time_ = dur;
            s.passStart_ = false;
            s.completed_ = true;
            Fire("complete", s);
            break;
        }
        Fire("loopComplete", s);
        t -= dur;
        prev = 0;
        // The next pass begins at 0 with its start included; otherwise events at 0 would fire in
        // the first pass only.
        s.passStart_ = true;
        if (guard >= 64 && t >= dur) {
            // A step over very many passes: the passes beyond these fire nothing.
            const double extra = std::floor(double(t) / double(dur));
            // Counted in double and capped at 1e9 so that a huge step can't overflow the int.
            s.passes_ = int(std::min(double(s.passes_) + extra, 1e9));
            t = std::fmod(t, dur);
            // The skipped passes may have used up the count; the state then ends as in the normal
            // case, resting at the end with a single complete event.
            if (s.playTimes_ > 0 && s.passes_ >= s.playTimes_) {
                s.passes_ = s.playTimes_;
                s.time_ = dur;
                s.passStart_ = false;
                s.completed_ = true;
                Fire("complete", s);
                break;
            }
        }
    }
}

void Armature::Advance(float dt) {
    const float scaled = dt * timeScale;
    for (auto& s : states_) AdvanceState(*s, scaled);
    // States that faded out are gone.
    for (auto it = states_.begin(); it != states_.end();) {
        // The event is queued before the erase because Fire reads the state. Pointers to the state
        // are invalid afterwards.
        if ((*it)->fadingOut_ && (*it)->fade_ <= 0) {
            Fire("fadeOutComplete", **it);
            it = states_.erase(it);
        } else {
            ++it;
        }
    }
    // Children receive the time already scaled, so this armature's speed carries down through
    // nested ones. They deliver their own events during this call.
    for (auto& c : children_)
        if (c) c->Advance(scaled);
    UpdatePose();
    if (pending_.empty()) return;
    // Listeners may play, stop or remove listeners: call them from copies.
    std::vector<ArmatureEvent> events;
    // Empties the queue first, so events raised by a listener collect in a new one instead of
    // changing the list being walked.
    events.swap(pending_);
    for (const auto& e : events) {
        // Copied for each event: a listener added during one event hears the next, while one
        // removed during an event may still be called for that event.
        const std::vector<Listener> ls = listeners_;
        for (const auto& l : ls)
            if (l.type == e.type && l.fn) l.fn(e);
    }
}

// The cache holds whole poses for one animation at full strength, so any visible blend or partial
// weight rules it out. States with no fade are ignored. The output is the single visible state and
// means something only when this returns true.
bool Armature::CacheUsable(const AnimationState*& only) const {
    only = nullptr;
    // The cache key has no room for a skin, and displays and meshes depend on it, so only the
    // default skin may use cached poses.
    if (cacheRate_ <= 0 || skin_ != &arm_->skin) return false;
    for (const auto& s : states_) {
        if (s->fade_ <= 0) continue;
        if (only || s->fade_ < 1 || s->weight != 1) return false;
        only = s.get();
    }
    return only != nullptr;
}

void Armature::UpdatePose() {
    const AnimationState* only = nullptr;
    if (CacheUsable(only)) {
        // The small addition keeps a product such as 2.99999 from falling back to frame 2 when 3
        // is meant.
        const int frame = int(std::floor(only->time_ * cacheRate_ + 1e-4f));
        auto& frames = arm_->cache[{only->index_, int(cacheRate_ * 1000)}];
        // Counts both ends: a duration of 1 at rate 24 gives 25 frames, 0 to 24.
        const int count = int(std::floor(only->animation_->duration * cacheRate_ + 1e-4f)) + 1;
        if (frames.size() != size_t(count)) frames.resize(size_t(count));
        const size_t f = size_t(std::clamp(frame, 0, count - 1));
        if (!frames[f]) {
            // Sample this cache frame at its own time, so every armature shares it.
            auto* s = const_cast<AnimationState*>(only);
            const float keep = s->time_;
            // SampleLive reads the time from the state, so it is swapped for the frame's own time
            // during the call and restored right after. Playback and event windows rely on the
            // true time.
            s->time_ = float(f) / cacheRate_;
            SampleLive();
            s->time_ = keep;
            // These members are what a cache hit restores below. A new output of SampleLive has to
            // be added in both places, or hits would leave it stale.
            auto pose = std::make_unique<SkCachedPose>();
            pose->bones = global_;
            pose->display = display_;
            pose->color = color_;
            pose->drawOrder = order_;
            pose->meshes = meshes_;
            frames[f] = std::move(pose);
        } else {
            const SkCachedPose& p = *frames[f];
            global_ = p.bones;
            display_ = p.display;
            color_ = p.color;
            order_ = p.drawOrder;
            // Copies element by element into the existing buffers, which lets them keep their
            // memory between frames.
            for (size_t i = 0; i < meshes_.size(); ++i) meshes_[i].assign(p.meshes[i].begin(), p.meshes[i].end());
        }
        return;
    }
    SampleLive();
}

void Armature::SampleLive() {
    ++liveSamples_;
    const size_t nb = arm_->bones.size(), ns = arm_->slots.size();
    // States by priority: highest layer first, inside a layer the heavier first.
    std::vector<const AnimationState*> st;
    for (const auto& s : states_)
        if (s->fade_ * s->weight > 0) st.push_back(s.get());
    // Mix.Take needs descending layers, and the slot values further down go to the first state
    // that has them, so this order sets priority too. Equal states keep the order they were
    // started in.
    std::stable_sort(st.begin(), st.end(), [](const AnimationState* a, const AnimationState* b) {
        if (a->layer != b->layer) return a->layer > b->layer;
        return a->fade_ * a->weight > b->fade_ * b->weight;
    });

    for (size_t b = 0; b < nb; ++b) {
        const SkTransform& setup = arm_->bones[b].transform;
        // Weighted offsets from the setup pose, summed over states. Weight that no state takes
        // therefore falls to the setup pose by itself.
        float x = 0, y = 0, rot = 0, skew = 0, sx = 0, sy = 0;
        Mix mix;
        for (const AnimationState* s : st) {
            for (const auto& tl : s->animation_->bones) {
                if (tl.bone != int(b)) continue;
                // Taken once per timeline and shared by translation, rotation and scale, so a
                // timeline with only rotation keys also uses up the share of the other two.
                const float w = mix.Take(s->layer, s->fade_ * s->weight);
                const float t = s->time_;
                const SkBoneTimeline::TranslateKey* n;
                float p;
                if (auto k = Find(tl.translate, t, &n, &p)) {
                    x += w * (n ? Lerp(k->x, n->x, p) : k->x);
                    y += w * (n ? Lerp(k->y, n->y, p) : k->y);
                }
                const SkBoneTimeline::RotateKey* rn;
                if (auto k = Find(tl.rotate, t, &rn, &p)) {
                    rot += w * (rn ? Lerp(k->rotate, rn->rotate, p) : k->rotate);
                    skew += w * (rn ? Lerp(k->skew, rn->skew, p) : k->skew);
                }
                const SkBoneTimeline::ScaleKey* sn;
                if (auto k = Find(tl.scale, t, &sn, &p)) {
                    // Scale is mixed as a difference from 1, so that no key means no change. A key
                    // of 1.5 at weight 0.5 adds 0.25 and gives 1.25 times the setup scale.
                    sx += w * ((sn ? Lerp(k->x, sn->x, p) : k->x) - 1);
                    sy += w * ((sn ? Lerp(k->y, sn->y, p) : k->y) - 1);
                }
                break;
            }
        }
        SkTransform& l = local_[b];
        l.x = setup.x + x, l.y = setup.y + y;
        l.skY = setup.skY + rot;
        // Rotation turns both axes alike; skew is added to one of them only.
        l.skX = setup.skX + rot + skew;
        l.scX = setup.scX * (1 + sx), l.scY = setup.scY * (1 + sy);
    }
    ComputeGlobals();
    // IK reads world positions, so the globals must be there first; it keeps them current as it
    // turns bones.
    if (!arm_->iks.empty()) ApplyIk();

    // Slots: the strongest state with a timeline for a value decides it.
    for (size_t i = 0; i < ns; ++i) {
        const SkSlot& slot = arm_->slots[i];
        // The setup values stand unless a state has keys. Displays and colours are not blended
        // between states, so a state that is barely faded in can still decide them.
        int disp = slot.displayIndex;
        SkColor col = slot.color;
        bool haveD = false, haveC = false;
        for (const AnimationState* s : st) {
            for (const auto& tl : s->animation_->slots) {
                if (tl.slot != int(i)) continue;
                float p;
                if (!haveD && !tl.display.empty()) {
                    const SkSlotTimeline::DisplayKey* n;
                    // Displays switch at their keys, so the progress is ignored.
                    disp = Find(tl.display, s->time_, &n, &p)->value;
                    haveD = true;
                }
                if (!haveC && !tl.color.empty()) {
                    const SkSlotTimeline::ColorKey* n;
                    const auto* k = Find(tl.color, s->time_, &n, &p);
                    col = k->value;
                    if (n) {
                        const SkColor &a = k->value, &b = n->value;
                        col = {Lerp(a.aM, b.aM, p), Lerp(a.rM, b.rM, p), Lerp(a.gM, b.gM, p), Lerp(a.bM, b.bM, p),
                               Lerp(a.aO, b.aO, p), Lerp(a.rO, b.rO, p), Lerp(a.gO, b.gO, p), Lerp(a.bO, b.bO, p)};
                    }
                    haveC = true;
                }
            }
        }
        const int n = int((*skin_)[i].displays.size());
        // The index is checked against the skin in use, which may hold fewer displays than the
        // animation expects; -1 shows nothing.
        display_[i] = disp >= 0 && disp < n ? disp : -1;
        color_[i] = col;
    }

    // Draw order.
    bool haveZ = false;
    for (const AnimationState* s : st) {
        if (s->animation_->zOrder.empty()) continue;
        const SkZOrderKey* n;
        float p;
        const auto* k = Find(s->animation_->zOrder, s->time_, &n, &p);
        // A key with an empty order stands for the setup order, which the fallback below restores.
        // Either way the search ends at the first state with draw order keys.
        if (k && !k->order.empty()) {
            order_ = k->order;
            haveZ = true;
        }
        break;
    }
    if (!haveZ)
        for (size_t i = 0; i < ns; ++i) order_[i] = int(i);

    // Deforms: offsets mixed like the bones.
    for (size_t i = 0; i < ns; ++i) {
        deform_[i].clear();
        // Depends on the display chosen above, so slots have to be resolved before deforms.
        const SkDisplay* d = shownDisplay(int(i));
        if (!d || d->type != SkDisplayType::Mesh) continue;
        Mix mix;
        for (const AnimationState* s : st) {
            for (const auto& tl : s->animation_->deforms) {
                const auto& shown = (*skin_)[i].displays;
                // A timeline belongs to one display of the slot, and offsets meant for another
                // mesh would not fit this one.
                if (tl.slot != int(i) || size_t(tl.display) >= shown.size() || &shown[size_t(tl.display)] != d) continue;
                const float w = mix.Take(s->layer, s->fade_ * s->weight);
                const SkDeformTimeline::Key* n;
                float p;
                const auto* k = Find(tl.keys, s->time_, &n, &p);
                if (!k) break;
                // The first contributing key sets the length; later ones are read only as far as
                // both reach.
                if (deform_[i].empty()) deform_[i].assign(k->offsets.size(), 0);
                for (size_t q = 0; q < k->offsets.size() && q < deform_[i].size(); ++q)
                    deform_[i][q] += w * (n ? Lerp(k->offsets[q], n->offsets[q], p) : k->offsets[q]);
                break;
            }
        }
    }
    ComputeMeshes();
}

void Armature::ComputeGlobals() {
    const size_t nb = arm_->bones.size();
    // Reads the parent's matrix from the same pass, so parents must come before their children in
    // the bone list.
    for (size_t b = 0; b < nb; ++b) {
        const SkBone& bone = arm_->bones[b];
        const Affine2D lm = local_[b].ToMatrix();
        if (bone.parent < 0) {
            global_[b] = lm;
            continue;
        }
        const Affine2D& pm = global_[size_t(bone.parent)];
        if (bone.inheritTranslation && bone.inheritRotation && bone.inheritScale && bone.inheritReflection) {
            global_[b] = pm * lm;
            continue;
        }
        // Partial inheritance: position through the parent (or only offset by its origin), and
        // rotation / scale taken from the parent's decomposed transform as the flags allow.
        const SkTransform p = SkTransform::FromMatrix(pm);
        const SkTransform& l = local_[b];
        Vector2 pos = bone.inheritTranslation ? pm.Apply({l.x, l.y}) : Vector2{pm.tx + l.x, pm.ty + l.y};
        SkTransform g;
        g.x = pos.x, g.y = pos.y;
        g.skX = l.skX + (bone.inheritRotation ? p.skX : 0);
        g.skY = l.skY + (bone.inheritRotation ? p.skY : 0);
        // The sign of the parent's scale is dropped here, because mirroring has its own flag.
        g.scX = l.scX * (bone.inheritScale ? std::fabs(p.scX) : 1);
        g.scY = l.scY * (bone.inheritScale ? std::fabs(p.scY) : 1);
        // A negative determinant means the parent is mirrored; flipping one axis passes that on.
        if (bone.inheritReflection && pm.Determinant() < 0) g.scY = -g.scY;
        global_[b] = g.ToMatrix();
    }
}

void Armature::ApplyIk() {
    // Each constraint turns its bones (local rotations) so the end bone points at the target;
    // the globals are recomputed after each.
    for (const SkIk& ik : arm_->iks) {
        if (ik.weight <= 0) continue;
        // Taken by value, because turning bones recomputes the globals.
        const Vector2 target{global_[size_t(ik.target)].tx, global_[size_t(ik.target)].ty};
        auto worldAngle = [&](int b) { return std::atan2(global_[size_t(b)].b, global_[size_t(b)].a) * kRad2Deg; };
        // Adding the same angle to both axes rotates without skewing. All globals are rebuilt so
        // that the next reading is current. SampleLive resets the locals, so turns don't pile up
        // over frames.
        auto turn = [&](int b, float deg) {
            local_[size_t(b)].skY += deg;
            local_[size_t(b)].skX += deg;
            ComputeGlobals();
        };
        // Brings a difference into -180..180 so that a partial weight goes the short way: from 170
        // to -170 is -340, which becomes 20.
        auto wrap = [](float d) {
            d = std::fmod(d, 360.0f);
            if (d > 180) d -= 360;
            if (d < -180) d += 360;
            return d;
        };
        const int child = ik.bone;
        // Without a chain, only the bone itself is aimed at the target.
        if (ik.chain == 0) {
            const Vector2 o{global_[size_t(child)].tx, global_[size_t(child)].ty};
            const float want = std::atan2(target.y - o.y, target.x - o.x) * kRad2Deg;
            turn(child, wrap(want - worldAngle(child)) * ik.weight);
            continue;
        }
        // With a chain, two bones bend like an arm, so the constrained bone must have a parent.
        const int parent = arm_->bones[size_t(child)].parent;
        const Affine2D& pg = global_[size_t(parent)];
        const Affine2D& cg = global_[size_t(child)];
        const Vector2 a{pg.tx, pg.ty}, b{cg.tx, cg.ty};
        const float l1 = (b - a).magnitude();
        // The data's length is unscaled, so it is multiplied by the length of the bone's x axis in
        // global space.
        const float l2 = arm_->bones[size_t(child)].length * std::sqrt(cg.a * cg.a + cg.b * cg.b);
        const Vector2 to = target - a;
        // Limits the distance to what the two bones can form as a triangle: lengths 3 and 2 allow
        // 1.0001 to 4.9999. A target farther away leaves the arm almost straight.
        const float dist = std::clamp(to.magnitude(), std::fabs(l1 - l2) + 1e-4f, l1 + l2 - 1e-4f);
        float bend = 0;
        if (l1 > 1e-6f && dist > 1e-6f) {
            // Law of cosines for the angle at the parent between the first bone and the line to
            // the target. Lengths 3 and 4 at distance 5 give 18 / 30 = 0.6, about 53 degrees.
            const float c = std::clamp((l1 * l1 + dist * dist - l2 * l2) / (2 * l1 * dist), -1.0f, 1.0f);
            bend = std::acos(c) * kRad2Deg;
        }
        // In the data's y-down space a positive bend turns clockwise on screen.
        const float want = std::atan2(to.y, to.x) * kRad2Deg + (ik.bendPositive ? -bend : bend);
        // Measured from joint to joint rather than along the parent's x axis, so a child that sits
        // off that axis still ends up in the right place.
        const float now = std::atan2(b.y - a.y, b.x - a.x) * kRad2Deg;
        turn(parent, wrap(want - now) * ik.weight);
        // The parent's turn has moved the child, so its origin is read again before it is aimed.
        const Vector2 o{global_[size_t(child)].tx, global_[size_t(child)].ty};
        const float wantC = std::atan2(target.y - o.y, target.x - o.x) * kRad2Deg;
        turn(child, wrap(wantC - worldAngle(child)) * ik.weight);
    }
}

// Writes flat x, y pairs per slot, using the final globals, so it has to follow IK and the
// deforms. Slots that don't show a mesh get an empty list.
void Armature::ComputeMeshes() {
    const size_t ns = arm_->slots.size();
    for (size_t i = 0; i < ns; ++i) {
        auto& out = meshes_[i];
        const SkDisplay* d = shownDisplay(int(i));
        if (!d || d->type != SkDisplayType::Mesh) {
            out.clear();
            continue;
        }
        const auto& def = deform_[i];
        if (!d->weighted) {
            const size_t n = d->vertices.size();
            out.resize(n);
            const Affine2D& m = global_[size_t(arm_->slots[i].bone)];
            for (size_t v = 0; v < n; v += 2) {
                float x = d->vertices[v], y = d->vertices[v + 1];
                // Offsets apply in the bone's space, before its matrix. An empty or short deform
                // leaves the remaining vertices as they are.
                if (v + 1 < def.size()) x += def[v], y += def[v + 1];
                out[v] = m.a * x + m.c * y + m.tx;
                out[v + 1] = m.b * x + m.d * y + m.ty;
            }
            continue;
        }
        const size_t n = d->vertices.size() / 2;
        out.resize(n * 2);
        // Two cursors walk the data: w over entries of a count followed by that many bones, pair
        // over the matching positions and weights. For 2, 0, 3, 1, 0 the first vertex uses bones 0
        // and 3, leaving w = 3 and pair = 2; the second uses bone 0.
        size_t w = 0, pair = 0;
        for (size_t v = 0; v < n; ++v) {
            const int cnt = d->weights[w++];
            float x = 0, y = 0;
            for (int k = 0; k < cnt; ++k, ++w, ++pair) {
                const Affine2D& m = global_[size_t(d->weights[w])];
                float bx = d->boneVertices[pair * 2], by = d->boneVertices[pair * 2 + 1];
                // For weighted meshes the offsets come per bone influence, not per vertex, hence
                // the index by pair.
                if (pair * 2 + 1 < def.size()) bx += def[pair * 2], by += def[pair * 2 + 1];
                const float wt = d->weightValues[pair];
                // Nothing divides by the total, so a vertex's weights have to add up to 1 for it
                // to stay in place.
                x += wt * (m.a * bx + m.c * by + m.tx);
                y += wt * (m.b * bx + m.d * by + m.ty);
            }
            out[v * 2] = x;
            out[v * 2 + 1] = y;
        }
    }
}

}  // namespace ash
