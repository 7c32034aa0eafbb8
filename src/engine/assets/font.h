#pragma once
// Fonts: TrueType data that text renderers rasterise.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/assets/asset.h"

namespace ash {

/// A TrueType/OpenType font file. Renderers build their glyph caches from `data()`; the font
/// itself never changes after it is loaded. A font from a bundle is read on first use of
/// `data()` (the first glyph or measure), not when it is loaded: a run that draws no text never
/// holds its bytes.
class Font : public Asset {
    ASH_ASSET(Font)
public:
    /// Reads the whole font file; an empty string when it can no longer be read.
    using Reader = std::function<std::string()>;

    Font() = default;
    explicit Font(std::string data) : data_(std::move(data)), head_(data_.substr(0, 12)) { read_ = true; }
    /// A font read by `reader` on first use; `head` is the file's first bytes, for LooksValid.
    Font(std::string head, Reader reader) : head_(std::move(head)), reader_(std::move(reader)) {}

    /// The file's bytes (read now if not yet; thread-safe).
    const std::string& data() const {
        std::call_once(once_, [this] {
            if (!read_ && reader_) data_ = reader_();
            reader_ = nullptr;
            read_ = true;
        });
        return data_;
    }
    /// True once the bytes are in memory.
    bool isRead() const { return read_; }
    /// True when the data starts like a TrueType/OpenType file.
    bool LooksValid() const;

private:
    mutable std::string data_;
    std::string head_;
    mutable std::atomic<bool> read_ = false;
    mutable Reader reader_;
    mutable std::once_flag once_;
};

inline bool Font::LooksValid() const {
    if (head_.size() < 12) return false;
    const std::string tag = head_.substr(0, 4);
    return tag == std::string("\x00\x01\x00\x00", 4) || tag == "OTTO" || tag == "true" || tag == "ttcf";
}

}  // namespace ash
