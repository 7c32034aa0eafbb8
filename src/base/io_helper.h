#pragma once
// The enciphered user-info files: AES-256-ECB with PKCS#7 padding, stored as one line of
// standard Base64.

#include <stdexcept>
#include <string>
#include <string_view>

namespace Ashframe {

/// A user-info file or text that does not decipher: bad Base64, a ciphertext that is not a whole
/// number of blocks, bad padding (often a wrong key) or a plaintext that is not UTF-8.
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// User-info cipher and its file operations. Stateless; safe from any thread, but callers on
/// several threads must not write the same file at once.
class IOHelper {
public:
    /// Creates the folder (and missing parents) if it does not exist. Throws std::runtime_error.
    static void CreateDirectory(const std::string& path);
    static bool IsDirectoryExists(const std::string& path);

    /// Enciphers `text` with the current settings' user-info key and replaces the file with the
    /// Base64 text (no line break). The write is atomic: on failure the old file stays intact.
    /// Throws CipherError for an unusable key, std::runtime_error when the file cannot be written.
    static void SetData(const std::string& fileName, std::string_view text);
    /// Reads and deciphers the file with the current settings' user-info key. Throws
    /// std::runtime_error when it cannot be read, CipherError when it does not decipher.
    static std::string GetData(const std::string& fileName);

    /// The cipher itself, with an explicit key of exactly 32 bytes (else CipherError).
    static std::string Encipher(std::string_view text, std::string_view key);
    /// Surrounding ASCII white space in `base64` is ignored. Throws CipherError.
    static std::string Decipher(std::string_view base64, std::string_view key);
};

/// Standard Base64 with "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
/// Strict decoding of standard padded Base64; throws CipherError on any malformed input.
std::string Base64Decode(std::string_view text);
/// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

}  // namespace Ashframe
