/*
 * Resolves asset references through a per-thread chain of live scopes, innermost first, moving
 * outwards on null and ending at one process-wide resolver.
 */
#include "engine/assets/asset_ref.h"

namespace ash {
namespace {
thread_local AssetRefScope* tInnermost = nullptr;
AssetResolveFn& Global() {
    static AssetResolveFn fn;
    return fn;
}
}  // namespace

AssetRefScope::AssetRefScope(AssetResolveFn fn) : fn_(std::move(fn)), outer_(tInnermost) { tInnermost = this; }
// Restores the outer scope, so scopes must end in reverse order, on their own thread.
AssetRefScope::~AssetRefScope() { tInnermost = outer_; }

void SetGlobalAssetResolver(AssetResolveFn fn) { Global() = std::move(fn); }

std::shared_ptr<Asset> ResolveAssetRef(std::string_view bundle, std::string_view name, std::string_view type) {
    for (AssetRefScope* s = tInnermost; s; s = s->outer_)
        if (s->fn_)
            if (auto a = s->fn_(bundle, name, type)) return a;
    if (Global()) return Global()(bundle, name, type);
    return nullptr;
}

}  // namespace ash
