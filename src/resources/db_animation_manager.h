#pragma once
// The skeletal-animation registry: finds the skeleton data of an animation name in a bundle
// (names listed by "update_ani") or among the built-in resources (list "Data/animation").

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/skeleton/skeleton_data.h"
#include "engine/core/component.h"

/// Skeleton data by key, in insertion order and unique by key. Owns shared references to the
/// data. Main thread.
class DBAnimaitonMapping : public ash::Behaviour {
    ASH_COMPONENT(DBAnimaitonMapping)
public:
    struct Item {
        std::string key;
        std::shared_ptr<ash::SkeletonData> data;
    };
    std::vector<Item> dbMapping;

    /// Appends unless the key is present.
    void AddMapping(const std::string& key, std::shared_ptr<ash::SkeletonData> data);
    /// The data of the first item with that key, or nullptr.
    std::shared_ptr<ash::SkeletonData> GetDBData(const std::string& key) const;
    void ClearDBMapping() { dbMapping.clear(); }
    /// Logs every key, then the count; returns "".
    std::string ToString() const;
};

/// Process-wide animation registry, reached through Instance. Main thread.
class DBAnimationManager : public ash::Behaviour {
    ASH_COMPONENT(DBAnimationManager)
public:
    static DBAnimationManager* Instance;

    bool initialized = false;
    /// The mapping component added to this object on creation.
    ash::Handle<DBAnimaitonMapping> dbMapping;
    /// Animation name to built-in resource path (from "Data/animation"; the first entry wins).
    std::map<std::string, std::string> dbDic;
    /// Names whose data comes from bundles (from "update_ani").
    std::set<std::string> updateDic;

    /// Copies the "DBMapping" template's mapping from "dbanimapping.cask3d", reads the bundle
    /// list, sets `initialized`. Does nothing when the template is missing.
    void LoadDBFromAb();
    /// Reads the text asset "update_ani" of "update_ani.cask3d" into updateDic.
    void LoadUpdateAniFromAb();
    /// The skeleton data for an animation name, or nullptr.
    std::shared_ptr<ash::SkeletonData> Get(const std::string& name);

    /// Parses the built-in list format ("name@path|name@path").
    static std::map<std::string, std::string> ParseBuiltinList(const std::string& text);

    void Awake() override;
    void OnDestroy() override;
};
