/*
 * Turns manifest JSON into a checked dependency table and answers what a bundle needs and in which
 * order to load it. Parse checks the shape of the JSON and throws at the first fault, while
 * FromEntries judges the names and only logs and drops what it refuses. FromEntries also fills
 * index_ with positions in entries_, through which the queries find an entry by name.
 * GetAllDependencies and GetLoadOrder share one walk and differ only in whether a bundle is noted
 * on arrival or on completion.
 */
#include "engine/assets/bundle_manifest.h"

#include <set>
#include <stdexcept>

#include "engine/assets/asset_json.h"
#include "engine/assets/asset_path.h"
#include "engine/core/log.h"

namespace ash {

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view text) {
    nlohmann::json j;
    try {
        j = ParseContentJson(text);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("the bundle manifest: ") + e.what());
    }
    // The order of the tests matters: on a non-const object, operator[] would insert a null under
    // a missing key, so contains comes first.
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
        // Tested before anything is stored, so a repeat can't leave a second element in entries_
        // and names_ that index_ never points to.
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
            // A bundle that lists itself loses that link without a log line. Repeated dependencies
            // stay in the list; Walk skips the repeats through its seen set.
            if (d != e.name) deps.push_back(std::move(d));
        }
        e.dependencies = std::move(deps);
        // The size before the push is the position the entry is about to take: the third accepted
        // entry gets 2, however many were refused before it. The name must be copied here and into
        // names_ before e is moved away.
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

// If A needs B and C, and B needs C, `first` receives B, C and `done` receives C, B, A.
void AssetBundleManifest::Walk(std::string_view bundle, std::vector<std::string>* first,
                               std::vector<std::string>* done) const {
    struct Frame {
        std::string_view name;
        const Entry* entry;
        size_t next = 0;
    };
    // A name without an entry gives null and is walked as a bundle without dependencies, so it
    // still appears in the results.
    auto entryOf = [this](std::string_view b) -> const Entry* {
        auto it = index_.find(b);
        return it == index_.end() ? nullptr : &entries_[it->second];
    };
    std::set<std::string_view> seen{bundle};
    std::vector<Frame> stack{{bundle, entryOf(bundle)}};
    bool cut = false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.entry && top.next < top.entry->dependencies.size()) {
            const std::string& d = top.entry->dependencies[top.next++];
            if (seen.count(d)) continue;  // visited, or the start of a cycle
            // The path from `bundle` to `d` has stack.size() links.
            if (stack.size() > kMaxDependencyChain) {
                // d stays out of seen, so a shorter path found later can still reach it. With the
                // limit of 256, link 256 is followed and link 257 is cut.
                cut = true;
                continue;
            }
            seen.insert(d);
            if (first) first->push_back(d);
            // The push may reallocate the stack and leave top dangling, so the loop fetches it
            // again. The view of d stays valid because it points into entries_.
            stack.push_back({d, entryOf(d)});
            continue;
        }
        if (done) done->emplace_back(top.name);
        stack.pop_back();
    }
    if (cut)
        Log::Error("bundle manifest: the dependency chain from " + std::string(bundle) + " is longer than " +
                   std::to_string(kMaxDependencyChain) + " links; the bundles beyond are not loaded");
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    std::vector<std::string> out;
    Walk(bundle, &out, nullptr);
    return out;
}

std::vector<std::string> AssetBundleManifest::GetLoadOrder(std::string_view bundle) const {
    std::vector<std::string> out;
    Walk(bundle, nullptr, &out);
    return out;
}

}  // namespace ash
