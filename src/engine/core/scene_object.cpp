/*
 * Keeps the tree of scene objects and its searches. An object is held by one unique_ptr, in its
 * scene's root list or its parent's child list, and the raw parent_ and scene_ pointers have to
 * follow whenever that unique_ptr moves. Operations that can change activity first bring the links
 * up to date and then hand the subtree to World::SyncSubtree. The global searches share one walk
 * over the roots of the loaded scenes, while FindChild works below a single object and ignores
 * activity.
 */
#include "engine/core/scene_object.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace ash {
namespace {

// Splits off the first '/'-separated segment of `path`.
std::string_view NextSegment(std::string_view& path) {
    // Without a slash, substr takes the whole rest and path becomes empty. "a/b/c" returns "a" and
    // leaves "b/c"; a leading slash returns an empty segment.
    size_t slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    return seg;
}

SceneObject* FindByNameDeep(SceneObject* o, std::string_view name) {
    if (!o->activeInHierarchy()) return nullptr;
    if (o->GetName() == name) return o;
    for (int i = 0; i < o->childCount(); ++i)
        if (SceneObject* f = FindByNameDeep(o->GetChild(i), name)) return f;
    return nullptr;
}

void CollectTagged(SceneObject* o, std::string_view tag, std::vector<SceneObject*>& out,
                   bool firstOnly) {
    if (!o->activeInHierarchy() || (firstOnly && !out.empty())) return;
    if (o->CompareTag(tag)) out.push_back(o);
    for (int i = 0; i < o->childCount(); ++i) CollectTagged(o->GetChild(i), tag, out, firstOnly);
}

// Calls f on the roots in scene and sibling order until f returns true. Without a current World
// nothing is called, so the searches built on it come back empty.
template <class F>
void ForEachLoadedRoot(F&& f) {
    World* w = World::Current();
    if (!w) return;
    SceneManager& sm = w->scenes();
    for (size_t s = 0; s < sm.sceneCount(); ++s) {
        Scene* sc = sm.GetSceneAt(s);
        if (!sc->isLoaded()) continue;
        for (size_t r = 0; r < sc->rootCount(); ++r)
            if (f(sc->GetRoot(r))) return;
    }
}

}  // namespace

// The transform goes straight into slot 0 without AttachComponent, so the World is not notified
// here. scene_ and parent_ stay null until the creator links the object.
SceneObject::SceneObject(World* world, std::string name) : world_(world) {
    name_ = std::move(name);
    auto t = std::make_unique<Transform>();
    t->owner_ = this;
    transform_ = t.get();
    components_.push_back(std::move(t));
}

SceneObject::~SceneObject() {
    // Children first, then components (last added first), so nothing below refers to a freed
    // parent while it is torn down.
    while (!children_.empty()) children_.pop_back();
    while (!components_.empty()) components_.pop_back();
}

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
    World* w = parent ? parent->world_ : World::Current();
    if (!w) throw std::logic_error("SceneObject::Create needs a current World");
    return w->CreateObject(std::move(name), parent);
}

// Reads the parent's cached flag, so a parent must be brought up to date before its children. Only
// a root asks its scene. Through that chain, building_ on a template root keeps the whole subtree
// inactive.
bool SceneObject::ComputeActive() const {
    if (!activeSelf_ || destroying_ || building_) return false;
    if (parent_) return parent_->activeInHierarchy_;
    return scene_ && scene_->isLoaded();
}

bool SceneObject::isDestroying() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (o->destroying_) return true;
    return false;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    if (world_) world_->SyncSubtree(this);
}

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer >= Layers::kCount) {
        Log::Warning("layer " + std::to_string(layer) + " is out of range for '" + name_ + "'");
        return;
    }
    layer_ = layer;
}

bool SceneObject::SetLayerByName(std::string_view name) {
    int l = Layers::NameToLayer(name);
    if (l < 0) return false;
    layer_ = l;
    return true;
}

SceneObject* SceneObject::root() {
    SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

SceneObject* SceneObject::GetChild(int i) const {
    return i >= 0 && i < childCount() ? children_[i].get() : nullptr;
}

namespace {
template <class Vec>
int IndexIn(const Vec& v, const SceneObject* o) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].get() == o) return static_cast<int>(i);
    return -1;
}
}  // namespace

int SceneObject::GetSiblingIndex() const {
    if (parent_) return IndexIn(parent_->children_, this);
    return scene_ ? IndexIn(scene_->roots_, this) : 0;
}

void SceneObject::SetSiblingIndex(int index) {
    auto& list = parent_ ? parent_->children_ : scene_->roots_;
    int from = IndexIn(list, this);
    if (from < 0) return;
    // The target is the position in the finished list. Moving A to 2 in [A, B, C, D] leaves [B, C,
    // D] after the erase, and inserting at 2 gives [B, C, A, D]. The clamp turns the 1 << 30 of
    // SetAsLastSibling into size - 1.
    int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    if (from == to) return;
    auto item = std::move(list[from]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(item));
}

bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (o == ancestor) return true;
    return false;
}

bool SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
    if (parent == parent_) return true;
    // IsChildOf counts the object itself, so this refuses both self and descendants. Otherwise the
    // subtree would end up owning itself, cut off from its scene.
    if (parent && parent->IsChildOf(this)) {
        Log::Error("cannot make '" + name_ + "' a child of itself or of its own descendant '" +
                   parent->name_ + "'");
        return false;
    }
    if (parent && parent->world_ != world_) {
        Log::Error("cannot move '" + name_ + "' into another World");
        return false;
    }
    Transform* t = transform();
    // World values are read while the old parent is still linked; after the move they would be
    // computed from the new one.
    Vector3 wp = t->position();
    Quaternion wr = t->rotation();
    Vector3 ws = t->lossyScale();

    // Take ownership out of the old container.
    std::unique_ptr<SceneObject> self;
    auto& from = parent_ ? parent_->children_ : scene_->roots_;
    int idx = IndexIn(from, this);
    self = std::move(from[idx]);
    from.erase(from.begin() + idx);

    Scene* newScene = parent ? parent->scene_ : scene_;
    if (parent) {
        parent->children_.push_back(std::move(self));
    } else {
        newScene->roots_.push_back(std::move(self));
    }
    parent_ = parent;
    if (newScene != scene_) {
        std::vector<SceneObject*> sub;
        CollectSubtree(sub);
        for (SceneObject* o : sub) o->scene_ = newScene;
    }

    t->dirty_ = false;  // force propagation to the subtree
    t->MarkDirty();
    if (worldPositionStays) {
        Transform* pt = parent ? parent->transform() : nullptr;
        if (pt) {
            Vector3 ps = pt->lossyScale();
            t->localPosition_ = pt->InverseTransformPoint(wp);
            t->localRotation_ = (pt->rotation().Inverse() * wr).normalized();
            // Scale is divided per axis: a world scale of 6 under a parent scale of 2 gives a
            // local 3. An axis on which the parent's scale is 0 gets 0 instead of a division by
            // zero.
            t->localScale_ = {ps.x != 0 ? ws.x / ps.x : 0, ps.y != 0 ? ws.y / ps.y : 0,
                              ps.z != 0 ? ws.z / ps.z : 0};
        } else {
            t->localPosition_ = wp;
            t->localRotation_ = wr;
            t->localScale_ = ws;
        }
        // The local values were written directly to the fields, so the subtree has to be
        // invalidated a second time.
        t->dirty_ = false;
        t->MarkDirty();
    }
    if (world_) world_->SyncSubtree(this);
    return true;
}

// Works on roots only. Local transform values stay as they are, since a root has no parent before
// or after the move.
void SceneObject::MoveRootToScene(Scene* scene) {
    if (parent_ || scene_ == scene || !scene_) return;
    int idx = IndexIn(scene_->roots_, this);
    if (idx < 0) return;
    std::unique_ptr<SceneObject> self = std::move(scene_->roots_[idx]);
    scene_->roots_.erase(scene_->roots_.begin() + idx);
    scene->roots_.push_back(std::move(self));
    std::vector<SceneObject*> sub;
    CollectSubtree(sub);
    for (SceneObject* o : sub) o->scene_ = scene;
    if (world_) world_->SyncSubtree(this);
}

void SceneObject::CollectSubtree(std::vector<SceneObject*>& out) {
    out.push_back(this);
    for (auto& c : children_) c->CollectSubtree(out);
}

// Walks down one segment at a time without backtracking: among children of the same name the first
// is taken, even if only a later one holds the rest of the path. An empty path returns this
// object.
SceneObject* SceneObject::FindChild(std::string_view path) const {
    const SceneObject* o = this;
    while (!path.empty() && o) {
        std::string_view seg = NextSegment(path);
        if (seg.empty()) continue;  // tolerate "a//b" and a trailing "/"
        const SceneObject* next = nullptr;
        if (seg.size() > 1 && seg[0] == '#') {
            int idx = -1;
            auto [p, ec] = std::from_chars(seg.data() + 1, seg.data() + seg.size(), idx);
            // The whole segment must be a number, so "#3x" is no index. A malformed or
            // out-of-range index is tried as a plain child name below.
            if (ec == std::errc() && p == seg.data() + seg.size()) next = o->GetChild(idx);
        }
        if (!next)
            for (const auto& c : o->children_)
                if (c->name_ == seg) {
                    next = c.get();
                    break;
                }
        o = next;
    }
    return const_cast<SceneObject*>(o);
}

std::string SceneObject::GetPath() const {
    std::string path = name_;
    for (const SceneObject* p = parent_; p; p = p->parent_) path = p->name_ + "/" + path;
    return path;
}

SceneObject* SceneObject::Find(std::string_view path) {
    if (path.empty()) return nullptr;
    SceneObject* found = nullptr;
    // A slash anywhere ties the first segment to a root. "/A" leaves rest empty and matches the
    // root itself; "A/B" searches below each active root named A until one yields an active
    // object.
    if (path.front() == '/' || path.find('/') != std::string_view::npos) {
        if (path.front() == '/') path.remove_prefix(1);
        std::string_view rest = path;
        std::string_view rootName = NextSegment(rest);
        ForEachLoadedRoot([&](SceneObject* r) {
            if (r->name_ != rootName || !r->activeInHierarchy_) return false;
            SceneObject* f = rest.empty() ? r : r->FindChild(rest);
            if (f && f->activeInHierarchy_) found = f;
            return found != nullptr;
        });
    } else {
        ForEachLoadedRoot([&](SceneObject* r) {
            found = FindByNameDeep(r, path);
            return found != nullptr;
        });
    }
    return found;
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
    std::vector<SceneObject*> out;
    ForEachLoadedRoot([&](SceneObject* r) {
        CollectTagged(r, tag, out, true);
        return !out.empty();
    });
    return out.empty() ? nullptr : out.front();
}

std::vector<SceneObject*> SceneObject::FindObjectsWithTag(std::string_view tag) {
    std::vector<SceneObject*> out;
    ForEachLoadedRoot([&](SceneObject* r) {
        CollectTagged(r, tag, out, false);
        return false;
    });
    return out;
}

Component* SceneObject::GetComponentByName(std::string_view typeName) const {
    for (const auto& c : components_)
        if (typeName == c->TypeName()) return c.get();
    return nullptr;
}

int SceneObject::IndexOfComponent(const Component* c) const {
    for (size_t i = 0; i < components_.size(); ++i)
        if (components_[i].get() == c) return static_cast<int>(i);
    return -1;
}

void SceneObject::AttachComponent(std::unique_ptr<Component> c, uint8_t flags) {
    Component* raw = c.get();
    // Owner and flags are set before the World is told, because it may start engine calls on the
    // component at once.
    raw->owner_ = this;
    raw->callFlags_ = flags;
    components_.push_back(std::move(c));
    if (world_) world_->OnComponentAttached(raw);
}

void SceneObject::ReplaceTransform(std::unique_ptr<Transform> t, uint8_t flags) {
    Transform* old = transform_;
    t->owner_ = this;
    t->callFlags_ = flags;
    t->CopyLocalFrom(*old);
    Transform* raw = t.get();
    // Swap the new transform into slot 0 first so the old one is never reachable half-gone.
    std::unique_ptr<Component> oldPtr = std::move(components_[0]);
    components_[0] = std::move(t);
    transform_ = raw;
    if (world_) {
        // Only a transform that was awoken gets OnDestroy, and it leaves the enabled list first.
        // Each flag changes before the matching call.
        if (old->awoken_ && !old->destroyed_) {
            if (old->enabledCalled_) {
                old->enabledCalled_ = false;
                world_->RemoveFromEnabled(old);
            }
            old->destroyed_ = true;
            old->OnDestroy();
        }
        // The old transform is freed before the new one is announced. Without a World it goes when
        // oldPtr leaves scope.
        oldPtr.reset();
        world_->OnComponentAttached(raw);
    }
}

}  // namespace ash
