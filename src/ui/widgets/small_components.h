#pragma once
// Small UI pieces: a row of images that spells a signed number with digit sprites
// (ImageNumberHelper), and a per-object registry of named parts with sorting offsets
// (GameObectOneInfo with GameObjectChildInfo). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

/// Its children are image slots, one per character, in order.
class ImageNumberHelper : public ash::Behaviour {
    ASH_COMPONENT(ImageNumberHelper)
public:
    /// Shows `number` ("+" before positive numbers, "-" before negative ones): the sign as
    /// "sign_ADD" / "sign_DEC" in the first child when `showSymbol`, then the digits as "Num<d>".
    /// Without the sign the digits start at the first child. Children beyond are hidden.
    void ShowImageNumber(bool showSymbol, int64_t number);
    /// The sprite names ShowImageNumber gives the children, in order.
    static std::vector<std::string> SpriteNames(bool showSymbol, int64_t number);
};

/// One named part of an object.
struct GameObjectChildInfo {
    std::string ChildInfoName;
    std::string ChildInfoDescription;
    ash::Handle<ash::SceneObject> ChildInfoObjct;
    int32_t OffSortOrder = 0;
};

class GameObectOneInfo : public ash::Behaviour {
    ASH_COMPONENT(GameObectOneInfo)
public:
    int32_t Key = 0;
    int32_t GameType = 0;
    std::string GameObectName;
    bool IsCloneGet = false;
    std::vector<GameObjectChildInfo> ChildrenInfo;

    void SetKey(int32_t key) { Key = key; }
    int32_t GetKey() const { return Key; }
    void SetGameType(int32_t gameType) { GameType = gameType; }
    int32_t GetGameType() const { return GameType; }
    /// The first entry named `name`, or nullptr.
    GameObjectChildInfo* GetGameObjectChildInfo(const std::string& name);
    /// The same, but only when `isClone` equals IsCloneGet.
    GameObjectChildInfo* GetGameObjectChildInfo(const std::string& name, bool isClone);
    ash::SceneObject* GetGameObjectChildInfoObject(const std::string& name);
    /// Every part's sprite renderer: on layer `layerName` (unless it is "") at `order` + its offset.
    void SetAllLayerSortOrder(const std::string& layerName, int32_t order);
    void AddGameObjectChildInfo(const std::string& name, ash::SceneObject* object);
    void AddGameObjectChildInfo(const std::string& name, const std::string& description, ash::SceneObject* object);
    void RmoveGameObjectChildInfo(const std::string& name);
};
