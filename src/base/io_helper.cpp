/*
 * Turns user-info text into Base64 of its AES-256-ECB ciphertext and back, and stores it in files.
 * SetData enciphers with the key from the current settings and writes the file; GetData reads it
 * and runs the reverse path through Base64 decoding, length check, decryption and UTF-8 check.
 * Both directions share aes(), and data or keys that do not fit raise CipherError, while file
 * errors raise std::runtime_error.
 */
#include "base/io_helper.h"

#include <openssl/evp.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/settings.h"
#include "engine/core/base64.h"
#include "engine/core/file_util.h"
#include "engine/core/text_util.h"

namespace Ashframe {
namespace {


// Lets unique_ptr free the context on every exit from aes(), including the throws.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

void checkKey(std::string_view key) {
    if (key.size() != 32)
        throw CipherError("user-info key must be exactly 32 bytes (it has " + std::to_string(key.size()) +
                          "); set [userinfo] key in the settings file");
}

std::string aes(bool encrypt, std::string_view in, std::string_view key) {
    checkKey(key);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw CipherError("cipher context allocation failed");
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
        throw CipherError("cipher initialisation failed");
    // PKCS#7 adds 1 to 16 bytes, so one spare block is enough: 5 bytes encipher to 16, and 16
    // bytes to 32.
    std::string out(in.size() + 16, '\0');
    int n1 = 0;
    int n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // EVP takes int lengths; user-info texts are far below that, but refuse rather than truncate.
    if (in.size() > static_cast<size_t>(INT32_MAX - 32)) throw CipherError("user-info text too large");
    if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size())) != 1)
        throw CipherError("cipher update failed");
    // The final call appends after the n1 bytes already written. Enciphering 20 bytes gives n1 =
    // 16 and n2 = 16; deciphering those 32 holds back the last block, giving n1 = 16 and n2 = 4
    // once the padding is stripped.
    if (EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
        throw CipherError(encrypt ? "cipher finalisation failed"
                                  : "user-info data does not decipher (bad padding: damaged file or wrong key)");
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) { return ash::EncodeBase64(bytes); }

std::string Base64Decode(std::string_view text) {
    std::optional<std::string> bytes = ash::DecodeBase64(text);
    if (!bytes) throw CipherError("user-info data is not valid Base64");
    return std::move(*bytes);
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint32_t cp;
        // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is malformed, and this check keeps the loop
        // below within s.
        if (i + len > s.size()) return false;
        for (int j = 1; j < len; ++j) {
            const auto cc = static_cast<unsigned char>(s[i + j]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte alone does not exclude these: E0 80 80 is an overlong 0, ED A0 80 is the
        // surrogate 0xD800, and F4 90 80 80 is 0x110000.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

void IOHelper::CreateDirectory(const std::string& path) {
    std::string error;
    if (!ash::CreateDirectories(path, &error)) throw std::runtime_error(error);
    if (!IsDirectoryExists(path)) throw std::runtime_error("cannot create folder '" + path + "': a file is in the way");
}

bool IOHelper::IsDirectoryExists(const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a failed lookup return false instead of throwing.
    return std::filesystem::is_directory(path, ec);
}

std::string IOHelper::Encipher(std::string_view text, std::string_view key) {
    return Base64Encode(aes(true, text, key));
}

std::string IOHelper::Decipher(std::string_view base64, std::string_view key) {
    // Checked before the data, so an unusable key is reported as such even when the text is
    // damaged too.
    checkKey(key);
    std::string cipher = Base64Decode(ash::TrimView(base64));
    // Even an empty text enciphers to one full padding block, so an empty ciphertext cannot come
    // from Encipher.
    if (cipher.empty() || cipher.size() % 16 != 0)
        throw CipherError("user-info data has a wrong length (" + std::to_string(cipher.size()) +
                          " bytes, not a whole number of 16-byte blocks)");
    std::string plain = aes(false, cipher, key);
    // A wrong key can yield valid padding by chance, hence this second test. Encipher does not
    // check its input, so text that is not UTF-8 can be stored but not read back.
    if (!IsValidUtf8(plain)) throw CipherError("user-info data deciphers to invalid UTF-8 (damaged file or wrong key)");
    return plain;
}

void IOHelper::SetData(const std::string& fileName, std::string_view text) {
    // Enciphering comes before the write, so a bad key throws while the file is still untouched.
    const std::string data = Encipher(text, Settings::Current().userInfoKey);
    std::string error;
    if (!ash::WriteFileAtomic(fileName, data, &error)) throw std::runtime_error("cannot save user info: " + error);
}

std::string IOHelper::GetData(const std::string& fileName) {
    std::string error;
    std::optional<std::string> text = ash::ReadFile(fileName, &error);
    if (!text) throw std::runtime_error("cannot read user info: " + error);
    try {
        return Decipher(*text, Settings::Current().userInfoKey);
    } catch (const CipherError& e) {
        // Rethrown as the same type with the file name added, which Decipher does not know.
        throw CipherError("'" + fileName + "': " + e.what());
    }
}

}  // namespace Ashframe
