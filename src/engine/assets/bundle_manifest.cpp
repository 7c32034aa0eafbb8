#include "engine/assets/bundle_manifest.h"

#include <functional>
#include <set>
#include <stdexcept>

#include "engine/assets/asset_path.h"
#include "engine/core/log.h"

namespace ash {

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) throw std::invalid_argument("the bundle manifest is not valid JSON");
    if (!j.is_object() || !j.contains("bundles") || !j["bundles"].is_array())
        throw std::invalid_argument("the bundle manifest has no \"bundles\" list");
    std::vector<Entry> entries;
    for (const auto& b : j["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            throw std::invalid_argument("a bundle of the manifest has no name");
        Entry e{b["name"].get<std::string>(), {}};
        if (auto d = b.find("dependencies"); d != b.end()) {
            if (!d->is_array()) throw std::invalid_argument("the dependencies of " + e.name + " are not a list");
            for (const auto& n : *d) {
                if (!n.is_string()) throw std::invalid_argument("a dependency of " + e.name + " is not text");
                e.dependencies.push_back(n.get<std::string>());
            }
        }
        entries.push_back(std::move(e));
    }
    return FromEntries(std::move(entries));
}

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::FromEntries(std::vector<Entry> entries) {
    auto m = std::make_shared<AssetBundleManifest>();
    m->SetName("AssetBundleManifest");
    for (auto& e : entries) {
        std::string why;
        if (!IsSafeRelativePath(e.name, &why)) {
            Log::Error("bundle manifest: the bundle \"" + e.name + "\" is refused: " + why);
            continue;
        }
        if (m->index_.count(e.name)) {
            Log::Error("bundle manifest: the bundle \"" + e.name + "\" is listed twice; the first entry is kept");
            continue;
        }
        std::vector<std::string> deps;
        for (auto& d : e.dependencies) {
            if (!IsSafeRelativePath(d, &why)) {
                Log::Error("bundle manifest: the dependency \"" + d + "\" of " + e.name + " is refused: " + why);
                continue;
            }
            if (d != e.name) deps.push_back(std::move(d));
        }
        e.dependencies = std::move(deps);
        m->index_.emplace(e.name, m->entries_.size());
        m->names_.push_back(e.name);
        m->entries_.push_back(std::move(e));
    }
    return m;
}

nlohmann::json AssetBundleManifest::ToJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries_) list.push_back({{"name", e.name}, {"dependencies", e.dependencies}});
    return {{"format", 1}, {"bundles", std::move(list)}};
}

bool AssetBundleManifest::Contains(std::string_view bundle) const { return index_.find(bundle) != index_.end(); }

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
    auto it = index_.find(bundle);
    return it == index_.end() ? std::vector<std::string>{} : entries_[it->second].dependencies;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen{std::string(bundle)};
    std::function<void(std::string_view)> visit = [&](std::string_view b) {
        auto it = index_.find(b);
        if (it == index_.end()) return;
        for (const auto& d : entries_[it->second].dependencies) {
            if (!seen.insert(d).second) continue;  // visited, or the start of a cycle
            out.push_back(d);
            visit(d);
        }
    };
    visit(bundle);
    return out;
}

}  // namespace ash
