#pragma once
// Fonts: TrueType data that text renderers rasterise.

#include <memory>
#include <string>

#include "engine/assets/asset.h"

namespace ash {

/// A TrueType/OpenType font file held in memory. Renderers build their glyph caches from
/// `data()`; the font itself never changes after it is loaded.
class Font : public Asset {
    ASH_ASSET(Font)
public:
    Font() = default;
    explicit Font(std::string data) : data_(std::move(data)) {}
    const std::string& data() const { return data_; }
    /// True when the data starts like a TrueType/OpenType file.
    bool LooksValid() const;

private:
    std::string data_;
};

inline bool Font::LooksValid() const {
    if (data_.size() < 12) return false;
    const std::string tag = data_.substr(0, 4);
    return tag == std::string("\x00\x01\x00\x00", 4) || tag == "OTTO" || tag == "true" || tag == "ttcf";
}

}  // namespace ash
