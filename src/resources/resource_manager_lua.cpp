// Script binding of the resource manager ("ResourceManager"). The asset types it returns are
// bound with the engine's assets folder (script/engine/assets_lua.cpp).
//
//   local rm = LuaHelper.GetResManager()
//   local prefabs = rm:LoadPrefab("Tools_GuideUI", "Tools_GuideUI")   -- nil when the bundle is missing
//   local go = prefabs[1]:Instantiate()
//   local text = rm:LoadText("config", "hero_table")[1].text
//
// Assets reach scripts as handles. An asset stays valid while its bundle is cached or native code
// holds it; after UnLoadAllAssetBundles an asset nothing else holds reads as destroyed.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "resources/resource_manager.h"
#include "script/bind/bind.h"

namespace {

// Converts a load result to the plain pointers the binding takes. "Nothing" stays nothing, and
// null elements keep their place, so script indexes still match the requested names. The pointers
// own nothing: the shared pointers in `in` are usually temporaries of the calling expression, so
// it is the cached bundle or another holder that keeps the assets alive afterwards.
template <class T>
std::optional<std::vector<T*>> Raw(const std::optional<std::vector<std::shared_ptr<T>>>& in) {
    if (!in) return std::nullopt;
    std::vector<T*> out;
    out.reserve(in->size());
    for (const auto& a : *in) out.push_back(a.get());
    return out;
}

}  // namespace

ASH_BIND_MODULE(ResourceManager) {
    using Ashframe::ResourceManager;
    using Names = std::vector<std::string>;
    // The two list properties return copies, so a script that changes the table it gets does not
    // change the manager. Initialize drops its bool result: a script learns of success only
    // because its callback runs. The LoadPrefab registrations mirror the C++ overloads: one name,
    // a list of names, and a list with a function.
    reg.Class<ResourceManager, Ashframe::Manager>("Ashframe.ResourceManager")
        .Field("m_BaseDownloadingURL", &ResourceManager::m_BaseDownloadingURL, ash::bind::Access::ReadOnly)
        .Property("m_AllManifest", [](const ResourceManager& r) { return r.m_AllManifest; })
        .Property("mConstBundleNames", [](const ResourceManager& r) { return r.mConstBundleNames; })
        .Method("Initialize", [](ResourceManager& r, const std::string& name, std::function<void()> ok) { r.Initialize(name, ok); })
        .Method("LoadPrefab", [](ResourceManager& r, const std::string& ab, const std::string& n) { return Raw(r.LoadPrefab(ab, n)); })
        .Method("LoadPrefab", [](ResourceManager& r, const std::string& ab, const Names& n) { return Raw(r.LoadPrefab(ab, n)); })
        .Method("LoadPrefab", [](ResourceManager& r, const std::string& ab, const Names& n, std::function<void()> f) {
            // `f` is passed on but not called by the manager, so scripts must not wait for it.
            return Raw(r.LoadPrefab(ab, n, f));
        })
        .Method("LoadAudioClip", [](ResourceManager& r, const std::string& ab, const std::string& n) { return Raw(r.LoadAudioClip(ab, n)); })
        .Method("LoadFont", [](ResourceManager& r, const std::string& ab, const std::string& n) { return Raw(r.LoadFont(ab, n)); })
        .Method("LoadMaterial", [](ResourceManager& r, const std::string& ab, const std::string& n) { return Raw(r.LoadMaterial(ab, n)); })
        .Method("LoadTexture", [](ResourceManager& r, const std::string& ab, const std::string& n, bool all) {
            // The C++ default for loadAll does not carry over to a lambda, so `all` is a parameter
            // of its own here and in LoadSprite.
            return Raw(r.LoadTexture(ab, n, all));
        })
        .Method("LoadSprite", [](ResourceManager& r, const std::string& ab, const std::string& n, bool all) {
            return Raw(r.LoadSprite(ab, n, all));
        })
        .Method("LoadText", [](ResourceManager& r, const std::string& ab, const std::string& n) { return Raw(r.LoadText(ab, n)); })
        .Method("LoadAnim", [](ResourceManager& r, const std::string& ab, const std::string& n) { return Raw(r.LoadAnim(ab, n)); })
        .Method("PreloadAssetBundle", &ResourceManager::PreloadAssetBundle)
        .Method("UnLoadAllAssetBundles", &ResourceManager::UnLoadAllAssetBundles)
        .Method("LoadScript", [](ResourceManager& r, const std::string& g, const std::string& n) {
            auto t = r.LoadScript(g, n);
            // The text is handed over as raw bytes, copied one for one, so zero bytes inside it
            // are kept. A missing resource gives an empty optional, which differs from a present
            // but empty one.
            return t ? std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(t->begin(), t->end())) : std::nullopt;
        })
        .Method("LoadFromResource", [](ResourceManager& r, const std::string& n) { return r.LoadFromResource(n).get(); })
        .Method("LoadFromResource", [](ResourceManager& r, const std::string& n, std::function<void(ash::Asset*)> cb, bool all) {
            // The manager calls back before it returns, so capturing `cb` by reference is enough.
            // The shared pointer `a` holds the asset for the length of the call; `cb` gets a null
            // pointer when the resource is missing.
            r.LoadFromResource(n, [&](std::shared_ptr<ash::Asset> a) { if (cb) cb(a.get()); }, all);
        })
        .Method("LoadFromResourceAsync", [](ResourceManager& r, const std::string& n, bool all) {
            // Despite the name, the load is finished when this returns, and the list has one
            // element even with `all`.
            std::vector<ash::Asset*> out;
            for (auto& a : r.LoadFromResourceAsync(n, all)) out.push_back(a.get());
            return out;
        })
        .Method("LoadResource", [](ResourceManager&, const std::string&, std::function<void()>) {});
}
