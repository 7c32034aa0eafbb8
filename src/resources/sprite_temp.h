#pragma once
// SpriteTemp: a record of which sprite each child image and sprite renderer shows.

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

/// Keeps, per child image and per child sprite renderer, the object and the name of the sprite it
/// shows. Bind() fills both lists; nothing in the client calls it on its own. Main thread only.
class SpriteTemp : public ash::Behaviour {
    ASH_COMPONENT(SpriteTemp)
public:
    struct Item {
        ash::Handle<ash::SceneObject> spreiteGO;  ///< the object showing the sprite
        std::string spriteName;
    };
    /// One entry per image below this object (inactive ones included), in hierarchy order; an
    /// image without a sprite keeps an empty entry at its position.
    std::vector<Item> items;
    /// The same for sprite renderers.
    std::vector<Item> sprites;

    void Bind();
};
