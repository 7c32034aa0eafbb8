/*
 * Saves and reads back enciphered user files through Util, and tests the Base64 and UTF-8 helpers
 * on their own. The fixture points the engine's folders at a temporary directory and installs
 * Settings holding a test key, so text goes from SaveUserInfo into a .sav file and back out
 * through DeCodeUserInfo. Tests for damaged input write that file directly and only read it
 * through Util. Settings and paths are shared by the whole process, so both are put back after
 * each test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "base/io_helper.h"
#include "base/settings.h"
#include "base/util.h"
#include "support/temp_dir.h"

namespace Ashframe {
namespace {

// AES-256 takes exactly 32 bytes. The fixed ciphertexts below were made with this key, so changing
// it means working them out again.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

class UserInfo : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Settings::Current();
        Settings s;
        s.userInfoKey = kKey;
        Settings::SetCurrent(s);
    }
    void TearDown() override { Settings::SetCurrent(saved_); }

    std::string SavePath(const std::string& name) const { return Util::UserInfoFolder() + "/" + name + ".sav"; }

    // Order matters: paths_ is built from dir_, and on destruction the engine's paths are restored
    // before the folder is deleted.
    apptest::TempDir dir_;
    apptest::ScopedPaths paths_{dir_};
    Settings saved_;
};

TEST_F(UserInfo, RoundTripIncludingChineseText) {
    // All texts go to one name, so each save also overwrites the last; 16 bytes after 5000 would
    // show up any leftover tail.
    const std::string texts[] = {
        "{}", "", R"({"name":"玩家一号","gold":12345,"note":"中文 ✓ 🐉"})", std::string(5000, 'x'),
        std::string(16, 'a'),  // a whole block: PKCS#7 adds a full padding block
    };
    for (const std::string& t : texts) {
        Util::SaveUserInfo(t, "player");
        EXPECT_EQ(Util::DeCodeUserInfo("player"), t);
    }
    EXPECT_TRUE(IOHelper::IsDirectoryExists(Util::UserInfoFolder()));
}

TEST_F(UserInfo, FileFormatIsOneLineOfBase64AesEcb) {
    // Known answer: AES-256-ECB, PKCS#7, standard Base64 with the test key.
    Util::SaveUserInfo(R"({"name":"玩家","lv":3})", "known");
    // The JSON is 24 bytes, padded to two blocks of 16, and 32 bytes make 44 Base64 characters.
    // Comparing the whole file also proves that no line break is written.
    EXPECT_EQ(apptest::ReadAll(SavePath("known")), "Xri7bkXe/CT1DWO7R/IHjlkEIVqJK0xHm6L/Vrq3n00=");
    EXPECT_EQ(IOHelper::Encipher("", kKey), "iqNiQf3o3wVNwyXGxpW4ng==");
    // A trailing line break from an editor is tolerated on reading.
    dir_.Write("persistent/Save/edited.sav", "Xri7bkXe/CT1DWO7R/IHjlkEIVqJK0xHm6L/Vrq3n00=\r\n");
    EXPECT_EQ(Util::DeCodeUserInfo("edited"), R"({"name":"玩家","lv":3})");
}

TEST_F(UserInfo, MissingFileReadsAsEmptyObject) {
    // Only a missing file reads as an empty object; a file that exists with no content is an
    // error, as the "empty" case below shows.
    EXPECT_EQ(Util::DeCodeUserInfo("nobody"), "{}");
    EXPECT_FALSE(std::filesystem::exists(Util::UserInfoFolder())) << "reading creates nothing";
}

TEST_F(UserInfo, DamagedFilesRaiseCipherErrors) {
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    // Each case passes the earlier checks and fails at the one it names: Base64, block length,
    // padding, then UTF-8. For example, "AAECAwQ=" is valid Base64 but decodes to 5 bytes, and
    // "truncated" keeps only the first block, whose last plain byte is a quote (34), too large for
    // a padding length.
    const Case cases[] = {
        {"empty", "", "wrong length"},
        {"badchar", "Xri7bkXe/CT1DWO7R/IHjlkEIVqJK0xHm6L/Vrq3n0$", "not valid Base64"},
        {"badlen", "Xri7bkXe/CT1DWO7R/IHjlkEIVqJK0xHm6L/Vrq3n00", "not valid Base64"},
        {"midpad", "Xr==bkXe/CT1DWO7R/IHjlkEIVqJK0xHm6L/Vrq3n00=", "not valid Base64"},
        {"notblock", "AAECAwQ=", "wrong length"},
        {"badpad", "AAECAwQFBgcICQoLDA0ODw==", "bad padding"},
        {"truncated", "Xri7bkXe/CT1DWO7R/IHjg==", "bad padding"},
        {"utf8", IOHelper::Encipher("\xff\xfe", kKey), "invalid UTF-8"},
    };
    for (const Case& c : cases) {
        try {
            // An output stream does not create missing folders, and nothing has been saved here to
            // create them.
            std::filesystem::create_directories(Util::UserInfoFolder());
            dir_.Write(std::string("persistent/Save/") + c.name + ".sav", c.content);
            Util::DeCodeUserInfo(c.name);
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const CipherError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << "names the file: " << e.what();
        }
    }
}

TEST_F(UserInfo, WrongKeyDoesNotDecipher) {
    Util::SaveUserInfo(R"({"a":1})", "p");
    Settings other;
    other.userInfoKey = "ffffffffffffffffffffffffffffffff";
    Settings::SetCurrent(other);
    // ECB uses no random start value, so this text and these keys give the same outcome on every
    // run.
    EXPECT_THROW(Util::DeCodeUserInfo("p"), CipherError);
}

TEST_F(UserInfo, KeyMustBe32Bytes) {
    for (const char* key : {"", "short", "0123456789abcdef0123456789abcdef0"}) {
        Settings s;
        s.userInfoKey = key;
        Settings::SetCurrent(s);
        EXPECT_THROW(Util::SaveUserInfo("{}", "k"), CipherError) << key;
        // This is the valid ciphertext of an empty text, so only the key length can cause the
        // error.
        EXPECT_THROW(IOHelper::Decipher("iqNiQf3o3wVNwyXGxpW4ng==", key), CipherError) << key;
    }
    EXPECT_FALSE(std::filesystem::exists(SavePath("k")));
}

TEST_F(UserInfo, NamesMustStayInsideTheSaveFolder) {
    // The explicit length 3 keeps the zero byte; without it the string would end at "a".
    const std::string names[] = {"../escape", "a/b", "a\\b", "..", std::string("a\0b", 3), "x..y"};
    for (const std::string& n : names) {
        EXPECT_THROW(Util::SaveUserInfo("{}", n), std::invalid_argument) << n;
        EXPECT_THROW(Util::DeCodeUserInfo(n), std::invalid_argument) << n;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "persistent/escape.sav"));
    Util::SaveUserInfo("{}", "plain.name-1");  // dots and dashes on their own are fine
    EXPECT_EQ(Util::DeCodeUserInfo("plain.name-1"), "{}");
}

TEST_F(UserInfo, FailedWriteKeepsTheOldFile) {
    Util::SaveUserInfo(R"({"v":"old"})", "p");
    const std::string before = apptest::ReadAll(SavePath("p"));

    // Cap the size a file may grow to (this holds for root too) so the new content cannot be
    // written; the write must fail loudly and leave the old file as it was.
    struct sigaction ignore{}, old{};
    // Growing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error instead.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit cap = saved;
    // The old content takes 24 characters and fits; the new one needs 5484 and does not. Only the
    // soft limit is lowered, so it can be raised again without special rights.
    cap.rlim_cur = 256;
    ::setrlimit(RLIMIT_FSIZE, &cap);
    // The result is kept in a flag so that the limit and signal handler are restored before any
    // expectation runs.
    bool threw = false;
    try {
        Util::SaveUserInfo(std::string(4096, 'n'), "p");
    } catch (const std::runtime_error&) {
        threw = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_TRUE(threw);
    EXPECT_EQ(apptest::ReadAll(SavePath("p")), before);
    EXPECT_EQ(Util::DeCodeUserInfo("p"), R"({"v":"old"})");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Util::UserInfoFolder())) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST_F(UserInfo, BlockedSaveFolderIsAnError) {
    dir_.Write("persistent", "");  // a file where the folder should be
    EXPECT_THROW(Util::SaveUserInfo("{}", "p"), std::runtime_error);
}

TEST(Base64, EncodesAndRejectsStrictly) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
    };
    for (auto [raw, enc] : cases) {
        EXPECT_EQ(Base64Encode(raw), enc);
        EXPECT_EQ(Base64Decode(enc), raw);
    }
    // Missing padding, data after padding, line breaks and the URL-safe alphabet are all refused,
    // so DeCodeUserInfo has to deal with a trailing line break before decoding.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v"})
        EXPECT_THROW(Base64Decode(bad), CipherError) << bad;
}

TEST(Utf8, Validation) {
    EXPECT_TRUE(IsValidUtf8("plain 中文 🐉"));
    // In order: an impossible byte, overlong forms of two and three bytes, a surrogate, a value
    // above U+10FFFF, and a sequence cut short.
    for (const char* bad : {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

}  // namespace
}  // namespace Ashframe
