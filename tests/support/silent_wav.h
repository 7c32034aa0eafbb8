#pragma once
// Sound fixtures: a WAV file of silence.

#include <cstdint>
#include <string>

namespace ashtest {

/// A 16-bit mono 8 kHz WAV of `seconds` of silence.
inline std::string SilentWav(float seconds) {
    const uint32_t rate = 8000, bytes = static_cast<uint32_t>(seconds * rate) * 2;
    std::string s = "RIFF";
    auto u32 = [&](uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    u32(36 + bytes);
    s += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    s += "data";
    u32(bytes);
    s.append(bytes, '\0');
    return s;
}

}  // namespace ashtest
