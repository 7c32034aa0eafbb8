#include "engine/assets/bundle_cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/log.h"

namespace ash {
namespace {

using Digest = std::array<unsigned char, SHA_DIGEST_LENGTH>;

// SHA-1 with one context and one fetch of the algorithm for a whole key derivation (a fresh
// context and an implicit fetch per hash cost more than the hashing of these short inputs).
class Sha1Hasher {
public:
    Sha1Hasher() : md_(EVP_MD_fetch(nullptr, "SHA1", nullptr)), ctx_(EVP_MD_CTX_new()) {
        if (!md_ || !ctx_) throw BundleCipherError("SHA-1 failed");
    }
    ~Sha1Hasher() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    Sha1Hasher(const Sha1Hasher&) = delete;
    Sha1Hasher& operator=(const Sha1Hasher&) = delete;

    Digest operator()(std::string_view a, std::string_view b = {}) {
        Digest d;
        unsigned int n = 0;
        if (EVP_DigestInit_ex(ctx_, md_, nullptr) != 1 || EVP_DigestUpdate(ctx_, a.data(), a.size()) != 1 ||
            EVP_DigestUpdate(ctx_, b.data(), b.size()) != 1 || EVP_DigestFinal_ex(ctx_, d.data(), &n) != 1)
            throw BundleCipherError("SHA-1 failed");
        return d;
    }

private:
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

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


constexpr const char* kBadPadding = "the ciphertext does not decipher (bad padding: wrong key or damaged file)";
constexpr const char* kChanged = "the file changed while it was read";
constexpr size_t kBlock = 16;

// Where the ciphertext of a parallel decipher comes from: memory, or a file read straight into
// the output and deciphered there in place.
struct CipherSource {
    const unsigned char* memory = nullptr;  // the ciphertext, or null for the file
    int fd = -1;
    off_t fileOffset = 0;  // of the ciphertext's first byte in the file
};

void PreadAll(int fd, unsigned char* to, size_t n, off_t at) {
    while (n > 0) {
        ssize_t got = ::pread(fd, to, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw BundleCipherError(std::string("read failed: ") + std::strerror(errno));
        if (got == 0) throw BundleCipherError(kChanged);
        to += got, at += got, n -= static_cast<size_t>(got);
    }
}

// Deciphers the chunk [begin, end) of the ciphertext (whole blocks) into out[begin, end), without
// padding handling. The chunk's IV is the ciphertext block before it (the IV for the first).
void DecipherChunk(EVP_CIPHER_CTX* ctx, const std::array<uint8_t, 16>& iv, const CipherSource& src, size_t begin,
                   size_t end, unsigned char* out) {
    unsigned char chunkIv[kBlock];
    if (begin == 0) std::memcpy(chunkIv, iv.data(), kBlock);
    else if (src.memory) std::memcpy(chunkIv, src.memory + begin - kBlock, kBlock);
    else PreadAll(src.fd, chunkIv, kBlock, src.fileOffset + static_cast<off_t>(begin - kBlock));
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, chunkIv, 0) != 1)
        throw BundleCipherError("the AES cipher could not be set up");
    // From a file, in pieces that stay in the cache between the read and the decipher.
    constexpr size_t kPiece = size_t{256} << 10;
    for (size_t at = begin; at < end;) {
        const size_t n = std::min(kPiece, end - at);
        const unsigned char* in = src.memory ? src.memory + at : out + at;
        if (!src.memory) PreadAll(src.fd, out + at, n, src.fileOffset + static_cast<off_t>(at));
        int len = 0;
        if (EVP_CipherUpdate(ctx, out + at, &len, in, static_cast<int>(n)) != 1 || static_cast<size_t>(len) != n)
            throw BundleCipherError("the AES cipher failed");
        at += n;
    }
}

// Deciphers `n` bytes (whole blocks, n > 0) of ciphertext into out[0, n) and returns the length
// of the plaintext without its PKCS#7 padding. Chunks go to up to `how.threads` threads.
size_t DecipherParallel(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv, const CipherSource& src,
                        size_t n, unsigned char* out, BundleCipher::Parallelism how) {
    const size_t chunk = std::max(kBlock, how.chunkBytes / kBlock * kBlock);
    const size_t chunks = (n + chunk - 1) / chunk;
    const unsigned threads = static_cast<unsigned>(std::clamp<size_t>(how.threads, 1, chunks < 2 ? 1 : chunks));
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::exception_ptr error;
    auto work = [&] {
        try {
            Ctx ctx = NewCtx(key, iv, false);
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
            for (size_t c; !failed && (c = next.fetch_add(1)) < chunks;)
                DecipherChunk(ctx.get(), iv, src, c * chunk, std::min(n, (c + 1) * chunk), out);
        } catch (...) {
            std::lock_guard lock(errorLock);
            if (!error) error = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started (and this one) share the chunks.
    }
    work();
    for (auto& t : helpers) t.join();
    if (error) std::rethrow_exception(error);
    // PKCS#7: the last byte p (1 to 16) and the p bytes it ends all hold p.
    const unsigned char pad = out[n - 1];
    if (pad == 0 || pad > kBlock) throw BundleCipherError(kBadPadding);
    for (size_t i = n - pad; i < n; ++i)
        if (out[i] != pad) throw BundleCipherError(kBadPadding);
    return n - pad;
}

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Sizes `out` to `n` bytes. A buffer that already has the room keeps its memory (only bytes
// beyond its old size are cleared); a fresh one gets the huge-page hint.
void SizeReused(std::string& out, size_t n) {
    if (out.capacity() >= n) out.resize(n);
    else SizeForOutput(out, n);
}

}  // namespace

std::string DerivePasswordBytes(std::string_view passPhrase, std::string_view salt, int iterations,
                                size_t length) {
    if (iterations < 1) throw std::invalid_argument("DerivePasswordBytes: iterations must be at least 1");
    if (length > 20000) throw std::invalid_argument("DerivePasswordBytes: at most 20000 bytes");
    // base = T_(iterations-1); the platform function hashes it once more (with a counter prefix
    // from the second block on) for each output block.
    Sha1Hasher sha1;
    Digest base = sha1(passPhrase, salt);
    for (int i = 1; i < iterations - 1; ++i) base = sha1(View(base));
    std::string out;
    for (size_t block = 0; out.size() < length; ++block) {
        Digest d = block == 0 ? sha1(View(base)) : sha1(std::to_string(block), View(base));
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

BundleCipher::Parallelism BundleCipher::DefaultParallelism() {
    Parallelism p;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores > 0) p.threads = std::min(p.threads, cores);
    return p;
}

std::string BundleCipher::Decrypt(std::string_view ciphertext) const { return Decrypt(ciphertext, DefaultParallelism()); }

std::string BundleCipher::Decrypt(std::string_view ciphertext, Parallelism how) const {
    if (ciphertext.empty()) throw BundleCipherError("密文不得为空");
    if (ciphertext.size() % 16 != 0)
        throw BundleCipherError("the ciphertext is not a whole number of AES blocks (damaged or cut short)");
    std::string out;
    SizeForOutput(out, ciphertext.size());
    CipherSource src;
    src.memory = reinterpret_cast<const unsigned char*>(ciphertext.data());
    out.resize(DecipherParallel(key_, iv_, src, ciphertext.size(), Bytes(out), how));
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
    std::string out;
    if (!ReadFileInto(path, out)) return std::nullopt;
    return out;
}

bool BundleCipher::ReadFileInto(const std::string& path, std::string& out) const {
    return ReadFileInto(path, out, DefaultParallelism());
}

bool BundleCipher::ReadFileInto(const std::string& path, std::string& out, Parallelism how) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        out.clear();
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Log::Error("cannot read the bundle " + path + ": " + std::strerror(errno));
        out.clear();
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    try {
        const size_t total = static_cast<size_t>(st.st_size);
        unsigned char head[kTag.size()];
        const size_t headLen = std::min(total, kTag.size());
        PreadAll(fd, head, headLen, 0);
        if (std::string_view(reinterpret_cast<const char*>(head), headLen) != kTag) {
            // Stored plain: the whole file as it is.
            SizeReused(out, total);
            PreadAll(fd, Bytes(out), total, 0);
            return true;
        }
        const size_t cipherLen = total - kTag.size();
        if (cipherLen == 0) throw BundleCipherError("密文不得为空");
        if (cipherLen % 16 != 0)
            throw BundleCipherError("the ciphertext is not a whole number of AES blocks (damaged or cut short)");
        // The threads read at several places at once; ask for the whole file up front, so that a
        // file not in the page cache is still read from the disk in one sequential sweep.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        ::posix_fadvise(fd, static_cast<off_t>(kTag.size()), static_cast<off_t>(cipherLen), POSIX_FADV_WILLNEED);
        SizeReused(out, cipherLen);
        CipherSource src;
        src.fd = fd;
        src.fileOffset = static_cast<off_t>(kTag.size());
        out.resize(DecipherParallel(key_, iv_, src, cipherLen, Bytes(out), how));
        return true;
    } catch (const std::exception& e) {
        Log::Error("cannot decipher the bundle " + path + ": " + e.what());
        out.clear();
        return false;
    }
}

}  // namespace ash
