#pragma once
// A one-shot SNTP query (RFC 4330) over UDP: how far the local clock is from a time server's.
//
//   ash::SntpResult r = ash::QuerySntp("127.0.0.1:12345", 2000);
//   if (r.ok) offsetMs = r.offsetMs;  // add to the local clock to get the server's time
//
// The answer must come from the queried address, be a server reply to this very request (its
// originate time echoes our transmit time) and carry a non-zero stratum; anything else is ignored
// until the timeout. Threading: any thread; blocks for at most `timeoutMs`.

#include <cstdint>
#include <string>

namespace ash {

struct SntpResult {
    bool ok = false;
    /// Server time minus local time, in milliseconds.
    int64_t offsetMs = 0;
    /// Round-trip delay, in milliseconds.
    int64_t delayMs = 0;
    /// Why it failed ("" on success).
    std::string error;
};

/// Queries `server`, "host" or "host:port" (port 123 when none is given).
SntpResult QuerySntp(const std::string& server, int timeoutMs);

/// Milliseconds since the Unix epoch as a 64-bit NTP timestamp (seconds since 1900 in the high
/// 32 bits, the fraction in the low 32), and back.
uint64_t UnixMsToNtp(int64_t unixMs);
int64_t NtpToUnixMs(uint64_t ntp);

}  // namespace ash
