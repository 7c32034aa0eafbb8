#pragma once
// Scene objects: the nodes of the scene graph.
//
// Every scene object has a name, an active flag, a layer, a tag, a transform (always its first
// component), components and children. Ownership: a root object is owned by its Scene, every
// other object by its parent, components by their object. Objects are created with
// SceneObject::Create (or World::CreateObject, Scene::CreateObject, Instantiate) and removed with
// Destroy; never delete one yourself. Hold Handle<SceneObject> across frames: it resolves to
// nullptr once the object is destroyed.
//
// Activity: an object is active in the hierarchy when it and all its ancestors are active, its
// scene is loaded and Destroy has not been called on it. Components of an object that is not
// active in the hierarchy get no engine calls and their timed tasks wait.
//
// Threading: main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace ash {

class Scene;
class Transform;
class World;

class SceneObject final : public Object {
public:
    static constexpr const char* kTypeName = "SceneObject";
    const char* TypeName() const override { return kTypeName; }

    /// Creates an object in the current World, as the last child of `parent`, or (without one)
    /// as a root of the scene being built or else of the active scene. Throws std::logic_error
    /// when there is no World. The object is owned by its parent or scene.
    static SceneObject* Create(std::string name = "New Object", SceneObject* parent = nullptr);

    ~SceneObject() override;

    World* world() const { return world_; }
    Scene* scene() const { return scene_; }

    // ---- activity ----------------------------------------------------------------------------
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    /// Sets the object's own active flag; components below it get OnEnable / OnDisable.
    void SetActive(bool active);
    /// True once Destroy has been called on this object or an ancestor.
    bool isDestroying() const;

    // ---- layer, tag, survival ----------------------------------------------------------------
    int layer() const { return layer_; }
    /// Layer by index (0..31); out-of-range values are refused with a warning.
    void SetLayer(int layer);
    /// Layer by name from the layer table; false (and no change) for an unknown name.
    bool SetLayerByName(std::string_view name);
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    /// Marks a root object to survive single-mode scene loads: it then moves to the
    /// "DontDestroyOnLoad" scene instead of being destroyed. Has effect only on root objects.
    void SetSurvivesSceneLoad(bool on) { survives_ = on; }
    bool survivesSceneLoad() const { return survives_; }

    // ---- hierarchy ---------------------------------------------------------------------------
    SceneObject* parent() const { return parent_; }
    /// The topmost ancestor (this object for a root).
    SceneObject* root();
    int childCount() const { return static_cast<int>(children_.size()); }
    /// The i-th child, or nullptr when out of range.
    SceneObject* GetChild(int i) const;
    int GetSiblingIndex() const;
    /// Moves the object among its siblings; the index is clamped into range.
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
    /// Makes the object the last child of `parent` (a root of its scene for nullptr). With
    /// `worldPositionStays` the world position, rotation and scale are kept, otherwise the local
    /// ones. Refused (false, logged) when `parent` is this object or one of its descendants.
    bool SetParent(SceneObject* parent, bool worldPositionStays = true);
    /// True when `ancestor` is this object or one of its ancestors.
    bool IsChildOf(const SceneObject* ancestor) const;
    /// Finds a descendant by a path of child names relative to this object ("UGUI/UIROOT").
    /// Inactive objects are found too. A segment "#3" selects the child with that index.
    SceneObject* FindChild(std::string_view path) const;
    /// The names from the root down to this object, joined by "/".
    std::string GetPath() const;

    /// Global find among the loaded scenes, active objects only. "A/B/C" starts at a root named
    /// A; "/A" matches a root only; a plain name matches any object in the hierarchy.
    static SceneObject* Find(std::string_view path);
    /// The first active object with the tag, or nullptr.
    static SceneObject* FindWithTag(std::string_view tag);
    /// Every active object with the tag, in hierarchy order.
    static std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag);

    // ---- components --------------------------------------------------------------------------
    /// The transform; never null.
    Transform* transform() const { return transform_; }

    /// Adds a component constructed from `args` and returns it (owned by this object). If the
    /// object is active in the hierarchy it receives Awake and OnEnable before this returns.
    /// Adding a type derived from Transform replaces the transform, keeping its local values;
    /// adding a plain Transform returns the existing one.
    template <class T, class... Args>
    T* AddComponent(Args&&... args);

    /// The first component that is a T (derived types included), or nullptr.
    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    /// This object's T, else the first T below it (depth first). Without `includeInactive`
    /// only active objects are searched.
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    /// This object's T, else the nearest ancestor's.
    template <class T> T* GetComponentInParent(bool includeInactive = false) const;
    /// The first component whose TypeName() is `typeName`.
    Component* GetComponentByName(std::string_view typeName) const;

    size_t componentCount() const { return components_.size(); }
    Component* GetComponentAt(size_t i) const {
        return i < components_.size() ? components_[i].get() : nullptr;
    }
    /// Position of `c` among this object's components, -1 if it is not one of them.
    int IndexOfComponent(const Component* c) const;

private:
    friend class World;
    friend class Scene;
    friend class SceneManager;
    friend class Component;
    friend class Transform;
    friend struct TemplateBuilder;

    SceneObject(World* world, std::string name);

    void AttachComponent(std::unique_ptr<Component> c, uint8_t flags);
    void ReplaceTransform(std::unique_ptr<Transform> t, uint8_t flags);
    void CollectSubtree(std::vector<SceneObject*>& out);
    /// Moves a root object (and its subtree) to another loaded scene.
    void MoveRootToScene(Scene* scene);
    bool ComputeActive() const;
    template <class T> void CollectInChildren(std::vector<T*>& out, bool includeInactive) const;

    World* world_ = nullptr;
    Scene* scene_ = nullptr;
    SceneObject* parent_ = nullptr;
    std::vector<std::unique_ptr<SceneObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;  // [0] is the transform
    Transform* transform_ = nullptr;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroying_ = false;
    bool building_ = false;  // under construction by a template: no engine calls yet
    bool survives_ = false;
};

// ---- templates ---------------------------------------------------------------------------------

template <class T, class... Args>
T* SceneObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    if constexpr (std::is_base_of_v<Transform, T>) {
        if (auto* existing = dynamic_cast<T*>(transform())) return existing;
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        ReplaceTransform(std::move(c), Component::CallFlags<T>());
        return raw;
    } else {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        AttachComponent(std::move(c), Component::CallFlags<T>());
        return raw;
    }
}

template <class T>
T* SceneObject::GetComponent() const {
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
void SceneObject::CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (const auto& ch : children_) ch->CollectInChildren(out, includeInactive);
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (const auto& ch : children_)
        if (T* t = ch->template GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    CollectInChildren(out, includeInactive);
    return out;
}

template <class T>
T* SceneObject::GetComponentInParent(bool includeInactive) const {
    for (const SceneObject* o = this; o; o = o->parent_) {
        if (!includeInactive && !o->activeInHierarchy_) continue;
        if (T* t = o->GetComponent<T>()) return t;
    }
    return nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return owner_ ? owner_->GetComponent<T>() : nullptr;
}

}  // namespace ash
