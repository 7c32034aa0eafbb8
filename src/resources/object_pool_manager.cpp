/*
 * Keeps named stacks of inactive scene objects so that callers can reuse copies instead of making
 * new ones. The manager turns a template into a factory, creates a root object for the pool and
 * registers it by name. The pool fills its stack from the factory, hands copies out from the top
 * and makes another when the stack runs dry. Release finds the pool by name and stacks the copy
 * again. Scene objects are held through handles, which are checked for null before use.
 */
#include "resources/object_pool_manager.h"

#include "engine/core/log.h"
#include "engine/core/template.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace Ashframe {

// Fills the stack up front. The first copy that can't be made ends the loop, so the stack may be
// shorter than initSize while poolSize still holds the requested number.
GameObjectPool::GameObjectPool(std::string name, int32_t initSize, Factory make, ash::SceneObject* root)
    : poolName(std::move(name)), poolSize(initSize), poolRoot(root), make_(std::move(make)) {
    for (int32_t i = 0; i < initSize; ++i) {
        ash::SceneObject* o = MakeCopy();
        if (!o) break;
        o->SetActive(false);
        available_.emplace_back(o);
    }
}

// Gives nullptr when the pool has no factory or its root object is gone, so a pool without a
// template can exist but makes nothing.
ash::SceneObject* GameObjectPool::MakeCopy() {
    ash::SceneObject* root = poolRoot.Get();
    return make_ && root ? make_(root) : nullptr;
}

ash::SceneObject* GameObjectPool::NextAvailableObject() {
    ash::SceneObject* o = nullptr;
    // Copies destroyed by their users while stacked are skipped.
    while (!o && !available_.empty()) {
        o = available_.back().Get();
        available_.pop_back();
        // A handle may still resolve while its object is being destroyed, so that case is skipped
        // as well. With A below a dying B on the stack, B is dropped and A is returned.
        if (o && o->isDestroying()) o = nullptr;
    }
    // There is no upper limit: a pool started with 10 copies makes an eleventh when all 10 are
    // out.
    if (!o) o = MakeCopy();
    if (o) o->SetActive(true);
    return o;
}

void GameObjectPool::ReturnObjectToPool(const std::string& pool, ash::SceneObject* po) {
    if (pool != poolName) {
        ash::Log::Error("Trying to add object to incorrect pool " + poolName + " ");
        return;
    }
    if (!po) return;
    po->SetActive(false);
    // This scan is linear in the stack size. A repeated return has already deactivated the object
    // above but adds no second entry.
    for (const auto& h : available_)
        if (h.Get() == po) return;  // already stacked: never hand one copy out twice
    available_.emplace_back(po);
    if (ash::SceneObject* root = poolRoot.Get()) po->SetParent(root, false);
}

bool GameObjectPool::HasExtraGameObject() const {
    for (const auto& h : available_)
        if (h.Get()) return true;
    return false;
}

void GameObjectPool::ClearPool() {
    // Copies handed out stay under the root unless their user moved them, so they are destroyed
    // along with the stacked ones.
    if (ash::SceneObject* root = poolRoot.Get()) ash::Destroy(root);
    available_.clear();
}

ash::SceneObject* ObjectPoolManager::PoolRoot() {
    // A root that is gone or being destroyed is replaced, so new pools are never attached to a
    // dying parent.
    if (ash::SceneObject* r = root_.Get(); r && !r->isDestroying()) return r;
    ash::SceneObject* r = ash::SceneObject::Create("ObjectPool", sceneObject());
    r->transform()->SetLocalPosition({0, 0, 0});
    r->transform()->SetLocalScale({1, 1, 1});
    root_ = ash::Handle<ash::SceneObject>(r);
    return r;
}

std::shared_ptr<GameObjectPool> ObjectPoolManager::Register(const std::string& poolName, int32_t initSize, GameObjectPool::Factory make) {
    // The root must exist before the pool is built, because the pool's constructor already places
    // its first copies under it.
    ash::SceneObject* root = ash::SceneObject::Create(poolName, PoolRoot());
    root->transform()->SetLocalPosition({0, 0, 0});
    root->transform()->SetLocalRotation(ash::Quaternion::identity());
    auto pool = std::make_shared<GameObjectPool>(poolName, initSize < 0 ? 0 : initSize, std::move(make), root);
    pools_[poolName] = pool;
    return pool;
}

std::shared_ptr<GameObjectPool> ObjectPoolManager::CreatePool(const std::string& poolName, int32_t initSize,
                                              const std::shared_ptr<ash::TemplateAsset>& prefab) {
    GameObjectPool::Factory make;
    // The factory holds a shared reference, so the template asset lives as long as the pool does.
    // Without a template the pool is still registered, but with an empty factory.
    if (prefab) make = [prefab](ash::SceneObject* parent) { return prefab->Instantiate(parent); };
    else ash::Log::Error("CreatePool " + poolName + ": no template");
    return Register(poolName, initSize, std::move(make));
}

std::shared_ptr<GameObjectPool> ObjectPoolManager::CreatePool(const std::string& poolName, int32_t initSize, ash::SceneObject* prefab) {
    GameObjectPool::Factory make;
    if (prefab) {
        // Only a handle is captured, so the pool does not keep the template object alive. Once
        // that object is gone, the pool can serve only the copies it has stacked.
        make = [h = ash::Handle<ash::SceneObject>(prefab)](ash::SceneObject* parent) -> ash::SceneObject* {
            ash::SceneObject* p = h.Get();
            return p ? ash::Instantiate(*p, parent) : nullptr;
        };
    } else {
        ash::Log::Error("CreatePool " + poolName + ": no template");
    }
    return Register(poolName, initSize, std::move(make));
}

std::shared_ptr<GameObjectPool> ObjectPoolManager::GetPool(const std::string& poolName) const {
    auto it = pools_.find(poolName);
    return it == pools_.end() ? nullptr : it->second;
}

void ObjectPoolManager::Release(const std::string& poolName, ash::SceneObject* go) {
    // With no such pool the object is left untouched, still active and in the caller's hands.
    if (auto p = GetPool(poolName)) p->ReturnObjectToPool(poolName, go);
    else ash::Log::Warning("No pool available with name: " + poolName);
}

void ObjectPoolManager::ClearPool() {
    // Pools are emptied before they are forgotten, so anyone still holding one is left with an
    // empty stack.
    for (auto& [name, pool] : pools_) pool->ClearPool();
    pools_.clear();
}

}  // namespace Ashframe
