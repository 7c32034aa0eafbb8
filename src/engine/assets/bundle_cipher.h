#pragma once
// The cipher of enciphered bundles: the tag "OrvelEncrypt" followed by the AES-256-CBC (PKCS#7)
// ciphertext of the plain bundle file. The key comes from a pass phrase and a salt through the
// PBKDF1-style derivation below (SHA-1, 100 iterations, 32 bytes); the IV is fixed per
// deployment. Both the content packer and the client build one BundleCipher from the same three
// settings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/core/base64.h"  // DecodeBase64 for the settings' salt and IV

namespace ash {

/// A bundle that does not encipher or decipher. The message is the fixed text of the failing
/// rule ("密文不得为空", "密钥不得为空", "明文不得为空") or the cause (bad padding, a length that
/// is not whole blocks, a setting that does not decode).
class BundleCipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The password-derived bytes of the platform's PBKDF1-style function. base = SHA-1(pass phrase
/// || salt), hashed again (iterations - 2) more times (none for 1 or 2 iterations); output block
/// 0 is SHA-1(base), block n (n >= 1) is SHA-1(decimal text of n || base); the first `length`
/// bytes of the blocks are returned. For iterations >= 2 the first 20 bytes are plain PBKDF1.
/// `length` at most 20000 (the counter has at most 3 digits); `iterations` at least 1. Pure;
/// any thread.
std::string DerivePasswordBytes(std::string_view passPhrase, std::string_view salt, int iterations,
                                size_t length);

/// AES-256-CBC with PKCS#7 under one derived key and IV. Immutable after construction: share one
/// instance and use it from any thread.
class BundleCipher {
public:
    /// The header tag written before the ciphertext.
    static constexpr std::string_view kTag = "OrvelEncrypt";
    static constexpr int kIterations = 100;

    /// How a large ciphertext is deciphered: CBC decryption of a block needs only the block
    /// before it, so the ciphertext is cut into chunks of `chunkBytes` (rounded down to whole
    /// blocks) that up to `threads` threads (the caller's included) decipher at once. Inputs of
    /// fewer than two chunks stay on the calling thread. The result is the same bytes whatever
    /// the split.
    struct Parallelism {
        size_t chunkBytes = size_t{2} << 20;
        unsigned threads = 4;
    };
    /// The default split: 2 MiB chunks on up to 4 threads (fewer on a machine with fewer cores).
    static Parallelism DefaultParallelism();

    /// Derives the key from the pass phrase and the raw 16-byte salt; `iv` is the raw 16 bytes.
    /// Throws BundleCipherError "密钥不得为空" for an empty pass phrase, and for a salt or IV that
    /// is not 16 bytes.
    BundleCipher(std::string_view passPhrase, std::string_view salt, std::string_view iv);
    /// The same from settings text: salt and IV as Base64.
    static BundleCipher FromSettings(std::string_view passPhrase, std::string_view saltBase64,
                                     std::string_view ivBase64);

    /// Deciphers a ciphertext (without the tag). Throws BundleCipherError ("密文不得为空" when
    /// empty; bad length; bad padding).
    std::string Decrypt(std::string_view ciphertext) const;
    std::string Decrypt(std::string_view ciphertext, Parallelism how) const;
    /// Enciphers a plaintext. Throws BundleCipherError "明文不得为空" when empty.
    std::string Encrypt(std::string_view plaintext) const;

    /// The bytes of a bundle file as stored: tag + ciphertext. Bytes that already start with the
    /// tag are returned unchanged.
    std::string Seal(std::string_view plainFile) const;
    /// The plain bundle from a stored file's bytes: deciphered when they start with the tag,
    /// unchanged otherwise. Throws BundleCipherError.
    std::string Open(std::string_view storedFile) const;
    /// Reads and opens the file at `path` (the client's read of an enciphered bundle): nothing
    /// when it does not exist; nothing, with the reason logged as an error, when it cannot be
    /// read or deciphered. Reads and deciphers in pieces, without a second copy of the file.
    std::optional<std::string> ReadFile(const std::string& path) const;
    /// ReadFile into `out`, reusing its memory: a caller that reads bundles again and again into
    /// one buffer pays for the memory once. False (and `out` emptied) where ReadFile gives
    /// nothing. The ciphertext is read straight into `out` and deciphered in place, in chunks on
    /// several threads (see Parallelism).
    bool ReadFileInto(const std::string& path, std::string& out) const;
    bool ReadFileInto(const std::string& path, std::string& out, Parallelism how) const;

    const std::array<uint8_t, 32>& key() const { return key_; }
    const std::array<uint8_t, 16>& iv() const { return iv_; }

private:
    std::array<uint8_t, 32> key_{};
    std::array<uint8_t, 16> iv_{};
};

}  // namespace ash
