/*
 * Converts between raw bytes and the sample game's messages. Incoming bytes pass through
 * TakeFrame, which cuts out one message, and then PayloadReader; outgoing values go through
 * PayloadWriter and then Frame. Frame headers are big-endian while payload numbers and string
 * lengths are little-endian, so the two must not share helpers.
 */
#include "sample_protocol.h"

#include <cstring>

namespace sample {

const char* MsgName(uint16_t id) {
    switch (id) {
        case kError: return "Error";
        case kLogin: return "Login";
        case kLoginReply: return "LoginReply";
        case kPing: return "Ping";
        case kPong: return "Pong";
        case kEnterCity: return "EnterCity";
        case kCityInfo: return "CityInfo";
        case kLeaveCity: return "LeaveCity";
        case kLeaveCityReply: return "LeaveCityReply";
        case kLogout: return "Logout";
        case kLogoutReply: return "LogoutReply";
    }
    return "?";
}

// The length is checked before the position moves, so a read that throws consumes nothing.
std::string_view PayloadReader::Take(size_t n) {
    if (remaining() < n)
        throw PayloadError("payload too short: needs " + std::to_string(n) + " bytes, " +
                           std::to_string(remaining()) + " left");
    std::string_view out = bytes_.substr(pos_, n);
    pos_ += n;
    return out;
}

// Starts at the highest byte, which comes last: 2A 01 00 00 gives 0x012A = 298. The cast to
// uint8_t keeps bytes above 7F from being sign-extended.
int32_t PayloadReader::Int() {
    std::string_view b = Take(4);
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[i]);
    return static_cast<int32_t>(v);
}

int64_t PayloadReader::Long() {
    std::string_view b = Take(8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[i]);
    return static_cast<int64_t>(v);
}

std::string PayloadReader::String() {
    std::string_view b = Take(2);
    size_t n = static_cast<uint8_t>(b[0]) | (static_cast<size_t>(static_cast<uint8_t>(b[1])) << 8);
    return std::string(Take(n));
}

PayloadWriter& PayloadWriter::Int(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    return *this;
}

PayloadWriter& PayloadWriter::Long(int64_t v) {
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    return *this;
}

PayloadWriter& PayloadWriter::String(std::string_view s) {
    // The length field has 16 bits, so longer text is cut at 65535 bytes without an error,
    // possibly inside a multi-byte character.
    if (s.size() > 0xffff) s = s.substr(0, 0xffff);
    bytes_.push_back(static_cast<char>(s.size() & 0xff));
    bytes_.push_back(static_cast<char>((s.size() >> 8) & 0xff));
    bytes_.append(s);
    return *this;
}

// The length counts the id but not itself: a 5-byte payload gives length 7 and 9 bytes in all.
std::string Frame(uint16_t id, std::string_view payload) {
    if (payload.size() > 0xffff - 2) throw std::length_error("frame payload larger than 65533 bytes");
    const size_t len = payload.size() + 2;
    std::string out;
    out.reserve(len + 2);
    out.push_back(static_cast<char>((len >> 8) & 0xff));
    out.push_back(static_cast<char>(len & 0xff));
    out.push_back(static_cast<char>((id >> 8) & 0xff));
    out.push_back(static_cast<char>(id & 0xff));
    out.append(payload);
    return out;
}

// Returns nothing and leaves the buffer alone until a whole frame is there. Otherwise it removes
// just that frame, so bytes of the next one stay for another call.
std::optional<RawMessage> TakeFrame(std::string& buffer) {
    if (buffer.size() < 2) return std::nullopt;
    const size_t len = (static_cast<size_t>(static_cast<uint8_t>(buffer[0])) << 8) | static_cast<uint8_t>(buffer[1]);
    // A smaller length has no room for the id and would make len - 2 below wrap around.
    if (len < 2) throw PayloadError("frame length " + std::to_string(len) + " is below 2");
    if (buffer.size() < 2 + len) return std::nullopt;
    RawMessage m;
    m.id = static_cast<uint16_t>((static_cast<uint8_t>(buffer[2]) << 8) | static_cast<uint8_t>(buffer[3]));
    m.payload = buffer.substr(4, len - 2);
    buffer.erase(0, 2 + len);
    return m;
}

bool ValidAccount(std::string_view account) {
    if (account.empty() || account.size() > 32) return false;
    for (char c : account) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace sample
