// Script binding of the skeletal-animation registry: DBAnimationManager.Instance.
//
//   local data = DBAnimationManager.Instance:Get("hero_attack")   -- nil when missing

#include "resources/db_animation_manager.h"
#include "script/bind/bind.h"

ASH_BIND_MODULE(DBAnimationManager) {
    // Scripts handle skeleton data as plain pointers while the mapping stores shared ones.
    // AddMapping therefore converts its argument with SharedAsset, and GetDBData hands out the
    // bare pointer, null for an unknown key.
    reg.Class<DBAnimaitonMapping, ash::Behaviour>("DBAnimaitonMapping")
        .Method("AddMapping", [](DBAnimaitonMapping& m, const std::string& key, ash::SkeletonData* data) {
            m.AddMapping(key, ash::SharedAsset(data));
        })
        .Method("GetDBData", [](const DBAnimaitonMapping& m, const std::string& key) { return m.GetDBData(key).get(); })
        .Method("ClearDBMapping", &DBAnimaitonMapping::ClearDBMapping)
        .Method("ToString", &DBAnimaitonMapping::ToString);
    // Instance is read anew at each access, so scripts see null before the manager's Awake and
    // after its OnDestroy. `initialized` is read-only because LoadDBFromAb alone should set it;
    // the name tables are not exposed.
    reg.Class<DBAnimationManager, ash::Behaviour>("DBAnimationManager")
        .StaticProperty("Instance", [] { return DBAnimationManager::Instance; })
        .Field("initialized", &DBAnimationManager::initialized, ash::bind::Access::ReadOnly)
        .Property("dbMapping", [](const DBAnimationManager& m) { return m.dbMapping.Get(); })
        .Method("LoadDBFromAb", &DBAnimationManager::LoadDBFromAb)
        .Method("LoadUpdateAniFromAb", &DBAnimationManager::LoadUpdateAniFromAb)
        .Method("Get", [](DBAnimationManager& m, const std::string& name) { return m.Get(name).get(); });
}
