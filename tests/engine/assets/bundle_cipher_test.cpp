/*
 * Checks the bundle cipher against independent references: a key derivation written out with
 * SHA-1, the openssl command line, and its own one-thread path. Encrypt and Decrypt work on bare
 * ciphertext; Seal and Open add and recognise a 12-byte tag in front of it, and the file readers
 * do the same from disk. In memory a bad input throws BundleCipherError, while reading a file logs
 * the message and reports failure by its result.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>

#include "engine/assets/bundle_cipher.h"
#include "engine/assets/bundle_fixture.h"
#include "engine/core/log.h"

namespace {

using ash::BundleCipher;
using ash::BundleCipherError;

// Returns the 20 raw bytes, not hex text, because the tests feed the digest into the next hash.
std::string Sha1(const std::string& s) {
    unsigned char d[20];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<char*>(d), n);
}

// The loop takes unsigned bytes; with a signed char a value above 127 would give a negative index
// into the digits.
std::string Hex(const std::string& s) {
    static const char* k = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += k[c >> 4];
        out += k[c & 15];
    }
    return out;
}

const std::string kSalt = "0123456789abcdef";
const std::string kIv = "fedcba9876543210";

TEST(DerivePasswordBytes, FirstBlockIsPbkdf1AndLaterBlocksCarryTheCounterPrefix) {
    // PBKDF1: T1 = H(P || S), Tn = H(Tn-1); the 20 bytes after are H("1" || T99).
    std::string t = Sha1("vErX7IZvm" + kSalt);
    // t starts as T1, and i from 2 to 99 hashes it 98 times. T99 is kept because the later blocks
    // are built from it, not from T100.
    for (int i = 2; i < 100; ++i) t = Sha1(t);  // t = T99
    const std::string t100 = Sha1(t);
    const std::string next = Sha1("1" + t);
    std::string key = ash::DerivePasswordBytes("vErX7IZvm", kSalt, 100, 32);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(Hex(key.substr(0, 20)), Hex(t100));
    // A 32-byte key is the 20 bytes of T100 and the first 12 of the block with prefix "1".
    EXPECT_EQ(Hex(key.substr(20)), Hex(next.substr(0, 12)));
    // Longer outputs continue the blocks: "2", "3", ...
    std::string longer = ash::DerivePasswordBytes("vErX7IZvm", kSalt, 100, 60);
    EXPECT_EQ(longer.substr(0, 32), key);
    // Bytes 20 to 39 belong to prefix "1", so the block with prefix "2" begins at 40.
    EXPECT_EQ(Hex(longer.substr(40, 20)), Hex(Sha1("2" + t)));
}

TEST(BundleCipher, AgreesWithTheOpensslCommandLine) {
    BundleCipher c("vErX7IZvm", kSalt, kIv);
    bundletest::TempDir dir;
    std::string plain = "a bundle that is not a multiple of sixteen bytes long";
    std::string ct = c.Encrypt(plain);
    std::string in = dir.Write("ct.bin", ct);
    // The key and IV are passed as hex, so openssl does no derivation of its own; the file holds
    // bare ciphertext without the tag.
    std::string cmd = "openssl enc -d -aes-256-cbc -K " + Hex(std::string(c.key().begin(), c.key().end())) + " -iv " +
                      Hex(kIv) + " -in " + in + " -out " + (dir / "pt.bin") + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(bundletest::ReadAll(dir / "pt.bin"), plain);
    EXPECT_EQ(c.Decrypt(ct), plain);
}

TEST(BundleCipher, RefusesBadInputWithItsMessage) {
    BundleCipher c("vErX7IZvm", kSalt, kIv);
    // The text is exactly 16 bytes, so padding adds a full block and the ciphertext is 32 bytes
    // long.
    std::string ct = c.Encrypt("some plain bytes");
    std::string tampered = ct;
    tampered.back() ^= 0x5a;  // the padding block no longer deciphers to valid padding
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"empty ciphertext", [&] { c.Decrypt(""); }, "密文不得为空"},
        {"empty plaintext", [&] { c.Encrypt(""); }, "明文不得为空"},
        {"empty pass phrase", [&] { BundleCipher("", kSalt, kIv); }, "密钥不得为空"},
        {"cut short", [&] { c.Decrypt(ct.substr(0, ct.size() - 3)); }, "whole number of AES blocks"},
        {"bad padding", [&] { c.Decrypt(tampered); }, "bad padding"},
        {"short salt", [&] { BundleCipher("p", "short", kIv); }, "salt"},
        {"salt not Base64", [&] { BundleCipher::FromSettings("p", "***", "Onn0HVAZMOUT8JzFQ2mR1g=="); }, "Base64"},
    };
    // The exception is caught by hand because its message is checked too; a call that returns
    // normally counts as a failure.
    for (const auto& k : cases) {
        try {
            k.call();
            ADD_FAILURE() << k.what << ": no error";
        } catch (const BundleCipherError& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << k.what << ": " << e.what();
        }
    }
}

TEST(BundleCipher, SealsOnceAndReadsTaggedOrPlainFiles) {
    BundleCipher c = BundleCipher::FromSettings("vErX7IZvm", "ZASA/ouNVQYAR15SRP9oAw==", "Onn0HVAZMOUT8JzFQ2mR1g==");
    const std::string plain = "PK\x03\x04 pretend zip";
    std::string sealed = c.Seal(plain);
    EXPECT_EQ(sealed.substr(0, 12), "OrvelEncrypt");
    // Sealing depends on the tag alone, so applying it to a sealed file does not encrypt twice.
    EXPECT_EQ(c.Seal(sealed), sealed);  // already tagged: left alone
    EXPECT_EQ(c.Open(sealed), plain);
    EXPECT_EQ(c.Open(plain), plain);

    bundletest::TempDir dir;
    EXPECT_EQ(c.ReadFile(dir.Write("sealed", sealed)), plain);
    EXPECT_EQ(c.ReadFile(dir.Write("plain", plain)), plain);
    // A file shorter than the tag cannot be sealed and comes back as it is.
    EXPECT_EQ(c.ReadFile(dir.Write("tiny", "Orv")), "Orv");
    EXPECT_FALSE(c.ReadFile(dir / "missing").has_value());

    ash::LogCapture log;
    std::string bad = sealed;
    // Byte 20 lies in the first cipher block, behind the 12 bytes of tag; the change to the last
    // byte is what spoils the padding.
    bad[20] ^= 1;
    bad.back() ^= 1;
    EXPECT_FALSE(c.ReadFile(dir.Write("bad", bad)).has_value());
    // A tag with nothing behind it is an empty ciphertext, which is refused like one passed to
    // Decrypt.
    EXPECT_FALSE(c.ReadFile(dir.Write("tag-only", "OrvelEncrypt")).has_value());
    EXPECT_TRUE(log.Contains("bad padding"));
    EXPECT_TRUE(log.Contains("密文不得为空"));
}

// Large results take a different allocation path (huge-page hint); the bytes must be the same, also
// across the 1 MiB read pieces and an unaligned tail.
TEST(BundleCipher, LargeFilesRoundTripThroughFileAndMemory) {
    BundleCipher c("vErX7IZvm", kSalt, kIv);
    // 77 extra bytes leave a tail of 13 after the last full block of 16.
    std::string plain((9u << 20) + 77, '\0');
    // A fixed seed for the xorshift steps below gives varied bytes that are the same in each run.
    uint32_t x = 2463534242u;
    for (char& ch : plain) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        ch = static_cast<char>(x);
    }
    const std::string sealed = c.Seal(plain);
    EXPECT_EQ(Sha1(c.Open(sealed)), Sha1(plain));
    bundletest::TempDir dir;
    auto read = c.ReadFile(dir.Write("big", sealed));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), plain.size());
    EXPECT_EQ(Sha1(*read), Sha1(plain));
    auto raw = c.ReadFile(dir.Write("big-plain", plain));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(Sha1(*raw), Sha1(plain));
}

// Large bundles are deciphered in chunks on several threads. Whatever the split (a chunk of one
// block, sizes just around the chunk size, odd block counts, more threads than chunks) the bytes
// and the errors are those of the one-thread path, from memory and from a file read into a reused
// buffer.
TEST(BundleCipher, ChunkedDecipherGivesTheOneThreadBytes) {
    BundleCipher c("vErX7IZvm", kSalt, kIv);
    bundletest::TempDir dir;
    // A chunk size of 1 GiB and one thread keep these inputs in one piece; this is the reference
    // for the splits.
    const BundleCipher::Parallelism one{size_t{1} << 30, 1};
    // Kept across all sizes, so a shorter result after a longer one must not keep old bytes at its
    // end.
    std::string reused;
    uint32_t x = 88675123u;
    for (size_t chunk : {16u, 48u, 4096u}) {
        for (long delta : {-33L, -17L, -16L, -1L, 0L, 1L, 15L, 16L, 17L}) {
            for (size_t times : {1u, 2u, 3u, 7u}) {
                const long len = static_cast<long>(chunk * times) + delta;
                // Signed lengths are needed: chunk 16, once, minus 33 is -17. Zero is skipped as
                // well, since an empty plaintext is refused.
                if (len < 1) continue;
                std::string plain(static_cast<size_t>(len), '\0');
                for (char& ch : plain) x ^= x << 13, x ^= x >> 17, x ^= x << 5, ch = static_cast<char>(x);
                const std::string ct = c.Encrypt(plain);
                const std::string what = "chunk " + std::to_string(chunk) + ", length " + std::to_string(len);
                ASSERT_EQ(c.Decrypt(ct, one), plain) << what;
                for (unsigned threads : {2u, 3u, 16u}) {
                    ASSERT_EQ(c.Decrypt(ct, {chunk, threads}), plain) << what << ", threads " << threads;
                    const std::string file = dir.Write("b", c.Seal(plain));
                    ASSERT_TRUE(c.ReadFileInto(file, reused, {chunk, threads})) << what;
                    ASSERT_EQ(reused, plain) << what << ", threads " << threads << " (file)";
                }
            }
        }
    }
    // The errors do not depend on the split: damaged padding, a wrong key, a cut-short file.
    std::string plain(5000, 'p');
    const std::string sealed = c.Seal(plain);
    std::string badPad = sealed;
    badPad.back() ^= 0x5a;
    const std::string wrongKey = BundleCipher("another", kSalt, kIv).Seal(plain);
    ash::LogCapture log;
    for (const auto& how : {one, BundleCipher::Parallelism{64, 4}}) {
        // substr(12) takes off the tag, because Decrypt expects the ciphertext alone.
        EXPECT_THROW(c.Decrypt(std::string_view(badPad).substr(12), how), BundleCipherError);
        EXPECT_THROW(c.Decrypt(std::string_view(wrongKey).substr(12), how), BundleCipherError);
        // The old content shows that a failed read empties the buffer and does not leave stale
        // data for the caller.
        reused = "left over";
        EXPECT_FALSE(c.ReadFileInto(dir.Write("pad", badPad), reused, how));
        EXPECT_TRUE(reused.empty());
        EXPECT_FALSE(c.ReadFileInto(dir.Write("key", wrongKey), reused, how));
        // 5000 bytes pad to 5008. Cutting 16 + 5 leaves 4987, which is not a multiple of 16.
        EXPECT_FALSE(c.ReadFileInto(dir.Write("cut", sealed.substr(0, sealed.size() - 16 - 5)), reused, how));
        // A good read straight after the failures shows that the buffer is still usable.
        EXPECT_TRUE(c.ReadFileInto(dir.Write("ok", sealed), reused, how));
        EXPECT_EQ(reused, plain);
    }
    EXPECT_TRUE(log.Contains("bad padding"));
    EXPECT_TRUE(log.Contains("whole number of AES blocks"));
}

TEST(DecodeBase64, IsStrict) {
    EXPECT_EQ(ash::DecodeBase64("aGk="), "hi");
    EXPECT_EQ(ash::DecodeBase64(""), "");
    // In turn: missing padding, padding before the last character, a character outside the
    // alphabet, and more data after the padding.
    for (const char* bad : {"aGk", "aG=k", "a*k=", "aGk=aGk="}) EXPECT_FALSE(ash::DecodeBase64(bad)) << bad;
}

}  // namespace
