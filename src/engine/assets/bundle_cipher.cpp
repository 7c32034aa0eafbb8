#include "engine/assets/bundle_cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>

#include "engine/core/log.h"

namespace ash {
namespace {

using Digest = std::array<unsigned char, SHA_DIGEST_LENGTH>;

Digest Sha1(std::string_view a, std::string_view b = {}) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> c(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Digest d;
    unsigned int n = 0;
    if (!c || EVP_DigestInit_ex(c.get(), EVP_sha1(), nullptr) != 1 || EVP_DigestUpdate(c.get(), a.data(), a.size()) != 1 ||
        EVP_DigestUpdate(c.get(), b.data(), b.size()) != 1 || EVP_DigestFinal_ex(c.get(), d.data(), &n) != 1)
        throw BundleCipherError("SHA-1 failed");
    return d;
}

std::string_view View(const Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

Ctx NewCtx(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv, bool encrypt) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        throw BundleCipherError("the AES cipher could not be set up");
    return ctx;
}

// Sizes `out` to `n` bytes for a large result. Fresh memory costs one page fault per 4 KiB page
// when first written, which for a 100 MB bundle costs more than the deciphering itself; asking for
// transparent huge pages first cuts the faults by 512. The hint is only a hint: where the kernel
// refuses it, the buffer is the same, only slower to fill.
void SizeForOutput(std::string& out, size_t n) {
    constexpr size_t kHuge = size_t{2} << 20;
    if (n >= 4 * kHuge) {
        out.reserve(n);
        auto begin = (reinterpret_cast<uintptr_t>(out.data()) + kHuge - 1) & ~uintptr_t{kHuge - 1};
        auto end = (reinterpret_cast<uintptr_t>(out.data()) + n) & ~uintptr_t{kHuge - 1};
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    out.resize(n);
}

// Feeds `in` through the cipher, appending to `out` (which must have room reserved by the caller).
void Feed(EVP_CIPHER_CTX* ctx, std::string_view in, std::string& out, size_t& used) {
    constexpr size_t kPiece = size_t{1} << 30;  // EVP takes int lengths
    while (!in.empty()) {
        size_t n = std::min(in.size(), kPiece);
        int len = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data() + used), &len,
                             reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(n)) != 1)
            throw BundleCipherError("the AES cipher failed");
        used += static_cast<size_t>(len);
        in.remove_prefix(n);
    }
}

void Finish(EVP_CIPHER_CTX* ctx, std::string& out, size_t& used, bool decrypt) {
    int len = 0;
    if (EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data() + used), &len) != 1)
        throw BundleCipherError(decrypt ? "the ciphertext does not decipher (bad padding: wrong key or damaged file)"
                                        : "the AES cipher failed");
    used += static_cast<size_t>(len);
    out.resize(used);
}

}  // namespace

std::string DerivePasswordBytes(std::string_view passPhrase, std::string_view salt, int iterations,
                                size_t length) {
    if (iterations < 1) throw std::invalid_argument("DerivePasswordBytes: iterations must be at least 1");
    if (length > 20000) throw std::invalid_argument("DerivePasswordBytes: at most 20000 bytes");
    // base = T_(iterations-1); the platform function hashes it once more (with a counter prefix
    // from the second block on) for each output block.
    Digest base = Sha1(passPhrase, salt);
    for (int i = 1; i < iterations - 1; ++i) base = Sha1(View(base));
    std::string out;
    for (size_t block = 0; out.size() < length; ++block) {
        Digest d = block == 0 ? Sha1(View(base)) : Sha1(std::to_string(block), View(base));
        out.append(View(d));
    }
    out.resize(length);
    return out;
}

BundleCipher::BundleCipher(std::string_view passPhrase, std::string_view salt, std::string_view iv) {
    if (passPhrase.empty()) throw BundleCipherError("密钥不得为空");
    if (salt.size() != 16) throw BundleCipherError("the bundle cipher salt must be 16 bytes");
    if (iv.size() != 16) throw BundleCipherError("the bundle cipher IV must be 16 bytes");
    std::string k = DerivePasswordBytes(passPhrase, salt, kIterations, key_.size());
    std::memcpy(key_.data(), k.data(), key_.size());
    std::memcpy(iv_.data(), iv.data(), iv_.size());
}

BundleCipher BundleCipher::FromSettings(std::string_view passPhrase, std::string_view saltBase64,
                                        std::string_view ivBase64) {
    auto salt = DecodeBase64(saltBase64);
    if (!salt) throw BundleCipherError("the bundle cipher salt is not Base64");
    auto iv = DecodeBase64(ivBase64);
    if (!iv) throw BundleCipherError("the bundle cipher IV is not Base64");
    return BundleCipher(passPhrase, *salt, *iv);
}

std::string BundleCipher::Decrypt(std::string_view ciphertext) const {
    if (ciphertext.empty()) throw BundleCipherError("密文不得为空");
    if (ciphertext.size() % 16 != 0)
        throw BundleCipherError("the ciphertext is not a whole number of AES blocks (damaged or cut short)");
    Ctx ctx = NewCtx(key_, iv_, false);
    std::string out;
    SizeForOutput(out, ciphertext.size() + 16);
    size_t used = 0;
    Feed(ctx.get(), ciphertext, out, used);
    Finish(ctx.get(), out, used, true);
    return out;
}

std::string BundleCipher::Encrypt(std::string_view plaintext) const {
    if (plaintext.empty()) throw BundleCipherError("明文不得为空");
    Ctx ctx = NewCtx(key_, iv_, true);
    std::string out;
    out.resize(plaintext.size() + 32);
    size_t used = 0;
    Feed(ctx.get(), plaintext, out, used);
    Finish(ctx.get(), out, used, false);
    return out;
}

std::string BundleCipher::Seal(std::string_view plainFile) const {
    if (plainFile.substr(0, kTag.size()) == kTag) return std::string(plainFile);
    std::string out(kTag);
    out += Encrypt(plainFile);
    return out;
}

std::string BundleCipher::Open(std::string_view storedFile) const {
    if (storedFile.size() >= kTag.size() && storedFile.substr(0, kTag.size()) == kTag)
        return Decrypt(storedFile.substr(kTag.size()));
    return std::string(storedFile);
}

std::optional<std::string> BundleCipher::ReadFile(const std::string& path) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        Log::Error("cannot read the bundle " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    try {
        const size_t total = static_cast<size_t>(st.st_size);
        std::string head(std::min(total, kTag.size()), '\0');
        if (std::fread(head.data(), 1, head.size(), f.get()) != head.size())
            throw BundleCipherError(std::string("read failed: ") + std::strerror(errno));
        std::string out;
        if (head != kTag) {
            // Stored plain: the whole file as it is.
            SizeForOutput(out, total);
            std::memcpy(out.data(), head.data(), head.size());
            size_t got = head.size() + std::fread(out.data() + head.size(), 1, total - head.size(), f.get());
            if (got != total) throw BundleCipherError("the file changed while it was read");
            return out;
        }
        const size_t cipherLen = total - kTag.size();
        if (cipherLen == 0) throw BundleCipherError("密文不得为空");
        if (cipherLen % 16 != 0)
            throw BundleCipherError("the ciphertext is not a whole number of AES blocks (damaged or cut short)");
        Ctx ctx = NewCtx(key_, iv_, false);
        SizeForOutput(out, cipherLen + 16);
        size_t used = 0;
        std::string piece(size_t{1} << 20, '\0');
        size_t left = cipherLen;
        while (left > 0) {
            size_t n = std::fread(piece.data(), 1, std::min(left, piece.size()), f.get());
            if (n == 0) throw BundleCipherError("the file changed while it was read");
            Feed(ctx.get(), std::string_view(piece.data(), n), out, used);
            left -= n;
        }
        Finish(ctx.get(), out, used, true);
        return out;
    } catch (const std::exception& e) {
        Log::Error("cannot decipher the bundle " + path + ": " + e.what());
        return std::nullopt;
    }
}

}  // namespace ash
