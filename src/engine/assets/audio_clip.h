#pragma once
// Audio clips: encoded sound (WAV or Ogg Vorbis) decoded to PCM when first played.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset.h"

namespace ash {

enum class AudioFormat { Unknown, Wav, OggVorbis };

/// A sound. Holds the encoded bytes as loaded; Decode() turns them into interleaved float
/// samples once (the clip keeps them). length, channels and frequency are known after Decode or
/// after ReadHeader (cheap; done at load).
class AudioClip : public Asset {
    ASH_ASSET(AudioClip)
public:
    AudioClip() = default;
    explicit AudioClip(std::string encoded);
    /// A clip from PCM samples (interleaved, -1..1).
    AudioClip(std::vector<float> samples, int channels, int frequency);

    AudioFormat format() const { return format_; }
    /// Samples per second per channel (0 when unknown).
    int frequency() const { return frequency_; }
    int channels() const { return channels_; }
    /// Sample frames (samples per channel).
    int64_t samples() const { return frames_; }
    /// Duration in seconds.
    float length() const { return frequency_ > 0 ? static_cast<float>(frames_) / frequency_ : 0.0f; }

    /// Decodes the sound once; false (with the reason in `error`) when the bytes cannot be read.
    bool Decode(std::string* error = nullptr);
    bool decoded() const { return decoded_; }
    /// Interleaved float samples (empty until decoded).
    const std::vector<float>& pcm() const { return pcm_; }

private:
    bool ReadHeader();

    std::string encoded_;
    AudioFormat format_ = AudioFormat::Unknown;
    int frequency_ = 0, channels_ = 0;
    int64_t frames_ = 0;
    bool decoded_ = false;
    std::vector<float> pcm_;
};

}  // namespace ash
