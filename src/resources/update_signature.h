#pragma once
// Ed25519 detached signatures of the resource manifest ("files.txt" and "files.txt.sig").
// The packer signs with the private key; the client verifies with the public key named in its
// settings. Keys are PEM files (PKCS#8 private, SubjectPublicKeyInfo public), as written by
// `openssl genpkey -algorithm ed25519` and `openssl pkey -pubout`.

#include <stdexcept>
#include <string>
#include <string_view>

namespace Ashframe::UpdateSignature {

/// A key that cannot be read or is not an Ed25519 key, or a signing failure.
class SignatureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Size of a signature in bytes.
inline constexpr size_t kSignatureSize = 64;

/// Signs `data` with the private key in `privateKeyPem` (PEM text). Returns the raw 64-byte
/// signature, the exact content of "files.txt.sig". Throws SignatureError. Any thread.
std::string Sign(std::string_view data, std::string_view privateKeyPem);

/// True when `signature` (raw 64 bytes) is a valid signature of `data` under the public key in
/// `publicKeyPem` (PEM text). A malformed key throws SignatureError; a wrong signature is false.
bool Verify(std::string_view data, std::string_view signature, std::string_view publicKeyPem);

/// A fresh key pair as PEM texts (tools and tests).
struct KeyPair {
    std::string privateKeyPem;
    std::string publicKeyPem;
};
KeyPair GenerateKeyPair();

}  // namespace Ashframe::UpdateSignature
