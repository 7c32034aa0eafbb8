#pragma once
// The sample game's messages: ids and payload codecs shared by the server's code paths.
//
// A frame on the wire, both directions:
//   bytes 0-1  L, the length of the rest (id + payload), unsigned 16-bit big-endian, 2..65535
//   bytes 2-3  message id, unsigned 16-bit big-endian
//   bytes 4..  payload in the client byte buffer's encodings: integers little-endian,
//              strings as a little-endian uint16 byte count followed by UTF-8 bytes.
//
// The sample scripts (content/sample/lua/Logic/Proto.lua) write and read the same layouts.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sample {

/// Message ids. Requests are odd, their replies the next even number.
enum MsgId : uint16_t {
    kError = 1000,        ///< server -> client: int32 offending id, string reason
    kLogin = 1001,        ///< client -> server: string account, string token, string clientVersion
    kLoginReply = 1002,   ///< int32 result (0 ok, 1 refused), int32 userId, string nickname, string notice
    kPing = 1003,         ///< int32 seq
    kPong = 1004,         ///< int32 seq, int64 server time in milliseconds since the epoch
    kEnterCity = 1005,    ///< string scene name
    kCityInfo = 1006,     ///< string scene name, int32 players online, string greeting
    kLeaveCity = 1007,    ///< no payload
    kLeaveCityReply = 1008,  ///< int32 result (0)
    kLogout = 1009,       ///< no payload
    kLogoutReply = 1010,  ///< no payload; the server closes the connection after it
};

/// Human name of a message id for the log ("?" when unknown).
const char* MsgName(uint16_t id);

/// Thrown when a payload is shorter than its layout.
class PayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads the byte buffer's encodings from a payload.
class PayloadReader {
public:
    explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}
    int32_t Int();
    int64_t Long();
    std::string String();
    size_t remaining() const { return bytes_.size() - pos_; }

private:
    std::string_view Take(size_t n);
    std::string_view bytes_;
    size_t pos_ = 0;
};

/// Writes the byte buffer's encodings.
class PayloadWriter {
public:
    PayloadWriter& Int(int32_t v);
    PayloadWriter& Long(int64_t v);
    /// Strings longer than 65535 bytes are cut (the count is 16-bit).
    PayloadWriter& String(std::string_view s);
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

/// A whole frame: length, id, payload. Throws std::length_error above 65533 payload bytes.
std::string Frame(uint16_t id, std::string_view payload);

/// Cuts complete frames off the front of `buffer`. Returns the id and payload of the first one,
/// or nullopt while it is incomplete. Throws PayloadError when a length below 2 arrives.
struct RawMessage {
    uint16_t id;
    std::string payload;
};
std::optional<RawMessage> TakeFrame(std::string& buffer);

/// True for an account name the sample server accepts: 1 to 32 characters of A-Z, a-z, 0-9,
/// '_', '-', '.'.
bool ValidAccount(std::string_view account);

}  // namespace sample
