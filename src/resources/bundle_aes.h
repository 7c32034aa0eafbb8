#pragma once
// The bundle cipher under the deployment settings ([bundles] pass_phrase, salt, iv).

#include <optional>
#include <string>
#include <string_view>

#include "engine/assets/bundle_cipher.h"

namespace Ashframe {

/// The bundle cipher as the client and its tools use it. The key is derived once per process
/// from Settings::Current() (again only if those settings change). Thread-safe.
class AES {
public:
    /// The cipher of the current settings. Throws ash::BundleCipherError when the settings do
    /// not make a key (empty pass phrase: "密钥不得为空"; salt or IV not Base64 of 16 bytes).
    static const ash::BundleCipher& Current();

    /// Reads a bundle file as stored: deciphered after the tag "OrvelEncrypt", unchanged without
    /// it; nothing when the file does not exist or (logged as an error) cannot be read or
    /// deciphered.
    static std::optional<std::string> AESFileByteDecrypt(const std::string& path);
    /// Deciphers / enciphers bytes with the current settings. Throw ash::BundleCipherError.
    static std::string AESDecrypt(std::string_view ciphertext);
    static std::string AESEncrypt(std::string_view plaintext);
};

}  // namespace Ashframe
