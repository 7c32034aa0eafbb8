/*
 * Turns WAV or Ogg Vorbis bytes held in memory into interleaved float samples in two stages.
 * Construction from encoded bytes reads just the header, which gives format, rate, channels and
 * frame count while the sound stays encoded. Decode later chooses its path by the stored format,
 * fills pcm_ and releases the encoded bytes. The same RIFF parser serves both stages, while Ogg
 * data goes through stb_vorbis.
 */
#include "engine/assets/audio_clip.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <cstdlib>
#include <cstring>

namespace ash {
namespace {

// Builds the value byte by byte, so neither host byte order nor the alignment of p matters; the
// uint8_t casts keep bytes above 0x7F from sign-extending where char is signed.
uint32_t le32(const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
}
uint16_t le16(const char* p) { return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8); }

struct WavInfo {
    int channels = 0, frequency = 0, bits = 0, formatTag = 0;
    size_t dataOffset = 0, dataSize = 0;
};

// Walks the RIFF chunks; false for anything that is not a PCM or float WAV file.
bool parseWav(const std::string& b, WavInfo& w) {
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return false;
    size_t pos = 12;
    bool haveFmt = false;
    while (pos + 8 <= b.size()) {
        uint32_t size = le32(&b[pos + 4]);
        size_t body = pos + 8;
        // The clamp also keeps dataOffset + dataSize inside the buffer, which Decode relies on for
        // its unchecked reads.
        if (size > b.size() - body) size = static_cast<uint32_t>(b.size() - body);  // tolerate a short last chunk
        if (b.compare(pos, 4, "fmt ") == 0 && size >= 16) {
            w.formatTag = le16(&b[body]);
            w.channels = le16(&b[body + 2]);
            w.frequency = static_cast<int>(le32(&b[body + 4]));
            w.bits = le16(&b[body + 14]);
            if (w.formatTag == 0xFFFE && size >= 26) w.formatTag = le16(&b[body + 24]);  // extensible
            haveFmt = true;
        } else if (b.compare(pos, 4, "data") == 0) {
            w.dataOffset = body;
            w.dataSize = size;
            // The walk ends at the first data chunk, so "fmt " has to come before it; otherwise
            // haveFmt is still false and the file is refused.
            break;
        }
        // RIFF pads odd-sized chunks to an even length: a 5-byte body moves the walk on by 6.
        pos = body + size + (size & 1);
    }
    if (!haveFmt || w.dataOffset == 0 || w.channels <= 0 || w.frequency <= 0) return false;
    // Limiting the widths here also means bits / 8 is at least 1, so callers can divide by it.
    if (w.formatTag == 1) return w.bits == 8 || w.bits == 16 || w.bits == 24 || w.bits == 32;
    if (w.formatTag == 3) return w.bits == 32;
    return false;
}

}  // namespace

AudioClip::AudioClip(std::string encoded) : encoded_(std::move(encoded)) { ReadHeader(); }

AudioClip::AudioClip(std::vector<float> samples, int channels, int frequency)
    : format_(AudioFormat::Wav), frequency_(frequency), channels_(channels), decoded_(true), pcm_(std::move(samples)) {
    frames_ = channels_ > 0 ? static_cast<int64_t>(pcm_.size()) / channels_ : 0;
}

bool AudioClip::ReadHeader() {
    WavInfo w;
    if (parseWav(encoded_, w)) {
        format_ = AudioFormat::Wav;
        channels_ = w.channels;
        frequency_ = w.frequency;
        // Bytes divided by bytes per frame: 16-bit stereo has 2 * 2 = 4, so 176400 bytes give
        // 44100 frames.
        frames_ = static_cast<int64_t>(w.dataSize / (static_cast<size_t>(w.bits / 8) * w.channels));
        return true;
    }
    if (encoded_.size() >= 4 && encoded_.compare(0, 4, "OggS") == 0) {
        // Set before the stream is opened, so a damaged Ogg file later fails in Decode as
        // unreadable Ogg, not as an unknown format.
        format_ = AudioFormat::OggVorbis;
        int err = 0;
        stb_vorbis* v = stb_vorbis_open_memory(reinterpret_cast<const unsigned char*>(encoded_.data()),
                                               static_cast<int>(encoded_.size()), &err, nullptr);
        if (!v) return false;
        stb_vorbis_info info = stb_vorbis_get_info(v);
        channels_ = info.channels;
        frequency_ = static_cast<int>(info.sample_rate);
        frames_ = stb_vorbis_stream_length_in_samples(v);
        stb_vorbis_close(v);
        return true;
    }
    return false;
}

bool AudioClip::Decode(std::string* error) {
    if (decoded_) return true;
    auto fail = [&](const char* why) {
        if (error) *error = std::string("cannot decode audio clip '") + name_ + "': " + why;
        return false;
    };
    if (format_ == AudioFormat::Wav) {
        WavInfo w;
        if (!parseWav(encoded_, w)) return fail("not a PCM WAV file");
        const size_t bytesPer = static_cast<size_t>(w.bits / 8);
        const size_t count = w.dataSize / bytesPer;
        pcm_.resize(count);
        const char* p = encoded_.data() + w.dataOffset;
        for (size_t i = 0; i < count; ++i, p += bytesPer) {
            float s = 0;
            if (w.formatTag == 3) {
                std::memcpy(&s, p, 4);
            } else if (w.bits == 8) {
                s = (uint8_t(p[0]) - 128) / 128.0f;
            } else if (w.bits == 16) {
                s = int16_t(le16(p)) / 32768.0f;
            } else if (w.bits == 24) {
                // The three bytes go into the top of the word so that the shift back by 8 carries
                // the sign down: 00 00 80 becomes 0x80000000, then -8388608, then -1.0.
                int32_t v = int32_t(uint32_t(uint8_t(p[0])) << 8 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 24);
                s = static_cast<float>(v >> 8) / 8388608.0f;
            } else {
                s = static_cast<float>(int32_t(le32(p))) / 2147483648.0f;
            }
            pcm_[i] = s;
        }
    } else if (format_ == AudioFormat::OggVorbis) {
        int channels = 0, rate = 0;
        short* out = nullptr;
        int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(encoded_.data()),
                                              static_cast<int>(encoded_.size()), &channels, &rate, &out);
        if (frames < 0 || !out) return fail("not a readable Ogg Vorbis stream");
        channels_ = channels;
        frequency_ = rate;
        frames_ = frames;
        pcm_.resize(static_cast<size_t>(frames) * channels);
        for (size_t i = 0; i < pcm_.size(); ++i) pcm_[i] = out[i] / 32768.0f;
        std::free(out);
    } else {
        return fail("unknown audio format (WAV and Ogg Vorbis are supported)");
    }
    decoded_ = true;
    // Reached on success alone; after a failure the bytes stay and a later call tries again.
    encoded_.clear();
    encoded_.shrink_to_fit();
    return true;
}

}  // namespace ash
