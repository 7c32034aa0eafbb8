// Script binding of the sprite registry: SpriteManager.Instance.
//
//   SpriteManager.Instance:SetSprite("icon_gold", image, nil, function(sprite, mat) ... end)
//   SpriteManager.Instance:PreloadSprite("icon_gold")

#include "engine/render/sprite_renderer.h"
#include "engine/ui/graphic.h"
#include "resources/sprite_manager.h"
#include "script/bind/bind.h"

namespace {

using Callback = std::function<void(ash::Sprite*, ash::Material*)>;

// Adapts a callback taking raw pointers to the shared_ptr signature of SpriteManager::Callback.
SpriteManager::Callback Wrap(Callback cb) {
    // An empty callback stays empty. Wrapped in a lambda it would look set, and calling it would
    // throw std::bad_function_call.
    if (!cb) return nullptr;
    // The parameters s and m keep the sprite and material alive during the call. The callback gets
    // no ownership, so its pointers are not kept valid by this wrapper afterwards.
    return [cb = std::move(cb)](std::shared_ptr<ash::Sprite> s, std::shared_ptr<ash::Material> m) { cb(s.get(), m.get()); };
}

void Set(SpriteManager& m, const std::string& key, ash::Component* image, ash::Component* renderer, Callback cb) {
    // dynamic_cast turns nil, or a component of another type, into a null pointer, so a call that
    // passes only an image arrives with a null renderer.
    m.SetSprite<ash::Image, ash::SpriteRenderer>(key, dynamic_cast<ash::Image*>(image),
                                                 dynamic_cast<ash::SpriteRenderer*>(renderer), Wrap(std::move(cb)));
}

}  // namespace

ASH_BIND_MODULE(SpriteManager) {
    // SetSprite is registered in two forms; the one with a trailing bool ignores that value and
    // does the same work. The quoted names are what scripts call, so their spelling must stay.
    reg.Class<SpriteManager, ash::Behaviour>("SpriteManager")
        .StaticProperty("Instance", [] { return SpriteManager::Instance; })
        .Field("initialized", &SpriteManager::initialized, ash::bind::Access::ReadOnly)
        .Method("LoadSpirteFromAb", &SpriteManager::LoadSpirteFromAb)
        .Method("SetSprite", [](SpriteManager& m, const std::string& key, ash::Component* image, ash::Component* renderer,
                                Callback cb) { Set(m, key, image, renderer, std::move(cb)); })
        .Method("SetSprite", [](SpriteManager& m, const std::string& key, ash::Component* image, ash::Component* renderer,
                                Callback cb, bool) { Set(m, key, image, renderer, std::move(cb)); })
        .Method("PreloadSprite", &SpriteManager::PreloadSprite)
        .Method("ClearAllSprite", &SpriteManager::ClearAllSprite)
        .Method("LoadingSpriteFromResources", &SpriteManager::LoadingSpriteFromResources);
}
