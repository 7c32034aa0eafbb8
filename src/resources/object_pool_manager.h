#pragma once
// Named pools of reusable scene objects.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/manager.h"
#include "engine/assets/template_asset.h"
#include "engine/core/scene_object.h"

namespace Ashframe {

/// A plain description of a pool; nothing in the client reads it.
struct PoolInfo {
    std::string poolName;
    ash::Handle<ash::SceneObject> prefab;
    int32_t poolSize = 0;
    bool fixedSize = false;
};

/// One named pool of copies of a template. Its scene object `poolRoot` (named after the pool)
/// owns the inactive copies; copies handed out belong to the caller until they come back.
/// Main thread.
class GameObjectPool {
public:
    /// Makes a new copy under the given parent (from a template asset or a template object).
    using Factory = std::function<ash::SceneObject*(ash::SceneObject* parent)>;

    GameObjectPool(std::string poolName, int32_t initSize, Factory make, ash::SceneObject* poolRoot);

    std::string poolName;
    int32_t poolSize = 0;
    ash::Handle<ash::SceneObject> poolRoot;

    /// The most recently returned copy (last in, first out), or a new one when none is left;
    /// active, still under poolRoot. nullptr only when no copy can be made.
    ash::SceneObject* NextAvailableObject();
    /// Takes `po` back if `pool` is this pool's name: deactivated, stacked, moved under poolRoot.
    /// Otherwise logs "Trying to add object to incorrect pool {0} " and leaves `po` alone.
    void ReturnObjectToPool(const std::string& pool, ash::SceneObject* po);
    /// True while an inactive copy is stacked.
    bool HasExtraGameObject() const;
    /// Destroys poolRoot (with the stacked copies) and empties the stack.
    void ClearPool();
    size_t stackedCount() const { return available_.size(); }

private:
    ash::SceneObject* MakeCopy();
    Factory make_;
    std::vector<ash::Handle<ash::SceneObject>> available_;
};

/// Named pools of reusable scene objects. Registered as "ObjectPoolManager" by the start-up
/// command. Owns the pools; their scene objects live under "ObjectPool", a child of the
/// manager's own object made on first use. Main thread.
class ObjectPoolManager : public Manager {
    ASH_COMPONENT(ObjectPoolManager)
public:
    /// A pool of `initSize` inactive copies of `prefab` under `poolName`, replacing a pool of that
    /// name in the registry (the replaced pool's scene object stays). Returns the pool.
    std::shared_ptr<GameObjectPool> CreatePool(const std::string& poolName, int32_t initSize, const std::shared_ptr<ash::TemplateAsset>& prefab);
    /// The same with a template object already in the scene (copied like Instantiate does).
    std::shared_ptr<GameObjectPool> CreatePool(const std::string& poolName, int32_t initSize, ash::SceneObject* prefab);
    /// The pool of that name, or nullptr. Pools are shared: one that was replaced or cleared stays
    /// usable by whoever still holds it.
    std::shared_ptr<GameObjectPool> GetPool(const std::string& poolName) const;
    /// Gives `go` back to the named pool; "No pool available with name: " + name when missing.
    void Release(const std::string& poolName, ash::SceneObject* go);
    /// Clears every pool and forgets them all.
    void ClearPool();

    /// The pool root "ObjectPool", made on first use.
    ash::SceneObject* PoolRoot();

private:
    std::shared_ptr<GameObjectPool> Register(const std::string& poolName, int32_t initSize, GameObjectPool::Factory make);
    std::map<std::string, std::shared_ptr<GameObjectPool>> pools_;
    ash::Handle<ash::SceneObject> root_;
};

}  // namespace Ashframe
