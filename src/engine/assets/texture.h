#pragma once
// Textures: RGBA8 pixel images.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/core/math.h"

namespace ash {

enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class WrapMode { Repeat = 0, Clamp = 1 };

/// An image of width x height pixels, 4 bytes per pixel (R, G, B, A; not premultiplied), rows
/// stored bottom-up as the engine's texture coordinates are (row 0 is the bottom row).
class Texture : public Asset {
    ASH_ASSET(Texture)
public:
    Texture() = default;
    /// A texture of the given size, filled with `fill`.
    Texture(int width, int height, Color fill = Color::clear());
    ~Texture() override;

    /// Decodes PNG (or any format the image decoder reads) bytes. nullptr, with the reason in
    /// `error`, when the bytes are not an image.
    static std::shared_ptr<Texture> Decode(std::string_view bytes, std::string* error = nullptr);
    /// As Decode, but only the image's header is read now (its size, and whether it is an image
    /// at all); the pixels are decoded on first use, so a texture nothing draws or reads never
    /// costs its decode. Pixels that turn out not to decode then are logged once and left clear.
    static std::shared_ptr<Texture> DecodeOnFirstUse(std::string bytes, std::string* error = nullptr);
    /// Encodes the pixels as PNG.
    std::string EncodePng() const;

    int width() const { return width_; }
    int height() const { return height_; }
    FilterMode filterMode = FilterMode::Bilinear;
    WrapMode wrapMode = WrapMode::Clamp;

    /// Pixel at (x, y), y counted from the bottom; clear outside the image.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color c);
    /// The pixel bytes, width * height * 4, bottom row first.
    const std::vector<uint8_t>& pixels() const {
        decodePending();
        return pixels_;
    }
    /// Writable pixels; counts as a change (see revision()).
    std::vector<uint8_t>& pixels() {
        decodePending();
        ++revision_;
        return pixels_;
    }
    /// Grows whenever the pixels may have changed (SetPixel, writable pixels(), Reinitialize):
    /// GPU back ends upload a texture again only when it moved on.
    uint64_t revision() const { return revision_; }
    /// Resizes, discarding the contents (filled with clear).
    void Reinitialize(int width, int height);

private:
    struct Pending;
    // Decodes the bytes kept by DecodeOnFirstUse, once (any thread).
    void decodePending() const {
        if (hasPending_.load(std::memory_order_acquire)) decodePendingSlow();
    }
    void decodePendingSlow() const;

    int width_ = 0, height_ = 0;
    mutable std::vector<uint8_t> pixels_;
    uint64_t revision_ = 0;
    std::shared_ptr<Pending> pending_;  // DecodeOnFirstUse: the encoded bytes and their lock
    mutable std::atomic<bool> hasPending_{false};
};

/// A region of a texture drawn as a unit: rectangle in texture pixels, pivot in 0..1 of the
/// rectangle, pixels per world unit, and a 9-slice border (left, bottom, right, top) in pixels.
class Sprite : public Asset {
    ASH_ASSET(Sprite)
public:
    Sprite() = default;
    Sprite(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f},
           float pixelsPerUnit = 100.0f, Vector4 border = {})
        : texture_(std::move(texture)), rect_(rect), pivot_(pivot), pixelsPerUnit_(pixelsPerUnit), border_(border) {}

    /// A sprite covering the whole texture.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, Vector2 pivot = {0.5f, 0.5f},
                                          float pixelsPerUnit = 100.0f);

    const std::shared_ptr<Texture>& texture() const { return texture_; }
    const Rect& rect() const { return rect_; }
    /// Pivot in 0..1 of the rectangle (0.5, 0.5 is the centre).
    Vector2 pivot() const { return pivot_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    Vector4 border() const { return border_; }
    /// Size in world units (rect size / pixels per unit).
    Vector2 worldSize() const {
        return {rect_.width / pixelsPerUnit_, rect_.height / pixelsPerUnit_};
    }

private:
    std::shared_ptr<Texture> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    float pixelsPerUnit_ = 100.0f;
    Vector4 border_;
};

}  // namespace ash
