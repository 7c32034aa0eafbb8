/*
 * Keeps the layer names in one process-wide vector whose index is the rank, with a counter that
 * tells caches when ranks may have moved.
 */
#include "engine/render/sorting_layers.h"

#include <algorithm>

namespace ash {
namespace {
std::vector<std::string>& Table() {
    static std::vector<std::string> t{"Default", "MapEffect", "UI"};
    return t;
}
// Starts at 1, so a cache holding 0 counts as stale.
unsigned g_version = 1;
}  // namespace

int SortingLayers::ValueOf(std::string_view name) {
    const auto& t = Table();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == name) return static_cast<int>(i);
    return 0;
}

bool SortingLayers::Exists(std::string_view name) {
    const auto& t = Table();
    return std::find(t.begin(), t.end(), name) != t.end();
}

int SortingLayers::Add(std::string name, std::string_view below) {
    auto& t = Table();
    if (Exists(name)) return ValueOf(name);
    ++g_version;
    // An unknown `below` also gives end(), the top. Under "UI", a new layer takes rank 2 and "UI"
    // moves to 3.
    auto at = below.empty() ? t.end() : std::find(t.begin(), t.end(), below);
    if (at == t.begin()) ++at;  // nothing goes under "Default"
    at = t.insert(at, std::move(name));
    return static_cast<int>(at - t.begin());
}

const std::vector<std::string>& SortingLayers::Names() { return Table(); }

void SortingLayers::Reset() {
    Table() = {"Default", "MapEffect", "UI"};
    ++g_version;
}

unsigned SortingLayers::version() { return g_version; }

}  // namespace ash
