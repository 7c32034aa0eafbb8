// Script binding of the engine's assets folder (engine/assets): CaskEngine.Asset and the asset
// types the resource manager hands to scripts (TextAsset, Texture2D, Sprite, Material, Font,
// Template; SkeletonData is bound with the skeleton folder). New engine/assets types are bound here.

#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/template_asset.h"
#include "engine/assets/texture.h"
#include "engine/core/scene_object.h"
#include "script/bind/bind.h"

// The module keeps its name so that it registers in the same place as before.
ASH_BIND_MODULE(ResourceAssets) {
    using namespace ash;
    using bind::Scope;
    reg.Class<Asset, Object>("CaskEngine.Asset", Scope::NamespaceOnly)
        .Property("typeName", [](const Asset& a) { return std::string(a.TypeName()); });
    reg.Class<TextAsset, Asset>("CaskEngine.TextAsset", Scope::NamespaceOnly)
        .Property("text", [](const TextAsset& t) { return t.text(); })
        .Property("bytes", [](const TextAsset& t) { return std::vector<uint8_t>(t.bytes().begin(), t.bytes().end()); });
    reg.Class<Texture, Asset>("CaskEngine.Texture2D", Scope::NamespaceOnly)
        .Property("width", &Texture::width)
        .Property("height", &Texture::height);
    reg.Class<Sprite, Asset>("CaskEngine.Sprite", Scope::NamespaceOnly)
        .Property("texture", [](const Sprite& s) { return s.texture().get(); })
        .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
        .Property("width", [](const Sprite& s) { return s.rect().width; })
        .Property("height", [](const Sprite& s) { return s.rect().height; });
    reg.Class<Material, Asset>("CaskEngine.Material", Scope::NamespaceOnly)
        .Property("shaderName", [](const Material& m) { return m.shaderName(); })
        .Field("renderQueue", &Material::renderQueue)
        .Method("HasProperty", &Material::HasProperty)
        .Method("GetFloat", [](const Material& m, const std::string& n) { return m.GetFloat(n); })
        .Method("SetFloat", &Material::SetFloat)
        .Method("GetInt", [](const Material& m, const std::string& n) { return m.GetInt(n); })
        .Method("SetInt", &Material::SetInt);
    reg.Class<Font, Asset>("CaskEngine.Font", Scope::NamespaceOnly);
    reg.Class<TemplateAsset, Asset>("CaskEngine.Template", Scope::NamespaceOnly)
        .Method("Instantiate", [](const TemplateAsset& t) { return t.Instantiate(nullptr); })
        .Method("Instantiate", [](const TemplateAsset& t, SceneObject* parent) { return t.Instantiate(parent); });
}
