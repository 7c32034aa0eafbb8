/*
 * Computes lower-case hex digests through OpenSSL's EVP interface. Bytes already in memory take
 * the one-shot digest(), while files and piecewise data go through Md5Stream, whose context is
 * readied by the constructor, fed by Update and read out by FinalHex. Both routes end in ToHex,
 * and a failing OpenSSL call surfaces as std::runtime_error.
 */
#include "base/hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Ashframe::Hash {
namespace {

std::string digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // len receives the real digest size, 16 bytes for MD5 and 20 for SHA-1, so the unused rest of
    // out never reaches ToHex.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1)
        throw std::runtime_error("digest computation failed");
    return ToHex(std::string_view(reinterpret_cast<const char*>(out), len));
}

}  // namespace

struct Md5Stream::Ctx {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(md); }
};

Md5Stream::Md5Stream() : ctx_(std::make_unique<Ctx>()) {
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 initialisation failed");
}

// Defined here because unique_ptr needs the complete Ctx to delete it, and the header only
// declares that type.
Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("MD5 update failed");
}

std::string Md5Stream::FinalHex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A finalised context takes no more updates, so the second call starts a new MD5 in it; the
    // finished digest is already in out.
    if (EVP_DigestFinal_ex(ctx_->md, out, &len) != 1 || EVP_DigestInit_ex(ctx_->md, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 finalisation failed");
    return ToHex(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string Md5Hex(std::string_view bytes) { return digest(EVP_md5(), bytes); }
std::string Sha1Hex(std::string_view bytes) { return digest(EVP_sha1(), bytes); }

std::string Md5FileHex(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open '" + path + "': " + std::strerror(errno));
    Md5Stream md5;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close() may overwrite errno, so the read error is saved first.
            const int err = errno;
            ::close(fd);
            throw std::runtime_error("cannot read '" + path + "': " + std::strerror(err));
        }
        if (n == 0) break;
        md5.Update(std::string_view(buf, static_cast<size_t>(n)));
    }
    ::close(fd);
    return md5.FinalHex();
}

std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type keeps bytes from 0x80 up from giving a negative index; 0x3F becomes "3f",
    // high half first.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

}  // namespace Ashframe::Hash
