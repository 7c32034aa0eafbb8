/*
 * Keeps one name per layer index in a process-wide array and translates between names, indices and
 * bit masks. The array is filled with the built-in names on first use, and access to it takes no
 * lock.
 */
#include "engine/core/layers.h"

#include <array>
#include <cstdint>

namespace ash {
namespace {

std::array<std::string, Layers::kCount>& table() {
    static std::array<std::string, Layers::kCount> t = [] {
        std::array<std::string, Layers::kCount> a;
        a[0] = "Default";
        a[1] = "TransparentFX";
        a[2] = "Ignore Raycast";
        a[4] = "Water";
        a[5] = "UI";
        return a;
    }();
    return t;
}

}  // namespace

int Layers::NameToLayer(std::string_view name) {
    // Unnamed slots hold empty strings, so an empty name would otherwise match the first of them,
    // such as index 3.
    if (name.empty()) return -1;
    const auto& t = table();
    for (int i = 0; i < kCount; ++i)
        if (t[i] == name) return i;
    return -1;
}

const std::string& Layers::LayerToName(int index) {
    static const std::string empty;
    if (index < 0 || index >= kCount) return empty;
    return table()[index];
}

bool Layers::Define(int index, std::string name) {
    if (index < 0 || index >= kCount) return false;
    table()[index] = std::move(name);
    return true;
}

uint32_t Layers::GetMask(std::initializer_list<std::string_view> names) {
    uint32_t mask = 0;
    for (auto n : names) {
        int i = NameToLayer(n);
        // "Water" and "UI" give 1<<4 | 1<<5 = 48. The unsigned 1u keeps the shift valid for layer
        // 31.
        if (i >= 0) mask |= 1u << i;
    }
    return mask;
}

}  // namespace ash
