#pragma once
// Hex digests (MD5, SHA-1) of texts and files, over OpenSSL's EVP interface.

#include <memory>
#include <string>
#include <string_view>

namespace Ashframe::Hash {

/// Incremental MD5 for data that arrives in pieces (downloads, large files). Not thread-safe;
/// one instance per stream.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void Update(std::string_view bytes);
    /// 32 lower-case hex digits. The stream is reset afterwards and can be reused.
    std::string FinalHex();

private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

/// MD5 of `bytes` as 32 lower-case hex digits.
std::string Md5Hex(std::string_view bytes);
/// SHA-1 of `bytes` as 40 lower-case hex digits.
std::string Sha1Hex(std::string_view bytes);

/// MD5 of the file's bytes, read in 64 KiB pieces (constant memory). Throws std::runtime_error
/// naming the file and the system reason when it cannot be opened or read.
std::string Md5FileHex(const std::string& path);

/// Lower-case hex of raw bytes, two digits per byte.
std::string ToHex(std::string_view bytes);

}  // namespace Ashframe::Hash
