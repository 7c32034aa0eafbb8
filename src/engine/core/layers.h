#pragma once
// The layer table: 32 named layers that scene objects are put on (cameras and ray casts select
// layers by mask). Process-wide; main thread only.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ash {

class Layers {
public:
    static constexpr int kCount = 32;
    static constexpr int kDefault = 0;
    static constexpr int kUI = 5;

    /// Index of the named layer, or -1 when no layer has that name.
    static int NameToLayer(std::string_view name);
    /// Name of a layer; empty for an unnamed or out-of-range index.
    static const std::string& LayerToName(int index);
    /// Names a layer (index 0..31). Returns false for an index out of range. The built-in names
    /// are 0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI".
    static bool Define(int index, std::string name);
    /// Bit mask of the named layers (unknown names are ignored).
    static uint32_t GetMask(std::initializer_list<std::string_view> names);
};

}  // namespace ash
