#pragma once
// Asset references inside templates: a component field that holds an asset (a sprite, a
// material, skeleton data, ...) is written in a template as {"asset": "name"} (an asset of the
// same bundle) or {"asset": "name", "bundle": "bundle name"} (an asset of another bundle), or
// null. Register such fields as std::shared_ptr<T> members with ComponentRegistry::Field; this
// header supplies their FieldTraits. Include it wherever such a field is registered.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/assets/asset.h"
#include "engine/core/component_registry.h"

namespace ash {

/// Finds the asset a reference names: `bundle` is "" for the template's own bundle. Returns the
/// asset of type `type` (a type name such as "Sprite"), or nullptr.
using AssetResolveFn =
    std::function<std::shared_ptr<Asset>(std::string_view bundle, std::string_view name, std::string_view type)>;

std::shared_ptr<Asset> ResolveAssetRef(std::string_view bundle, std::string_view name, std::string_view type);

/// Makes `fn` the resolver of the current thread while the scope lives (templates set one while
/// they build). Scopes nest; the innermost one is asked first, then the global resolver.
class AssetRefScope {
public:
    explicit AssetRefScope(AssetResolveFn fn);
    ~AssetRefScope();
    AssetRefScope(const AssetRefScope&) = delete;
    AssetRefScope& operator=(const AssetRefScope&) = delete;

private:
    friend std::shared_ptr<Asset> ResolveAssetRef(std::string_view, std::string_view, std::string_view);
    AssetResolveFn fn_;
    AssetRefScope* outer_;
};

/// The resolver asked when no scope resolves a reference (the resource manager installs one
/// that loads from bundles by name). Main thread.
void SetGlobalAssetResolver(AssetResolveFn fn);

/// Resolves through the scopes and the global resolver; nullptr when nobody finds it.
std::shared_ptr<Asset> ResolveAssetRef(std::string_view bundle, std::string_view name, std::string_view type);

template <class T>
struct FieldTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Asset, T>>> {
    static constexpr bool kIsRef = false;
    static nlohmann::json Write(const std::shared_ptr<T>& v, const FieldRefs&) {
        if (!v) return nullptr;
        return nlohmann::json{{"asset", v->GetName()}};
    }
    static void Read(std::shared_ptr<T>& v, const nlohmann::json& j, const FieldRefs&) {
        if (j.is_null()) {
            v = nullptr;
            return;
        }
        std::string bundle, name;
        if (j.is_string()) {
            name = j.get<std::string>();
        } else if (j.is_object() && j.contains("asset") && j["asset"].is_string()) {
            name = j["asset"].get<std::string>();
            if (j.contains("bundle")) {
                if (!j["bundle"].is_string()) throw std::invalid_argument("\"bundle\" must be text");
                bundle = j["bundle"].get<std::string>();
            }
        } else {
            throw std::invalid_argument("expected an asset reference {\"asset\": name}");
        }
        auto found = std::dynamic_pointer_cast<T>(ResolveAssetRef(bundle, name, T::kTypeName));
        if (!found) throw std::invalid_argument(std::string("no ") + T::kTypeName + " named \"" + name + "\"");
        v = std::move(found);
    }
};

}  // namespace ash
