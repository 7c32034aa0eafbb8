#pragma once
// Sorting layers: named draw groups that decide, before the sorting order, what is drawn above
// what. Layers are ranked in the order they are defined; a higher rank draws later (on top).
// "Default" is always rank 0; "MapEffect" and "UI" come built in above it, and scenes declare
// more with Add. Process-wide; main thread only.

#include <string>
#include <string_view>
#include <vector>

namespace ash {

class SortingLayers {
public:
    /// Rank of the named layer; 0 (the "Default" rank) for an unknown name.
    static int ValueOf(std::string_view name);
    /// True when a layer of that name exists.
    static bool Exists(std::string_view name);
    /// Adds a layer on top of the existing ones (or, with `below`, just under that layer).
    /// Adding a name that exists already does nothing. Returns the layer's rank.
    static int Add(std::string name, std::string_view below = {});
    /// The layer names from the bottom up.
    static const std::vector<std::string>& Names();
    /// Back to the built-in layers (tests).
    static void Reset();
    /// Bumped on every change, so cached ranks know when to look again.
    static unsigned version();
};

}  // namespace ash
