/*
 * Converts between encoded image files and RGBA pixels stored bottom row first, either at once
 * (Decode) or on first access (DecodeOnFirstUse). A deferred texture knows its size from the
 * header but has empty pixels_ until decodePending runs. The hasPending_ flag is the fast check,
 * and the mutex in Pending makes one thread decode while others wait. Code here that touches
 * pixels_ must therefore call decodePending first or cancel the pending decode.
 */
#include "engine/assets/texture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/core/log.h"

namespace ash {
namespace {
// Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128, and 1.0 becomes 255.5, cut to 255.
// The clamp keeps the cast within a byte.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Image files store the top row first; textures keep the bottom row first.
void copyRowsFlipped(const stbi_uc* data, int w, int h, uint8_t* out) {
    // `out` must already hold w * h * 4 bytes. With h = 3, source row 0 lands in row 2.
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(out + static_cast<size_t>(h - 1 - y) * row, data + static_cast<size_t>(y) * row, row);
}

// Decodes `bytes` into `pixels` (w x h RGBA, bottom row first); false when they do not decode
// to an image of that size.
bool decodeInto(std::string_view bytes, int w, int h, std::vector<uint8_t>& pixels, std::string* error) {
    int dw = 0, dh = 0, channels = 0;
    // The final 4 makes the decoder return RGBA whatever the file holds; `channels` just receives
    // the file's own count.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &dw, &dh, &channels, 4);
    if (!data) {
        if (error) *error = std::string("not a readable image: ") + stbi_failure_reason();
        return false;
    }
    // `pixels` was sized from the header, so a larger image would make the copy below write past
    // its end.
    if (dw != w || dh != h) {
        stbi_image_free(data);
        if (error) *error = "the image's size differs from its header's";
        return false;
    }
    copyRowsFlipped(data, w, h, pixels.data());
    stbi_image_free(data);
    return true;
}

}  // namespace

struct Texture::Pending {
    std::mutex mutex;
    std::string bytes;  // emptied once decoded
};

Texture::Texture(int width, int height, Color fill) {
    // Reinitialize clamps negative sizes to 0, so the loops use the members, not the arguments.
    // Each SetPixel also bumps the revision: a new 2 x 2 texture is at 1 + 4 = 5.
    Reinitialize(width, height);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) SetPixel(x, y, fill);
}

Texture::~Texture() = default;

void Texture::Reinitialize(int width, int height) {
    if (hasPending_.load(std::memory_order_acquire)) {
        // The new contents replace the image that was never decoded.
        std::lock_guard<std::mutex> lock(pending_->mutex);
        // Assigning a new string drops the encoded data. Clearing the flag keeps a later access
        // from decoding the old image over the new contents.
        pending_->bytes = std::string();
        hasPending_.store(false, std::memory_order_release);
    }
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    ++revision_;
    pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
}

std::shared_ptr<Texture> Texture::Decode(std::string_view bytes, std::string* error) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!data) {
        if (error) *error = std::string("not a readable image: ") + stbi_failure_reason();
        return nullptr;
    }
    auto tex = std::make_shared<Texture>();
    // Sizes pixels_ for the copy and moves the revision from 0 to 1.
    tex->Reinitialize(w, h);
    copyRowsFlipped(data, w, h, tex->pixels_.data());
    stbi_image_free(data);
    return tex;
}

std::shared_ptr<Texture> Texture::DecodeOnFirstUse(std::string bytes, std::string* error) {
    int w = 0, h = 0, channels = 0;
    // Reads just the header, so damaged pixel data goes unnoticed until decodePendingSlow.
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w,
                               &h, &channels) ||
        w <= 0 || h <= 0) {
        if (error) *error = std::string("not a readable image: ") + stbi_failure_reason();
        return nullptr;
    }
    auto tex = std::make_shared<Texture>();
    tex->width_ = w;
    tex->height_ = h;
    ++tex->revision_;  // as Decode's, so the revision a backend first sees is the same
    tex->pending_ = std::make_shared<Pending>();
    tex->pending_->bytes = std::move(bytes);
    // Set last: the release store pairs with the acquire load in decodePending, so a thread that
    // sees the flag also sees the stored bytes.
    tex->hasPending_.store(true, std::memory_order_release);
    return tex;
}

void Texture::decodePendingSlow() const {
    std::lock_guard<std::mutex> lock(pending_->mutex);
    // Relaxed is enough here because the mutex already orders this read after the other thread's
    // store.
    if (!hasPending_.load(std::memory_order_relaxed)) return;  // another thread was first
    // decodeInto copies into existing storage, so the size must be set first. The revision stays
    // as it is, since decoding reveals the contents rather than changing them.
    pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    std::string why;
    if (!decodeInto(pending_->bytes, width_, height_, pixels_, &why)) {
        std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
        Log::Error("texture \"" + GetName() + "\" does not decode (" + why + "); it stays clear");
    }
    pending_->bytes = std::string();
    // Cleared after the pixels are complete, because readers that see false skip the lock and use
    // pixels_ directly.
    hasPending_.store(false, std::memory_order_release);
}

std::string Texture::EncodePng() const {
    std::string out;
    // A texture without pixels gives an empty string.
    if (width_ == 0 || height_ == 0) return out;
    decodePending();
    const size_t row = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> flipped(pixels_.size());
    for (int y = 0; y < height_; ++y)
        std::memcpy(flipped.data() + static_cast<size_t>(height_ - 1 - y) * row,
                    pixels_.data() + static_cast<size_t>(y) * row, row);
    // The encoder hands its output to the callback, which appends it to `out` through the context
    // pointer.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, width_, height_, 4, flipped.data(), static_cast<int>(row));
    return out;
}

Color Texture::GetPixel(int x, int y) const {
    // Checked before decoding, so a read outside the image does not trigger the decode.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clear();
    decodePending();
    // With width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return Color(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
}

void Texture::SetPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // Must come before the write, or a later decode would overwrite the new pixel.
    decodePending();
    ++revision_;
    uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
    p[3] = toByte(c.a);
}

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Vector2 pivot, float pixelsPerUnit) {
    // Reads the size before `texture` is moved from below. A null texture gives an empty
    // rectangle.
    Rect r(0, 0, texture ? static_cast<float>(texture->width()) : 0.0f,
           texture ? static_cast<float>(texture->height()) : 0.0f);
    return std::make_shared<Sprite>(std::move(texture), r, pivot, pixelsPerUnit);
}

}  // namespace ash
