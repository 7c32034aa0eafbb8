// Script binding of the object pools ("ObjectPoolManager").
//
//   local pools = LuaHelper.GetObjPoolManager()
//   local pool = pools:CreatePool("map_dmgtext", 10, prefab)      -- prefab: a template or a scene object
//   local go = pool:NextAvailableObject()
//   pools:Release("map_dmgtext", go)

#include "resources/object_pool_manager.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(ObjectPoolManager) {
    using namespace Ashframe;
    // The name is read-only because ReturnObjectToPool compares against it. poolSize is the
    // requested starting size and does not follow the number of copies. poolRoot goes through a
    // function that resolves the handle, so scripts get the object itself.
    reg.Class<GameObjectPool>("Ashframe.GameObjectPool")
        .Field("poolName", &GameObjectPool::poolName, ash::bind::Access::ReadOnly)
        .Field("poolSize", &GameObjectPool::poolSize, ash::bind::Access::ReadOnly)
        .Property("poolRoot", [](const GameObjectPool& p) { return p.poolRoot.Get(); })
        .Method("NextAvailableObject", &GameObjectPool::NextAvailableObject)
        .Method("ReturnObjectToPool", &GameObjectPool::ReturnObjectToPool)
        .Method("HasExtraGameObject", &GameObjectPool::HasExtraGameObject)
        .Method("ClearPool", &GameObjectPool::ClearPool);
    // CreatePool is registered twice under one name; the two forms differ only in the type of the
    // last argument.
    reg.Class<ObjectPoolManager, Manager>("Ashframe.ObjectPoolManager")
        .Method("CreatePool", [](ObjectPoolManager& m, const std::string& name, int32_t size, ash::TemplateAsset* prefab) {
            // The shared reference made here is what the pool's factory keeps, so the template
            // outlives the script's own use of it.
            return m.CreatePool(name, size, ash::SharedAsset(prefab));
        })
        .Method("CreatePool", [](ObjectPoolManager& m, const std::string& name, int32_t size, ash::SceneObject* prefab) {
            // Here the pool keeps just a handle, so the script must keep the template object alive
            // for as long as new copies are needed.
            return m.CreatePool(name, size, prefab);
        })
        .Method("GetPool", &ObjectPoolManager::GetPool)
        .Method("Release", &ObjectPoolManager::Release)
        .Method("ClearPool", &ObjectPoolManager::ClearPool);
}
