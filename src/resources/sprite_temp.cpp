/*
 * Lists the sprites shown below an object by walking its child components, once for images and
 * once for sprite renderers, with one shared template.
 */
#include "resources/sprite_temp.h"

#include "engine/assets/texture.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/graphic.h"

namespace {

template <class C>
std::vector<SpriteTemp::Item> collect(const ash::SceneObject* root) {
    std::vector<SpriteTemp::Item> out;
    for (C* c : root->GetComponentsInChildren<C>(true)) {
        SpriteTemp::Item item;
        if (c->sprite) {
            item.spreiteGO = ash::Handle<ash::SceneObject>(c->sceneObject());
            item.spriteName = c->sprite->GetName();
        }
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

// Both lists are replaced, not appended to, so a repeated call leaves no old entries.
void SpriteTemp::Bind() {
    items = collect<ash::Image>(sceneObject());
    sprites = collect<ash::SpriteRenderer>(sceneObject());
}
