/*
 * Keeps one cipher built from the deployment settings and uses it to read bundle files and to
 * convert byte strings. The other methods all go through Current, which rebuilds the cipher when
 * the settings differ from those it was built with.
 */
#include "resources/bundle_aes.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>
#include <mutex>

#include "base/settings.h"
#include "engine/core/log.h"

namespace Ashframe {

const ash::BundleCipher& AES::Current() {
    static std::mutex mu;
    static std::string pass, salt, iv;
    static std::shared_ptr<const ash::BundleCipher> cipher;
    const Settings& s = Settings::Current();
    std::lock_guard<std::mutex> lock(mu);
    if (!cipher || pass != s.bundlePassPhrase || salt != s.bundleSalt || iv != s.bundleIv) {
        // Built before the cached values change: if the settings make no key, the exception leaves
        // the old cipher and its settings paired, and the next call tries again.
        auto next = std::make_shared<const ash::BundleCipher>(
            ash::BundleCipher::FromSettings(s.bundlePassPhrase, s.bundleSalt, s.bundleIv));
        // Earlier ciphers stay alive: callers may still hold a reference to them.
        static std::vector<std::shared_ptr<const ash::BundleCipher>> retired;
        if (cipher) retired.push_back(cipher);
        cipher = std::move(next);
        pass = s.bundlePassPhrase;
        salt = s.bundleSalt;
        iv = s.bundleIv;
    }
    return *cipher;
}

std::optional<std::string> AES::AESFileByteDecrypt(const std::string& path) {
    // Stays null when no key can be made, which selects the plain read below.
    const ash::BundleCipher* cipher = nullptr;
    std::string why;
    try {
        cipher = &Current();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (cipher) return cipher->ReadFile(path);
    // Without a usable key a bundle stored plain is still readable.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string bytes = std::move(ss).str();
    // A file shorter than the tag compares unequal and is returned as it is, so an empty file
    // gives an empty string, not nothing.
    if (bytes.compare(0, ash::BundleCipher::kTag.size(), ash::BundleCipher::kTag) != 0) return bytes;
    ash::Log::Error("cannot decipher the bundle " + path + ": " + why);
    return std::nullopt;
}

std::string AES::AESDecrypt(std::string_view ciphertext) { return Current().Decrypt(ciphertext); }
std::string AES::AESEncrypt(std::string_view plaintext) { return Current().Encrypt(plaintext); }

}  // namespace Ashframe
