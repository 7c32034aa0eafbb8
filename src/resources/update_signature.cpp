/*
 * Signs and verifies byte strings with Ed25519 through OpenSSL, taking keys as PEM text. Sign and
 * Verify both obtain their key from LoadKey, which rejects other key types, and GenerateKeyPair
 * writes its two texts through ToPem. Key trouble is thrown as SignatureError, while a signature
 * that does not match is an ordinary false.
 */
#include "resources/update_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace Ashframe::UpdateSignature {

namespace {

// One overload per OpenSSL type lets Ptr free each object with its own function, also when an
// exception is thrown.
struct Free {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(BIO* b) const { BIO_free(b); }
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
template <class T> using Ptr = std::unique_ptr<T, Free>;

Ptr<EVP_PKEY> LoadKey(std::string_view pem, bool isPrivate) {
    // The BIO reads the caller's buffer without copying it, so pem must outlive the BIO.
    Ptr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) throw SignatureError("out of memory");
    Ptr<EVP_PKEY> key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) throw SignatureError(isPrivate ? "not a PEM private key" : "not a PEM public key");
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) throw SignatureError("the key is not an Ed25519 key");
    return key;
}

std::string ToPem(EVP_PKEY* key, bool isPrivate) {
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio.get(), key);
    if (!ok) throw SignatureError("cannot write the key");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's own memory, so the text is copied before bio is freed on return.
    return std::string(data, static_cast<size_t>(n));
}

}  // namespace

std::string Sign(std::string_view data, std::string_view privateKeyPem) {
    Ptr<EVP_PKEY> key = LoadKey(privateKeyPem, true);
    Ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    std::string sig(kSignatureSize, '\0');
    size_t len = sig.size();
    // The digest argument is null because Ed25519 does its own hashing, and OpenSSL offers it only
    // as a one-shot call over the whole message.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        len != kSignatureSize)
        throw SignatureError("signing failed");
    return sig;
}

bool Verify(std::string_view data, std::string_view signature, std::string_view publicKeyPem) {
    Ptr<EVP_PKEY> key = LoadKey(publicKeyPem, false);
    // Tested after the key is loaded, so a bad key throws even if the signature has the wrong
    // length.
    if (signature.size() != kSignatureSize) return false;
    Ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

KeyPair GenerateKeyPair() {
    Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw SignatureError("key generation failed");
    // Owned at once, so the key is freed if ToPem throws.
    Ptr<EVP_PKEY> key(raw);
    return {ToPem(key.get(), true), ToPem(key.get(), false)};
}

}  // namespace Ashframe::UpdateSignature
