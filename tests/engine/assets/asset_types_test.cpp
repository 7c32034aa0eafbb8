// Texture, sprite, material and audio clip basics: decoding, encoding and property reads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/core/log.h"

namespace {

// Builds a 16-bit PCM wav file in memory. The header numbers are written low byte first, while the
// samples are copied as they lie in memory, which matches on a little-endian machine. For two
// channels at 8000 Hz a frame is 4 bytes and the byte rate 32000. The RIFF size counts everything
// from "WAVE" on.
std::string wav16(int channels, int rate, const std::vector<int16_t>& samples) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    std::string fmt = u16(1) + u16(uint16_t(channels)) + u32(uint32_t(rate)) + u32(uint32_t(rate * channels * 2)) +
                      u16(uint16_t(channels * 2)) + u16(16);
    std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(uint32_t(data.size())) + data;
    return "RIFF" + u32(uint32_t(body.size())) + body;
}

// The marked pixels sit in opposite corners and differ in colour and alpha, so a flipped row or a
// swapped channel would break the byte comparison.
TEST(AssetTypes, TextureRoundTripsThroughPngKeepingTheBottomRowFirst) {
    ash::Texture t(3, 2, ash::Color::clear());
    t.SetPixel(0, 0, ash::Color(1, 0, 0, 1));    // bottom left
    t.SetPixel(2, 1, ash::Color(0, 0, 1, 0.5f)); // top right
    std::string png = t.EncodePng();
    ASSERT_GT(png.size(), 8u);
    auto back = ash::Texture::Decode(png);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width(), 3);
    EXPECT_EQ(back->height(), 2);
    EXPECT_EQ(back->pixels(), t.pixels());
    // Reading outside the image gives clear and not the nearest edge pixel.
    EXPECT_EQ(back->GetPixel(-1, 0), ash::Color::clear());

    std::string error;
    EXPECT_EQ(ash::Texture::Decode("not a png", &error), nullptr);
    EXPECT_FALSE(error.empty());

    auto sprite = ash::Sprite::Create(back, {0.5f, 0}, 100);
    // 3 pixels at 100 pixels to the unit are 0.03 units wide.
    EXPECT_FLOAT_EQ(sprite->worldSize().x, 0.03f);
    EXPECT_EQ(sprite->rect(), ash::Rect(0, 0, 3, 2));
}

// Each check takes a fresh lazy texture, because the first access to the pixels decodes them and a
// later one would no longer test that path.
TEST(AssetTypes, TexturesDecodedOnFirstUseMatchAnEagerDecode) {
    ash::Texture t(4, 3, ash::Color(0, 1, 0, 1));
    t.SetPixel(3, 2, ash::Color(1, 0, 0, 0.5f));
    const std::string png = t.EncodePng();
    auto eager = ash::Texture::Decode(png);
    ASSERT_NE(eager, nullptr);

    // Size and revision come from the header; every way to the pixels decodes them the same.
    auto lazy = ash::Texture::DecodeOnFirstUse(png);
    ASSERT_NE(lazy, nullptr);
    EXPECT_EQ(lazy->width(), 4);
    EXPECT_EQ(lazy->height(), 3);
    EXPECT_EQ(lazy->revision(), eager->revision());
    EXPECT_EQ(lazy->GetPixel(3, 2), eager->GetPixel(3, 2));
    EXPECT_EQ(ash::Texture::DecodeOnFirstUse(png)->pixels(), eager->pixels());
    EXPECT_EQ(ash::Texture::DecodeOnFirstUse(png)->EncodePng(), eager->EncodePng());
    auto written = ash::Texture::DecodeOnFirstUse(png);
    // The write has to decode first. Otherwise the other pixels would be lost, which the check of
    // (3, 2) would show.
    written->SetPixel(0, 0, ash::Color::white());
    EXPECT_EQ(written->GetPixel(0, 0), ash::Color::white());
    EXPECT_EQ(written->GetPixel(3, 2), eager->GetPixel(3, 2));
    // Resizing first drops the image unseen.
    auto resized = ash::Texture::DecodeOnFirstUse(png);
    resized->Reinitialize(2, 2);
    // 2 * 2 pixels of 4 bytes are 16 zero bytes, with nothing left of the 4 by 3 image.
    EXPECT_EQ(resized->pixels(), std::vector<uint8_t>(16, 0));

    // Threads that reach the pixels at once all see the one decode.
    auto shared = ash::Texture::DecodeOnFirstUse(png);
    std::vector<std::thread> readers;
    // Counts the threads whose pixels matched; it is atomic because all four add to it. The joins
    // must come before the count is read.
    std::atomic<int> same{0};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] { same += shared->pixels() == eager->pixels(); });
    for (auto& r : readers) r.join();
    EXPECT_EQ(same.load(), 4);

    // Bytes that are no image are refused at once; a damaged body is found on first use, logged,
    // and leaves the texture clear at its size.
    std::string error;
    EXPECT_EQ(ash::Texture::DecodeOnFirstUse("not a png", &error), nullptr);
    EXPECT_FALSE(error.empty());
    // A PNG starts with 8 bytes of signature and a 25-byte header chunk. Forty bytes keep those
    // 33, so the size is known, and cut off the image data.
    std::string damaged = png.substr(0, 40);
    auto broken = ash::Texture::DecodeOnFirstUse(damaged, &error);
    ASSERT_NE(broken, nullptr);
    broken->SetName("broken");
    // The name and the log capture must be in place before pixels() is called, since that call
    // decodes and writes the message.
    ash::LogCapture log;
    EXPECT_EQ(broken->pixels(), std::vector<uint8_t>(4 * 3 * 4, 0));
    EXPECT_TRUE(log.Contains("texture \"broken\" does not decode"));
}

TEST(AssetTypes, MaterialCopiesAreIndependentAndTypedReadsFallBack) {
    ash::Material m("Sprites/Default");
    m.SetFloat("_Grey", 1);
    m.SetInt("_Stencil", 3);
    ash::Material copy(m);
    copy.SetFloat("_Grey", 0);
    EXPECT_EQ(m.GetFloat("_Grey"), 1);
    EXPECT_EQ(copy.GetFloat("_Grey"), 0);
    EXPECT_EQ(copy.shaderName(), "Sprites/Default");
    // An int property can be read as a float, but a number read as a colour gives the caller's
    // fallback.
    EXPECT_EQ(m.GetFloat("_Stencil"), 3.0f);
    EXPECT_EQ(m.GetColor("_Stencil", ash::Color::black()), ash::Color::black());
    EXPECT_FALSE(m.HasProperty("_Color"));
    EXPECT_NE(copy.Id(), m.Id());
}

TEST(AssetTypes, WavClipsDecodeToFloatSamples) {
    // Four values in two channels are two samples per channel. They are divided by 32768, so 16384
    // becomes 0.5 and -32768 exactly -1.
    ash::AudioClip clip(wav16(2, 8000, {0, 16384, -32768, 32767}));
    EXPECT_EQ(clip.format(), ash::AudioFormat::Wav);
    EXPECT_EQ(clip.channels(), 2);
    EXPECT_EQ(clip.samples(), 2);
    EXPECT_FLOAT_EQ(clip.length(), 2.0f / 8000);
    ASSERT_TRUE(clip.Decode());
    ASSERT_EQ(clip.pcm().size(), 4u);
    EXPECT_FLOAT_EQ(clip.pcm()[1], 0.5f);
    EXPECT_FLOAT_EQ(clip.pcm()[2], -1.0f);

    // The constructor accepts the broken bytes without complaint; Decode is where the error is
    // reported.
    ash::AudioClip bad(std::string("RIFF....WAVEjunk"));
    std::string error;
    EXPECT_FALSE(bad.Decode(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ash::Font("abc").LooksValid());
}

}  // namespace
